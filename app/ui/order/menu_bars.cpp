/*
 * Builds the two strips above the menu: a search row with a home button, and the path of folders
 * as tappable crumbs. Neither strip searches or navigates; they emit signals for taps, typing and
 * Enter, and their owner sets the result through setTextQuietly and setPath. Small private widgets
 * supply the field's decorations, the crumbs and the chevrons between them. The crumbs are rebuilt
 * from scratch on every setPath and keep pointers to the menu items they were given.
 */
#include "ui/order/menu_bars.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

namespace zarn {

namespace {

// The field with a magnifier before the text and its trailing controls after it.
class MenuSearchField : public V2TextField
{
public:
    // Reshapes the row that the base class has already built inside box_. The casts here and in
    // row() are unchecked, so that layout must stay a QHBoxLayout.
    explicit MenuSearchField(QWidget* parent) : V2TextField(QString(), parent)
    {
        setVariant(Variant::muted);
        setHint(QStringLiteral("Пошук страв…"));
        box_->setMinimumHeight(48);
        box_->setMaximumHeight(48);
        auto* row = static_cast<QHBoxLayout*>(box_->layout());
        row->setContentsMargins(6, 0, 4, 0);
        auto* glass = new V2IconButton(V2Icon::search, QStringLiteral("Пошук"), box_);
        // The magnifier is only a picture: disabled and without focus, it does nothing and is no
        // stop for Tab.
        glass->setEnabled(false);
        glass->setFixedSize(34, 34);
        glass->setFocusPolicy(Qt::NoFocus);
        row->insertWidget(0, glass);
    }
    // These two let MenuSearchBar add its trailing controls inside the field's frame, after the
    // text.
    QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(box_->layout()); }
    QWidget* box() const { return box_; }
};

// A barcode mark at the end of the empty field: Enter there looks the text up as a barcode.
class BarcodeMark : public QWidget
{
public:
    explicit BarcodeMark(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(36, 36);
        setToolTip(QStringLiteral("Штрих-код: введіть і натисніть Enter"));
        setAccessibleName(QStringLiteral("Штрих-код"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintMenuGlyph(p, MenuGlyph::barcode, QRectF(rect()).adjusted(8, 8, -8, -8), v2Colors().icon);
    }
};

// One crumb: a folder's name; the current one highlighted.
class Crumb : public QAbstractButton
{
public:
    // The weight must be set on the widget's own font, because sizeHint and paintEvent both
    // measure with font(); a bold crumb measured as medium could come out too narrow.
    Crumb(const QString& text, bool current, QWidget* parent) : QAbstractButton(parent), current_(current)
    {
        setText(text);
        setAccessibleName(text);
        setToolTip(text);
        setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        QFont f = V2ThemeText::font(V2TextStyle::body);
        f.setWeight(current ? QFont::Bold : QFont::Medium);
        setFont(f);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // The 26 covers the 12 pixels that painting leaves on each side plus 2 to spare, so a
        // 100-pixel name gets 126 and is not cut. A 400-pixel name is held to 280 and elided to
        // the 256 left inside.
        return {std::min(fm.horizontalAdvance(text()) + 26, 280), 34};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (current_ || isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(current_ ? c.softAccent : c.mutedSurface);
            p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 10, 10);
        }
        p.setFont(font());
        p.setPen(current_ ? c.selection : c.mutedText);
        const QFontMetrics fm(font());
        p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter,
                   fm.elidedText(text(), Qt::ElideRight, width() - 24));
    }

private:
    bool current_;
};

// As tall as a crumb, with the 12-pixel glyph starting at 11 so that it sits in the middle of the
// 34.
class Chevron : public QWidget
{
public:
    explicit Chevron(QWidget* parent) : QWidget(parent) { setFixedSize(14, 34); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintMenuGlyph(p, MenuGlyph::chevron, QRectF(1, 11, 12, 12), v2Colors().faintText);
    }
};

} // namespace

// ---- MenuGlyphButton ----

MenuGlyphButton::MenuGlyphButton(MenuGlyph glyph, const QString& label, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph)
{
    // The button shows no text, so the label reaches the user only as a tooltip and the accessible
    // name.
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize MenuGlyphButton::sizeHint() const
{
    return {kV2TouchTarget, kV2TouchTarget};
}

void MenuGlyphButton::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the outline inside the widget, since a pen draws half its width outside the
    // shape.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(c.border, 1));
    p.setBrush(isDown() ? c.mutedSurface : c.surface);
    p.drawRoundedRect(box, 12, 12);
    paintMenuGlyph(p, glyph_, QRectF(box.center().x() - 11, box.center().y() - 11, 22, 22),
                   isEnabled() ? c.icon : c.disabledText);
}

// ---- MenuSearchBar ----

