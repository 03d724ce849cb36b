#pragma once

#include "core/setting.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace zarn {

// Answers the terminal settings by code. The list is process-wide; constructing a manager starts
// one load (unless one is running or has succeeded), so a screen built before the first load
// finishes sees the defaults.
class SettingsManager
{
public:
    // Where the settings text comes from: the data manager's "settings/getAll" with its stored
    // copy. Until the data layer is wired, loading fails and every accessor answers its default.
    using Source = std::function<QCoro::Task<QString>()>;

    SettingsManager();

    static void setSource(Source source);
    static QList<Setting>& settings();

    // Re-reads the list from the preference "settings".
    void reload();

    bool needChooseTableNumber() const;
    QString getDefaultTableGuid() const;
    bool needChooseGuestNumber() const;
    bool needChooseGuestCategory() const;
    bool needChooseDocumentCategory() const;
    bool needAskPrintSplitCheck() const;
    bool needChooseSourceOFAppeal() const;
    int getServicePercent() const;
    QString getServiceRoundingMethod() const;

    // Decodes a settings text; throws on anything but a JSON array of valid setting objects.
    static QList<Setting> parseList(const QString& text);

    // Runs one load now and completes when it is done (tests, and the data layer after sign-in).
    static QCoro::Task<bool> load();
    // Forgets the list and any load (tests).
    static void resetForTest();

private:
    static const Setting* find(const QString& code);
};

} // namespace zarn
