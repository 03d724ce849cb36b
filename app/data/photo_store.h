#pragma once

#include "model/menu_item.h"
#include "network/socket_events.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zarn {

class OrderSocketService;

// The disk cache of dish photos, one per process. Files live in the "photos" folder of the
// application-support folder, named after the dish and the first characters of its photo hash,
// so a new photo version never reuses an old file. Lookups touch only memory; tiles are fetched
// on demand in the background, and the revision counter tells screens to redraw.
// Nothing here fails towards its callers: failures are logged and the caches stay as they were.
class PhotoStore : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kLimitBytes = 209715200;  // 200 MiB: trimming starts above this
    static constexpr qint64 kTargetBytes = 157286400; // 150 MiB: trimming stops at or below this
    static constexpr qint64 kRetryAfterMs = 5 * 60 * 1000;
    static inline const QString kFolderName = QStringLiteral("photos");

    // Answers the bytes of one size of a dish's photo, nothing for other statuses and transport
    // failures, or throws PhotoNotFoundException when the server has no photo.
    using Fetcher = std::function<QCoro::Task<std::optional<QByteArray>>(QString guid, bool master)>;
    // Milliseconds on a monotonic scale: the retry window must not move with the wall clock.
    using Clock = std::function<qint64()>;

    // The process-wide store, listening to the live channel's photo events.
    static PhotoStore& instance();

    explicit PhotoStore(QObject* parent = nullptr);

    // Reads the folder into the known files once; every call shares that one reading.
    QCoro::Task<> init();
    bool isInitialised() const { return initState_ == InitState::done; }

    // Records the photo hash of every dish of the menu (groups are walked, not recorded).
    void seedFromMenu(const QList<std::shared_ptr<MenuItem>>& items);
    void seedFromMenu(const MenuItem& root);

    // A new photo version of a dish (nothing: the dish has no photo); removes its outdated files.
    void applyPhotoUpdate(const QString& guid, const std::optional<QString>& hash);
    void applyPhotoUpdate(const PhotoUpdateEvent& event) { applyPhotoUpdate(event.guid, event.hash); }

    // The file of the dish's current photo when it is known to exist; memory only.
    std::optional<QString> tileFileIfCached(const QString& guid) const { return fileIfCached(guid, false); }
    std::optional<QString> masterFileIfCached(const QString& guid) const { return fileIfCached(guid, true); }

    // Starts a background tile download unless one runs or was tried less than 5 minutes ago.
    void ensure(const QString& guid);

    // Trims the folder to 150 MiB when it holds more than 200 MiB, oldest files first.
    QCoro::Task<> enforceLimit();

    std::optional<QString> knownHash(const QString& guid) const { return hashes_.value(guid); }
    bool isKnownFile(const QString& name) const { return files_.contains(name); }
    bool isDownloading(const QString& guid) const { return running_.contains(attemptKey(guid, false)); }
    quint64 revision() const { return revision_; }

    // The folder, created the first time it is needed; "" when there is no application folder.
    QString photosDir();

    // "{guid}_{hash8}.jpg" / "{guid}_{hash8}_m.jpg"; "" when the guid or hash could not safely name
    // a file (a separator, an underscore in the guid, anything but letters, digits and '-').
    static QString fileName(const QString& guid, const QString& hash, bool master);
    static QString attemptKey(const QString& guid, bool master);

    // Photo events of the live channel reach applyPhotoUpdate.
    void connectLiveChannel(OrderSocketService& service);

    void setFetcher(Fetcher fetcher);
    void setClock(Clock clock);
    // Forgets everything, including the resolved folder (tests).
    void resetForTest();

Q_SIGNALS:
    // The revision counter was raised: redraw the images.
    void changed();
    // A download ended, in any way (tests and diagnostics).
    void downloadFinished(const QString& guid, bool master);
    void initFinished();

private:
    enum class InitState { notStarted, running, done };

    std::optional<QString> fileIfCached(const QString& guid, bool master) const;
    // True when a dish's hash changed.
    bool seedItem(const MenuItem& item);
    QCoro::Task<> runDownload(QString guid, QString key);
    QCoro::Task<> downloadAndStore(QString guid, bool master);
    void gcGuid(const QString& guid, const std::optional<QString>& keepPrefix);
    void loadKnownFiles();
    void bump();
    qint64 now() const;

    QHash<QString, std::optional<QString>> hashes_;
    QSet<QString> files_;
    QHash<QString, qint64> attempts_;
    QSet<QString> running_;
    quint64 revision_ = 0;
    QString dir_;
    bool dirResolved_ = false;
    InitState initState_ = InitState::notStarted;
    quint64 generation_ = 0; // bumped by resetForTest so late downloads change nothing
    Fetcher fetcher_;
    Clock clock_;
};

} // namespace zarn
