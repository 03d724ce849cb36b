#pragma once

#include "model/menu_item.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace zarn {

// The menu as the browser and the order screen use it: the tree with its root named "Меню", the
// flat list of every node (the root first, then depth-first: a node, then its children) and each
// node's name lowered once, so that a search keystroke only compares. A catalog never changes once
// built; a new menu text makes a new one.
class MenuCatalog
{
public:
    static inline const QString kRootName = QStringLiteral("Меню");

    // An empty or unreadable text gives an empty root.
    static std::shared_ptr<const MenuCatalog> fromText(const QString& text);
    static std::shared_ptr<const MenuCatalog> fromRoot(std::shared_ptr<MenuItem> root);
    static std::shared_ptr<const MenuCatalog> empty();
    // The catalog of this text, parsed once while the text stays the same: the order screen and
    // the menu beside it share one parse of a large menu.
    static std::shared_ptr<const MenuCatalog> shared(const QString& text);
    // The same, parsed on a worker thread when it is not ready: a big menu never holds the screen
    // up. Requests for one text share one parse.
    static QCoro::Task<std::shared_ptr<const MenuCatalog>> sharedAsync(QString text);
    // Starts the background parse of the text now (a screen about to show the menu calls it early).
    static void prepare(const QString& text);
    // The shared catalog when it is of this text, else null; never parses.
    static std::shared_ptr<const MenuCatalog> sharedIfReady(const QString& text);
    static void resetSharedForTest();

    const std::shared_ptr<MenuItem>& root() const { return root_; }
    const QList<std::shared_ptr<MenuItem>>& flat() const { return flat_; }
    bool isEmpty() const { return root_->children.isEmpty(); }
    // Position of a node in the flat list, -1 when it is not of this catalog.
    qsizetype indexOf(const MenuItem* node) const { return indexOf_.value(node, -1); }
    std::shared_ptr<MenuItem> sharedNode(const MenuItem* node) const;

    // Indices into flat() of every node but the root (folders too) whose name contains the text,
    // both in lower case, in flat order. An empty text finds nothing.
    QList<qsizetype> search(const QString& text) const;
    // The first dish (not a folder) of the nomenclature in flat order; null when none.
    std::shared_ptr<MenuItem> dishByNomenclature(const QString& guidNomenclature) const;

    // The folders from the root down to the node, both included.
    static QList<const MenuItem*> pathTo(const MenuItem* node);

private:
    MenuCatalog() = default;
    // Safe on any thread: reports a parse failure instead of logging it.
    static std::shared_ptr<const MenuCatalog> parse(const QString& text, QString* error);
    void build();

    std::shared_ptr<MenuItem> root_;
    QList<std::shared_ptr<MenuItem>> flat_;
    QList<QString> lowered_; // parallel to flat_
    QHash<const MenuItem*, qsizetype> indexOf_;
    QHash<QString, qsizetype> dishByNomenclature_;
};

} // namespace zarn
