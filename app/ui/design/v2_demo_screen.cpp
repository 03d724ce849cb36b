/*
 * Builds a scrolling gallery page that shows the design controls in titled cards and opens sample
 * dialogs, sheets and menus. The constructor makes each card with section(), fills it through the
 * layout that call hands back and appends it to sections_. arrange() then spreads the cards over
 * one or two columns, and resizeEvent() repeats that when the width changes. The presentation
 * buttons spawn the small coroutines at the top, which await an answer and drop it. The theme
 * selector and accent chips are more than samples: they set the application's own theme mode and
 * accent.
 */
#include "ui/design/v2_demo_screen.h"

#include "core/spawn.h"
#include "shell/navigator.h"
#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_dialog.h"
#include "ui/design/v2_number_input.h"
#include "ui/design/v2_text_field.h"
#include "ui/design/v2_theme.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarn {

namespace {

// Takes over the widgets: each is reparented to the new row, so callers can create them without a
// parent. With stretchEnd a spacer swallows the spare width and the children stay on the left;
// without it the children fill the row.
QWidget* row(QWidget* parent, const QList<QWidget*>& widgets, bool stretchEnd = true)
{
    auto* w = new QWidget(parent);
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* child : widgets) {
        child->setParent(w);
        layout->addWidget(child);
    }
    if (stretchEnd) layout->addStretch(1);
    return w;
}

// Returns the card, for sections_, and hands its layout back through body, which must not be null
// because it is written unconditionally. The titled divider is already in the layout, so whatever
// the caller adds comes below it.
V2Card* section(const QString& title, QWidget* parent, QVBoxLayout** body)
{
    auto* card = new V2Card(parent);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(new V2SectionDivider(title, card));
    *body = layout;
    return card;
}

QCoro::Task<> demoDialog()
{
    V2DialogOptions options;
    options.title = QStringLiteral("Скасувати пречек?");
    options.text = QStringLiteral("Замовлення знову можна буде змінювати. Друк пречека буде анульовано.");
    options.buttons = {{QStringLiteral("Ні"), false, false, QStringLiteral("demo_dialog_no")},
                       {QStringLiteral("Так"), true, true, QStringLiteral("demo_dialog_yes")}};
    auto task = showV2Dialog(options);
    co_await std::move(task);
}

QCoro::Task<> demoSheet()
{
    V2BottomSheetOptions options;
    options.title = QStringLiteral("Кількість гостей");
    options.subtitle = QStringLiteral("Стіл 12 · Зал");
    // Created without a parent on purpose: showV2BottomSheet either moves it into the sheet's card
    // or, when a queued test answer or a missing host means that no sheet appears, deletes it.
    auto* stepper = new V2Stepper(V2StepperSize::large);
    stepper->setRange(1, 20);
    stepper->setValue(2);
    options.content = stepper;
    options.actions = {{QStringLiteral("Скасувати"), false, false, QString()},
                       {QStringLiteral("Готово"), true, true, QString()}};
    auto task = showV2BottomSheet(options);
    co_await std::move(task);
}

QCoro::Task<> demoDetail()
{
    V2AdaptiveDetailOptions options;
    options.title = QStringLiteral("Борщ український");
    options.subtitle = QStringLiteral("Перші страви · 350 г");
    // A builder and not a finished widget: showV2AdaptiveDetail calls it only once it is certain
    // to show something, so its early return has no content to delete.
    options.contentBuilder = []() -> QWidget* {
        auto* text =
            new QLabel(QStringLiteral("Буряк, капуста, картопля, морква, цибуля, сметана, пампушки з часником."));
        text->setWordWrap(true);
        text->setFont(V2ThemeText::font(V2TextStyle::body));
        return text;
    };
    options.actions = {{QStringLiteral("Додати · 145,00 ₴"), true, true, QString()}};
    auto task = showV2AdaptiveDetail(options);
    co_await std::move(task);
}

