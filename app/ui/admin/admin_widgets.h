#pragma once

#include "ui/design/v2_text_field.h"
#include "ui/design/v2_theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QRectF>

#include <functional>

class QPainter;
class QVBoxLayout;

namespace zarn {

class BusyIndicator;

// The administration screens' own glyphs, in the stroke style of the shared icon set.
enum class AdminGlyph {
    none,
    key,
    fingerprint,
    timer,
    device,
    photo,
    gallery,
    trash,
    pencil,
    block,
    check,
    search,
};

void paintAdminGlyph(QPainter& painter, AdminGlyph glyph, const QRectF& box, const QColor& color);

// A label whose colour is a palette role, read again at every paint so it follows the appearance.
class RoleLabel : public QLabel
{
    Q_OBJECT

public:
    RoleLabel(const QString& text, V2TextStyle style, std::function<QColor()> color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> color_;
};

// An on/off switch: a pill with a knob, the accent when on.
class SettingsSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One row of a settings card: a glyph, a title with an optional line under it, and on the right
// either a chevron (the row is an action), a trailing widget (a switch) or a turning arc while its
// work runs. A danger row is drawn in the danger colour.
class SettingsRow : public QAbstractButton
{
    Q_OBJECT

public:
    SettingsRow(AdminGlyph glyph, const QString& title, QWidget* parent = nullptr);

    void setSubtitle(const QString& subtitle);
    void setDanger(bool danger);
    // The row only carries the widget (a switch) and does nothing when tapped.
    void setTrailing(QWidget* widget);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void place();

    AdminGlyph glyph_;
    QString subtitle_;
    bool danger_ = false;
    bool busy_ = false;
    QWidget* trailing_ = nullptr;
    BusyIndicator* spinner_ = nullptr;
};

// A card of the settings screen under a small section title; answers the card's column.
QVBoxLayout* addSettingsSection(QVBoxLayout* page, const QString& title, const QString& objectName);

// A text field with a unit after the text ("хв").
class UnitTextField : public V2TextField
{
    Q_OBJECT

public:
    UnitTextField(const QString& label, const QString& unit, QWidget* parent = nullptr);

private:
    RoleLabel* unit_ = nullptr;
};

// Keeps the line under the field where its error appears, empty or not: a dialog is sized when it opens
// and does not grow, so an error appearing later would otherwise be drawn over the field.
void reserveFieldErrorLine(V2TextField* field);

// A box in the warning colours with one line of text.
class WarningBox : public QWidget
{
    Q_OBJECT

public:
    explicit WarningBox(const QString& text, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RoleLabel* label_ = nullptr;
};

} // namespace zarn
