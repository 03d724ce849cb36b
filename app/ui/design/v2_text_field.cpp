/*
 * Builds a labelled line edit inside a painted box with an error line beneath, and a search
 * variant on top of it. The box reads the field's variant, error and focus each time it paints, so
 * whatever changes one of them must also ask the box to repaint. Colours and fonts are applied in
 * restyle(), which runs at construction and again on palette or style changes. The search field
 * reuses the box's row and adds a button on each side of the edit.
 */
#include "ui/design/v2_text_field.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zarn {

namespace {

// The box behind the line edit paints the outline, so the edit itself stays frameless.
class FieldBox : public QWidget
{
public:
    // Keeps pointers to the field's variant and error instead of copies, so a later change shows
    // at the next paint. What they point to must outlive any painting.
    FieldBox(V2TextField::Variant* variant, QLineEdit* edit, const QString* error, QWidget* parent)
        : QWidget(parent), variant_(variant), edit_(edit), error_(error)
    {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 1 px leaves room for the outer half of the 2 px focus outline, which would
        // otherwise be clipped.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const bool focused = edit_->hasFocus();
        QColor outline = *variant_ == V2TextField::Variant::muted ? c.mutedSurface : c.strongBorder;
        // An error takes precedence over both the variant and the focus colour; focus then shows
        // only in the thicker line.
        if (!error_->isEmpty()) outline = c.error;
        if (focused) outline = error_->isEmpty() ? c.selection : c.error;
        p.setPen(QPen(outline, focused ? 2.0 : 1.2));
        p.setBrush(*variant_ == V2TextField::Variant::muted ? c.mutedSurface : c.surface);
        p.drawRoundedRect(box, 12, 12);
    }

private:
    V2TextField::Variant* variant_;
    QLineEdit* edit_;
    const QString* error_;
};

} // namespace

V2TextField::V2TextField(const QString& label, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    label_ = new QLabel(label, this);
    label_->setObjectName(QStringLiteral("v2_field_label"));
    label_->setVisible(!label.isEmpty());
    column->addWidget(label_);

    // Created without a parent because the box needs the edit in its constructor; it is moved into
    // the box once that exists.
    edit_ = new QLineEdit;
    edit_->setFrame(false);
    box_ = new FieldBox(&variant_, edit_, &error_, this);
    box_->setMinimumHeight(56);
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(8);
    edit_->setParent(box_);
    row->addWidget(edit_, 1);
    column->addWidget(box_);

    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("v2_field_error"));
    errorLabel_->setWordWrap(true);
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    // Screen readers and automation find the field by its label; the label names the edit.
    label_->setBuddy(edit_);
    if (!label.isEmpty()) edit_->setAccessibleName(label);

    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &V2TextField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &V2TextField::submitted);
    // Giving focus to the field as a whole puts the cursor in the line edit.
    setFocusProxy(edit_);
    restyle();
}

void V2TextField::setVariant(Variant variant)
{
    variant_ = variant;
    update();
    box_->update();
}

void V2TextField::setError(const QString& error)
{
    error_ = error;
    errorLabel_->setText(error);
    // Hidden when empty, so the layout keeps no space for it.
    errorLabel_->setVisible(!error.isEmpty());
    // Read out with the field, so the error is heard where it is shown.
    edit_->setAccessibleDescription(error);
    box_->update();
}

// Sets palettes on the children only, so the change events this causes go to them and do not come
// back to event() as another restyle.
void V2TextField::restyle()
{
    const auto& c = v2Colors();
    label_->setFont(V2ThemeText::font(V2TextStyle::fieldLabel));
    QPalette lp = label_->palette();
    lp.setColor(QPalette::WindowText, c.mutedText);
    label_->setPalette(lp);
    errorLabel_->setFont(V2ThemeText::font(V2TextStyle::caption));
    QPalette ep = errorLabel_->palette();
    ep.setColor(QPalette::WindowText, c.error);
    errorLabel_->setPalette(ep);
    edit_->setFont(V2ThemeText::font(V2TextStyle::fieldText));
    QPalette pal = edit_->palette();
    // A transparent base lets the fill painted by the box show through the edit.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, c.text);
    pal.setColor(QPalette::PlaceholderText, c.faintText);
    pal.setColor(QPalette::Highlight, c.softAccent);
    pal.setColor(QPalette::HighlightedText, c.text);
    edit_->setPalette(pal);
}

QRect V2TextField::boxRect() const
{
    return box_->geometry();
}

void V2TextField::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
}

bool V2TextField::event(QEvent* event)
{
    // The root announces a new appearance by changing the application palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
    return QWidget::event(event);
}

bool V2TextField::eventFilter(QObject* watched, QEvent* event)
{
    // The outline depends on focus, but the edit receives the focus events, not the box. update()
    // paints later, when hasFocus() already has its new value, and the event still goes on to the
    // edit.
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) box_->update();
    return QWidget::eventFilter(watched, event);
}

// The empty label keeps the label line hidden, and the hint describes the field instead.
V2SearchInput::V2SearchInput(const QString& hint, QWidget* parent) : V2TextField(QString(), parent)
{
    setHint(hint);
    setVariant(Variant::muted);
    // The cast relies on the base constructor having given the box a QHBoxLayout.
    auto* row = static_cast<QHBoxLayout*>(box_->layout());
    auto* glass = new V2IconButton(V2Icon::search, hint, box_);
    // Disabled because the glass is only a picture and must not take clicks.
    glass->setEnabled(false);
    glass->setFixedSize(32, 32);
    row->insertWidget(0, glass);
    row->setContentsMargins(8, 4, 4, 4);
    clear_ = new V2IconButton(V2Icon::close, QStringLiteral("Очистити"), box_);
    clear_->setObjectName(QStringLiteral("v2_search_clear"));
    clear_->hide();
    row->addWidget(clear_);
    connect(clear_, &QAbstractButton::clicked, this, [this]() {
        edit_->clear();
        // The click may have moved the focus to the button, which hides itself as the text
        // empties, so typing is sent back to the edit.
        edit_->setFocus();
    });
    // Follows every text change, typed or set by code, so the button shows only while there is
    // something to clear.
    connect(edit_, &QLineEdit::textChanged, clear_, [this](const QString& t) { clear_->setVisible(!t.isEmpty()); });
}

} // namespace zarn
