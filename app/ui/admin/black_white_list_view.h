#pragma once

#include "model/reference_entities.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zarn {

class RoleLabel;
class V2Header;
class V2PrimaryButton;
class V2SearchInput;
class V2SecondaryButton;

// A thin bar along the top that runs while something is being saved.
class ThinProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit ThinProgressBar(QWidget* parent = nullptr);
    void setRunning(bool running);
    bool isRunning() const { return timer_ != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int timer_ = 0;
    int phase_ = 0;
};

// One entry of a restriction list: its mark, its name, the quantity (white list) and "Редагувати".
class RestrictionEntryCard : public QWidget
{
    Q_OBJECT

public:
    RestrictionEntryCard(const WhiteBlackListItem& entry, NomenclatureRestrictionList kind, bool canManage,
                         QWidget* parent = nullptr);
    const WhiteBlackListItem& entry() const { return entry_; }
    V2SecondaryButton* manageButton() const { return manage_; }

Q_SIGNALS:
    void manageRequested(qint64 id, QWidget* anchor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WhiteBlackListItem entry_;
    NomenclatureRestrictionList kind_;
    V2SecondaryButton* manage_ = nullptr;
};

// A glyph in a soft circle, a title and a line under it.
class RestrictionEmptyState : public QWidget
{
    Q_OBJECT

public:
    explicit RestrictionEmptyState(QWidget* parent = nullptr);
    void setContent(NomenclatureRestrictionList kind, const QString& title, const QString& text);
    QString title() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NomenclatureRestrictionList kind_ = NomenclatureRestrictionList::black;
    RoleLabel* title_ = nullptr;
    RoleLabel* text_ = nullptr;
};

// Draws one restriction list: the header, the busy bar, the search, the entries (or the empty
// state, or "Нічого не знайдено") and the bottom bar with "Додати позицію".
class BlackWhiteListView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 720;

    explicit BlackWhiteListView(QWidget* parent = nullptr);

    void render(NomenclatureRestrictionList kind, const QList<WhiteBlackListItem>& entries, bool canManage, bool busy);
    QString searchText() const;
    void clearSearch();
    QList<RestrictionEntryCard*> cards() const { return cards_; }
    V2PrimaryButton* addButton() const { return add_; }
    bool isShowingEmptyState() const;
    bool isShowingNothingFound() const;

Q_SIGNALS:
    void backRequested();
    void addRequested();
    void manageRequested(qint64 id, QWidget* anchor);

private:
    void rebuildCards(const QList<WhiteBlackListItem>& shown, bool canManage);

    NomenclatureRestrictionList kind_ = NomenclatureRestrictionList::black;
    QList<WhiteBlackListItem> entries_;
    QList<WhiteBlackListItem> shown_;
    bool canManage_ = false;
    bool busy_ = false;

    V2Header* header_ = nullptr;
    ThinProgressBar* progress_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    V2SearchInput* search_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    RoleLabel* nothingFound_ = nullptr;
    RestrictionEmptyState* empty_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    V2PrimaryButton* add_ = nullptr;
    QList<RestrictionEntryCard*> cards_;
};

} // namespace zarn
