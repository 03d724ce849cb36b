/*
 * Shows one dish's photo, either in an editor that can pick, save and delete it or in a viewer.
 * Both views draw from the shared state_, and the methods here change that state and then call
 * render(). A load shows the cached master or tile first and asks the server unless the master was
 * read. Picked bytes stay in state_ until a save uploads them, and after a save or delete
 * PhotoStore gets the new hash or its absence. Long work runs as spawned coroutines that check a
 * QPointer after waiting, and preview fetches also compare a generation number.
 */
#include "ui/admin/dish_photo_screen.h"

#include "core/event_log.h"
#include "core/spawn.h"
#include "data/data_manager.h"
#include "data/photo_store.h"
#include "network/api_errors.h"
#include "platform/platform_services.h"
#include "shell/navigator.h"
#include "ui/admin/dish_photo_rules.h"
#include "ui/admin/dish_photo_views.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace zarn {

namespace {

// An empty file counts as nothing cached, just like one that cannot be opened, so the caller moves
// on to the tile or the server instead of trying to decode zero bytes.
std::optional<QByteArray> readCached(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("DishPhotoScreen cached preview read error %1").arg(file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

// Used when the picker throws and also when the chosen file cannot be opened or turns out empty.
QString pickerFailure(DishPhotoSource source)
{
    return source == DishPhotoSource::camera ? QStringLiteral("Не вдалося відкрити камеру. Перевірте дозвіл.")
                                             : QStringLiteral("Не вдалося відкрити галерею. Перевірте дозвіл.");
}

} // namespace

DishPhotoScreen::DishPhotoScreen(Mode mode, QString guidNomenclature, QString name, std::optional<double> price,
                                 QWidget* parent)
    : QWidget(parent), mode_(mode), guid_(std::move(guidNomenclature)), name_(std::move(name)), price_(price)
{
    // Exactly one of editor_ and viewer_ is created, and the other stays null; render() relies on
    // that to find the view it must refresh.
    setObjectName(mode == Mode::editor ? QStringLiteral("DishPhotoScreen") : QStringLiteral("DishPhotoViewer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (mode == Mode::editor) {
        editor_ = new DishPhotoView(this);
        layout->addWidget(editor_);
    } else {
        viewer_ = new DishPhotoFullscreenView(this);
        layout->addWidget(viewer_);
    }
    new V2EdgeBackGesture(this, [this]() { close(); });
    // Escape pops the top route from anywhere; while a save or a delete runs it leaves through
    // close(), which gives the transfer up first.
    qApp->installEventFilter(this);

    // The store is connected before the first load, so a hash that changes while that load is
    // waiting still reaches onPhotoRevision().
    state_.knownHash = PhotoStore::instance().knownHash(guid_);
    listening_ = true;
    connect(&PhotoStore::instance(), &PhotoStore::changed, this, &DishPhotoScreen::onPhotoRevision);
    loadPreview(false);
}

DishPhotoScreen::~DishPhotoScreen()
{
    // Loads still on their way find another generation and leave the screen alone.
    ++generation_;
    listening_ = false;
    // However the screen went (the session ended under it), nothing keeps waiting on its behalf.
    cancelTransfer();
}

void DishPhotoScreen::cancelTransfer()
{
    // The handle is moved out before cancel() runs, so transfer_ is already null by then and a
    // second call, such as the destructor's after close(), does nothing.
    const std::shared_ptr<TransferCancel> transfer = std::move(transfer_);
    if (transfer) transfer->cancel();
}

bool DishPhotoScreen::hasPersistedPhoto() const
{
    // The store's answer has two empty forms, no value and an empty string, and neither counts as
    // a photo. loadPreview() draws the same line.
    const std::optional<QString> hash = PhotoStore::instance().knownHash(guid_);
    return hash && !hash->isEmpty();
}

bool DishPhotoScreen::canSave() const
{
    // Requiring the image state keeps undecodable picks from being uploaded: showBytes() turns
    // their preview to error while pickedBytes stays set.
    return state_.pickedBytes && state_.busy == DishPhotoBusyAction::none &&
           state_.preview == DishPhotoPreviewState::image;
}

bool DishPhotoScreen::canDelete() const
{
    return hasPersistedPhoto() && state_.busy == DishPhotoBusyAction::none;
}

void DishPhotoScreen::render()
{
    // The views receive the whole screen and read what they need from it, so state_ must be
    // complete before this call. stateChanged goes out after the views are up to date.
    if (editor_) editor_->render(*this);
    if (viewer_) viewer_->render(*this);
    Q_EMIT stateChanged();
}

void DishPhotoScreen::setPreview(DishPhotoPreviewState state)
{
    // For every state but image the old bytes and decoded picture are dropped, so no stale photo
    // remains behind an empty, loading or error preview. The image state itself is entered through
    // showBytes(), which supplies both.
    state_.preview = state;
    if (state != DishPhotoPreviewState::image) {
        state_.previewBytes.reset();
        state_.previewImage = QImage();
    }
    // The error preview replaces the inline message, so the two are not shown together.
    if (state == DishPhotoPreviewState::error) {
        state_.inlineError.clear();
        state_.inlineRetry = false;
    }
    state_.undecodable = false;
    render();
}

void DishPhotoScreen::showBytes(const QByteArray& bytes)
{
    // The image state is set first and taken back if decoding gives a null image. The single
    // render() at the end means that the views never see the provisional state.
    state_.preview = DishPhotoPreviewState::image;
    state_.previewBytes = bytes;
    state_.previewImage = dish_photo_rules::decodePhoto(bytes);
    state_.undecodable = false;
    if (state_.previewImage.isNull()) {
        // A picture that cannot be opened is an error, and says so rather than blaming the network.
        state_.preview = DishPhotoPreviewState::error;
        state_.undecodable = true;
    }
    render();
}

void DishPhotoScreen::setBusy(DishPhotoBusyAction action)
{
    state_.busy = action;
    render();
}

void DishPhotoScreen::loadPreview(bool ignoreCache)
{
    // Each load takes a new number, and this also happens when the dish has no photo. If load 3 is
    // still waiting when load 4 starts, the reply to 3 no longer matches generation_ and leaves
    // the preview alone.
    const quint64 generation = ++generation_;
    PhotoStore& store = PhotoStore::instance();
    state_.knownHash = store.knownHash(guid_);
    if (!state_.knownHash || state_.knownHash->isEmpty()) {
        setPreview(DishPhotoPreviewState::empty);
        return;
    }
    std::optional<QByteArray> cached;
    bool fromMaster = false;
    if (!ignoreCache) {
        // The master is preferred. A master that is missing, unreadable or empty leaves fromMaster
        // false, so the tile is tried next and the server is still asked.
        if (const auto master = store.masterFileIfCached(guid_)) {
            cached = readCached(*master);
            fromMaster = cached.has_value();
        }
        if (!cached) {
            if (const auto tile = store.tileFileIfCached(guid_)) cached = readCached(*tile);
        }
    }
    state_.inlineError.clear();
    state_.inlineRetry = false;
    if (cached) {
        showBytes(*cached);
    } else {
        setPreview(DishPhotoPreviewState::loading);
    }
    if (!fromMaster) {
        spawn(fetchMaster(generation, cached.has_value(), state_.knownHash), QStringLiteral("DishPhotoScreen preview"));
    }
}

QCoro::Task<> DishPhotoScreen::fetchMaster(quint64 generation, bool cachedShown, std::optional<QString> hash)
{
    // The screen can be destroyed during the wait. The guid is copied because the store may still
    // need updating afterwards, and members are reached only through self once it has been
    // checked.
    QPointer<DishPhotoScreen> self(this);
    const QString guid = guid_;
    bool notFound = false;
    std::optional<QByteArray> bytes;
    try {
        DataManager dataManager;
        auto task = dataManager.fetchDishPhoto(guid, true);
        bytes = co_await std::move(task);
    } catch (const PhotoNotFoundException&) {
        notFound = true;
    } catch (const std::exception& e) {
        log(QStringLiteral("DishPhotoScreen preview load error %1").arg(errorText(e)));
        // With a cached picture on show, a failed fetch is only logged: the tile stays rather than
        // giving way to an error.
        if (self && generation == self->generation_ && !cachedShown) self->setPreview(DishPhotoPreviewState::error);
        co_return;
    }
    if (notFound) {
        // Only the version asked about is gone: a newer photo announced meanwhile stays.
        PhotoStore& store = PhotoStore::instance();
        // If the fetch began with hash "a" and the store now holds "b", the two differ and the
        // store keeps "b". This runs without the screen, since the store outlives it.
        if (store.knownHash(guid) == hash) store.applyPhotoUpdate(guid, std::nullopt);
        if (self && generation == self->generation_) self->setPreview(DishPhotoPreviewState::empty);
        co_return;
    }
    if (!self || generation != self->generation_) co_return;
    if (bytes && !bytes->isEmpty()) {
        self->showBytes(*bytes);
    } else if (!cachedShown) {
        self->setPreview(DishPhotoPreviewState::error);
    }
}

void DishPhotoScreen::onPhotoRevision()
{
    // An unsaved pick must not be replaced by the stored photo, and a running save or delete ends
    // by updating the store itself, so news is ignored in both cases.
    if (!listening_ || state_.pickedBytes || state_.busy != DishPhotoBusyAction::none) return;
    const std::optional<QString> hash = PhotoStore::instance().knownHash(guid_);
    // The slot is not told which dish changed, so comparing hashes keeps news about other dishes
    // from reloading this preview.
    if (hash == state_.knownHash) {
        render(); // a tile may have arrived: "Видалити фото" follows the store
        return;
    }
    state_.knownHash = hash;
    loadPreview(false);
}

void DishPhotoScreen::pickFromGallery()
{
    spawn(pick(DishPhotoSource::gallery), QStringLiteral("DishPhotoScreen pick"));
}

QCoro::Task<> DishPhotoScreen::pick(DishPhotoSource source)
{
    if (state_.busy != DishPhotoBusyAction::none) co_return;
    QPointer<DishPhotoScreen> self(this);
    // The source is recorded before the picker opens, so a retry knows what to repeat even if the
    // picker throws.
    state_.lastSource = source;
    state_.inlineError.clear();
    state_.inlineRetry = false;
    render();
    std::optional<QString> path;
    try {
        auto task = platform::PlatformServices::instance().filePicker().pickImage(QStringLiteral("Фото страви"));
        path = co_await std::move(task);
    } catch (const std::exception& e) {
        log(QStringLiteral("DishPhotoScreen picker platform error %1").arg(errorText(e)));
        if (!self) co_return;
        self->state_.inlineError = pickerFailure(source);
        self->state_.inlineRetry = true;
        self->render();
        co_return;
    }
    if (!self || !path) co_return;
    QFile file(*path);
    const QString fileName = QFileInfo(*path).fileName();
    QString refusal;
    QByteArray bytes;
    // The size is checked before opening, so a huge file is refused without reading it.
    if (file.size() > dish_photo_rules::kMaxFileBytes) {
        refusal = dish_photo_rules::tooLargeMessage();
    } else if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("DishPhotoScreen picker error %1").arg(file.errorString()));
        refusal = pickerFailure(source);
    } else {
        // Reading one byte past the limit catches a file that grew after the size check:
        // 41,943,041 bytes exceed the 41,943,040 allowed, and preparePickedPhoto() refuses them.
        bytes = file.read(dish_photo_rules::kMaxFileBytes + 1);
        if (bytes.isEmpty()) {
            log(QStringLiteral("DishPhotoScreen picker error empty file"));
            refusal = pickerFailure(source);
        }
    }
    if (refusal.isEmpty()) {
        const PreparedPhoto prepared = dish_photo_rules::preparePickedPhoto(bytes, fileName);
        refusal = prepared.refusal;
        bytes = prepared.bytes;
    }
    if (!refusal.isEmpty()) {
        // Refused here, before anything is sent; what was shown and picked before stays.
        log(QStringLiteral("DishPhotoScreen picked file refused: %1").arg(refusal));
        state_.inlineError = refusal;
        state_.inlineRetry = true;
        render();
        co_return;
    }
    // Set before showBytes(), whose render() lets the views ask canSave() about the new pick.
    state_.pickedBytes = bytes;
    showBytes(bytes);
}

void DishPhotoScreen::retryPreview()
{
    if (state_.busy != DishPhotoBusyAction::none) return;
    // With a pick in hand, the failed preview is the picked file's, so fetching the stored photo
    // would not help; the picker opens again. Otherwise the load skips both caches, which may hold
    // the bytes that failed.
    if (state_.pickedBytes && state_.lastSource) {
        spawn(pick(*state_.lastSource), QStringLiteral("DishPhotoScreen pick"));
        return;
    }
    loadPreview(true);
}

void DishPhotoScreen::retryInline()
{
    if (state_.busy != DishPhotoBusyAction::none) return;
    spawn(pick(state_.lastSource.value_or(DishPhotoSource::gallery)), QStringLiteral("DishPhotoScreen pick"));
}

void DishPhotoScreen::save()
{
    if (!canSave()) return;
    spawn(saveTask(), QStringLiteral("DishPhotoScreen save"));
}

QCoro::Task<> DishPhotoScreen::saveTask()
{
    QPointer<DishPhotoScreen> self(this);
    const QString guid = guid_;
    // canSave() has just confirmed that pickedBytes is set. The copy keeps the upload independent
    // of the screen's lifetime.
    const QByteArray bytes = *state_.pickedBytes;
    const auto transfer = std::make_shared<TransferCancel>();
    // The handle is stored before the busy state is shown, so leaving the screen at any moment of
    // the save finds something to cancel.
    transfer_ = transfer;
    setBusy(DishPhotoBusyAction::save);
    QString failure;
    try {
        DataManager dataManager;
        auto task = dataManager.uploadDishPhoto(guid, bytes, transfer);
        const QString hash = co_await std::move(task);
        // The store hears of it even when the screen is gone: every tile of the dish is renewed.
        PhotoStore::instance().applyPhotoUpdate(guid, hash);
        if (!self) co_return;
        self->state_.pickedBytes.reset();
        self->state_.busy = DishPhotoBusyAction::none;
        // Released before close(), which would otherwise cancel a transfer that has already
        // finished.
        self->transfer_.reset();
        showV2Notice(QStringLiteral("Фото збережено"));
        self->close();
        co_return;
    } catch (const TransferCancelledException&) {
        // The administrator left the screen while it waited: nobody is left to tell.
        log(QStringLiteral("DishPhotoScreen save cancelled"));
        co_return;
    } catch (const ApiValidationException& e) {
        log(QStringLiteral("DishPhotoScreen save error %1").arg(errorText(e)));
        // A validation error may carry its own message, which is shown as it is. Without one, or
        // after any other error, the general notice appears.
        failure = e.message.value_or(QString());
    } catch (const std::exception& e) {
        log(QStringLiteral("DishPhotoScreen save error %1").arg(errorText(e)));
    }
    if (!self) co_return;
    self->transfer_.reset();
    showV2Notice(failure.isEmpty() ? QStringLiteral("Не вдалося %1 фото").arg(QStringLiteral("зберегти")) : failure);
    // pickedBytes is kept on failure, so the save can be tried again without picking the file
    // anew.
    self->setBusy(DishPhotoBusyAction::none);
}

void DishPhotoScreen::remove()
{
    if (!canDelete()) return;
    spawn(deleteTask(), QStringLiteral("DishPhotoScreen delete"));
}

QCoro::Task<> DishPhotoScreen::deleteTask()
{
    QPointer<DishPhotoScreen> self(this);
    const QString guid = guid_;
    auto ask = showDishPhotoDeleteConfirmation();
    const bool confirmed = co_await std::move(ask);
    // The state may have changed while the question was open, for example the photo may be gone
    // from the store, so canDelete() is asked again before anything is sent.
    if (!self || !confirmed || !self->canDelete()) co_return;
    const auto transfer = std::make_shared<TransferCancel>();
    self->transfer_ = transfer;
    self->setBusy(DishPhotoBusyAction::delete_);
    QString failure;
    try {
        DataManager dataManager;
        auto task = dataManager.deleteDishPhoto(guid, transfer);
        co_await std::move(task);
        PhotoStore::instance().applyPhotoUpdate(guid, std::nullopt);
        if (!self) co_return;
        self->state_.busy = DishPhotoBusyAction::none;
        self->transfer_.reset();
        showV2Notice(QStringLiteral("Фото видалено"));
        self->close();
        co_return;
    } catch (const TransferCancelledException&) {
        log(QStringLiteral("DishPhotoScreen delete cancelled"));
        co_return;
    } catch (const ApiValidationException& e) {
        log(QStringLiteral("DishPhotoScreen delete error %1").arg(errorText(e)));
        failure = e.message.value_or(QString());
    } catch (const std::exception& e) {
        log(QStringLiteral("DishPhotoScreen delete error %1").arg(errorText(e)));
    }
    if (!self) co_return;
    self->transfer_.reset();
    showV2Notice(failure.isEmpty() ? QStringLiteral("Не вдалося %1 фото").arg(QStringLiteral("видалити")) : failure);
    self->setBusy(DishPhotoBusyAction::none);
}

void DishPhotoScreen::close()
{
    Navigator* navigator = navigatorKey();
    // Only the page on top may pop, or another page would be closed in its place. The check comes
    // before any change, so a covered screen keeps its loads and its transfer.
    if (!navigator || navigator->currentPage() != this) return;
    // Closing ends every load on its way and the listening to the store, and gives up a save or a
    // delete still waiting for the server: a server that never answers must not keep the
    // administrator here. One the server has already applied reaches the store through the live
    // channel.
    ++generation_;
    listening_ = false;
    cancelTransfer();
    navigator->maybePop();
}

bool DishPhotoScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends ShortcutOverride before it tries shortcuts, so Escape can be claimed at this point.
    // When nothing is running, the event passes on and the usual Escape shortcut applies.
    if (event->type() == QEvent::ShortcutOverride && state_.busy != DishPhotoBusyAction::none) {
        auto* key = static_cast<QKeyEvent*>(event);
        Navigator* navigator = navigatorKey();
        // The filter is installed on the whole application and sees every widget's events, so the
        // page check keeps a covered screen from reacting.
        if (key->key() == Qt::Key_Escape && navigator && navigator->currentPage() == this) {
            // Taken here, the key never reaches the window's Escape shortcut: the screen leaves
            // the way its back button does, the transfer given up first.
            event->accept();
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<bool> showDishPhotoDeleteConfirmation()
{
    V2DialogOptions options;
    options.title = QStringLiteral("Видалити фото?");
    options.text = QStringLiteral("Фото буде видалено для всіх пристроїв.");
    V2DialogButton no{QStringLiteral("Ні"), QVariant(false), false, QStringLiteral("dish_photo_delete_no")};
    V2DialogButton yes{QStringLiteral("Так"), QVariant(true), false, QStringLiteral("dish_photo_delete_yes")};
    yes.destructive = true;
    options.buttons = {no, yes};
    auto task = showV2Dialog(options);
    const QVariant answer = co_await std::move(task);
    // An answer that is not a bool, such as an empty QVariant, counts as "no", so only an explicit
    // true deletes.
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

namespace {

// Takes over a screen that is already built. Without a navigator it is deleted and null is
// returned, so callers must be ready for null.
DishPhotoScreen* push(DishPhotoScreen* screen)
{
    Navigator* navigator = navigatorKey();
    if (!navigator) {
        delete screen;
        return nullptr;
    }
    navigator->pushPage(screen);
    return screen;
}

} // namespace

DishPhotoScreen* openDishPhotoEditor(const QString& guidNomenclature, const QString& name)
{
    return push(new DishPhotoScreen(DishPhotoScreen::Mode::editor, guidNomenclature, name));
}

DishPhotoScreen* openDishPhotoViewer(const QString& guidNomenclature, const QString& name, std::optional<double> price)
{
    return push(new DishPhotoScreen(DishPhotoScreen::Mode::viewer, guidNomenclature, name, price));
}

} // namespace zarn
