/*
 * Draws the wizard's step bar and footer, and a number entry step with a display, a caption and a
 * keypad. Physical digit keys and Backspace are passed to the on-screen keypad, whose changes
 * leave as textEdited; the number shown changes only when the owner calls setText(). The owner
 * also judges the number through setValid() and setCaption(), and both the next button and Enter
 * obey setValid(). The arrangement follows the window size and is recomputed in applyLayout() on
 * every resize.
 */
#include "ui/tables/wizard_number_screen_view.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_number_input.h"
#include "ui/design/v2_theme.h"
#include "ui/order/picker_controls.h"
#include "ui/tables/titled_header.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>

namespace zarn {

namespace {

// Consulted only for widths that V2Breakpoints counts as compact; other windows keep the display
// above the keypad.
constexpr int kSideBySideMinWidth = 720;

// The typed number, large, in an outlined box; the placeholder in the faint colour while empty.
class NumberDisplay : public QLabel
{
public:
    explicit NumberDisplay(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("wizard_display"));
        setAlignment(Qt::AlignCenter);
        setFixedHeight(96);
        QFont f = V2ThemeText::font(V2TextStyle::display);
        f.setPixelSize(44);
        setFont(f);
    }
    // An empty field takes precedence over a problem: it keeps the thin neutral outline, and the
    // danger colour shows only once there is text.
    void setLook(bool empty, bool problem)
    {
        empty_ = empty;
        problem_ = problem;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const auto& c = v2Colors();
        {
            // The inner block ends this painter before QLabel::paintEvent() opens its own; Qt
            // allows one active painter per widget at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QColor outline = empty_ ? c.strongBorder : (problem_ ? c.danger : c.selection);
            p.setPen(QPen(outline, empty_ ? 1.2 : 2.0));
            p.setBrush(c.surface);
            // Inset by 1 pixel because the pen is centred on the path: half of the 2.0 outline
            // falls outside it and would be clipped at the widget's edge.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 18, 18);
        }
        setLabelColor(this, empty_ ? c.faintText : c.text);
        QLabel::paintEvent(event);
    }

private:
    bool empty_ = true;
    bool problem_ = false;
};

} // namespace

// ---- WizardStepBar ----

WizardStepBar::WizardStepBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wizard_steps"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Steps count from 1, and out-of-range values are clamped, so 0 shows as the first step.
void WizardStepBar::setStep(int step)
{
    step_ = std::clamp(step, 1, kSteps);
    setAccessibleName(QStringLiteral("Крок %1 з %2").arg(step_).arg(kSteps));
    update();
}

QSize WizardStepBar::sizeHint() const
{
    return {kSteps * 36 + (kSteps - 1) * 6, 6};
}

void WizardStepBar::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The inverse of sizeHint(): segments share what the 6-pixel gaps leave. Three steps in 120
    // pixels would get (120 - 12) / 3 = 36 each.
    const double w = (width() - (kSteps - 1) * 6.0) / kSteps;
    for (int i = 0; i < kSteps; ++i) {
        // i counts from 0 and step_ from 1, so step 2 fills segments 0 and 1.
        p.setBrush(i < step_ ? c.selection : c.mutedSurface);
        p.drawRoundedRect(QRectF(i * (w + 6), 0, w, height()), height() / 2.0, height() / 2.0);
    }
}

// ---- WizardFooter ----

WizardFooter::WizardFooter(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wizard_footer"));
    row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row_->setContentsMargins(24, 14, 24, 18);
    row_->setSpacing(12);
}

// Starts in the wide form, so a compact owner has to call setCompact(true) afterwards; both
// screens set the mode from their resize handling. Either pointer may be null and is then skipped.
void WizardFooter::setButtons(QWidget* left, QWidget* right)
{
    left_ = left;
    right_ = right;
    setCompact(false);
}

