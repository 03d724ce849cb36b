/*
 * Shows a short list of actions and hands the chosen one back to a coroutine caller, as a bottom
 * sheet on a compact window and as an anchored popup otherwise. showTablesMenu picks the form,
 * builds the rows from the same entries and suspends until the overlay closes. A row's click
 * closes its overlay with the entry's key as the answer. In the sheet one entry may instead unfold
 * a widget made by the caller, which closes the sheet with a value of its own. Each row paints
 * itself, so its size hint and its painting have to agree on the measures.
 */
#include "ui/tables/tables_menu.h"

#include "ui/design/presentation.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_theme.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace zarn {

namespace {

// Shared by sizeHint and paintEvent, so the space reserved for a sheet subtitle matches the width
// at which it is elided.
constexpr int kSubtitleMaxWidth = 150;

QLabel* headLabel(const QString& text, V2TextStyle style, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(V2ThemeText::font(style));
    label->setWordWrap(true);
    setLabelColor(label, color);
    return label;
}

// The card that holds the sheet's rows.
class RowsCard : public QWidget
{
public:
    explicit RowsCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const auto& c = v2Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surface);
        // Moving the rectangle in by half a pixel puts the 1 wide border on whole pixels and keeps
        // it inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    }
};

// The sheet's card grew: let the overlay place it again.
void replaceEnclosingOverlay(QWidget* inside)
{
    // Walks up the parents to the nearest overlay and sends it a resize event whose old and new
    // sizes are equal, so its resize handling runs although nothing was resized. sendEvent
    // delivers at once, which is why the event can live on the stack. Outside an overlay nothing
    // happens.
    for (QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<V2DialogOverlay*>(w)) {
            QResizeEvent event(overlay->size(), overlay->size());
            QCoreApplication::sendEvent(overlay, &event);
            return;
        }
    }
}

} // namespace

// The row keeps its own copy of the entry, so the list it came from may go away. The entry's
// object name is applied only if it is not empty.
TablesMenuRow::TablesMenuRow(const TablesMenuEntry& entry, Style style, QWidget* parent)
    : QAbstractButton(parent), entry_(entry), style_(style)
{
    setText(entry.title);
    // The subtitle is painted by hand and would be lost to a screen reader, so it is joined to the
    // title: "title, subtitle".
    setAccessibleName(entry.subtitle ? entry.title + QStringLiteral(", ") + *entry.subtitle : entry.title);
    if (!entry.objectName.isEmpty()) setObjectName(entry.objectName);
    setEnabled(entry.enabled);
    setCursor(entry.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // sizeHint depends on entry_ and style_, which the initializer list has already set. As the
    // minimum, it keeps a tight layout from squeezing the row below 56, or 46 for a menu row
    // without a subtitle.
    setMinimumHeight(sizeHint().height());
}

// Only the direction of the chevron depends on this, so it shows in the sheet style and changes
// nothing in a menu row.
void TablesMenuRow::setExpanded(bool expanded)
{
    expanded_ = expanded;
    update();
}

void TablesMenuRow::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    update();
}

// In the sheet, title and subtitle share a line and their widths add up; in the menu they are
// stacked and the wider one counts. With a title of 100 and a subtitle of 200, the sheet takes 54
// + 100 + (150 + 12) + 30 = 346, the menu 52 + 200 + 20 = 272, both 56 high.
QSize TablesMenuRow::sizeHint() const
{
    const QFontMetrics fm(V2ThemeText::font(V2TextStyle::fieldText));
    const QFontMetrics fs(V2ThemeText::font(V2TextStyle::caption));
    if (style_ == Style::sheet) {
        const int sub = entry_.subtitle ? std::min(kSubtitleMaxWidth, fs.horizontalAdvance(*entry_.subtitle)) + 12 : 0;
        return {16 + 24 + 14 + fm.horizontalAdvance(entry_.title) + sub + 30, 56};
    }
    const int w =
        std::max(fm.horizontalAdvance(entry_.title), entry_.subtitle ? fs.horizontalAdvance(*entry_.subtitle) : 0);
    return {16 + 22 + 14 + w + 20, entry_.subtitle ? 56 : 46};
}

