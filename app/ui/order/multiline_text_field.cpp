/*
 * Wraps a frameless QPlainTextEdit in a widget that paints the rounded border itself and takes its
 * height from the text. Text changes, resizes, a new line range and restyling all end in
 * fitHeight, which counts the laid-out lines and holds the count between minLines_ and maxLines_.
 * Focus and key events go to the inner edit, so an event filter on it redraws the border and turns
 * Ctrl+Enter into submitted.
 */
#include "ui/order/multiline_text_field.h"

#include "ui/design/v2_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

namespace zarn {

namespace {

constexpr int kVerticalPadding = 12;

} // namespace

MultilineTextField::MultilineTextField(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, kVerticalPadding, 10, kVerticalPadding);
    edit_ = new QPlainTextEdit(this);
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setTabChangesFocus(true);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->viewport()->setAutoFillBackground(false);
    edit_->document()->setDocumentMargin(2);
    column->addWidget(edit_);
    setFocusProxy(edit_);
    edit_->installEventFilter(this);
    // The height is fitted before the signal goes out, so listeners already see the field at its
    // new size. setText comes through here too, as setPlainText emits the edit's textChanged.
    connect(edit_, &QPlainTextEdit::textChanged, this, [this]() {
        fitHeight();
        Q_EMIT textChanged(text());
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    restyle();
}

QString MultilineTextField::text() const
{
    return edit_->toPlainText();
}

void MultilineTextField::setText(const QString& text)
{
    edit_->setPlainText(text);
    edit_->moveCursor(QTextCursor::End);
}

void MultilineTextField::setHint(const QString& hint)
{
    edit_->setPlaceholderText(hint);
}

void MultilineTextField::setLineRange(int minLines, int maxLines)
{
    // Keeps 1 <= minLines_ <= maxLines_, which std::clamp in fitHeight relies on; a range of (4,
    // 2) becomes 4 to 4.
    minLines_ = std::max(1, minLines);
    maxLines_ = std::max(minLines_, maxLines);
    fitHeight();
}

void MultilineTextField::fitHeight()
{
    const int line = QFontMetrics(edit_->font()).lineSpacing();
    // Wrapped lines count as lines: the layout knows how many the text takes at this width.
    int lines = 0;
    for (QTextBlock block = edit_->document()->begin(); block.isValid(); block = block.next()) {
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    const int shown = std::clamp(lines, minLines_, maxLines_);
    // 24 px of layout padding plus 8, of which the document margin takes 2 at the top and 2 at the
    // bottom. With a line spacing of 20, three lines give 60 + 32 = 92 px.
    const int margins = 2 * kVerticalPadding + 8;
    setFixedHeight(shown * line + margins);
}

void MultilineTextField::restyle()
{
    const auto& c = v2Colors();
    edit_->setFont(V2ThemeText::font(V2TextStyle::fieldText));
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, c.text);
    pal.setColor(QPalette::PlaceholderText, c.faintText);
    pal.setColor(QPalette::Highlight, c.softAccent);
    pal.setColor(QPalette::HighlightedText, c.text);
    edit_->setPalette(pal);
    fitHeight();
}

void MultilineTextField::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = edit_->hasFocus();
    p.setPen(QPen(focused ? c.selection : c.strongBorder, focused ? 2.0 : 1.2));
    p.setBrush(c.surface);
    // The 1 px inset keeps the 2 px focus pen, which is centred on the edge, inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

bool MultilineTextField::event(QEvent* event)
{
    // restyle sets the palette on the edit and not on this widget, so handling PaletteChange here
    // does not trigger itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
    // A new width can wrap the text differently. Setting the height may send one more resize,
    // which settles once the line count stays the same.
    if (event->type() == QEvent::Resize) fitHeight();
    return QWidget::event(event);
}

bool MultilineTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter && (key->modifiers() & Qt::ControlModifier)) {
                Q_EMIT submitted();
                // Consumed here, so the edit does not handle Ctrl+Enter as well; a plain Enter
                // falls through to it.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zarn
