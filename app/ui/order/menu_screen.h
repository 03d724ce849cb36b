#pragma once

#include <QWidget>

namespace zarn {

class MenuWidget;
class V2Header;

// "/menu": the menu browsed on its own. Nothing can be picked; a scanned or typed barcode reveals
// its dish in the catalog. The stop list and the limited list are the reference repository's, and
// a new menu from the server rebuilds the browser from scratch.
class MenuScreen : public QWidget
{
    Q_OBJECT

public:
    explicit MenuScreen(QWidget* parent = nullptr);
    ~MenuScreen() override;

    MenuWidget* menu() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildMenu();
    void applyRestrictions();
    void leave();
    bool isCurrentRoute() const;

    V2Header* header_ = nullptr;
    MenuWidget* menu_ = nullptr;
    int menuRevision_ = 0;
};

} // namespace zarn
