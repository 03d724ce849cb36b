/*
 * Keeps one process-wide list of settings and answers typed questions by looking up fixed codes in
 * it. Constructing a manager spawns a load, which awaits the source, parses its text and replaces
 * the list; reload() does the same from the stored preference. The source has to be set before a
 * load starts, or that load fails and the list stays as it was.
 */
#include "core/settings_manager.h"

#include "core/event_log.h"
#include "core/prefs.h"
#include "core/spawn.h"

namespace zarn {

namespace {

struct SettingsState
{
    QList<Setting> list;
    SettingsManager::Source source;
    bool loadHeld = false; // running or done; a failed load lets go so the next one retries
    // Raised by resetForTest(), so a load still awaiting its source can tell that its answer is
    // out of date.
    quint64 generation = 0;
};

SettingsState& state()
{
    static SettingsState s;
    return s;
}

QCoro::Task<> loadDetached()
{
    co_await SettingsManager::load();
}

} // namespace

SettingsManager::SettingsManager()
{
    log(QStringLiteral("settt"));
    if (!state().loadHeld) {
        spawn(loadDetached(), QStringLiteral("settings load"));
    }
}

void SettingsManager::setSource(Source source)
{
    state().source = std::move(source);
}

// This is the live list: a load or reload replaces its contents, so iterators and pointers into it
// must not be kept across one.
QList<Setting>& SettingsManager::settings()
{
    return state().list;
}

QList<Setting> SettingsManager::parseList(const QString& text)
{
    const Json array = parseJson(text);
    if (!array.is_array()) {
        throw JsonFormatError(QStringLiteral("settings: expected a JSON array"));
    }
    QList<Setting> result;
    result.reserve(static_cast<qsizetype>(array.size()));
    for (const Json& element : array) {
        result.append(Setting::fromJson(element));
    }
    return result;
}

QCoro::Task<bool> SettingsManager::load()
{
    auto& s = state();
    if (s.loadHeld) co_return false;
    // Taken before the first suspension, so a second caller arriving while the source is awaited
    // gets false instead of starting another request.
    s.loadHeld = true;
    const quint64 generation = s.generation;
    try {
        if (!s.source) {
            throw ZarnError(QStringLiteral("no settings source"));
        }
        // The local copy keeps the callable alive while its coroutine runs, even if setSource() or
        // resetForTest() replaces the stored one meanwhile.
        const Source source = s.source;
        const QString text = co_await source();
        if (state().generation != generation) co_return false;
        log(QStringLiteral("gettsett"));
        // parseList() throws before the assignment, so a bad text leaves the previous list whole.
        state().list = parseList(text);
        co_return true;
    } catch (const std::exception& e) {
        if (state().generation != generation) co_return false;
        log(QStringLiteral("settings init error %1").arg(errorText(e)));
        state().loadHeld = false;
        co_return false;
    }
}

void SettingsManager::reload()
{
    const QString text = Prefs::getString(PrefKeys::settings);
    if (text.isEmpty()) return;
    try {
        state().list = parseList(text);
    } catch (const std::exception& e) {
        log(QStringLiteral("settings reload error %1").arg(errorText(e)));
    }
}

void SettingsManager::resetForTest()
{
    auto& s = state();
    s.list.clear();
    s.loadHeld = false;
    s.source = nullptr;
    ++s.generation;
}

const Setting* SettingsManager::find(const QString& code)
{
    // With duplicate codes the first record wins. The pointer is valid only until the list
    // changes.
    for (const Setting& s : state().list) {
        if (s.code == code) return &s;
    }
    return nullptr;
}

bool SettingsManager::needChooseTableNumber() const
{
    const Setting* s = find(QStringLiteral("0000000021"));
    return s ? s->boolValue : true;
}

QString SettingsManager::getDefaultTableGuid() const
{
    const Setting* s = find(QStringLiteral("0000000022"));
    return s ? s->guidValue : QString();
}

bool SettingsManager::needChooseGuestNumber() const
{
    const Setting* s = find(QStringLiteral("0000000023"));
    return s ? s->boolValue : true;
}

bool SettingsManager::needChooseGuestCategory() const
{
    const Setting* s = find(QStringLiteral("0000000024"));
    return s ? s->boolValue : true;
}

bool SettingsManager::needChooseDocumentCategory() const
{
    const Setting* s = find(QStringLiteral("0000000026"));
    return s ? s->boolValue : true;
}

bool SettingsManager::needAskPrintSplitCheck() const
{
    const Setting* s = find(QStringLiteral("0004000037"));
    return s ? s->boolValue : true;
}

bool SettingsManager::needChooseSourceOFAppeal() const
{
    const Setting* s = find(QStringLiteral("0004000054"));
    return s ? s->boolValue : true;
}

int SettingsManager::getServicePercent() const
{
    const Setting* s = find(QStringLiteral("0004000087"));
    if (!s) return 0;
    bool ok = false;
    // "12" gives 12, while "12.5" or an empty text fails to parse and gives 0; "-5" passes through
    // as -5.
    const int value = s->otherValue.toInt(&ok, 10);
    return ok ? value : 0;
}

QString SettingsManager::getServiceRoundingMethod() const
{
    const Setting* s = find(QStringLiteral("0004000090"));
    // The fallback covers a missing record only; a record with an empty otherValue answers that
    // empty text.
    return s ? s->otherValue : QStringLiteral("НеОкруглять");
}

} // namespace zarn