// The anchor is passed by value, so the coroutine keeps its own copy after the click handler has
// returned. Only the popup form reads it; on a compact host the same actions open as a bottom
// sheet and the anchor is ignored.
QCoro::Task<> demoMenu(QRect anchor)
{
    V2ActionMenuOptions options;
    options.title = QStringLiteral("Стіл 12");
    options.subtitle = QStringLiteral("Замовлення №1042");
    options.anchorRect = anchor;
    // The entries differ so that the states can be compared: one has a detail line, one is
    // disabled and one brings its own colour.
    options.actions = {
        {QStringLiteral("open"), V2Icon::table, QStringLiteral("Відкрити"), QString(), std::nullopt, true, QString()},
        {QStringLiteral("guests"), V2Icon::user, QStringLiteral("Гості"), QStringLiteral("Зараз 2"), std::nullopt, true,
         QString()},
        {QStringLiteral("print"), V2Icon::check, QStringLiteral("Друк пречека"), QString(), std::nullopt, false,
         QString()},
        {QStringLiteral("delete"), V2Icon::close, QStringLiteral("Видалити"), QString(), v2Colors().error, true,
         QString()},
    };
    auto task = showV2AdaptiveActionMenu(options);
    co_await std::move(task);
}

} // namespace

V2DemoScreen::V2DemoScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("V2DemoScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* header = new V2Header(QStringLiteral("Галерея"), this);
    // Without a navigator the back button does nothing. The edge swipe below follows the same
    // rule.
    header->setBackAction([]() {
        if (Navigator* n = navigatorKey()) n->maybePop();
    });
    header->addTrailing(new V2IconButton(V2Icon::search, QStringLiteral("Пошук"), header));
    header->addTrailing(new V2IconButton(V2Icon::settings, QStringLiteral("Налаштування"), header));
    page->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    grid_ = new QGridLayout(content);
    grid_->setContentsMargins(20, 20, 20, 20);
    grid_->setHorizontalSpacing(20);
    grid_->setVerticalSpacing(20);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
    new V2EdgeBackGesture(this, []() {
        if (Navigator* n = navigatorKey()) n->maybePop();
    });

    // One pointer serves all the cards: every section() call points it at the new card's layout,
    // so a card has to be filled before the next one is started.
    QVBoxLayout* body = nullptr;

    // Appearance
    auto* theme = section(QStringLiteral("Вигляд"), content, &body);
    QList<V2IconSegmentedSelector::Segment> modes;
    for (AppThemeMode m : AppThemeModes::all())
        modes.append({V2Icon::none, AppThemeModes::label(m)});
    auto* modeSelector = new V2IconSegmentedSelector(modes, theme);
    modeSelector->setObjectName(QStringLiteral("demo_theme_mode"));
    // Selected before the signal is connected, so showing the current mode cannot trigger
    // setAppThemeMode.
    modeSelector->setCurrentIndex(int(AppThemeModes::all().indexOf(themeNotifier().value().mode)));
    connect(modeSelector, &V2IconSegmentedSelector::currentIndexChanged, this,
            [](int i) { setAppThemeMode(AppThemeModes::all().value(i)); });
    body->addWidget(modeSelector);
    QList<QWidget*> chips;
    for (AppAccentColor a : AppAccentColors::all()) {
        auto* chip = new V2Chip(AppAccentColors::label(a));
        chip->setObjectName(QStringLiteral("demo_accent_%1").arg(AppAccentColors::storageName(a).toLower()));
        chip->setChecked(a == themeNotifier().value().accent);
        // clicked comes from a click and not from setChecked, so marking the current accent above
        // changes nothing. The accent is captured by value because the loop variable is gone by
        // the time of the click.
        connect(chip, &QAbstractButton::clicked, this, [a]() { setAppAccentColor(a); });
        chips.append(chip);
    }
    // A QButtonGroup is exclusive by default: checking one accent unchecks the previous one, even
    // though the chips sit in different rows.
    auto* accentGroup = new QButtonGroup(theme);
    // The cast holds because the loop above puts nothing but V2Chip objects into the list, which
    // is typed as QWidget* to suit row().
    for (QWidget* chip : chips)
        accentGroup->addButton(static_cast<QAbstractButton*>(chip));
    // Three chips to a row, nine at most. mid() returns a shorter or empty list past the end, so
    // seven accents would give rows of 3, 3 and 1; a tenth accent would need a further row here.
    body->addWidget(row(theme, chips.mid(0, 3)));
    body->addWidget(row(theme, chips.mid(3, 3)));
    body->addWidget(row(theme, chips.mid(6, 3)));
    sections_.append(theme);

    // Buttons
    auto* buttons = section(QStringLiteral("Кнопки"), content, &body);
    auto* primary = new V2PrimaryButton(QStringLiteral("Відправити на кухню"));
    primary->setIcon(V2Icon::check);
    body->addWidget(primary);
    auto* disabled = new V2PrimaryButton(QStringLiteral("Недоступно"), V2ButtonSize::compact);
    disabled->setEnabled(false);
    auto* busy = new V2PrimaryButton(QStringLiteral("Зачекайте"), V2ButtonSize::compact);
    busy->setBusy(true);
    // No stretch at the end here, so the three states divide the full width of the card between
    // them.
    body->addWidget(
        row(buttons, {new V2PrimaryButton(QStringLiteral("Зберегти"), V2ButtonSize::compact), disabled, busy}, false));
    auto* destructive = new V2SecondaryButton(QStringLiteral("Видалити"), V2ButtonSize::compact);
    destructive->setDestructive(true);
    body->addWidget(
        row(buttons, {new V2SecondaryButton(QStringLiteral("Скасувати"), V2ButtonSize::compact), destructive}, false));
    auto* filled = new V2IconButton(V2Icon::more, QStringLiteral("Ще"));
    filled->setFilled(true);
    body->addWidget(row(buttons, {new V2IconButton(V2Icon::back, QStringLiteral("Назад")),
                                  new V2IconButton(V2Icon::plus, QStringLiteral("Додати")),
                                  new V2IconButton(V2Icon::fingerprint, QStringLiteral("Біометрія")), filled}));
    sections_.append(buttons);

    // Fields
    auto* fields = section(QStringLiteral("Поля"), content, &body);
    auto* field = new V2TextField(QStringLiteral("КОМЕНТАР"));
    field->setHint(QStringLiteral("Без цибулі…"));
    body->addWidget(field);
    auto* wrong = new V2TextField(QStringLiteral("КЛЮЧ"));
    wrong->setText(QStringLiteral("abc-123"));
    wrong->setError(QStringLiteral("Невірний ключ — перевірте та спробуйте ще раз"));
    body->addWidget(wrong);
    body->addWidget(new V2SearchInput(QStringLiteral("Пошук страви")));
    sections_.append(fields);

    // Choices and status
    auto* choices = section(QStringLiteral("Вибір і статуси"), content, &body);
    auto* chipAll = new V2Chip(QStringLiteral("Усі"));
    chipAll->setChecked(true);
    body->addWidget(row(choices, {chipAll, new V2Chip(QStringLiteral("Мої")), new V2Chip(QStringLiteral("Зал 2"))}));
    body->addWidget(new V2IconSegmentedSelector(
        {{V2Icon::table, QStringLiteral("Столи")}, {V2Icon::user, QStringLiteral("Гості")}}, choices));
    body->addWidget(row(choices, {new V2Badge(QStringLiteral("Надіслано"), V2Badge::Kind::success),
                                  new V2Badge(QStringLiteral("Не надіслано"), V2Badge::Kind::danger)}));
    auto* small = new V2Stepper(V2StepperSize::small);
    small->setRange(0, 9);
    small->setValue(1);
    small->setFixedWidth(140);
    auto* standard = new V2Stepper(V2StepperSize::standard);
    standard->setRange(0, 9);
    standard->setValue(2);
    standard->setFixedWidth(160);
    body->addWidget(row(choices, {small, standard}));
    sections_.append(choices);

    // PIN and keypad
    auto* keypadCard = section(QStringLiteral("ПІН і клавіатура"), content, &body);
    auto* dots = new V2PinDots;
    // A fixed fill for display: nothing here connects the keypad below to the dots.
    dots->setLength(2);
    body->addWidget(dots);
    auto* keypad = new V2NumberInput(V2NumberInputMode::decimal);
    keypad->setMinimumHeight(260);
    body->addWidget(keypad);
    sections_.append(keypadCard);

    // Presentation and brand
    auto* present = section(QStringLiteral("Діалоги та бренд"), content, &body);
    auto* openDialog = new V2SecondaryButton(QStringLiteral("Діалог"), V2ButtonSize::compact);
    openDialog->setObjectName(QStringLiteral("demo_open_dialog"));
    // A click handler cannot co_await, so the coroutine is handed to spawn together with a label.
    // The other presentation buttons work the same way.
    connect(openDialog, &QAbstractButton::clicked, this, []() { spawn(demoDialog(), QStringLiteral("demo dialog")); });
    auto* openSheet = new V2SecondaryButton(QStringLiteral("Аркуш"), V2ButtonSize::compact);
    openSheet->setObjectName(QStringLiteral("demo_open_sheet"));
    connect(openSheet, &QAbstractButton::clicked, this, []() { spawn(demoSheet(), QStringLiteral("demo sheet")); });
    body->addWidget(row(present, {openDialog, openSheet}, false));
    auto* openDetail = new V2SecondaryButton(QStringLiteral("Деталі"), V2ButtonSize::compact);
    openDetail->setObjectName(QStringLiteral("demo_open_detail"));
    connect(openDetail, &QAbstractButton::clicked, this, []() { spawn(demoDetail(), QStringLiteral("demo detail")); });
    auto* openMenu = new V2SecondaryButton(QStringLiteral("Меню дій"), V2ButtonSize::compact);
    openMenu->setObjectName(QStringLiteral("demo_open_menu"));
    connect(openMenu, &QAbstractButton::clicked, this, [openMenu]() {
        QWidget* host = openMenu->window();
        // A strip one pixel high along the button's lower edge, in window coordinates. A 120 by 40
        // button at (100, 300) gives an anchor at (100, 340), 120 wide, and the menu opens there,
        // just under the button, as long as it fits.
        const QRect anchor(openMenu->mapTo(host, QPoint(0, openMenu->height())), QSize(openMenu->width(), 1));
        spawn(demoMenu(anchor), QStringLiteral("demo menu"));
    });
    body->addWidget(row(present, {openDetail, openMenu}, false));
    auto* notice = new V2PrimaryButton(QStringLiteral("Показати сповіщення"), V2ButtonSize::compact);
    connect(notice, &QAbstractButton::clicked, this,
            []() { showV2Notice(QStringLiteral("Біометрію увімкнено. Вимкнути можна в Налаштуваннях")); });
    body->addWidget(notice);
    auto* loader = new V2BrandLoader(present);
    loader->setMinimumHeight(240);
    body->addWidget(loader);
    sections_.append(present);
    // Runs last because it places only what is already in sections_; the first resize event
    // corrects the column count if the real width calls for it.
    arrange();
}

