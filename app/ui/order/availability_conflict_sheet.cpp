/*
 * Asks what to do with a dish whose availability conflicts with the order and returns the answer
 * as a close, reduce or remove choice. The kitchen rules supply the wording and decide whether
 * reducing is offered. Each button carries a QVariant, and the coroutine translates it after the
 * sheet has closed; an answer it does not recognise counts as close.
 */
#include "ui/order/availability_conflict_sheet.h"

#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/kitchen_rules.h"
#include "ui/order/pictograms.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace zarn {

namespace {

// These tags travel from the buttons to the comparison after the wait, and tests answer with the
// same strings, so changing one affects both.
const QString kReduce = QStringLiteral("reduce");
const QString kDelete = QStringLiteral("delete");

// The warning mark and the explanation.
class ConflictBody : public QWidget
{
public:
    explicit ConflictBody(const QString& text)
    {
        setObjectName(QStringLiteral("availability_conflict_body"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(12);
        // Reserves the strip where paintEvent() draws the 24 px mark, from x = 14 to 38. Without
        // it the text would run under the mark.
        row->addSpacing(30);
        label_ = new QLabel(text, this);
        label_->setObjectName(QStringLiteral("availability_conflict_text"));
        label_->setWordWrap(true);
        label_->setFont(V2ThemeText::font(V2TextStyle::body));
        row->addWidget(label_, 1);
    }

protected:
    // Reads the palette at every paint, label colour included, so a repaint is enough to follow a
    // change of appearance.
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        setLabelColor(label_, c.text);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.warningBorder, 1));
        p.setBrush(c.warningSoft);
        // Half a pixel of inset centres the 1 px pen inside the widget; drawn on the edge itself,
        // half the line would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        paintPictogram(p, Pictogram::warning, QRectF(14, height() / 2.0 - 12, 24, 24), c.warning);
    }

private:
    QLabel* label_ = nullptr;
};

} // namespace

// The arguments are taken by value because the coroutine suspends while the sheet is open, and
// references could outlive what they point to.
QCoro::Task<AvailabilityConflictChoice> showAvailabilityConflictSheet(AvailabilityConflictException conflict,
                                                                      QString dishName, bool allowReduce)
{
    V2AdaptiveDetailOptions options;
    options.title = kitchen::conflictTitle(conflict);
    options.subtitle = dishName;
    options.maxWidth = 560;
    const QString text = kitchen::conflictText(conflict);
    options.contentBuilder = [text]() { return new ConflictBody(text); };
    // The close button has an empty QVariant, whose text matches neither tag, so it falls through
    // to the last return.
    options.actions.append(
        {QStringLiteral("Закрити"), QVariant(), false, QStringLiteral("availability_conflict_close")});
    if (kitchen::conflictOffersReduce(allowReduce, conflict)) {
        options.actions.append(
            {QStringLiteral("Зменшити"), QVariant(kReduce), false, QStringLiteral("availability_conflict_reduce")});
    }
    V2DialogButton remove{QStringLiteral("Видалити"), QVariant(kDelete), true,
                          QStringLiteral("availability_conflict_delete")};
    remove.destructive = true;
    options.actions.append(remove);
    auto task = showV2AdaptiveDetail(options);
    const QVariant answer = co_await std::move(task);
    const QString picked = answer.toString();
    // The offer is checked again because a tag can arrive without its button, as when a test
    // answers. Reducing that is not allowed then ends as close.
    if (picked == kReduce && kitchen::conflictOffersReduce(allowReduce, conflict))
        co_return AvailabilityConflictChoice::reduce;
    if (picked == kDelete) co_return AvailabilityConflictChoice::remove;
    co_return AvailabilityConflictChoice::close;
}

} // namespace zarn
