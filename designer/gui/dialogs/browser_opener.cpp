/*
 * Starts programs detached and opens addresses through them. DetachedStarter::start spawns a
 * program in a new session with its input read from /dev/null. It hands the pid to a ChildWatch,
 * which polls waitpid from the event loop, calls the failure callback for an early failed end and
 * deletes itself once the program is reaped. OpenInBrowser shows a critical message both for a
 * failure launchBrowser reports at once and for one the watch reports later.
 */
#include "dialogs/browser_opener.h"

#include <QCoreApplication>
#include <QTimer>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "widgets/dialog_helpers.h"
#include "widgets/services.h"

// The designer's environment, passed unchanged to each spawned program.
extern char** environ;

namespace sestral::designer {

const char* const kChildWatchName = "childWatch";

namespace {

constexpr int kWatchTickMs = 100;
// After the first seconds a program is only reaped, and looked at less often.
constexpr int kReapTickMs = 1000;

// Watches a started program until it has ended and is reaped; goes away by itself then.
class ChildWatch : public QObject {
public:
    // Parented to the application object, so the watch lives on after the calling window closes;
    // nothing else keeps a pointer to it.
    ChildWatch(pid_t pid, std::function<void()> failedSoon)
        : QObject(QCoreApplication::instance()), m_pid(pid), m_failedSoon(std::move(failedSoon)) {
        setObjectName(kChildWatchName);
        m_timer.setInterval(kWatchTickMs);
        connect(&m_timer, &QTimer::timeout, this, &ChildWatch::look);
        m_timer.start();
    }

private:
    // Each tick adds the interval to the time watched: with 100 ms ticks the 30th look reaches
    // 3000 ms, and from then on it looks every 1000 ms.
    void look() {
        m_watchedMs += m_timer.interval();
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == 0) {
            if (m_watchedMs >= DetachedStarter::kFailedSoonMs) m_timer.setInterval(kReapTickMs);
            return;
        }
        m_timer.stop();
        // A failed waitpid counts as a failure too. An end seen at or before 3000 ms counts as
        // soon. Once the interval has grown, the next look is at 4000 ms, past the 3100 ms limit,
        // so a later end is only reaped.
        const bool failed = ended < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        if (failed && m_watchedMs <= DetachedStarter::kFailedSoonMs + kWatchTickMs && m_failedSoon) m_failedSoon();
        deleteLater();
    }

    pid_t m_pid;
    std::function<void()> m_failedSoon;
    QTimer m_timer;
    int m_watchedMs = 0;
};

}  // namespace

void OpenInBrowser(DesignerServices& services, QWidget& caller, const std::string& target, bool keepOrder) {
    const DesignerSession& session = services.session;
    if (session.serviceMode) return;
    SetFormBusy(caller, false);
    if (!keepOrder) {
        caller.show();
        caller.raise();
    }
    Prompts& prompts = services.prompts;
    // The callback reports a failure the watch notices later; the returned outcome reports one
    // known at once, and an empty message means nothing to report.
    const BrowserOutcome outcome =
        launchBrowser(target, session.preferences.Browser, session.dataFolder, services.starter,
                      [&prompts](BrowserOutcome failed) { prompts.message(browserOutcomeMessage(failed), Icon::Critical); });
    const std::string message = browserOutcomeMessage(outcome);
    if (!message.empty()) prompts.message(message, Icon::Critical);
}

bool DetachedStarter::start(const std::vector<std::string>& arguments, std::function<void()> failedSoon) {
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers but does not write through them; the strings only need
    // to live until the spawn returns within this call.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the terminal's hang-up or Ctrl+C for the designer does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads /dev/null instead of the designer's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number instead of setting errno; on failure no watch is made
    // and false is returned.
    if (spawned != 0) return false;
    new ChildWatch(pid, std::move(failedSoon));
    return true;
}

}  // namespace sestral::designer
