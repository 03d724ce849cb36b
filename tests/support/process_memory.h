#pragma once

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace zarn::test {

// One line of this process's /proc/self/status in KiB ("VmRSS", "RssAnon", "RssFile"); -1 where
// there is none (not Linux).
inline qint64 statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace zarn::test