void TablesMenuRow::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity is set before anything is drawn, so it fades highlight, icon and text of a
    // disabled row alike.
    if (!isEnabled()) p.setOpacity(0.38);
    // A highlighted row keeps its fill even when disabled; hover, press and focus count only while
    // it is enabled.
    if (highlighted_ || (isEnabled() && (isDown() || underMouse() || hasFocus()))) {
        p.setPen(Qt::NoPen);
        p.setBrush(entry_.danger ? c.dangerSoft : c.softAccent);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 12, 12);
    }
    const QColor ink = entry_.danger ? c.danger : c.text;
    const QColor iconInk = entry_.danger ? c.danger : c.icon;
    const QFont titleFont = V2ThemeText::font(V2TextStyle::fieldText);
    const QFont subFont = V2ThemeText::font(V2TextStyle::caption);
    const double iconX = 16;
    paintTableIcon(p, entry_.icon, QRectF(iconX, height() / 2.0 - 11, 22, 22), iconInk);
    const double textX = iconX + 22 + 14;
    if (style_ == Style::sheet) {
        // Chevron at the end; the subtitle just before it, at most 150 wide.
        const QRectF chevron(width() - 16 - 14, height() / 2.0 - 7, 14, 14);
        p.save();
        // Turns the chevron a quarter clockwise about its own centre: the origin moves there,
        // rotates and moves back. The surrounding save and restore keep the text that follows
        // unrotated.
        if (expanded_) {
            p.translate(chevron.center());
            p.rotate(90);
            p.translate(-chevron.center());
        }
        paintTableIcon(p, TableIcon::chevron, chevron, c.faintText);
        p.restore();
        // This is the right limit of what is still free, moving left as things are placed. In a
        // row 400 wide the chevron starts at 370, so the limit is 362; a subtitle 150 wide starts
        // at 212 and moves it to 200, which leaves the title 148 from its start at 52.
        double right = chevron.left() - 8;
        if (entry_.subtitle) {
            const QFontMetrics fs(subFont);
            const QString sub = fs.elidedText(*entry_.subtitle, Qt::ElideRight, kSubtitleMaxWidth);
            const double w = fs.horizontalAdvance(sub);
            p.setFont(subFont);
            p.setPen(c.mutedText);
            // One extra unit of width keeps the last glyph from being cut by rounding.
            p.drawText(QRectF(right - w, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignRight, sub);
            right -= w + 12;
        }
        p.setFont(titleFont);
        p.setPen(ink);
        const QFontMetrics ft(titleFont);
        p.drawText(QRectF(textX, 0, right - textX, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   ft.elidedText(entry_.title, Qt::ElideRight, int(right - textX)));
        return;
    }
    const QRectF textBox(textX, 0, width() - textX - 14, height());
    p.setFont(titleFont);
    p.setPen(ink);
    const QFontMetrics ft(titleFont);
    // A lone title is centred over the full height; the two-line form below is used only with a
    // subtitle, which makes its dereference valid.
    if (!entry_.subtitle) {
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   ft.elidedText(entry_.title, Qt::ElideRight, int(textBox.width())));
        return;
    }
    // The title sits on the bottom of the upper box and the subtitle hangs from the top of the
    // lower one. At height 56 both boxes meet at 30, so the lines stay together whatever their
    // font heights.
    p.drawText(textBox.adjusted(0, 0, 0, -height() / 2.0 + 2), Qt::AlignBottom | Qt::AlignLeft,
               ft.elidedText(entry_.title, Qt::ElideRight, int(textBox.width())));
    p.setFont(subFont);
    p.setPen(c.mutedText);
    p.drawText(textBox.adjusted(0, height() / 2.0 + 2, 0, 0), Qt::AlignTop | Qt::AlignLeft,
               QFontMetrics(subFont).elidedText(*entry_.subtitle, Qt::ElideRight, int(textBox.width())));
}

