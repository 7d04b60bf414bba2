/*
 * Opens a report for design while the main window stays locked, and ends that visit with either a
 * commit or a rollback. The DesignVisit constructor lowers and locks the main window, creates the
 * design window with its toolbox, and places both with placeDesignWindows. It then loads the
 * report's outline and form and begins a DesignTransaction, which the design context can ask
 * whether it was undone. wait runs a nested event loop until the design window emits designClosed;
 * finish reads the window's tag to choose between commit and rollback, then unlocks the main
 * window and reselects the report. DesignReport calls these in that order; the destructor finishes
 * any visit left unfinished.
 */
#include "main/design_report.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

#include "design/design_transaction.h"
#include "design/design_window.h"
#include "widgets/dialog_helpers.h"
#include "design/element_rules.h"
#include "main/main_window.h"
#include "reportdb/report_catalogue.h"
#include "toolbox/toolbox_window.h"

namespace sestral::designer {

namespace {

void processEvents(int times) {
    for (int i = 0; i < times; ++i) QCoreApplication::processEvents();
}

}  // namespace

DesignPlacement placeDesignWindows(const QRect& screen, const QRect& design, const QSize& toolbox) {
    // Neither window starts above the screen's top or ends below its bottom.
    const auto onScreen = [&screen](int top, int height) {
        // Clamps a top edge so the window fits vertically. With a screen from 0 to 767, a height
        // of 200 and a top of 700: min(700, 568) gives 568, and max(0, 568) gives 568. A window
        // taller than the screen gets the screen's top, because the outer max wins.
        return std::max(screen.top(), std::min(top, screen.bottom() + 1 - height));
    };
    const int top = onScreen(design.top(), design.height());
    DesignPlacement place{QPoint(design.left(), top),
                          QPoint(std::max(screen.left(), design.left() - 10 - toolbox.width()),
                                 onScreen(top, toolbox.height()))};
    // The toolbox fits to the left when its width plus the 10-pixel gap is no more than the room
    // left of the design window. A toolbox 150 wide with the design window at x 300 on a screen
    // starting at 0 needs 160, which is at most 300, so the first placement stands.
    if (toolbox.width() + 10 <= design.left() - screen.left()) return place;
    place.design.setX(screen.left() + toolbox.width() + 10);
    place.toolbox.setX(screen.left());
    // This is checked only after the design window was pushed right by the toolbox's width and
    // gap; it tests whether its right edge now passes the screen's right edge.
    if (place.design.x() + design.width() > screen.right() + 1) {
        place.design.setX(screen.left());
        place.toolbox = QPoint(screen.right() + 1 - toolbox.width(), screen.bottom() + 1 - toolbox.height());
    }
    return place;
}

namespace {

// A window's size with its frame; the room of a frame when the window has none yet.
QSize withFrame(const QWidget& window) {
    const QSize frame = window.frameGeometry().size();
    // frameGeometry equals the bare size while the window has no frame yet, so the fixed frame
    // room is added instead.
    return frame != window.size() ? frame : window.size() + QSize(kFrameRoomWidth, kFrameRoomHeight);
}

}  // namespace

DesignVisit::DesignVisit(MainWindow& main, DesignerServices& services, const std::string& report)
    : m_main(main), m_context(services, *services.session.reports), m_report(report) {
    main.lower();
    // Pending events run before the lock, so the lowering of the main window is handled first.
    processEvents(3);
    // Locked first: the lock keeps each control's own state, which a disabled window hides.
    main.SetMainBusy(true, true);
    main.setEnabled(false);
    try {
        m_window = std::make_unique<DesignWindow>(m_context);
        // The lock is already held here, and SetMainBusy returns early while m_locked is set, so
        // this call only sets the hourglass again.
        main.SetMainBusy(true, true);

        m_window->showToolbox();
        ToolboxWindow& toolbox = *m_window->toolbox();
        // Falls back to the primary screen, and below that to a fixed 1024 by 768 area when no
        // screen is known.
        const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        const DesignPlacement place =
            placeDesignWindows(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768),
                               QRect(m_window->frameGeometry().topLeft(), withFrame(*m_window)), withFrame(toolbox));
        m_window->move(place.design);
        toolbox.move(place.toolbox);

        processEvents(2);
        ResetElementRecord(m_context.element);
        m_window->LoadReportOutline(report);
        m_window->setTag(report);
        m_window->setWindowTitle(QString::fromStdString(report + " - Design"));

        m_transaction = std::make_unique<DesignTransaction>(m_context.reports);
        // Both callbacks capture this, so the context must not call them after the visit is gone.
        // transactionUndone answers false before the transaction exists.
        m_context.transactionUndone = [this] { return m_transaction && m_transaction->undone(); };
        m_context.endVisit = [this] { m_window->cancel(); };
        m_window->LoadReportForm(report);

        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        processEvents(1);
        m_window->setFocus();
        setHourglass(false);
        m_window->setDesignOpen(true);
    } catch (...) {
        // Nothing of the visit stays; the main window is put back before the error is told.
        m_transaction.reset();
        // Setting m_finished below makes open return false and finish do nothing for this object.
        if (m_window) m_window->unload();
        m_window.reset();
        main.setEnabled(true);
        main.SetMainBusy(false, true);
        m_finished = true;
        throw;
    }
}

DesignVisit::~DesignVisit() {
    // A visit still running is cancelled and finished here, so the transaction ends and the main
    // window is unlocked even when wait or finish was never reached, for example after an
    // exception.
    if (m_finished) return;
    try {
        m_window->cancel();
        finish();
    } catch (...) {
        // The visit's work is rolled back by the transaction's own end.
    }
}

bool DesignVisit::open() const { return !m_finished && m_window && m_window->designOpen(); }

void DesignVisit::wait() {
    // Without this check the loop would wait for a designClosed signal that was already sent.
    if (!open()) return;
    QEventLoop loop;
    QObject::connect(m_window.get(), &DesignWindow::designClosed, &loop, &QEventLoop::quit);
    loop.exec();
}

bool DesignVisit::finish() {
    if (m_finished) return false;
    m_finished = true;
    // The tag and description are read before unload while the window still holds them; an empty
    // tag chooses rollback.
    const std::string tag = m_window->tag();
    const std::string description = m_window->description();
    m_window->unload();
    m_main.setEnabled(true);

    bool committed = false;
    if (tag.empty()) {
        m_transaction->rollback();
    } else {
        // undone is read before commit, because when the transaction was undone the
        // held-transaction message replaces the commit's own error text.
        const bool undone = m_transaction->undone();
        try {
            m_transaction->commit();
            committed = true;
        } catch (const std::exception& e) {
            m_context.services.prompts.message(undone ? kHeldTransactionUndone : e.what(), Icon::Critical);
        }
    }

    processEvents(1);
    m_main.SetMainBusy(false, true);
    processEvents(1);
    m_main.raise();
    m_main.activateWindow();
    processEvents(1);
    m_main.SelectReportItem(m_report);
    processEvents(1);
    if (committed) m_main.showSelectedDescription(description);
    return committed;
}

void DesignReport(MainWindow& main, DesignerServices& services, const std::string& report) {
    // No visit is started for an empty name, for a session with no report database, or for a
    // report the catalogue does not hold.
    if (report.empty() || !services.session.reports || !ReportExists(*services.session.reports, report)) return;
    DesignVisit visit(main, services, report);
    visit.wait();
    visit.finish();
}

}  // namespace sestral::designer
