/*
 * Keeps at most one StatusWindow for its owner: loadProgress makes it, showProgress and
 * showProgressView drive it, and unloadProgress or the user's cancel drop it. m_status is a
 * QPointer, so it turns null if the window is destroyed elsewhere.
 */
#include "dialogs/progress_host.h"

#include <QCoreApplication>

namespace sestral::designer {

ProgressHost::ProgressHost(QWidget& owner, std::function<void()> tick, std::function<void()> cancelled)
    : m_owner(owner), m_cancelled(std::move(cancelled)) {
    m_timer.setInterval(100);
    QObject::connect(&m_timer, &QTimer::timeout, &owner, std::move(tick));
}

void ProgressHost::loadProgress() {
    // A second load while a window exists keeps that window.
    if (m_status) return;
    auto* status = new StatusWindow(&m_owner);
    QObject::connect(status, &StatusWindow::cancelled, &m_owner, [this, status] {
        if (m_cancelled) m_cancelled();
        status->deleteLater();
        // Cleared only if no newer window has taken its place meanwhile.
        if (m_status == status) m_status = nullptr;
    });
    m_status = status;
}

void ProgressHost::showProgress() {
    if (m_status) m_status->show();
}

void ProgressHost::unloadProgress() {
    if (StatusWindow* status = m_status) {
        m_status = nullptr;
        status->unload();
        status->deleteLater();
    }
}

void ProgressHost::showProgressView(const ProgressView& view) {
    if (!m_status) return;
    if (echo && view.label != m_lastLabel) echo(view.label);
    m_lastLabel = view.label;
    m_status->showView(view);
    // Stops pumping events early if a cancel during them cleared m_status.
    for (int i = 0; i < 5 && m_status; ++i) QCoreApplication::processEvents();
}

}  // namespace sestral::designer
