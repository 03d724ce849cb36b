#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace zarn {

class V2IconButton;

// A screen header with a back button, a title with a subtitle under it, and trailing widgets:
// V2Header with room for the line that says where the waiter is ("Стіл 7 · крок 2 з 4").
class TitledHeader : public QWidget
{
    Q_OBJECT

public:
    explicit TitledHeader(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    void setBackAction(std::function<void()> action);
    void addTrailing(QWidget* widget);
    V2IconButton* backButton() const { return back_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    V2IconButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QHBoxLayout* trailing_ = nullptr;
    std::function<void()> backAction_;
};

} // namespace zarn
