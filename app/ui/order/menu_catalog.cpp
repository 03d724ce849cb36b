/*
 * Builds searchable catalogs from menu text and keeps one of them in a process-wide cache keyed by
 * that text. The direct way parses on the caller's thread; prepare and sharedAsync parse on a
 * worker, and the awaiting coroutine stores the result. The cache has no lock, so the functions
 * that touch it belong on one thread, and the worker only runs parse, which stays away from it.
 */
#include "ui/order/menu_catalog.h"

#include "core/event_log.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent>

namespace zarn {

namespace {

std::shared_ptr<MenuItem> emptyRoot()
{
    auto root = std::make_shared<MenuItem>();
    root->isGroup = true;
    return root;
}

// Carries the error text back with the catalog, so that the awaiting side can log it instead of
// the worker.
struct Parsed
{
    std::shared_ptr<const MenuCatalog> catalog;
    QString error;
};

struct SharedCache
{
    QString text;
    std::shared_ptr<const MenuCatalog> catalog;
    // The background parse under way, if any.
    QString pendingText;
    QFuture<Parsed> pending;
    // Raised by a reset, so a coroutine that began before it can tell that its result must not be
    // stored.
    quint64 generation = 0;
};

SharedCache& sharedCache()
{
    static SharedCache cache;
    return cache;
}

} // namespace

// A null root becomes an empty group. The tree passed in is kept, not copied, and its root is
// renamed.
std::shared_ptr<const MenuCatalog> MenuCatalog::fromRoot(std::shared_ptr<MenuItem> root)
{
    std::shared_ptr<MenuCatalog> catalog(new MenuCatalog);
    catalog->root_ = root ? std::move(root) : emptyRoot();
    catalog->root_->name = kRootName;
    catalog->build();
    return catalog;
}

std::shared_ptr<const MenuCatalog> MenuCatalog::parse(const QString& text, QString* error)
{
    std::shared_ptr<MenuItem> root;
    if (!text.trimmed().isEmpty()) {
        try {
            root = MenuItem::fromJson(parseJson(text));
        } catch (const std::exception& e) {
            if (error) *error = errorText(e);
            root.reset();
        }
    }
    return fromRoot(std::move(root));
}

std::shared_ptr<const MenuCatalog> MenuCatalog::fromText(const QString& text)
{
    QString error;
    auto catalog = parse(text, &error);
    if (!error.isEmpty()) log(QStringLiteral("menu parse error: %1").arg(error));
    return catalog;
}

std::shared_ptr<const MenuCatalog> MenuCatalog::empty()
{
    return fromRoot(nullptr);
}

// A text that fails to parse is cached too, as an empty catalog, so it is not parsed and logged
// again on each call. A background parse under way is not waited for.
std::shared_ptr<const MenuCatalog> MenuCatalog::shared(const QString& text)
{
    SharedCache& cache = sharedCache();
    if (cache.catalog && cache.text == text) return cache.catalog;
    cache.catalog = fromText(text);
    cache.text = text;
    return cache.catalog;
}

std::shared_ptr<const MenuCatalog> MenuCatalog::sharedIfReady(const QString& text)
{
    const SharedCache& cache = sharedCache();
    return cache.catalog && cache.text == text ? cache.catalog : nullptr;
}

// There is one pending slot: another text takes it over, while the earlier parse runs on for those
// who hold its future.
void MenuCatalog::prepare(const QString& text)
{
    SharedCache& cache = sharedCache();
    if (sharedIfReady(text) || (cache.pending.isValid() && cache.pendingText == text)) return;
    cache.pendingText = text;
    cache.pending = QtConcurrent::run([text]() {
        Parsed parsed;
        parsed.catalog = parse(text, &parsed.error);
        return parsed;
    });
}

// The text is taken by value, since the coroutine goes on using it after the caller's string may
// be gone.
QCoro::Task<std::shared_ptr<const MenuCatalog>> MenuCatalog::sharedAsync(QString text)
{
    if (auto ready = sharedIfReady(text)) co_return ready;
    prepare(text);
    const quint64 generation = sharedCache().generation;
    // A copy of the future, because the slot may be replaced or cleared while this coroutine
    // waits.
    QFuture<Parsed> future = sharedCache().pending;
    const Parsed parsed = co_await future;
    SharedCache& cache = sharedCache();
    if (generation == cache.generation) {
        if (!parsed.error.isEmpty()) log(QStringLiteral("menu parse error: %1").arg(parsed.error));
        // Several awaiters of one parse: the first to wake stores it.
        if (!(cache.catalog && cache.text == text)) {
            cache.catalog = parsed.catalog;
            cache.text = text;
        }
        // Cleared only when the slot is still for this text; a parse started meanwhile for another
        // text stays pending.
        if (cache.pendingText == text) {
            cache.pending = QFuture<Parsed>();
            cache.pendingText.clear();
        }
    }
    std::shared_ptr<const MenuCatalog> catalog = parsed.catalog;
    co_return catalog;
}

void MenuCatalog::resetSharedForTest()
{
    // Carried over by hand, as assigning a fresh cache would put the count back to 0 and let an
    // old awaiter match it.
    const quint64 generation = sharedCache().generation + 1;
    sharedCache() = SharedCache{};
    sharedCache().generation = generation;
}

// Fills the flat list in tree order, then the lookups by index into it. A root with A (holding a1
// and a2) and B gives root, A, a1, a2, B.
void MenuCatalog::build()
{
    // Depth-first without recursion: a deep menu must not exhaust the stack.
    std::vector<std::pair<std::shared_ptr<MenuItem>, qsizetype>> stack;
    flat_.append(root_);
    stack.emplace_back(root_, 0);
    while (!stack.empty()) {
        // These references point into the stack and go stale when it grows, so the child is copied
        // and next is advanced before the push.
        auto& [node, next] = stack.back();
        if (next >= node->children.size()) {
            stack.pop_back();
            continue;
        }
        const std::shared_ptr<MenuItem> child = node->children.at(next++);
        flat_.append(child);
        if (!child->children.isEmpty()) stack.emplace_back(child, 0);
    }
    lowered_.reserve(flat_.size());
    indexOf_.reserve(flat_.size());
    for (qsizetype i = 0; i < flat_.size(); ++i) {
        const MenuItem* node = flat_.at(i).get();
        lowered_.append(node->name.toLower());
        indexOf_.insert(node, i);
        // The first dish in flat order keeps the entry; later ones with the same guidNomenclature
        // are passed over.
        if (!node->isGroup && !node->guidNomenclature.isEmpty() &&
            !dishByNomenclature_.contains(node->guidNomenclature)) {
            dishByNomenclature_.insert(node->guidNomenclature, i);
        }
    }
}

// Turns a plain pointer into an owning one, for a caller that must keep the node alive; null for a
// node of another catalog.
std::shared_ptr<MenuItem> MenuCatalog::sharedNode(const MenuItem* node) const
{
    const qsizetype i = indexOf(node);
    return i < 0 ? nullptr : flat_.at(i);
}

QList<qsizetype> MenuCatalog::search(const QString& text) const
{
    QList<qsizetype> found;
    if (text.isEmpty()) return found;
    const QString needle = text.toLower();
    // Starts at 1 to leave out the root.
    for (qsizetype i = 1; i < lowered_.size(); ++i) {
        if (lowered_.at(i).contains(needle)) found.append(i);
    }
    return found;
}

std::shared_ptr<MenuItem> MenuCatalog::dishByNomenclature(const QString& guidNomenclature) const
{
    const auto it = dishByNomenclature_.constFind(guidNomenclature);
    return it == dishByNomenclature_.constEnd() ? nullptr : flat_.at(*it);
}

QList<const MenuItem*> MenuCatalog::pathTo(const MenuItem* node)
{
    QList<const MenuItem*> path;
    for (const MenuItem* n = node; n; n = n->parent())
        path.prepend(n);
    return path;
}

} // namespace zarn
