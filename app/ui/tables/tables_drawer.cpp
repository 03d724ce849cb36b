/*
 * Lays a side panel with a profile block, a column of entries and a logout button over a host
 * widget, dimming what lies beside it. setProfile takes the data in, keeps a copy and rebuilds the
 * entries from it, so the rows follow the employee's rights. A click on an entry goes through
 * choose, which hides the drawer and then emits a signal; the avatar does the same with its own
 * signal. open sizes the drawer to the host, and an event filter on the host keeps that size while
 * the drawer is visible. The panel widget holds only the children: its background is painted by
 * the drawer itself, together with the scrim.
 */
#include "ui/tables/tables_drawer.h"

#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zarn {

namespace {

// The colour is left unset here; setProfile applies it from the current palette. Word wrap lets a
// long restaurant or employee name take several lines inside the narrow panel instead of widening
// it.
QLabel* makeLabel(const QString& text, V2TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(V2ThemeText::font(style));
    label->setWordWrap(true);
    return label;
}

// Gives each entry a fixed object name that does not depend on its visible label. The switch has
// no default, so a compiler that warns about unhandled enumerators can point at a newly added
// entry; until it gets a case, it falls through to the empty string.
QString entryObjectName(TablesDrawer::Entry entry)
{
    switch (entry) {
    case TablesDrawer::Entry::waiters:
        return QStringLiteral("drawer_waiters");
    case TablesDrawer::Entry::completed:
        return QStringLiteral("drawer_completed");
    case TablesDrawer::Entry::menu:
        return QStringLiteral("drawer_menu");
    case TablesDrawer::Entry::blackList:
        return QStringLiteral("drawer_black_list");
    case TablesDrawer::Entry::whiteList:
        return QStringLiteral("drawer_white_list");
    case TablesDrawer::Entry::refresh:
        return QStringLiteral("drawer_refresh");
    case TablesDrawer::Entry::settings:
        return QStringLiteral("drawer_settings");
    case TablesDrawer::Entry::logout:
        return QStringLiteral("drawer_logout");
    }
    return {};
}

} // namespace

// The label is stored as the button's own text, which paintEvent reads back through text(). The
// vertical policy is Fixed, so a layout keeps the row at the height from sizeHint while the width
// stretches.
DrawerEntry::DrawerEntry(TableIcon icon, const QString& text, bool danger, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), danger_(danger)
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DrawerEntry::sizeHint() const
{
    return {260, 50};
}

void DrawerEntry::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressed, hovered and focused rows share one look, so a keyboard user sees the same highlight
    // as a mouse user.
    if (isDown() || underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(danger_ ? c.dangerSoft : c.softAccent);
        // The highlight is inset by 8 at the sides and 2 above and below: a row of 310 by 50 gets
        // a fill of 294 by 46.
        p.drawRoundedRect(QRectF(rect()).adjusted(8, 2, -8, -2), 12, 12);
    }
    const QColor ink = danger_ ? c.danger : c.text;
    paintTableIcon(p, icon_, QRectF(24, height() / 2.0 - 11, 22, 22), danger_ ? c.danger : c.icon);
    QFont f = V2ThemeText::font(V2TextStyle::fieldText);
    if (danger_) f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(ink);
    // The text starts at 62, which is the icon's left edge 24 plus its width 22 plus a gap of 16,
    // and stops 12 short of the right edge. In a row 310 wide that leaves 248, and a longer label
    // is elided to fit.
    const QRect box(62, 0, width() - 74, height());
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(text(), Qt::ElideRight, box.width()));
}

DrawerAvatar::DrawerAvatar(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("drawer_avatar"));
    setFixedSize(64, 64);
    setAccessibleName(QStringLiteral("Лого закладу"));
}

