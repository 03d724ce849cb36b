#pragma once

#include "ui/tables/table_icons.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace zarn {

struct TablesMenuEntry
{
    QString key;
    TableIcon icon = TableIcon::none;
    QString title;
    std::optional<QString> subtitle;
    bool danger = false;
    bool enabled = true;
    QString objectName;
};

// Builds the part that unfolds under the sheet's card for one entry (the inline waiter picker);
// the part ends the sheet by calling finish with its answer.
using TablesMenuExpansion = std::function<QWidget*(QWidget* parent, std::function<void(QVariant)> finish)>;

struct TablesMenuOptions
{
    QString title;
    QString subtitle;
    QList<TablesMenuEntry> entries;
    // Where the pointer was, in the window's coordinates; the menu opens there.
    std::optional<QPoint> anchor;
    // On a compact window this entry unfolds expansion instead of closing the sheet.
    QString expandableKey;
    TablesMenuExpansion expansion;
};

// One row: icon, title (danger colour for destructive rows), subtitle, and in the sheet a chevron.
class TablesMenuRow : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Style { sheet, menu };
    TablesMenuRow(const TablesMenuEntry& entry, Style style, QWidget* parent = nullptr);
    const TablesMenuEntry& entry() const { return entry_; }
    void setExpanded(bool expanded);
    // The current choice (the waiter who has the table now).
    void setHighlighted(bool highlighted);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TablesMenuEntry entry_;
    Style style_;
    bool expanded_ = false;
    bool highlighted_ = false;
};

// The body of the compact sheet: one card with a row per entry, and the unfolding part below it.
class TableActionsSheetContent : public QWidget
{
    Q_OBJECT

public:
    TableActionsSheetContent(const QList<TablesMenuEntry>& entries, QString expandableKey,
                             TablesMenuExpansion expansion, QWidget* parent = nullptr);

private:
    void toggle();

    QString expandableKey_;
    TablesMenuExpansion expansion_;
    QWidget* expansionHost_ = nullptr;
    QPointer<QWidget> expansionWidget_;
    TablesMenuRow* expandableRow_ = nullptr;
    bool expanded_ = false;
};

// The table actions (and other short menus of the screen): a sheet on a compact window, else a
// menu at the pointer. Answers the chosen key, what an expansion finished with, or nothing.
QCoro::Task<QVariant> showTablesMenu(TablesMenuOptions options);

} // namespace zarn
