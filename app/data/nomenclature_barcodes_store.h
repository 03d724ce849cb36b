#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace zarn {

// The nomenclature's barcodes ("nomenclature_barcodes.json") and an index from barcode to
// nomenclature GUID for the scanner.
class NomenclatureBarcodesStore : public QObject
{
    Q_OBJECT

public:
    static NomenclatureBarcodesStore& instance();

    // Loads the index from the file once.
    QCoro::Task<> init();
    // Fetches the list from the server, writes the file and rebuilds the index.
    QCoro::Task<> refresh();

    // Exact match; callers trim the scanned text.
    std::optional<QString> lookup(const QString& barcode) const;
    bool isReady() const { return ready_; }
    const QHash<QString, QString>& index() const { return index_; }
    QString path();

    static QHash<QString, QString> buildIndex(const QString& text);
    void resetForTest();

Q_SIGNALS:
    void indexChanged();

private:
    NomenclatureBarcodesStore() = default;
    void setIndex(QHash<QString, QString> index);

    QHash<QString, QString> index_;
    bool ready_ = false;
    QString path_;
};

} // namespace zarn
