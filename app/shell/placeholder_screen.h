#pragma once

#include <QWidget>

namespace zarn {

// Stands in for a screen that is not built yet: its route name and a way back.
class PlaceholderScreen : public QWidget
{
    Q_OBJECT

public:
    PlaceholderScreen(const QString& routeName, const QString& title, QWidget* parent = nullptr);
};

}  // namespace zarn
