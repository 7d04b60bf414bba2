// The Event Scheduler: lists the scheduled events and adds (for one or more reports),
// changes and removes them. It works on the live event table of the session; the caller
// (OpenEventScheduler) keeps a copy to put back when the dialog is cancelled, and saves the
// table when it ends with OK. The scheduler clock is off meanwhile, so nothing runs
// half-edited.
#pragma once

#include <memory>

#include "dialogs/help_dialog.h"

class QTimer;

namespace Ui {
class EventSchedulerDialog;
}

namespace sestral::designer {

struct DesignerServices;

class EventSchedulerDialog : public HelpDialog {
    Q_OBJECT
public:
    // The services (with the session's table) must outlive the dialog.
    explicit EventSchedulerDialog(DesignerServices& services, QWidget* parent = nullptr);
    ~EventSchedulerDialog() override;

    // The list from the table, one line per event.
    void UpdateList();
    std::string helpTopic() const override { return "Report Scheduler"; }

    void NewEvents();
    void DeleteEvent();
    void ChangeEvent();

private:
    void select(int row);

    std::unique_ptr<Ui::EventSchedulerDialog> m_ui;
    DesignerServices& m_services;
};

// Opens the Event Scheduler with the scheduler clock off; OK saves the table (and raises
// OptionsChanged for the scheduler instance), anything else puts back the table it found.
// The clock then runs again if it ran before.
void OpenEventScheduler(DesignerServices& services, QTimer& schedulerClock, QWidget* parent);

}  // namespace sestral::designer
