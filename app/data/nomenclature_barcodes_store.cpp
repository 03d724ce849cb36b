/*
 * Answers which nomenclature GUID a barcode belongs to, from a hash held in memory. init() fills
 * the hash from the cache file, refresh() from the server, saving the fetched text for a later
 * init(). Both build a complete new hash with buildIndex() and swap it in through setIndex(), so
 * lookups do not meet a half-built one.
 */
#include "data/nomenclature_barcodes_store.h"

#include "core/event_log.h"
#include "data/cache_file.h"
#include "data/data_manager.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QFile>

namespace zarn {

NomenclatureBarcodesStore& NomenclatureBarcodesStore::instance()
{
    static NomenclatureBarcodesStore store;
    return store;
}

QString NomenclatureBarcodesStore::path()
{
    if (path_.isEmpty()) path_ = cache_file::pathOf(QStringLiteral("nomenclature_barcodes.json"));
    return path_;
}

std::optional<QString> NomenclatureBarcodesStore::lookup(const QString& barcode) const
{
    const auto it = index_.constFind(barcode);
    if (it == index_.constEnd()) return std::nullopt;
    return *it;
}

void NomenclatureBarcodesStore::setIndex(QHash<QString, QString> index)
{
    index_ = std::move(index);
    // Emitted after the swap, so a slot that calls lookup() at once sees the new entries.
    Q_EMIT indexChanged();
}

QCoro::Task<> NomenclatureBarcodesStore::init()
{
    if (ready_) co_return;
    try {
        if (QFile::exists(path())) {
            const QString text = cache_file::readText(path());
            if (!ready_) setIndex(buildIndex(text));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("NomenclatureBarcodesStore.init error: %1").arg(errorText(e)));
    }
    // Set even when the file is absent or unreadable: a second init() does nothing, and the index
    // then changes only through refresh().
    ready_ = true;
}

QCoro::Task<> NomenclatureBarcodesStore::refresh()
{
    try {
        DataManager dm;
        const QString text = co_await dm.getNomenclatureBarcodes();
        // Has its own try so that a failed write is only logged and the fetched list still reaches
        // the index. A failed fetch skips to the outer catch and leaves the old index in place.
        try {
            cache_file::writeText(path(), text);
        } catch (const std::exception& e) {
            log(QStringLiteral("NomenclatureBarcodesStore.save error: %1").arg(errorText(e)));
        }
        setIndex(buildIndex(text));
        ready_ = true;
    } catch (const std::exception& e) {
        log(QStringLiteral("NomenclatureBarcodesStore.refresh error: %1").arg(errorText(e)));
    }
}

// Elements without a string GUID and an array of barcodes are skipped one by one. Text that does
// not parse, or is no array, is logged and gives an empty map.
QHash<QString, QString> NomenclatureBarcodesStore::buildIndex(const QString& text)
{
    QHash<QString, QString> map;
    if (text.isEmpty()) return map;
    try {
        const Json list = parseJson(text);
        if (!list.is_array()) throw JsonFormatError(QStringLiteral("nomenclature barcodes: expected a JSON array"));
        for (const Json& element : list) {
            if (!element.is_object()) continue;
            const auto guid = element.find("guidNomenclature");
            const auto barcodes = element.find("barcodes");
            if (guid == element.end() || barcodes == element.end() || guid->is_null() || barcodes->is_null()) continue;
            if (!guid->is_string() || !barcodes->is_array()) continue;
            const QString nomenclature = QString::fromStdString(guid->get<std::string>());
            for (const Json& value : *barcodes) {
                // A barcode may come as a JSON number: 4601 is dumped as "4601" and matches the
                // scanned text. Null becomes an empty string, which is dropped below.
                const QString barcode = value.is_string() ? QString::fromStdString(value.get<std::string>())
                                        : value.is_null() ? QString()
                                                          : QString::fromStdString(value.dump());
                // insert() replaces, so a barcode listed under two GUIDs ends up with the later
                // one.
                if (!barcode.isEmpty()) map.insert(barcode, nomenclature);
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("NomenclatureBarcodesStore._buildIndex parse error: %1").arg(errorText(e)));
    }
    return map;
}

void NomenclatureBarcodesStore::resetForTest()
{
    index_.clear();
    ready_ = false;
    path_.clear();
}

} // namespace zarn
