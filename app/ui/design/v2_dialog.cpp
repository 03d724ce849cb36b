#include "ui/design/v2_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarn {

V2DialogOverlay::V2DialogOverlay(const V2DialogOptions& options, ResultSlot* slot, QWidget* host)
    : QWidget(host), slot_(slot), dismissible_(options.barrierDismissible)
{
    setObjectName(QStringLiteral("v2_dialog_overlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);

    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("v2_dialog_card"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(QStringLiteral("#v2_dialog_card { background: palette(base); border-radius: 16px; }"));
    card_->setMinimumWidth(360);
    card_->setMaximumWidth(560);

    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    if (!options.title.isEmpty()) {
        auto* title = new QLabel(options.title, card_);
        title->setObjectName(QStringLiteral("v2_dialog_title"));
        QFont f = title->font();
        f.setPointSizeF(f.pointSizeF() * 1.35);
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        title->setWordWrap(true);
        layout->addWidget(title);
    }
    if (!options.text.isEmpty()) {
        auto* text = new QLabel(options.text, card_);
        text->setObjectName(QStringLiteral("v2_dialog_text"));
        text->setWordWrap(true);
        if (options.selectableText) text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
    }
    if (!options.buttons.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        for (const auto& b : options.buttons) {
            auto* button = new QPushButton(b.label, card_);
            if (!b.objectName.isEmpty()) button->setObjectName(b.objectName);
            button->setMinimumHeight(44);
            button->setMinimumWidth(96);
            button->setDefault(b.primary);
            const QVariant value = b.value;
            connect(button, &QPushButton::clicked, this, [this, value]() { close(value); });
            row->addWidget(button);
        }
        layout->addLayout(row);
    }

    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addStretch(1);
    middle->addWidget(card_);
    middle->addStretch(1);
    outer->addLayout(middle);
    outer->addStretch(1);

    host->installEventFilter(this);
    setGeometry(host->rect());
    show();
    raise();
    setFocus();
}

V2DialogOverlay::~V2DialogOverlay()
{
    if (slot_) slot_->resolve(QVariant());
}

void V2DialogOverlay::close(const QVariant& value)
{
    if (slot_) slot_->resolve(value);
    hide();
    deleteLater();
}

void V2DialogOverlay::dismiss()
{
    if (dismissible_) close(QVariant());
}

bool V2DialogOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void V2DialogOverlay::mousePressEvent(QMouseEvent* event)
{
    if (!card_->geometry().contains(event->position().toPoint())) {
        dismiss();
        return;
    }
    QWidget::mousePressEvent(event);
}

void V2DialogOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void V2DialogOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 82));  // 32 % scrim
}

QCoro::Task<QVariant> showV2Dialog(V2DialogOptions options)
{
    QStringList labels;
    for (const auto& b : options.buttons) labels.append(b.label);
    PresentationTestHook::record({QStringLiteral("dialog"), options.title, options.text, labels});
    if (PresentationTestHook::hasQueuedAnswer()) {
        co_return PresentationTestHook::takeAnswer();
    }
    QWidget* host = overlayHost();
    if (!host) co_return QVariant();
    auto* slot = new ResultSlot;
    new V2DialogOverlay(options, slot, host);
    co_return co_await awaitResult(slot);
}

}  // namespace zarn
