/*
 * Runs design commands so that anything they throw reaches the user as a critical message.
 * Messages and input prompts are shown with the toolbox moved out of the topmost band, through a
 * ToolboxAside that lives only while the prompt is open. ValidateElementName combines the name
 * rule, a database lookup in the given table and the same message path.
 */
#include "toolbox/design_context.h"

#include "widgets/dialog_helpers.h"
#include "design/element_rules.h"
#include "orvasta/engine_error.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_database.h"
#include "toolbox/toolbox_window.h"

namespace sestral::designer {

// Both catch paths turn off the hourglass. They stay silent when the transaction was undone, so
// the user sees only the single undone-transaction message below, followed by endVisit. A command
// that did not throw returns true at once and never reaches that check.
bool DesignContext::run(const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const orvasta::EngineError& e) {
        setHourglass(false);
        if (!transactionUndone()) ask(e.text(), Icon::Critical);
    } catch (const std::exception& e) {
        setHourglass(false);
        if (!transactionUndone()) ask(e.what(), Icon::Critical);
    }
    if (transactionUndone()) {
        ask(kHeldTransactionUndone, Icon::Critical);
        endVisit();
    }
    return false;
}

Answer DesignContext::ask(const std::string& text, Icon icon, Buttons buttons, Answer defaultAnswer) {
    ToolboxAside aside(*this);
    return prompts().message(text, icon, buttons, defaultAnswer);
}

std::string DesignContext::input(const std::string& prompt) {
    ToolboxAside aside(*this);
    return prompts().input(prompt);
}

// m_aside records whether this object lowered the toolbox, so the destructor restores the topmost
// state only in that case, and only if the toolbox is still shown and still exists.
ToolboxAside::ToolboxAside(DesignContext& context) : m_context(context) {
    if (m_context.toolboxShown && m_context.toolbox && m_context.toolbox->isTopmost()) {
        m_context.toolbox->setTopmost(false);
        m_aside = true;
    }
}

ToolboxAside::~ToolboxAside() {
    if (m_aside && m_context.toolboxShown && m_context.toolbox) m_context.toolbox->setTopmost(true);
}

bool ValidateElementName(DesignContext& context, std::string& name, const std::string& table) {
    const ElementNameCheck check = checkElementName(
        name, [&](const std::string& candidate) { return ElementExists(context.reports, table, candidate); });
    name = check.name;
    if (!check.accepted) context.ask(check.message, Icon::Critical);
    return check.accepted;
}

}  // namespace sestral::designer
