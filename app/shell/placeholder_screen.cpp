/*
 * Builds a simple page with a title, its route name and a back button that pops the top route
 * through the root navigator.
 */
#include "shell/placeholder_screen.h"

#include "shell/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zarn {

PlaceholderScreen::PlaceholderScreen(const QString& routeName, const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholder:%1").arg(routeName));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* heading = new QLabel(title, this);
    QFont f = heading->font();
    // The heading scales with the inherited font: 10 pt becomes 16 pt.
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* route = new QLabel(routeName, this);
    route->setObjectName(QStringLiteral("placeholderRoute"));
    route->setAlignment(Qt::AlignCenter);
    layout->addWidget(route);
    auto* back = new QPushButton(QStringLiteral("Назад"), this);
    back->setMinimumSize(160, 48);
    connect(back, &QPushButton::clicked, this, []() {
        // The navigator is looked up at click time and may be null; maybePop itself refuses to
        // remove the last page.
        if (Navigator* n = navigatorKey()) n->maybePop();
    });
    layout->addWidget(back, 0, Qt::AlignCenter);
    // Only once the screen is on the stack can it tell whether there is anything to go back to.
    back->setVisible(false);
    // The button is the timer's context object, so the call is dropped if the page is destroyed
    // before the event loop gets to it.
    QTimer::singleShot(0, back, [back]() {
        if (Navigator* n = navigatorKey()) back->setVisible(n->canPop());
    });
    layout->addStretch(1);
}

}  // namespace zarn