// Rebuilds the row from scratch, so it can be called repeatedly. In the wide form a leading
// stretch pushes the buttons to the right, each at least 180 wide; in the compact form they fill
// the row with equal stretch.
void WizardFooter::setCompact(bool compact)
{
    // Deleting a layout item leaves its widget alive, and the same buttons are added again below.
    while (row_->count() > 0)
        delete row_->takeAt(0);
    if (!compact) row_->addStretch(1);
    for (QWidget* w : {left_, right_}) {
        if (!w) continue;
        if (compact) {
            // Undoes the setFixedWidth() of an earlier wide layout, which would otherwise hold the
            // button at that width.
            w->setMinimumWidth(0);
            w->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            w->setFixedWidth(std::max(180, w->sizeHint().width()));
        }
        row_->addWidget(w, compact ? 1 : 0);
    }
}

void WizardFooter::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, 0, width(), 1), c.border);
}

// ---- WizardNumberScreenView ----

WizardNumberScreenView::WizardNumberScreenView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WizardNumberScreenView"));
    setFocusPolicy(Qt::StrongFocus);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    header_ = new TitledHeader(QString(), this);
    header_->setBackAction([this]() { Q_EMIT cancelRequested(); });
    steps_ = new WizardStepBar(header_);
    header_->addTrailing(steps_);
    page->addWidget(header_);

    auto* area = new QWidget(this);
    stack_ = new QStackedLayout(area);
    page->addWidget(area, 1);

    body_ = new QWidget(area);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(24, 20, 24, 20);
    bodyColumn->addStretch(1);
    columns_ = new QBoxLayout(QBoxLayout::TopToBottom);
    columns_->setSpacing(20);

    displayColumn_ = new QWidget(body_);
    auto* displayLayout = new QVBoxLayout(displayColumn_);
    displayLayout->setContentsMargins(0, 0, 0, 0);
    displayLayout->setSpacing(10);
    display_ = new NumberDisplay(displayColumn_);
    displayLayout->addWidget(display_);
    caption_ = new QLabel(displayColumn_);
    caption_->setObjectName(QStringLiteral("wizard_caption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setWordWrap(true);
    caption_->setFont(V2ThemeText::font(V2TextStyle::body));
    caption_->setMinimumHeight(22);
    displayLayout->addWidget(caption_);
    displayLayout->addStretch(1);
    columns_->addWidget(displayColumn_, 0, Qt::AlignHCenter);

    keypad_ = new V2NumberInput(V2NumberInputMode::integer, body_);
    V2NumberInputRules rules;
    rules.allowReplace = true;
    keypad_->setRules(rules);
    // Names the keys for screen readers: delete and clear are recognised by object name and get
    // words, the others use their own text.
    for (QAbstractButton* key : keypad_->findChildren<QAbstractButton*>()) {
        if (key->objectName() == QLatin1String("v2_key_delete")) {
            key->setAccessibleName(QStringLiteral("Стерти"));
        } else if (key->objectName() == QLatin1String("v2_key_clear")) {
            key->setAccessibleName(QStringLiteral("Очистити"));
        } else {
            key->setAccessibleName(key->text());
        }
    }
    columns_->addWidget(keypad_, 0, Qt::AlignHCenter);
    bodyColumn->addLayout(columns_);
    bodyColumn->addStretch(1);
    stack_->addWidget(body_);

    loading_ = new QWidget(area);
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addWidget(new BusyIndicator(44, loading_), 0, Qt::AlignCenter);
    stack_->addWidget(loading_);

    footer_ = new WizardFooter(this);
    cancel_ = new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::large, footer_);
    cancel_->setObjectName(QStringLiteral("wizard_cancel"));
    next_ = new V2PrimaryButton(QStringLiteral("Далі"), V2ButtonSize::large, footer_);
    next_->setObjectName(QStringLiteral("wizard_next"));
    next_->setEnabled(false);
    footer_->setButtons(cancel_, next_);
    page->addWidget(footer_);

    connect(keypad_, &V2NumberInput::textChanged, this, [this](const QString& text) { Q_EMIT textEdited(text); });
    connect(cancel_, &QAbstractButton::clicked, this, &WizardNumberScreenView::cancelRequested);
    connect(next_, &QAbstractButton::clicked, this, [this]() {
        if (next_->isEnabled()) Q_EMIT nextRequested();
    });
    refreshDisplay();
    applyLayout();
}

void WizardNumberScreenView::setTitle(const QString& title)
{
    header_->setTitle(title);
    display_->setAccessibleName(title);
}

