#pragma once

#include "model/reference_entities.h"
#include "ui/design/v2_theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace zarn {

class V2PrimaryButton;
class V2SecondaryButton;

namespace workflow {

// The signed-in employee as the preference "employee" holds it; nothing when it is empty or unreadable.
std::optional<Employee> signedInEmployee();

// The colour role a label is drawn in; it follows the appearance when that changes.
enum class Ink { text, muted, faint, error, success, accent, warning, danger };
QColor inkColor(Ink ink);

// A label in one of the type styles and a colour role.
class ThemedLabel : public QLabel
{
    Q_OBJECT

public:
    ThemedLabel(const QString& text, V2TextStyle style, Ink ink, QWidget* parent = nullptr);
    void setInk(Ink ink);
    Ink ink() const { return ink_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ink ink_;
};

// A small title over a group of rows, in capitals.
ThemedLabel* sectionTitle(const QString& text, QWidget* parent);

// The text cut with an ellipsis so that it fits in the given number of lines of the width.
QString elideToLines(const QString& text, const QFont& font, int width, int lines);

// The buttons at the foot of a dialog: secondary and primary, sharing the width equally.
struct DialogButtons
{
    QHBoxLayout* row = nullptr;
    V2SecondaryButton* cancel = nullptr;
    V2PrimaryButton* ok = nullptr;
};
DialogButtons dialogButtons(const QString& cancelLabel, const QString& okLabel, QWidget* parent);

// A row that can be ticked: a check box, a title, an optional second line and a text on the right.
// A disabled row is drawn at the given opacity and ignores taps.
class CheckRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CheckRow(const QString& title, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    QString subtitle() const { return subtitle_; }
    void setTrailing(const QString& trailing);
    QString trailing() const { return trailing_; }
    void setDisabledOpacity(double opacity) { disabledOpacity_ = opacity; }
    // A plain row without a check box (lines already in the target order).
    void setCheckBoxShown(bool shown);
    // The row stands out from the rest (staged lines).
    void setAccentSubtitle(bool accent) { accentSubtitle_ = accent; }
    void setTabularTitle(bool tabular);
    // The box outside the border (rows of a framed list draw none of their own).
    void setFramed(bool framed) { framed_ = framed; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString subtitle_;
    QString trailing_;
    double disabledOpacity_ = 0.5;
    bool checkBox_ = true;
    bool accentSubtitle_ = false;
    bool tabular_ = false;
    bool framed_ = true;
};

// A rounded card that can be tapped and shows whether it is the selected one.
class TileButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TileButton(QWidget* parent = nullptr);
    void setSelectedLook(bool selected);
    bool isSelectedLook() const { return selected_; }
    // Drawn at this opacity when disabled (1 keeps it as it is).
    void setDisabledOpacity(double opacity) { disabledOpacity_ = opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Subclasses paint their content on top of the card.
    virtual void paintContent(QPainter& painter, const QRectF& box);
    double disabledOpacity() const { return disabledOpacity_; }

private:
    bool selected_ = false;
    double disabledOpacity_ = 0.5;
};

// A translucent layer with a turning arc over its parent, which takes every tap while shown.
class BusyLayer : public QWidget
{
    Q_OBJECT

public:
    explicit BusyLayer(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Pictograms of these screens beyond the shared sets.
enum class WorkflowGlyph { arrowDown, arrowsDown, arrowUp, arrowsUp, percent, sum, bottle, stamp, trash };
void paintWorkflowGlyph(QPainter& painter, WorkflowGlyph glyph, const QRectF& box, const QColor& color);

// A square icon action drawn with one of those pictograms; it carries its tooltip as its name.
class GlyphButton : public QAbstractButton
{
    Q_OBJECT

public:
    GlyphButton(WorkflowGlyph glyph, const QString& tooltip, QWidget* parent = nullptr);
    void setDestructive(bool destructive) { destructive_ = destructive; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkflowGlyph glyph_;
    bool destructive_ = false;
};

} // namespace workflow

} // namespace zarn