// Decides what paintEvent will draw and whether the square can be pressed. It has to be called
// again when either the logo or the user's rights change, since both feed the same state.
void DrawerAvatar::setLogo(const QByteArray& bytes, bool admin)
{
    // Starting from a null pixmap drops the previous logo, so empty bytes clear it.
    logo_ = QPixmap();
    if (!bytes.isEmpty()) logo_.loadFromData(bytes); // a broken image stays null: the brand mark
    // The placeholder needs an administrator and no bytes at all. Bytes that fail to decode
    // therefore lead to the brand mark even for an administrator.
    placeholder_ = logo_.isNull() && bytes.isEmpty() && admin;
    // A disabled button emits no clicked signal, so this is what keeps the drawer's logoTapped
    // from firing for other roles.
    setEnabled(admin);
    setCursor(admin ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(admin ? QStringLiteral("Завантажити лого закладу") : QStringLiteral("Лого закладу"));
    update();
}

void DrawerAvatar::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The inset of 1 keeps the outline strokes inside the widget: the 64 square becomes a 62
    // square.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addRoundedRect(box, 16, 16);
    if (!logo_.isNull()) {
        p.setClipPath(clip);
        p.fillRect(box, c.surface);
        // Scaling targets device pixels so the logo stays sharp on dense screens. At a ratio of 2
        // the target is 128 by 128, and a 400 by 200 image becomes 128 by 64; dividing by the
        // ratio below gives 64 by 32 in widget units, which is then centred.
        const QPixmap scaled =
            logo_.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QSizeF s = QSizeF(scaled.size()) / devicePixelRatioF();
        p.drawPixmap(QRectF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()),
                     scaled, QRectF(scaled.rect()));
        // The clip has to go before the border is stroked, because it runs along the middle of
        // that line and would cut off its outer half.
        p.setClipping(false);
        p.setPen(QPen(c.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
        return;
    }
    if (placeholder_) {
        p.setPen(QPen(c.strongBorder, 1.5, Qt::DashLine));
        p.setBrush(c.mutedSurface);
        p.drawPath(clip);
        // The margins turn the 62 square into a 26 by 26 icon, set slightly above the middle to
        // leave room for the plus sign in the lower right corner.
        paintTableIcon(p, TableIcon::store, box.adjusted(18, 16, -18, -20), c.mutedText);
        QFont f = V2ThemeText::font(V2TextStyle::caption);
        f.setPixelSize(18);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(c.mutedText);
        p.drawText(QRectF(box.right() - 20, box.bottom() - 22, 18, 20), Qt::AlignCenter, QStringLiteral("+"));
        return;
    }
    V2LogoMark::paintMark(p, box);
}

// The host must not be null: the drawer becomes its child and watches its events. The drawer
// starts hidden, and the children built here live as long as it does, except the entry rows, which
// are replaced on each rebuild.
TablesDrawer::TablesDrawer(QWidget* host) : QWidget(host)
{
    setObjectName(QStringLiteral("tables_drawer"));
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("tables_drawer_panel"));
    // The panel must stay unfilled, or its square corners would cover the rounded shape that
    // paintEvent draws beneath it.
    panel_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 24, 0, 16);
    column->setSpacing(0);

    auto* profile = new QWidget(panel_);
    auto* profileColumn = new QVBoxLayout(profile);
    profileColumn->setContentsMargins(24, 8, 24, 16);
    profileColumn->setSpacing(6);
    avatar_ = new DrawerAvatar(profile);
    // Hiding comes before the signal, so a listener that opens something finds the drawer already
    // out of the way.
    connect(avatar_, &QAbstractButton::clicked, this, [this]() {
        dismiss();
        Q_EMIT logoTapped();
    });
    profileColumn->addWidget(avatar_);
    logoHint_ =
        makeLabel(QStringLiteral("Торкніться квадрата, щоб додати лого закладу"), V2TextStyle::caption, profile);
    logoHint_->setObjectName(QStringLiteral("drawer_logo_hint"));
    profileColumn->addWidget(logoHint_);
    profileColumn->addSpacing(6);
    title_ = makeLabel(QString(), V2TextStyle::sheetTitle, profile);
    title_->setObjectName(QStringLiteral("drawer_restaurant"));
    profileColumn->addWidget(title_);
    name_ = makeLabel(QString(), V2TextStyle::fieldText, profile);
    name_->setObjectName(QStringLiteral("drawer_employee"));
    profileColumn->addWidget(name_);
    role_ = makeLabel(QString(), V2TextStyle::caption, profile);
    role_->setObjectName(QStringLiteral("drawer_role"));
    profileColumn->addWidget(role_);
    column->addWidget(profile);
    column->addWidget(new V2SectionDivider(QString(), panel_));
    column->addSpacing(8);

    // The changing rows get a host and a layout of their own, so rebuildEntries can empty that
    // layout without touching the profile above or the logout button below.
    auto* entriesHost = new QWidget(panel_);
    entries_ = new QVBoxLayout(entriesHost);
    entries_->setContentsMargins(0, 0, 0, 0);
    entries_->setSpacing(2);
    column->addWidget(entriesHost);
    column->addStretch(1);
    column->addWidget(new V2SectionDivider(QString(), panel_));
    column->addSpacing(8);
    logout_ = new DrawerEntry(TableIcon::logout, QStringLiteral("Вихід"), true, panel_);
    logout_->setObjectName(entryObjectName(Entry::logout));
    connect(logout_, &QAbstractButton::clicked, this, [this]() { choose(Entry::logout); });
    column->addWidget(logout_);

    // The drawer is not in a layout of the host, so this filter is how it learns that the host was
    // resized.
    host->installEventFilter(this);
    // Fills the list before a profile arrives. With no employee the role checks fail and just the
    // five rows open to everyone appear.
    rebuildEntries();
}