void WizardNumberScreenView::setSubtitle(const QString& subtitle)
{
    header_->setSubtitle(subtitle);
}

void WizardNumberScreenView::setStep(int step)
{
    steps_->setStep(step);
}

// Passes the text to the keypad as well, so that the next key press edits the number on display.
void WizardNumberScreenView::setText(const QString& text)
{
    text_ = text;
    keypad_->setText(text);
    refreshDisplay();
}

// Starts from the current rules to keep allowReplace. maxLength is the digit count of the limit:
// 250 gives 3, and 0 or a negative limit gives 1.
void WizardNumberScreenView::setMaxValue(int maxValue)
{
    V2NumberInputRules rules = keypad_->rules();
    rules.maxValue = maxValue;
    rules.maxLength = int(QString::number(std::max(0, maxValue)).size());
    keypad_->setRules(rules);
}

void WizardNumberScreenView::setValid(bool valid)
{
    next_->setEnabled(valid);
}

// The tone colours two things: the display's outline through refreshDisplay(), and the caption in
// paintEvent(), which is why update() is needed here.
void WizardNumberScreenView::setCaption(const QString& caption, Tone tone)
{
    caption_->setText(caption);
    tone_ = tone;
    refreshDisplay();
    update();
}

void WizardNumberScreenView::setPlaceholder(const QString& placeholder)
{
    placeholder_ = placeholder;
    refreshDisplay();
}

// Hides the footer too, while the header and its back action stay on screen.
void WizardNumberScreenView::setLoading(bool loading)
{
    stack_->setCurrentWidget(loading ? loading_ : body_);
    footer_->setVisible(!loading);
}

// The cast holds because the constructor puts a NumberDisplay in display_.
void WizardNumberScreenView::refreshDisplay()
{
    auto* display = static_cast<NumberDisplay*>(display_);
    display->setLook(text_.isEmpty(), tone_ == Tone::problem);
    display->setText(text_.isEmpty() ? placeholder_ : text_);
}

void WizardNumberScreenView::applyLayout()
{
    const int w = width();
    if (w <= 0) return;
    const bool compact = V2Breakpoints::isCompact(w);
    sideBySide_ = compact && w >= kSideBySideMinWidth;
    columns_->setDirection(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    columns_->setSpacing(sideBySide_ ? 32 : 20);
    // 48 is the body's two side margins of 24, so a compact 400-pixel window gets a column of 352
    // unless kColumnWidth is smaller.
    const int column = (compact && !sideBySide_) ? std::min(w - 48, kColumnWidth) : kColumnWidth;
    displayColumn_->setFixedWidth(column);
    // When stacked, the keypad gets the window height less 420, kept within 236 to 300: a height
    // of 700 gives 280, 600 gives 236 and 800 gives 300.
    keypad_->setFixedSize(column, sideBySide_ ? 300 : std::clamp(height() - 420, 236, 300));
    footer_->setCompact(compact);
}

void WizardNumberScreenView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void WizardNumberScreenView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes focus on each show so that physical keys reach keyPressEvent() without a click first.
    setFocus();
}

void WizardNumberScreenView::keyPressEvent(QKeyEvent* event)
{
    // Digits from a numeric keypad carry KeypadModifier and must pass; a key with any other
    // modifier, such as Ctrl+1, goes to the base class.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // Qt's digit key codes are consecutive, so Key_7 - Key_0 is 7 and yields '7'. Pressing the
        // keypad instead of editing text_ leaves the change to the owner, as with a tap.
        keypad_->press(V2Key::digit, QChar(u'0' + (key - Qt::Key_0)));
    } else if (key == Qt::Key_Backspace) {
        keypad_->press(V2Key::del, QChar());
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter is consumed even while the next button is disabled; it just does nothing then.
        if (next_->isEnabled()) Q_EMIT nextRequested();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void WizardNumberScreenView::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    setLabelColor(caption_, tone_ == Tone::problem ? c.danger : (tone_ == Tone::found ? c.success : c.mutedText));
    QPainter p(this);
    p.fillRect(rect(), c.background);
}

} // namespace zarn
