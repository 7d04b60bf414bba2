// The event editor ("Edit Event"): the schedule of one event on its Time tab, and for the
// database-maintenance kinds the database, size threshold and delete criteria on its
// Database tab. OK checks the fields (schedule/event_editing.h) and stays open after a message;
// accepted fields are read back with fields().
#pragma once

#include <memory>
#include <string>

#include "schedule/event_editing.h"
#include "dialogs/help_dialog.h"
#include "orvasta/value.h"

namespace Ui {
class EventEditor;
}

namespace sestral::designer {

class Prompts;

class EventEditor : public HelpDialog {
    Q_OBJECT
public:
    // kindText: the EventKindName of the event edited; now: the beginning offered.
    EventEditor(Prompts& prompts, HelpService& help, std::string kindText, orvasta::DateTime now,
                QWidget* parent = nullptr);
    ~EventEditor() override;

    void setFields(const EventEditorFields& fields);
    EventEditorFields fields() const;

    // Enables the fields of the chosen schedule and OK when what it needs is filled in.
    void EnableDisable();
    // Shows the page of a tab (from 1).
    void SetTab(int tab);
    int currentTab() const;
    // "Edit Schedule " and the current tab's number.
    std::string helpTopic() const override;

private:
    void enableDatabaseFields();
    void ok();

    std::unique_ptr<Ui::EventEditor> m_ui;
    Prompts& m_prompts;
    std::string m_kindText;
};

}  // namespace sestral::designer
