#pragma once

#include "model/reference_entities.h"
#include "ui/tables/table_icons.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QPixmap>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace zarn {

// One entry of the drawer: an icon and a label, full width.
class DrawerEntry : public QAbstractButton
{
    Q_OBJECT

public:
    DrawerEntry(TableIcon icon, const QString& text, bool danger, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TableIcon icon_;
    bool danger_;
};

// The restaurant's square: its logo, else a placeholder (administrators may add one) or the brand
// mark. Tappable for administrators only.
class DrawerAvatar : public QAbstractButton
{
    Q_OBJECT

public:
    explicit DrawerAvatar(QWidget* parent = nullptr);
    void setLogo(const QByteArray& bytes, bool admin);
    bool showsLogo() const { return !logo_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap logo_;
    bool placeholder_ = false;
};

// The side drawer of the tables screen: who is signed in at which restaurant, the entries the
// role allows, and "Вихід". It lies over the window; every entry closes it first.
class TablesDrawer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 310;

    enum class Entry { waiters, completed, menu, blackList, whiteList, refresh, settings, logout };

    struct Profile
    {
        QString restaurantName;
        QByteArray logo;
        std::optional<Employee> employee;
        std::optional<QString> waiterFilterName;
    };

    explicit TablesDrawer(QWidget* host);

    void setProfile(const Profile& profile);
    void open();
    bool isOpen() const { return isVisible(); }
    // Escape or a tap beside the panel.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void entryChosen(zarn::TablesDrawer::Entry entry);
    void logoTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildEntries();
    void choose(Entry entry);

    QWidget* panel_ = nullptr;
    DrawerAvatar* avatar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* role_ = nullptr;
    QLabel* logoHint_ = nullptr;
    QVBoxLayout* entries_ = nullptr;
    DrawerEntry* logout_ = nullptr;
    Profile profile_;
};

} // namespace zarn
