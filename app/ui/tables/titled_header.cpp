/*
 * Builds a header row of fixed height with a back button, a title over a subtitle, and room for
 * further widgets at the right. The back button and the subtitle stay hidden until setBackAction()
 * and setSubtitle() give them content. Both texts live only in their labels, and the getters read
 * them from there.
 */
#include "ui/tables/titled_header.h"

#include "ui/design/v2_buttons.h"
#include "ui/design/v2_controls.h"
#include "ui/design/v2_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zarn {

TitledHeader::TitledHeader(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("titled_header"));
    setFixedHeight(76);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 16, 10);
    row->setSpacing(8);
    back_ = new V2IconButton(V2Icon::back, QStringLiteral("Назад"), this);
    back_->setObjectName(QStringLiteral("header_back"));
    back_->hide();
    // Connected once; the lambda looks up backAction_ at each click, so setBackAction() can swap
    // the action without reconnecting.
    connect(back_, &QAbstractButton::clicked, this, [this]() {
        if (backAction_) backAction_();
    });
    row->addWidget(back_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // With the matching stretch below, this keeps the title vertically centred while the subtitle
    // is hidden.
    texts->addStretch(1);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("header_title"));
    title_->setFont(V2ThemeText::font(V2TextStyle::screenTitle));
    texts->addWidget(title_);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("header_subtitle"));
    subtitle_->setFont(V2ThemeText::font(V2TextStyle::caption));
    subtitle_->hide();
    texts->addWidget(subtitle_);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    trailing_ = new QHBoxLayout;
    trailing_->setSpacing(8);
    row->addLayout(trailing_);
}

void TitledHeader::setTitle(const QString& title)
{
    title_->setText(title);
}

void TitledHeader::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

QString TitledHeader::title() const
{
    return title_->text();
}

QString TitledHeader::subtitle() const
{
    return subtitle_->text();
}

void TitledHeader::setBackAction(std::function<void()> action)
{
    backAction_ = std::move(action);
    // Tests the member, since action has been moved from. An empty function hides the button
    // again.
    back_->setVisible(backAction_ != nullptr);
}

void TitledHeader::addTrailing(QWidget* widget)
{
    // The layout makes the header the widget's parent, and so its owner.
    trailing_->addWidget(widget);
}

void TitledHeader::paintEvent(QPaintEvent*)
{
    const auto& c = v2Colors();
    // Set at paint time so that the labels follow the theme colours.
    setLabelColor(title_, c.text);
    setLabelColor(subtitle_, c.mutedText);
    QPainter p(this);
    p.fillRect(rect(), c.background);
    p.fillRect(QRect(0, height() - 1, width(), 1), c.border);
}

} // namespace zarn
