// What the design window, its toolbox and the element Properties dialog share during one
// design visit: the services, the working report database, the one element record they load
// and save in turn, the toolbox while it is loaded, and how a command ends.
//
// Commands run through run(): whatever a command throws is told to the user. When the
// database has undone the visit's transaction by itself, the visit cannot go on: the user
// is told so once and the visit ends as if cancelled (endVisit).
#pragma once

#include <QPointer>
#include <functional>
#include <string>

#include "reportdb/report_records.h"
#include "widgets/services.h"

namespace sestral::designer {

class ToolboxWindow;

struct DesignContext {
    DesignContext(DesignerServices& designer, ReportDatabase& database) : services(designer), reports(database) {}

    DesignerServices& services;
    ReportDatabase& reports;
    ElementSettings element;  // the element record the windows share
    QPointer<ToolboxWindow> toolbox;
    bool toolboxShown = false;  // loaded and not closed by the user

    // Set by the visit: whether its transaction was undone, and how it ends.
    std::function<bool()> transactionUndone = [] { return false; };
    std::function<void()> endVisit = [] {};

    Prompts& prompts() { return services.prompts; }
    // Runs a command; false when it threw (the user has been told).
    bool run(const std::function<void()>& body);
    // A message with the toolbox out of the topmost band while it shows.
    Answer ask(const std::string& text, Icon icon, Buttons buttons = Buttons::Ok, Answer defaultAnswer = Answer::Ok);
    std::string input(const std::string& prompt);
};

// Takes the toolbox out of the topmost band for as long as it lives (a question, a refusal,
// a modal dialog), when the toolbox is shown.
class ToolboxAside {
public:
    explicit ToolboxAside(DesignContext& context);
    ~ToolboxAside();
    ToolboxAside(const ToolboxAside&) = delete;
    ToolboxAside& operator=(const ToolboxAside&) = delete;

private:
    DesignContext& m_context;
    bool m_aside = false;
};

// The element-name rule with its message: trims the name in place; false (after the message)
// when it is refused. Names are looked for in `table`.
bool ValidateElementName(DesignContext& context, std::string& name, const std::string& table);

}  // namespace sestral::designer
