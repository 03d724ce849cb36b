#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace zarn {

class DishPhotoFullscreenView;
class TransferCancel;
class DishPhotoView;

enum class DishPhotoPreviewState { loading, empty, image, error };
// `delete` is the action's name; it is a keyword here.
enum class DishPhotoBusyAction { none, save, delete_ };
enum class DishPhotoSource { gallery, camera };

// What the dish photo screen knows; the views draw it.
struct DishPhotoScreenState
{
    DishPhotoPreviewState preview = DishPhotoPreviewState::loading;
    std::optional<QByteArray> previewBytes;
    QImage previewImage;      // the decoded preview bytes
    bool undecodable = false; // the error is a picture that cannot be opened, not a failed download
    std::optional<QByteArray> pickedBytes;
    std::optional<DishPhotoSource> lastSource;
    DishPhotoBusyAction busy = DishPhotoBusyAction::none;
    QString inlineError;
    bool inlineRetry = false; // the inline error offers "Повторити" (pick again)
    std::optional<QString> knownHash;
};

// The photo of one dish, full size, kept in step with the photo store. As the editor an
// administrator replaces it with a PNG or JPEG file or deletes it; as the full-screen viewer it
// is only looked at (zoomed and panned). Pushed over the current route as an unnamed page.
class DishPhotoScreen : public QWidget
{
    Q_OBJECT

public:
    enum class Mode { editor, viewer };

    DishPhotoScreen(Mode mode, QString guidNomenclature, QString name, std::optional<double> price = std::nullopt,
                    QWidget* parent = nullptr);
    ~DishPhotoScreen() override;

    Mode mode() const { return mode_; }
    QString guidNomenclature() const { return guid_; }
    QString name() const { return name_; }
    std::optional<double> price() const { return price_; }
    const DishPhotoScreenState& state() const { return state_; }
    // The photo store knows a photo for the dish.
    bool hasPersistedPhoto() const;
    bool canSave() const;
    bool canDelete() const;
    quint64 generation() const { return generation_; }

    // What the views' controls do.
    void pickFromGallery();
    void retryPreview();
    void retryInline();
    void save();
    void remove();
    // Leaves the screen; a save or a delete still waiting for the server is given up.
    void close();

Q_SIGNALS:
    void stateChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void loadPreview(bool ignoreCache);
    void onPhotoRevision();
    void showBytes(const QByteArray& bytes);
    void setPreview(DishPhotoPreviewState state);
    void setBusy(DishPhotoBusyAction action);
    QCoro::Task<> fetchMaster(quint64 generation, bool cachedShown, std::optional<QString> hash);
    QCoro::Task<> pick(DishPhotoSource source);
    QCoro::Task<> saveTask();
    QCoro::Task<> deleteTask();
    // The transfer of the save or delete that runs, given up.
    void cancelTransfer();

    Mode mode_;
    QString guid_;
    QString name_;
    std::optional<double> price_;
    DishPhotoScreenState state_;
    quint64 generation_ = 0;
    bool listening_ = false;
    std::shared_ptr<TransferCancel> transfer_;
    DishPhotoView* editor_ = nullptr;
    DishPhotoFullscreenView* viewer_ = nullptr;
};

// "Видалити фото?": true only for "Так".
QCoro::Task<bool> showDishPhotoDeleteConfirmation();

// Push the dish photo screen over whatever is shown: the editor, or the view-only viewer.
DishPhotoScreen* openDishPhotoEditor(const QString& guidNomenclature, const QString& name);
DishPhotoScreen* openDishPhotoViewer(const QString& guidNomenclature, const QString& name, std::optional<double> price);

} // namespace zarn
