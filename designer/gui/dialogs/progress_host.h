// The progress window of a long call as a window of the designer holds it: the StatusWindow,
// made on load as a child of its owner (so that it stays usable while the owner is a modal
// dialog) and deleted on unload, and the 100 ms timer of the poll.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>

#include "run/progress.h"
#include "dialogs/status_window.h"

namespace sestral::designer {

class ProgressHost : public ProgressWindow {
public:
    // `tick` runs at every tick of the timer; `cancelled` when the user closes the window.
    // The owner must outlive the host.
    ProgressHost(QWidget& owner, std::function<void()> tick, std::function<void()> cancelled);

    void loadProgress() override;
    void showProgress() override;
    void unloadProgress() override;
    bool progressLoaded() const override { return m_status != nullptr; }
    // The window is repainted and waiting events run, so that the label is seen at once.
    void showProgressView(const ProgressView& view) override;
    void startProgressTimer() override { m_timer.start(); }
    void stopProgressTimer() override { m_timer.stop(); }

    StatusWindow* window() const { return m_status; }
    QTimer& timer() { return m_timer; }
    // Told each new text of the window (a run without a display tells its user so).
    std::function<void(const std::string&)> echo;

private:
    QWidget& m_owner;
    std::function<void()> m_cancelled;
    QPointer<StatusWindow> m_status;
    QTimer m_timer;
    std::string m_lastLabel;
};

}  // namespace sestral::designer
