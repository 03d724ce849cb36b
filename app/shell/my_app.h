#pragma once

#include <QPointer>
#include <QWidget>

namespace zarn {

class Navigator;

// The root of the window: the navigator with the route table, the look taken from the
// appearance in force, and the Escape key that pops the top route.
class MyApp : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("ZARN");

    explicit MyApp(QWidget* parent = nullptr);
    ~MyApp() override;

    Navigator* navigator() const { return navigator_; }

    // Escape: closes the topmost dismissible overlay, else pops the top route.
    void handleEscape();

private:
    void applyTheme();
    void captureScreenshotLater();
    void reportStartOnce();

    Navigator* navigator_ = nullptr;
    QString screenshotDir_;
    bool startReported_ = false;
};

}  // namespace zarn
