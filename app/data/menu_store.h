#pragma once

#include <QCoroTask>
#include <QString>

namespace zarn {

// The last known menu tree ("menu.json"), as the server sent it.
class MenuStore
{
public:
    // Remembers the text and writes the file; then drops the legacy preference copy.
    static QCoro::Task<> save(QString text);
    // The menu text, loaded from the file (or the legacy preference) on first use; "" when none.
    static QCoro::Task<QString> read();
    // The in-memory text; "" when none or not yet loaded.
    static QString text();
    static QString path();
    static void resetForTest();
};

} // namespace zarn
