#pragma once

#include "model/menu_item.h"
#include "ui/design/v2_text_field.h"
#include "ui/order/menu_glyphs.h"

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>

class QHBoxLayout;

namespace zarn {

class V2IconButton;

// A square button showing one of the menu's glyphs.
class MenuGlyphButton : public QAbstractButton
{
    Q_OBJECT

public:
    MenuGlyphButton(MenuGlyph glyph, const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MenuGlyph glyph_;
};

// "На початок меню", the search field ("Пошук страв…") and at its end the clear button while
// there is text, else a barcode mark (Enter in the field looks the text up as a barcode).
class MenuSearchBar : public QWidget
{
    Q_OBJECT

public:
    explicit MenuSearchBar(QWidget* parent = nullptr);

    QLineEdit* field() const;
    QString text() const;
    // Puts the text in the field without running a search.
    void setTextQuietly(const QString& text);

Q_SIGNALS:
    void homeRequested();
    void clearRequested();
    void textEdited(const QString& text);
    void submitted(const QString& text);

private:
    void updateTrailing();

    MenuGlyphButton* home_ = nullptr;
    V2TextField* field_ = nullptr;
    V2IconButton* clear_ = nullptr;
    QWidget* barcode_ = nullptr;
};

// The path from the root to the current folder, separated by chevrons. Every crumb but the
// current folder's opens its folder; while a search runs the path ends with "Результати пошуку".
class MenuBreadcrumbs : public QScrollArea
{
    Q_OBJECT

public:
    explicit MenuBreadcrumbs(QWidget* parent = nullptr);

    void setPath(const QList<const MenuItem*>& path, bool searching);
    // The crumbs' texts as shown, in order (tests).
    QStringList texts() const;
    bool isEmptyRow() const { return empty_; }

Q_SIGNALS:
    void crumbTapped(const MenuItem* folder);

private:
    QWidget* row_ = nullptr;
    QHBoxLayout* layout_ = nullptr;
    QStringList texts_;
    bool empty_ = true;
};

} // namespace zarn
