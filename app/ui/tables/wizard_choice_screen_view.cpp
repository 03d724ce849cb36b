/*
 * Shows a wizard step as a scrolling column of option rows between a header with a step bar and a
 * footer with two buttons. Options, pictogram and selection come in through setters, and rebuild()
 * turns them into rows and picks the list page or the busy page. Taps leave as signals without
 * changing the stored selection, so the owner has to call setSelectedId() to move it.
 */
#include "ui/tables/wizard_choice_screen_view.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_theme.h"
#include "ui/order/picker_controls.h"
#include "ui/tables/titled_header.h"
#include "ui/tables/wizard_number_screen_view.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zarn {

WizardChoiceScreenView::WizardChoiceScreenView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WizardChoiceScreenView"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    header_ = new TitledHeader(QString(), this);
    header_->setBackAction([this]() { Q_EMIT backRequested(); });
    steps_ = new WizardStepBar(header_);
    header_->addTrailing(steps_);
    page->addWidget(header_);

    auto* area = new QWidget(this);
    stack_ = new QStackedLayout(area);
    page->addWidget(area, 1);

    listPage_ = new QScrollArea(area);
    auto* scroll = static_cast<QScrollArea*>(listPage_);
    scroll->setFrameShape(QFrame::NoFrame);
    // Stretches the holder to the viewport, which gives the two stretches below spare height to
    // divide: 100 spare pixels go 40 above the options and 60 below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(24, 28, 24, 28);
    // A few options sit a little above the middle; a long list starts at the top and scrolls.
    holderLayout->addStretch(2);
    column_ = new QWidget(holder);
    column_->setObjectName(QStringLiteral("wizard_options"));
    column_->setMaximumWidth(kColumnWidth);
    rows_ = new QVBoxLayout(column_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    holderLayout->addWidget(column_, 0, Qt::AlignHCenter);
    holderLayout->addStretch(3);
    scroll->setWidget(holder);
    useSlimScrollBar(scroll->verticalScrollBar());
    stack_->addWidget(listPage_);

    loading_ = new QWidget(area);
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addWidget(new BusyIndicator(44, loading_), 0, Qt::AlignCenter);
    stack_->addWidget(loading_);

    footer_ = new WizardFooter(this);
    back_ = new V2SecondaryButton(QStringLiteral("Назад"), V2ButtonSize::large, footer_);
    back_->setObjectName(QStringLiteral("wizard_back"));
    home_ = new V2SecondaryButton(QStringLiteral("На головну"), V2ButtonSize::large, footer_);
    home_->setObjectName(QStringLiteral("wizard_home"));
    footer_->setButtons(back_, home_);
    page->addWidget(footer_);
    connect(back_, &QAbstractButton::clicked, this, &WizardChoiceScreenView::backRequested);
    connect(home_, &QAbstractButton::clicked, this, &WizardChoiceScreenView::homeRequested);
    rebuild();
}

void WizardChoiceScreenView::setTitle(const QString& title)
{
    header_->setTitle(title);
}

void WizardChoiceScreenView::setSubtitle(const QString& subtitle)
{
    header_->setSubtitle(subtitle);
}

void WizardChoiceScreenView::setStep(int step)
{
    steps_->setStep(step);
}

void WizardChoiceScreenView::setPictogram(Pictogram pictogram)
{
    pictogram_ = pictogram;
    rebuild();
}

// An equal list keeps the existing rows, so repeated updates with the same data don't recreate
// widgets. An empty list sent to a fresh view also returns here and leaves the busy page in front.
void WizardChoiceScreenView::setOptions(const QList<WizardChoiceOption>& options)
{
    if (options == options_) return;
    options_ = options;
    rebuild();
}

// Updates the marks in place without rebuilding. Rows are matched by the optionId property set in
// rebuild(); std::nullopt unmarks them all, and an id with no row is still kept, so a later
// rebuild() can mark it.
void WizardChoiceScreenView::setSelectedId(std::optional<qint64> id)
{
    selected_ = id;
    for (PickerRow* row : column_->findChildren<PickerRow*>(Qt::FindDirectChildrenOnly)) {
        row->setSelected(id && row->property("optionId").toLongLong() == *id);
    }
}

bool WizardChoiceScreenView::isLoading() const
{
    return stack_->currentWidget() == loading_;
}

void WizardChoiceScreenView::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // deleteLater() matters because a row's own click can lead here through optionSelected, and
    // the row must outlive its signal.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const WizardChoiceOption& option : options_) {
        auto* row = new PickerRow(option.name, column_);
        row->setObjectName(QStringLiteral("wizard_option_%1").arg(option.id));
        row->setProperty("optionId", option.id);
        row->setLeadingPictogram(pictogram_);
        row->setSubtitle(option.detail);
        row->setMinimumHeight(64);
        row->setSelected(selected_ && *selected_ == option.id);
        // Copied for the lambda, which outlives this loop and the reference to the list entry.
        const qint64 id = option.id;
        connect(row, &QAbstractButton::clicked, this, [this, id]() { Q_EMIT optionSelected(id); });
        rows_->addWidget(row);
    }
    stack_->setCurrentWidget(options_.isEmpty() ? loading_ : listPage_);
}

void WizardChoiceScreenView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The 48 is the holder's left and right margins of 24. A width of 400 gives a 352 column, 1000
    // is capped at 520, and 220 is held at 200.
    column_->setFixedWidth(std::min(kColumnWidth, std::max(200, width() - 48)));
    footer_->setCompact(V2Breakpoints::isCompact(width()));
}

void WizardChoiceScreenView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), v2Colors().background);
}

} // namespace zarn
