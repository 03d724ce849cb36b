#pragma once

#include <QLineEdit>
#include <QWidget>

class QLabel;

namespace zarn {

class V2IconButton;

// Text input with an optional small capital label above and an error line below.
class V2TextField : public QWidget
{
    Q_OBJECT

public:
    enum class Variant { outlined, muted };

    explicit V2TextField(const QString& label = QString(), QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    QString text() const { return edit_->text(); }
    void setText(const QString& text) { edit_->setText(text); }
    void setHint(const QString& hint) { edit_->setPlaceholderText(hint); }
    void setVariant(Variant variant);
    // The error under the field; empty hides it.
    void setError(const QString& error);
    QString error() const { return error_; }

Q_SIGNALS:
    void textChanged(const QString& text);
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QRect boxRect() const;
    void restyle();

    QLabel* label_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* box_ = nullptr;
    QString error_;
    Variant variant_ = Variant::outlined;
};

// Search field: a magnifier before the text and a clear control while there is text.
class V2SearchInput : public V2TextField
{
    Q_OBJECT

public:
    explicit V2SearchInput(const QString& hint = QStringLiteral("Пошук"), QWidget* parent = nullptr);

private:
    V2IconButton* clear_ = nullptr;
};

} // namespace zarn