// Builds the card of rows and, under it, an empty hidden host for the expansion. The key and the
// function are moved into members, so the body has to read the members and not the parameters.
TableActionsSheetContent::TableActionsSheetContent(const QList<TablesMenuEntry>& entries, QString expandableKey,
                                                   TablesMenuExpansion expansion, QWidget* parent)
    : QWidget(parent), expandableKey_(std::move(expandableKey)), expansion_(std::move(expansion))
{
    setObjectName(QStringLiteral("table_actions_sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* card = new RowsCard(this);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(4, 6, 4, 6);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // A divider goes before each row but the first, so none is left at the card's edges.
        if (i > 0) rows->addWidget(new V2SectionDivider(QString(), card));
        auto* row = new TablesMenuRow(entries[i], TablesMenuRow::Style::sheet, card);
        const QString key = entries[i].key;
        // A row unfolds only if a key was given, it matches and there is a function to build the
        // part. If one of these is missing, the row closes the sheet with its key like its
        // neighbours.
        if (!expandableKey_.isEmpty() && key == expandableKey_ && expansion_) {
            expandableRow_ = row;
            connect(row, &QAbstractButton::clicked, this, &TableActionsSheetContent::toggle);
        } else {
            // The overlay is looked up from the row at click time, because this content is built
            // before the sheet that will hold it. The key is captured by value to outlive the
            // entry list.
            connect(row, &QAbstractButton::clicked, this,
                    [row, key]() { V2DialogOverlay::closeEnclosing(row, QVariant(key)); });
        }
        rows->addWidget(row);
    }
    column->addWidget(card);
    expansionHost_ = new QWidget(this);
    expansionHost_->setObjectName(QStringLiteral("table_actions_expansion"));
    auto* hostColumn = new QVBoxLayout(expansionHost_);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    // A hidden widget takes no room in the layout, so the sheet is only as high as the card until
    // the part unfolds.
    expansionHost_->hide();
    column->addWidget(expansionHost_);
}

// Flips the expansion and then has the overlay placed again. That call comes last, when the new
// visibility is already set and the content has its new height.
void TableActionsSheetContent::toggle()
{
    expanded_ = !expanded_;
    // The part is built on the first unfolding and kept when folded, so its state survives. If the
    // function returned null, or the widget was destroyed, the next unfolding calls it again.
    if (expanded_ && !expansionWidget_) {
        // The expansion may hold on to finish and call it after the sheet has gone. The guarded
        // pointer is null by then and the call does nothing.
        QPointer<TableActionsSheetContent> self(this);
        expansionWidget_ = expansion_(expansionHost_, [self](QVariant value) {
            if (self) V2DialogOverlay::closeEnclosing(self, value);
        });
        if (expansionWidget_) expansionHost_->layout()->addWidget(expansionWidget_);
    }
    expansionHost_->setVisible(expanded_);
    if (expandableRow_) expandableRow_->setExpanded(expanded_);
    replaceEnclosingOverlay(this);
}

// The options are taken by value so that they live in the coroutine's frame; a reference could
// dangle once the caller's temporary is gone and the coroutine is suspended.
QCoro::Task<QVariant> showTablesMenu(TablesMenuOptions options)
{
    QStringList labels;
    for (const auto& e : options.entries)
        labels.append(e.title);
    QWidget* host = overlayHost();
    const bool compact = host && V2Breakpoints::isCompact(host->width());
    // The request is recorded before the early return, so a test can see the form, the texts and
    // the row titles even when no overlay is built. Without a host the form counts as a menu.
    PresentationTestHook::record(
        {compact ? QStringLiteral("sheet") : QStringLiteral("menu"), options.title, options.subtitle, labels});
    // A queued answer or a missing host ends the call here, before any widget is created.
    if (PresentationTestHook::hasQueuedAnswer() || !host) co_return PresentationTestHook::takeAnswer();

    if (compact) {
        V2BottomSheetOptions sheet;
        sheet.title = options.title;
        sheet.subtitle = options.subtitle;
        // Created without a parent and passed on in the sheet's options. The expansion settings
        // are used only in this branch; in the popup each entry closes with its key.
        sheet.content = new TableActionsSheetContent(options.entries, options.expandableKey, options.expansion);
        auto task = showV2BottomSheet(sheet);
        const QVariant chosen = co_await std::move(task);
        co_return chosen;
    }

    const auto& c = v2Colors();
    // The same slot goes to the overlay and to awaitResult below, which links closing the popup to
    // resuming this coroutine.
    auto* slot = new ResultSlot;
    auto* overlay = new V2DialogOverlay(V2DialogOverlay::Kind::popup, slot, host);
    overlay->setObjectName(QStringLiteral("tables_menu_overlay"));
    // The popup leaves the screen around it undimmed, unlike a dialog with a visible scrim.
    overlay->setScrim(Qt::transparent);
    overlay->setPopupAnchor(std::nullopt, options.anchor);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(4, 10, 4, 8);
    column->setSpacing(0);
    auto* head = new QWidget(overlay->card());
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(14, 2, 14, 8);
    headColumn->setSpacing(2);
    auto* title = headLabel(options.title, V2TextStyle::itemName, c.text, head);
    title->setObjectName(QStringLiteral("tables_menu_title"));
    headColumn->addWidget(title);
    if (!options.subtitle.isEmpty()) {
        auto* subtitle = headLabel(options.subtitle, V2TextStyle::caption, c.mutedText, head);
        subtitle->setObjectName(QStringLiteral("tables_menu_subtitle"));
        headColumn->addWidget(subtitle);
    }
    column->addWidget(head);
    column->addWidget(new V2SectionDivider(QString(), overlay->card()));
    column->addSpacing(4);
    // as_const keeps the range loop from detaching the shared list.
    for (const TablesMenuEntry& entry : std::as_const(options.entries)) {
        auto* row = new TablesMenuRow(entry, TablesMenuRow::Style::menu, overlay->card());
        const QString key = entry.key;
        // With the overlay as context object the connection ends when the overlay does, so the raw
        // pointer in the lambda is not used after that.
        QObject::connect(row, &QAbstractButton::clicked, overlay, [overlay, key]() { overlay->close(QVariant(key)); });
        column->addWidget(row);
    }
    overlay->setCardLayout(column);
    // Lifted off the cards it opens over, or it would read as one more card.
    auto* shadow = new QGraphicsDropShadowEffect(overlay->card());
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 10);
    // The shadow is stronger on a dark theme, alpha 150 against 60, because black hardly shows on
    // a dark background.
    shadow->setColor(QColor(0, 0, 0, c.dark ? 150 : 60));
    overlay->card()->setGraphicsEffect(shadow);
    overlay->present();
    const QVariant chosen = co_await awaitResult(slot);
    co_return chosen;
}

} // namespace zarn