// Lays the cards out again only when the column count changes, which keeps it cheap enough to call
// on every resize.
void V2DemoScreen::arrange()
{
    // One column on a compact window, two otherwise.
    const int columns = V2Breakpoints::isCompact(width() > 0 ? width() : 1280) ? 1 : 2;
    // columns_ starts at 0, which is never a computed count, so the first call always goes
    // through.
    if (columns == columns_) return;
    columns_ = columns;
    // removeWidget only takes a card out of the layout and leaves the widget alive, so the same
    // cards can be added again at their new cells.
    for (QWidget* section : sections_)
        grid_->removeWidget(section);
    // Filled row by row in the order of sections_: with two columns card 3 goes to row 1, column
    // 1; with one column it goes to row 3.
    for (int i = 0; i < sections_.size(); ++i)
        grid_->addWidget(sections_.at(i), i / columns, i % columns);
    // The stretch row of the previous arrangement has to be cleared, or it would open a gap
    // between cards. The bound must stay above the highest stretch row used below, which is 6 for
    // six cards in one column.
    for (int r = 0; r < 8; ++r)
        grid_->setRowStretch(r, 0);
    // The empty row after the last card takes the spare height, so the cards keep to the top. Six
    // cards in two columns give (6 + 2 - 1) / 2 = 3, and rows 0 to 2 are the occupied ones.
    grid_->setRowStretch(int(sections_.size() + columns - 1) / columns, 1);
}

void V2DemoScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void V2DemoScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The colour is looked up at each paint, so a repaint is enough to pick up another palette.
    p.fillRect(rect(), v2Colors().background);
}

} // namespace zarn
