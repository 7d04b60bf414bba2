// The design visit: the main window's way to design a report. It locks the main window,
// opens the design window with the toolbox beside it, shows the report's outline (writing
// the first section of a report without rows before anything else, so that it stays), begins
// one transaction on the report database, fills the pages and waits in an event loop until
// the design window's OK or Cancel. OK commits everything the visit wrote, Cancel rolls it
// all back; then the main window is unlocked, brought to the front with the report selected,
// and after a commit shows the report's new description.
//
// The database may undo the transaction by itself (disk full, I/O error); the visit then
// ends with a message instead of letting later writes commit on their own.
#pragma once

#include <QRect>
#include <QSize>
#include <memory>
#include <string>

#include "toolbox/design_context.h"

namespace sestral::designer {

class DesignTransaction;
class DesignWindow;
class MainWindow;

// Where the design window and the toolbox go (`screen` is the screen's free area, the sizes
// include the frames). The toolbox stands left of the design window with 10 pixels between
// them, at its top; when it does not fit there, the design window moves right to make room,
// and when that pushes it off the screen it goes to the screen's left edge and the toolbox to
// the screen's bottom right corner. Neither starts above the screen or ends below it.
struct DesignPlacement {
    QPoint design;
    QPoint toolbox;
};
DesignPlacement placeDesignWindows(const QRect& screen, const QRect& design, const QSize& toolbox);

class DesignVisit {
public:
    // Opens the visit: everything up to the shown design window. The main window must
    // outlive the visit.
    DesignVisit(MainWindow& main, DesignerServices& services, const std::string& report);
    ~DesignVisit();
    DesignVisit(const DesignVisit&) = delete;
    DesignVisit& operator=(const DesignVisit&) = delete;

    DesignWindow& window() const { return *m_window; }
    DesignContext& context() { return m_context; }
    // The visit waits for OK or Cancel.
    bool open() const;
    // Runs the event loop until OK or Cancel.
    void wait();
    // Ends the visit: commits after OK, rolls back after Cancel, puts the main window back.
    // True when the visit was committed.
    bool finish();

private:
    MainWindow& m_main;
    DesignContext m_context;
    std::string m_report;
    std::unique_ptr<DesignWindow> m_window;
    std::unique_ptr<DesignTransaction> m_transaction;
    bool m_finished = false;
};

// The whole visit, from opening to its end. Nothing for an empty report name or a report
// that does not exist.
void DesignReport(MainWindow& main, DesignerServices& services, const std::string& report);

}  // namespace sestral::designer
