#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace zarn {

// A text field of several lines in the look of V2TextField: it starts three lines high, grows with
// the text up to five and scrolls beyond. Enter makes a new line; Ctrl+Enter submits.
class MultilineTextField : public QWidget
{
    Q_OBJECT

public:
    explicit MultilineTextField(QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    void setHint(const QString& hint);
    void setLineRange(int minLines, int maxLines);

Q_SIGNALS:
    void textChanged(const QString& text);
    void submitted();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();
    void fitHeight();

    QPlainTextEdit* edit_ = nullptr;
    int minLines_ = 3;
    int maxLines_ = 5;
};

} // namespace zarn
