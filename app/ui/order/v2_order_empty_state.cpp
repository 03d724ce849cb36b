/*
 * Shows a centred message in place of order lines, with wording for the whole order or for one
 * guest. setGuest() controls the texts and the show-all button, while setMode() controls the
 * picture, the hint and the add button; neither touches what the other shows or hides, so they can
 * be called in either order. Button clicks go straight to the two callbacks given at construction.
 */
#include "ui/order/v2_order_empty_state.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"
#include "ui/order/order_glyphs.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zarn {

namespace {

class EmptyMark : public QWidget
{
public:
    explicit EmptyMark(QWidget* parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.softAccent);
        p.drawEllipse(rect().adjusted(2, 2, -2, -2));
        // The 28 px glyph sits 22 px from each edge of the 72 px square, which centres it on the
        // disc.
        paintOrderGlyph(p, OrderGlyph::menu, QRectF(22, 22, 28, 28), c.selection);
    }
};

} // namespace

// Either callback may be empty; its button then does nothing when clicked. Until the first
// setGuest() and setMode() the widget shows the whole-order texts in the narrow form.
V2OrderEmptyState::V2OrderEmptyState(std::function<void()> onAdd, std::function<void()> onShowAll, QWidget* parent)
    : QWidget(parent), onAdd_(std::move(onAdd)), onShowAll_(std::move(onShowAll))
{
    setObjectName(QStringLiteral("order_empty_state"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    mark_ = new EmptyMark(this);
    column->addWidget(mark_, 0, Qt::AlignHCenter);
    title_ = new QLabel(QStringLiteral("Замовлення порожнє"), this);
    title_->setObjectName(QStringLiteral("order_empty_title"));
    title_->setFont(V2ThemeText::font(V2TextStyle::sheetTitle));
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    hint_ = new QLabel(QStringLiteral("Додайте страви з меню, щоб почати замовлення"), this);
    hint_->setFont(V2ThemeText::font(V2TextStyle::body));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    add_ = new V2PrimaryButton(QStringLiteral("Додати страву"), V2ButtonSize::compact, this);
    add_->setObjectName(QStringLiteral("order_empty_add"));
    add_->setAccessibleName(QStringLiteral("Додати страву"));
    add_->setIcon(V2Icon::plus);
    connect(add_, &QAbstractButton::clicked, this, [this]() {
        if (onAdd_) onAdd_();
    });
    showAll_ = new V2SecondaryButton(QStringLiteral("Всі страви"), V2ButtonSize::compact, this);
    showAll_->setObjectName(QStringLiteral("order_empty_show_all"));
    showAll_->setAccessibleName(QStringLiteral("Показати страви всіх гостей"));
    showAll_->hide();
    connect(showAll_, &QAbstractButton::clicked, this, [this]() {
        if (onShowAll_) onShowAll_();
    });
    column->addSpacing(6);
    column->addWidget(add_, 0, Qt::AlignHCenter);
    column->addWidget(showAll_, 0, Qt::AlignHCenter);
    // With the stretch of 1 at the top, this puts a third of the spare height above the content
    // and two thirds below: 300 spare pixels split into 100 and 200.
    column->addStretch(2);
}

void V2OrderEmptyState::setGuest(int guest)
{
    guest_ = guest;
    // Zero and negative numbers both mean the whole order, which has no wider list to go back to,
    // so the show-all button is hidden.
    if (guest > 0) {
        title_->setText(QStringLiteral("У гостя %1 ще немає страв").arg(guest));
        hint_->setText(QStringLiteral("Додайте страви з меню — вони будуть у гостя %1").arg(guest));
    } else {
        title_->setText(QStringLiteral("Замовлення порожнє"));
        hint_->setText(QStringLiteral("Додайте страви з меню, щоб почати замовлення"));
    }
    showAll_->setVisible(guest > 0);
}

void V2OrderEmptyState::setMode(bool wide, bool showAddButton)
{
    wide_ = wide;
    mark_->setVisible(!wide);
    hint_->setVisible(!wide);
    // The wide layout overrules showAddButton: setMode(true, true) still hides the button.
    add_->setVisible(!wide && showAddButton);
}

// Paints nothing itself. Taking the label colours here means each repaint uses the current palette
// and the current wide_ value.
void V2OrderEmptyState::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    setLabelColor(title_, wide_ ? c.mutedText : c.text);
    setLabelColor(hint_, c.mutedText);
}

} // namespace zarn
