#pragma once

#include <QObject>

#include <functional>
#include <optional>

// Follows the operating system's light or dark appearance while the terminal runs and reports
// each change once. Where the system offers no answer, nothing is reported and the application
// keeps its own guess.
class SystemAppearance : public QObject
{
    Q_OBJECT

public:
    // Answers true for dark, false for light, nothing when the setting cannot be read.
    using Reader = std::function<std::optional<bool>()>;
    using Sink = std::function<void(bool dark)>;

    SystemAppearance(Reader reader, Sink sink, QObject* parent = nullptr);

    // The system's own setting: the personalisation key on Windows; elsewhere nothing to read at
    // once (the desktop portal answers later, see watchDesktopPortal).
    static Reader platformReader();

    // Reads the setting again and reports it when it differs from what was reported last.
    void refresh();
    // A value that arrived by itself (the desktop portal's answer or signal).
    void report(std::optional<bool> dark);

    // Refreshes on the theme and palette changes that the toolkit delivers to `target`.
    void watch(QObject* target);

    // Linux desktops publish the colour scheme through the settings portal; it is asked once and
    // then followed through its change signal. Without a session bus this does nothing.
    void watchDesktopPortal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Reader reader_;
    Sink sink_;
    std::optional<bool> reported_;
};
