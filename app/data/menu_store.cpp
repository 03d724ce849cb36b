/*
 * Keeps the menu text in one process-wide state backed by a file. save() updates memory first and
 * the disk second. read() answers from memory once loaded; before that it takes the file or, when
 * there is none, the legacy preference, which it moves into the file. Errors on the way are logged
 * and not passed to the caller.
 */
#include "data/menu_store.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "data/cache_file.h"
#include "platform/errors.h"

#include <QFile>

namespace zarn {

namespace {

struct MenuState
{
    QString text;
    bool loaded = false;
    QString path;
};

MenuState& state()
{
    static MenuState s;
    return s;
}

} // namespace

QString MenuStore::path()
{
    auto& s = state();
    if (s.path.isEmpty()) s.path = cache_file::pathOf(QStringLiteral("menu.json"));
    return s.path;
}

QString MenuStore::text()
{
    return state().text;
}

QCoro::Task<> MenuStore::save(QString text)
{
    auto& s = state();
    // Set before the file is touched, so the new text is served even if the write fails.
    s.text = text;
    s.loaded = true;
    try {
        // The file comes first: if this throws, the removal below is skipped and the legacy copy
        // stays.
        cache_file::writeText(path(), text);
        if (!Prefs::getString(PrefKeys::menu).isEmpty()) {
            co_await Prefs::removeAsync(PrefKeys::menu);
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("MenuStore.save error: %1").arg(errorText(e)));
    }
}

QCoro::Task<QString> MenuStore::read()
{
    auto& s = state();
    // Copies: QCoro moves from what co_return names, and these texts must stay in memory.
    if (s.loaded) {
        QString copy = s.text;
        co_return copy;
    }
    QString text;
    try {
        if (QFile::exists(path())) {
            text = cache_file::readText(path());
        } else {
            const QString legacy = Prefs::getString(PrefKeys::menu);
            if (!legacy.isEmpty()) {
                cache_file::writeText(path(), legacy);
                text = legacy;
                co_await Prefs::removeAsync(PrefKeys::menu);
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("MenuStore.read error: %1").arg(errorText(e)));
        text.clear();
    }
    // A save that finished while the legacy copy was being moved holds the newer text.
    if (state().loaded) {
        QString copy = state().text;
        co_return copy;
    }
    // Stored before the co_return, which may move from text. The flag is set even when nothing was
    // found, so later reads do not go to the disk again.
    state().text = text;
    state().loaded = true;
    co_return text;
}

void MenuStore::resetForTest()
{
    state() = MenuState{};
}

} // namespace zarn
