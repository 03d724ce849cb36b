#pragma once

#include <QAccessible>

class QWidget;

namespace zarn {

// Gives a widget drawn by hand the role that assistive tools announce. A plain QWidget answers
// "client", which tells a screen reader nothing about what the widget is for.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace zarn
