#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace zarn {

enum class V2NumberInputMode { integer, decimal, pin };

enum class V2Key { digit, point, del, clear, biometric };

struct V2NumberInputRules
{
    V2NumberInputMode mode = V2NumberInputMode::integer;
    std::optional<int> maxLength;
    std::optional<double> maxValue;
    // Digits after the point, in decimal mode.
    std::optional<int> maxDecimals;
    bool allowReplace = false; // a digit that alone fits replaces a text that no longer would
};

// The keypad's editing rule: the text after pressing a key, or nothing when the press is refused.
std::optional<QString> applyV2Key(const QString& text, V2Key key, QChar digit, const V2NumberInputRules& rules);

// On-screen 3 x 4 keypad: 1..9, then the left slot (point, biometric or clear), 0 and delete.
class V2NumberInput : public QWidget
{
    Q_OBJECT

public:
    explicit V2NumberInput(V2NumberInputMode mode = V2NumberInputMode::integer, QWidget* parent = nullptr);

    void setRules(const V2NumberInputRules& rules);
    const V2NumberInputRules& rules() const { return rules_; }
    void setText(const QString& text);
    QString text() const { return text_; }
    // With an action the left slot is the biometric key (outside decimal mode).
    void setBiometricAction(std::function<void()> action);
    bool hasBiometricKey() const;

    QSize sizeHint() const override;

    // A key press as from the on-screen keys (a hardware keyboard is routed here too).
    void press(V2Key key, QChar digit);

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void relabelLeftKey();

    V2NumberInputRules rules_;
    QString text_;
    std::function<void()> biometric_;
    QList<QAbstractButton*> keys_;
    QAbstractButton* leftKey_ = nullptr;
};

} // namespace zarn
