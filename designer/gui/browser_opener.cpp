/*
 * Opens a target in the browser from a window through launchBrowser and the session's starter, and
 * starts programs detached through Qt.
 */
#include "browser_opener.h"

#include <QProcess>
#include <QStringList>

#include "dialog_helpers.h"
#include "services.h"

namespace sestral::designer {

void OpenInBrowser(DesignerServices& services, QWidget& caller, const std::string& target, bool keepOrder) {
    const DesignerSession& session = services.session;
    // In service mode it returns before changing any window or launching anything.
    if (session.serviceMode) return;
    SetFormBusy(caller, false);
    if (!keepOrder) {
        caller.show();
        caller.raise();
    }
    const BrowserOutcome outcome =
        launchBrowser(target, session.preferences.Browser, session.dataFolder, services.starter);
    const std::string message = browserOutcomeMessage(outcome);
    if (!message.empty()) services.prompts.message(message, Icon::Critical);
}

bool DetachedStarter::start(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    QStringList rest;
    // The first argument is the program and the rest become its argument list, passed without any
    // shell parsing.
    for (std::size_t i = 1; i < arguments.size(); ++i) rest << QString::fromStdString(arguments[i]);
    return QProcess::startDetached(QString::fromStdString(arguments[0]), rest);
}

}  // namespace sestral::designer