// Refreshes the whole drawer from one profile. The copy is stored first because rebuildEntries
// reads profile_, not the argument. Label colours are also taken from the palette here, on each
// call.
void TablesDrawer::setProfile(const Profile& profile)
{
    profile_ = profile;
    const bool admin = profile.employee && profile.employee->isAdminAccess();
    avatar_->setLogo(profile.logo, admin);
    // The hint tests for empty bytes, as the avatar's placeholder does, so the two appear together
    // and a logo that cannot be decoded brings up neither.
    logoHint_->setVisible(admin && profile.logo.isEmpty());
    const QString employeeName = profile.employee ? profile.employee->name : QString();
    // Without a restaurant name the employee's name takes the headline; with neither, the title is
    // empty.
    title_->setText(!profile.restaurantName.isEmpty() ? profile.restaurantName : employeeName);
    name_->setText(employeeName);
    name_->setVisible(!employeeName.isEmpty());
    role_->setText(profile.employee ? profile.employee->roleTitle() : QString());
    const auto& c = v2Colors();
    setLabelColor(title_, c.text);
    setLabelColor(name_, c.text);
    setLabelColor(role_, c.mutedText);
    setLabelColor(logoHint_, c.mutedText);
    rebuildEntries();
}

void TablesDrawer::rebuildEntries()
{
    while (QLayoutItem* item = entries_->takeAt(0)) {
        // The row may be the one whose click is still being handled, if a listener of entryChosen
        // sets a new profile. Deferred deletion lets that handler return first. The layout item is
        // a separate object that takeAt hands over, so it is deleted directly.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const std::optional<Employee>& e = profile_.employee;
    struct Row
    {
        Entry entry;
        TableIcon icon;
        QString label;
    };
    QList<Row> rows;
    // The two role checks are separate: the waiter row asks for admin access, the completed row
    // for a strict admin. The rest is added for anyone, even with no employee set.
    if (e && e->isAdminAccess()) {
        rows.append({Entry::waiters, TableIcon::waiters,
                     profile_.waiterFilterName ? QStringLiteral("Офіціант: %1").arg(*profile_.waiterFilterName)
                                               : QStringLiteral("Офіціанти")});
    }
    if (e && e->isStrictAdmin()) rows.append({Entry::completed, TableIcon::receipt, QStringLiteral("Оплачені")});
    rows.append({Entry::menu, TableIcon::list, QStringLiteral("Меню")});
    rows.append({Entry::blackList, TableIcon::block, QStringLiteral("Чорний список")});
    rows.append({Entry::whiteList, TableIcon::check, QStringLiteral("Білий список")});
    rows.append({Entry::refresh, TableIcon::refresh, QStringLiteral("Оновити дані")});
    rows.append({Entry::settings, TableIcon::settings, QStringLiteral("Налаштування")});
    for (const Row& row : rows) {
        auto* entry = new DrawerEntry(row.icon, row.label, false, entries_->parentWidget());
        entry->setObjectName(entryObjectName(row.entry));
        // The entry is copied for the lambda, since the row it comes from is gone by the time of a
        // click.
        const Entry which = row.entry;
        connect(entry, &QAbstractButton::clicked, this, [this, which]() { choose(which); });
        entries_->addWidget(entry);
    }
}

void TablesDrawer::choose(Entry entry)
{
    dismiss();
    Q_EMIT entryChosen(entry);
}

void TablesDrawer::open()
{
    QWidget* host = parentWidget();
    // Geometry is set on each opening because the event filter ignores host resizes while the
    // drawer is hidden.
    setGeometry(host->rect());
    // The panel is capped at kWidth: a host 800 wide gets a panel of 310 with 490 of scrim beside
    // it, while a host 280 wide is covered completely.
    panel_->setGeometry(0, 0, std::min(kWidth, width()), height());
    show();
    raise();
    setFocus();
}

// Only hides: the widgets and the last profile stay, so the next open shows them without another
// setProfile.
void TablesDrawer::dismiss()
{
    hide();
}

void TablesDrawer::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    QPainter p(this);
    p.fillRect(rect(), c.scrim);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(panel_->geometry());
    QPainterPath path;
    // The rounded shape begins 24 to the left of the panel and is then cut back to the panel's
    // rectangle. The left corners fall in the part cut away, so the panel is square at the
    // window's edge and round on its free side.
    path.addRoundedRect(r.adjusted(-24, 0, 0, 0), 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(c.background);
    p.drawPath(path.intersected([&r]() {
        QPainterPath clip;
        clip.addRect(r);
        return clip;
    }()));
}

// Accepting the press stops it from travelling on to the host under the drawer, and makes the
// matching release come here.
void TablesDrawer::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void TablesDrawer::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the place of release counts. Both the event position and the panel's geometry are in
    // the drawer's coordinates, so they compare directly; a release on the panel leaves the drawer
    // open.
    if (!panel_->geometry().contains(event->position().toPoint())) dismiss();
    event->accept();
}

bool TablesDrawer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        panel_->setGeometry(0, 0, std::min(kWidth, width()), height());
    }
    // The resize is observed, not consumed, so the host still handles it.
    return QWidget::eventFilter(watched, event);
}

} // namespace zarn