MenuSearchBar::MenuSearchBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("menu_search_bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 4);
    row->setSpacing(10);
    home_ = new MenuGlyphButton(MenuGlyph::home, QStringLiteral("На початок меню"), this);
    home_->setObjectName(QStringLiteral("menu_home"));
    row->addWidget(home_);
    auto* field = new MenuSearchField(this);
    field_ = field;
    field_->lineEdit()->setObjectName(QStringLiteral("menu_search"));
    field_->lineEdit()->setAccessibleName(QStringLiteral("Пошук страв"));
    // The field takes the keyboard only when tapped: a scanner's keys must reach the menu.
    field_->lineEdit()->setFocusPolicy(Qt::ClickFocus);
    field_->setFocusPolicy(Qt::ClickFocus);
    row->addWidget(field_, 1);

    // Both trailing controls are children of the field's box and share its row; updateTrailing
    // shows one of them at a time.
    clear_ = new V2IconButton(V2Icon::close, QStringLiteral("Очистити пошук"), field->box());
    clear_->setObjectName(QStringLiteral("menu_search_clear"));
    clear_->setFixedSize(38, 38);
    // Without focus of its own, the clear button leaves the keyboard in the field when it is
    // tapped.
    clear_->setFocusPolicy(Qt::NoFocus);
    field->row()->addWidget(clear_);
    barcode_ = new BarcodeMark(field->box());
    barcode_->setObjectName(QStringLiteral("menu_barcode_mark"));
    field->row()->addWidget(barcode_);

    connect(home_, &QAbstractButton::clicked, this, &MenuSearchBar::homeRequested);
    connect(clear_, &QAbstractButton::clicked, this, &MenuSearchBar::clearRequested);
    connect(field_->lineEdit(), &QLineEdit::textEdited, this, &MenuSearchBar::textEdited);
    // textChanged also fires when code sets the text, unlike textEdited above, so the trailing
    // control follows every change while only typing is reported outside.
    connect(field_->lineEdit(), &QLineEdit::textChanged, this, [this]() { updateTrailing(); });
    // The text is passed on as typed, neither trimmed nor checked for being empty; the receiver
    // has to deal with both.
    connect(field_->lineEdit(), &QLineEdit::returnPressed, this,
            [this]() { Q_EMIT submitted(field_->lineEdit()->text()); });
    // No change signal has fired yet, so the first state, the barcode mark of an empty field, is
    // set by hand.
    updateTrailing();
}

QLineEdit* MenuSearchBar::field() const
{
    return field_->lineEdit();
}

QString MenuSearchBar::text() const
{
    return field_->lineEdit()->text();
}

void MenuSearchBar::setTextQuietly(const QString& text)
{
    // textEdited is only sent for the user's own typing, so this runs no search.
    field_->lineEdit()->setText(text);
    updateTrailing();
}

void MenuSearchBar::updateTrailing()
{
    const bool hasText = !field_->lineEdit()->text().isEmpty();
    clear_->setVisible(hasText);
    barcode_->setVisible(!hasText);
}

// ---- MenuBreadcrumbs ----

MenuBreadcrumbs::MenuBreadcrumbs(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("menu_breadcrumbs"));
    // Only the crumbs are controls; the strip that scrolls them is not a stop for Tab.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Шлях у меню"));
    setFrameShape(QFrame::NoFrame);
    // The row fills the viewport when the crumbs are few and may grow past it when they are many,
    // which is what gives the hidden scroll bar its range.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A crumb's 34 pixels plus the row's margins of 4 above and below.
    setFixedHeight(42);
    viewport()->setAutoFillBackground(false);
    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    layout_ = new QHBoxLayout(row_);
    layout_->setContentsMargins(12, 4, 16, 4);
    layout_->setSpacing(2);
    // The scroll area takes ownership of the row here, which is why it was created without a
    // parent.
    setWidget(row_);
}

// With three folders and no search, the first two crumbs are links and the third is highlighted
// and inert. During a search all three are links and the highlighted results crumb follows them.
// The folder pointers must stay valid until the next call, since the crumbs hand them back in
// crumbTapped.
void MenuBreadcrumbs::setPath(const QList<const MenuItem*>& path, bool searching)
{
    // takeAt gives up the layout item but not its widget, so each is disposed of separately; the
    // closing stretch has no widget.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A crumb may be the one whose tap got us here: it goes later, but out of sight and
            // out of reach of anything looking for the crumbs by name.
            w->hide();
            w->setObjectName(QString());
            w->deleteLater();
        }
        delete item;
    }
    texts_.clear();
    int index = 0;
    auto addSeparator = [this]() {
        // Relies on texts_ being extended only after each crumb is added: it is empty just before
        // the first one, which therefore gets no chevron.
        if (!texts_.isEmpty()) layout_->addWidget(new Chevron(row_));
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const MenuItem* folder = path.at(i);
        const bool current = i == path.size() - 1;
        addSeparator();
        auto* crumb = new Crumb(folder->name, current && !searching, row_);
        crumb->setObjectName(QStringLiteral("menu_crumb_%1").arg(index++));
        // While a search runs the current folder's crumb also leads back to it.
        if (!current || searching) {
            connect(crumb, &QAbstractButton::clicked, this, [this, folder]() { Q_EMIT crumbTapped(folder); });
        } else {
            crumb->setFocusPolicy(Qt::NoFocus);
        }
        layout_->addWidget(crumb);
        texts_.append(folder->name);
    }
    if (searching) {
        addSeparator();
        auto* crumb = new Crumb(QStringLiteral("Результати пошуку"), true, row_);
        crumb->setObjectName(QStringLiteral("menu_crumb_search"));
        crumb->setFocusPolicy(Qt::NoFocus);
        layout_->addWidget(crumb);
        texts_.append(crumb->text());
    }
    // Takes up the spare width, so that a short path stays at the left.
    layout_->addStretch(1);
    empty_ = texts_.isEmpty();
    // With no folders and no search the whole strip disappears instead of leaving an empty band.
    setVisible(!empty_);
    // A deep path shows its end, where the waiter is.
    QPointer<MenuBreadcrumbs> self(this);
    // The scroll range still belongs to the old crumbs at this point; the zero timer waits for the
    // event loop, so that the new layout can set the maximum first.
    QTimer::singleShot(0, this, [self]() {
        if (self) self->horizontalScrollBar()->setValue(self->horizontalScrollBar()->maximum());
    });
}

QStringList MenuBreadcrumbs::texts() const
{
    return texts_;
}

} // namespace zarn
