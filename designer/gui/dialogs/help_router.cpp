/*
 * Maps help topics to pages and shows them in an external viewer. HelpRouter parses a topic into a
 * request: Contents gives the index page, a context gives its page in the help folder (or the
 * index when that page is missing), and Quit closes the viewer. HelpProcess keeps at most one
 * viewer process: it sends further pages to that process's input while it runs and starts a new
 * process otherwise.
 */
#include "dialogs/help_router.h"

#include <QProcess>

#include "shell/help_topics.h"
#include "text_helpers.h"

#include <filesystem>

namespace sestral::designer {

HelpRouter::HelpRouter(std::string helpFolder, HelpViewer& viewer) : m_folder(std::move(helpFolder)), m_viewer(viewer) {}

std::string HelpRouter::pageFor(const std::string& topic) const {
    const HelpRequest request = helpRequest(topic);
    const std::string index = JoinPath(m_folder, kHelpIndexPage);
    switch (request.command) {
        case HelpCommand::Contents: return index;
        case HelpCommand::Context: {
            const std::string file = helpPageFile(request.context);
            std::error_code ec;
            const std::string page = file.empty() ? "" : JoinPath(m_folder, file);
            // A context with no page file, a page that does not exist, or an error from exists (ec
            // set) all fall back to the index.
            return !page.empty() && std::filesystem::exists(page, ec) ? page : index;
        }
        case HelpCommand::Quit:
        case HelpCommand::None: break;
    }
    return "";
}

void HelpRouter::ShowHelpTopic(const std::string& topic) {
    if (helpRequest(topic).command == HelpCommand::Quit) {
        m_viewer.quit();
        return;
    }
    const std::string page = pageFor(topic);
    if (!page.empty()) m_viewer.show(page);
}

HelpProcess::HelpProcess(QString program, QObject* parent) : QObject(parent), m_program(std::move(program)) {}

HelpProcess::~HelpProcess() { quit(); }

void HelpProcess::show(const std::string& page) {
    if (m_process && m_process->state() == QProcess::Running) {
        // A running viewer gets each page as one line on its input instead of a new process.
        m_process->write(QByteArray::fromStdString(page + "\n"));
        return;
    }
    // A viewer that has ended is deleted before a new one starts.
    delete m_process;
    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments({QString::fromStdString(page)});
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Opened write-only; the viewer's output goes straight to the designer's own output channels.
    m_process->start(QIODevice::WriteOnly);
}

void HelpProcess::quit() {
    if (!m_process) return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel();
        // The viewer ends when its input closes; one that hangs is stopped.
        if (!m_process->waitForFinished(2000)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
    delete m_process;
    m_process = nullptr;
}

}  // namespace sestral::designer
