#pragma once

#include <QList>
#include <QScrollArea>

class QHBoxLayout;

namespace zarn {

class V2Chip;

// The guest tabs above the order's lines: "Всі" (guest 0), then one tab per guest. The selected
// guest's tab is highlighted; a tap asks for that guest.
class V2OrderGuestTabs : public QScrollArea
{
    Q_OBJECT

public:
    explicit V2OrderGuestTabs(QWidget* parent = nullptr);

    // Tabs are rebuilt only when the count changes; the selection is just re-marked.
    void setGuests(int guestCount, int selectedGuest);
    int guestCount() const { return count_; }
    int selectedGuest() const { return selected_; }

Q_SIGNALS:
    void guestSelected(int guest);

private:
    QWidget* row_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    QList<V2Chip*> tabs_;
    int count_ = -1;
    int selected_ = 0;
};

} // namespace zarn
