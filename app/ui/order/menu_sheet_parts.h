#pragma once

#include "ui/design/v2_theme.h"
#include "ui/order/menu_glyphs.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QString>

#include <optional>

class QLabel;

namespace zarn {

class V2PrimaryButton;
class V2SecondaryButton;

// A frameless scroll area whose sheet stays within a share of the window height: the list asks
// for its own height up to that share less what the sheet needs around it (title, buttons).
class SheetScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    SheetScrollArea(QWidget* list, double heightFraction, int reserved, QWidget* parent = nullptr);
    int cap() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    double fraction_;
    int reserved_;
};

// One tappable row of a sheet: a title, a detail line below it and, at the right, an optional
// glyph in a soft circle or a check mark. A highlighted row is tinted with the accent.
class SheetRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SheetRow(const QString& title, QWidget* parent = nullptr);
    void setDetail(const QString& detail);
    QString detail() const { return detail_; }
    void setTrailingGlyph(std::optional<MenuGlyph> glyph);
    void setChecked(bool checked);
    bool isRowChecked() const { return checked_; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    // Room on the right for a control laid over the row (a stepper).
    void setTrailingSpace(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString detail_;
    std::optional<MenuGlyph> glyph_;
    bool checked_ = false;
    bool highlighted_ = false;
    int trailingSpace_ = 0;
};

QLabel* sheetLabel(const QString& text, V2TextStyle style, QWidget* parent, bool muted = false);

// "Скасувати" and the sheet's main action side by side, at the bottom of the sheet's content.
struct SheetButtons
{
    QWidget* row = nullptr;
    V2SecondaryButton* cancel = nullptr;
    V2PrimaryButton* primary = nullptr;
};
SheetButtons sheetButtons(QWidget* parent, const QString& primaryLabel, const QString& cancelName,
                          const QString& primaryName);

} // namespace zarn
