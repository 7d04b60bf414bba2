/*
 * Lists session.schedule one line per event and edits that vector in place, with row numbers
 * matching vector indices because UpdateList rebuilds the whole list from it. New picks reports
 * and runs one editor; the same fields then become one new event per picked report. Change edits
 * the selected event and Delete erases it. OpenEventScheduler stops the scheduler clock during the
 * dialog and keeps a copy of the schedule. It saves on OK, restores the copy otherwise, and
 * restarts the clock only if it was running.
 */
#include "scheduler/event_scheduler_dialog.h"

#include <QTimer>

#include "scheduler/event_editor.h"
#include "reportdb/report_catalogue.h"
#include "dialogs/report_picker.h"
#include "widgets/services.h"
#include "ui_event_scheduler_dialog.h"

namespace sestral::designer {

EventSchedulerDialog::EventSchedulerDialog(DesignerServices& services, QWidget* parent)
    : HelpDialog(services.help, parent), m_ui(std::make_unique<Ui::EventSchedulerDialog>()), m_services(services) {
    m_ui->setupUi(this);
    // The row is -1 when the list is cleared or empty, which disables Delete and Change.
    connect(m_ui->lstReports, &QListWidget::currentRowChanged, this, [this](int row) {
        m_ui->cmdDelete->setEnabled(row >= 0);
        m_ui->cmdChange->setEnabled(row >= 0);
    });
    connect(m_ui->lstReports, &QListWidget::itemDoubleClicked, this, &EventSchedulerDialog::ChangeEvent);
    connect(m_ui->cmdNew, &QPushButton::clicked, this, &EventSchedulerDialog::NewEvents);
    connect(m_ui->cmdDelete, &QPushButton::clicked, this, &EventSchedulerDialog::DeleteEvent);
    connect(m_ui->cmdChange, &QPushButton::clicked, this, &EventSchedulerDialog::ChangeEvent);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->cmdHelp, &QPushButton::clicked, this, &HelpDialog::showHelp);
    UpdateList();
    select(0);
}

EventSchedulerDialog::~EventSchedulerDialog() = default;

void EventSchedulerDialog::UpdateList() {
    m_ui->lstReports->clear();
    for (const ScheduledEvent& event : m_services.session.schedule)
        m_ui->lstReports->addItem(QString::fromStdString(scheduleListLine(event)));
    // A rebuild leaves nothing selected; each caller reselects afterwards.
    select(-1);
}

void EventSchedulerDialog::select(int row) {
    // A row at or past the end becomes -1, clearing the selection. For example, select(0) on an
    // empty schedule selects nothing.
    m_ui->lstReports->setCurrentRow(row < m_ui->lstReports->count() ? row : -1);
    const bool selected = m_ui->lstReports->currentRow() >= 0;
    m_ui->cmdDelete->setEnabled(selected);
    m_ui->cmdChange->setEnabled(selected);
}

void EventSchedulerDialog::NewEvents() {
    DesignerSession& session = m_services.session;
    // Without a report catalogue, New does nothing.
    if (!session.reports) return;
    const std::vector<std::string> reports = ReportPicker::pick(FillReportNameList(*session.reports), true, this);
    if (reports.empty()) return;
    // New events are opened in the editor as kind 0. Cancelling the editor adds nothing, even
    // though reports were picked.
    EventEditor editor(m_services.prompts, m_services.help, EventKindName(0), session.clock->now(), this);
    if (editor.exec() != QDialog::Accepted) return;
    const EventEditorFields fields = editor.fields();
    for (const std::string& report : reports) {
        ScheduledEvent event;
        event.FileName = report;
        storeEditorFields(fields, event, true, session.clock->now());
        session.schedule.push_back(std::move(event));
    }
    UpdateList();
    // New events are appended, so the last row is the newest one.
    select(m_ui->lstReports->count() - 1);
}

void EventSchedulerDialog::DeleteEvent() {
    EventSchedule& schedule = m_services.session.schedule;
    const int row = m_ui->lstReports->currentRow();
    if (row < 0 || row >= static_cast<int>(schedule.size())) return;
    schedule.erase(schedule.begin() + row);
    UpdateList();
    // Deleting row 2 of 3 leaves 2 rows; row 2 is no longer below the count, so row 1, the new
    // last row, is selected. Deleting the only row selects -1.
    select(row < m_ui->lstReports->count() ? row : m_ui->lstReports->count() - 1);
}

void EventSchedulerDialog::ChangeEvent() {
    DesignerSession& session = m_services.session;
    const int row = m_ui->lstReports->currentRow();
    if (row < 0 || row >= static_cast<int>(session.schedule.size())) return;
    ScheduledEvent& event = session.schedule[row];
    EventEditor editor(m_services.prompts, m_services.help, EventKindName(event.EventType), session.clock->now(),
                       this);
    editor.setFields(editorFieldsOf(event));
    // A cancelled editor leaves the event untouched, but the list is still rebuilt and the row
    // reselected.
    if (editor.exec() == QDialog::Accepted) storeEditorFields(editor.fields(), event, false, session.clock->now());
    UpdateList();
    select(row);
}

void OpenEventScheduler(DesignerServices& services, QTimer& schedulerClock, QWidget* parent) {
    DesignerSession& session = services.session;
    const bool clockWasOn = schedulerClock.isActive();
    // The clock is stopped so scheduled events do not fire from a schedule that is half edited.
    schedulerClock.stop();
    // The copy lets Cancel undo every new, changed and deleted event in one assignment.
    const EventSchedule backup = session.schedule;
    EventSchedulerDialog dialog(services, parent);
    if (dialog.exec() == QDialog::Accepted)
        SaveEventSchedule(*session.settings, *session.secrets, session.schedule);
    else
        session.schedule = backup;
    // The clock restarts only if it was active before, so a stopped scheduler stays stopped.
    if (clockWasOn) schedulerClock.start();
}

}  // namespace sestral::designer
