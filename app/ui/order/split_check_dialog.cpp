/*
 * Asks whether to print a separate bill for each guest, under a drawn picture that takes no input.
 * The answer has three outcomes: true for "Так", false for "Ні", and no value when the dialog
 * closes without either, so a caller must check for a value before reading it.
 */
#include "ui/order/split_check_dialog.h"

#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"
#include "ui/order/pictograms.h"

#include <QPainter>
#include <QWidget>

namespace zarn {

namespace {

// A bill torn in two parts, one per guest.
class SplitCheckIllustration : public QWidget
{
public:
    SplitCheckIllustration()
    {
        setObjectName(QStringLiteral("split_check_illustration"));
        setFixedHeight(112);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c.softAccent);
        p.drawEllipse(centre, 52, 52);
        // The papers span −37 to −3 and 3 to 37 from the centre, leaving a gap of 6; the right one
        // hangs 6 lower.
        for (const int side : {-1, 1}) {
            const QRectF paper(centre.x() + side * 20 - 17, centre.y() - 30 + (side > 0 ? 6 : 0), 34, 50);
            p.setPen(QPen(c.selection, 2));
            p.setBrush(c.surface);
            p.drawRoundedRect(paper, 5, 5);
            for (int row = 0; row < 3; ++row) {
                const double y = paper.top() + 12 + row * 9;
                // The lines are 18, 18 and 10 long, the last one short like the end of a text.
                p.drawLine(QPointF(paper.left() + 8, y), QPointF(paper.right() - (row == 2 ? 16 : 8), y));
            }
        }
    }
};

} // namespace

QCoro::Task<std::optional<bool>> showSplitCheckDialog()
{
    V2DialogOptions dialog;
    dialog.title = QStringLiteral("Друкувати роздільний чек?");
    dialog.subtitle = QStringLiteral("Для кожного гостя буде сформовано окрему частину чека.");
    dialog.content = new SplitCheckIllustration;
    dialog.buttons = {{QStringLiteral("Ні"), QVariant(false), false, QStringLiteral("split_check_no")},
                      {QStringLiteral("Так"), QVariant(true), true, QStringLiteral("split_check_yes")}};
    auto task = showV2Dialog(dialog);
    const QVariant answer = co_await std::move(task);
    std::optional<bool> result;
    // Anything but a bool leaves the result empty, so dismissing is not taken for a "Ні".
    if (answer.typeId() == QMetaType::Bool) result = answer.toBool();
    co_return result;
}

} // namespace zarn
