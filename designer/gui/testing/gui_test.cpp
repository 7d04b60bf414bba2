/*
 * Builds the fixtures shared by the designer's window tests and keeps the registry that runs QTest
 * classes by name. GuiFixture and SiteDesigner both hand their services the session and recorders
 * in the initializer list. The constructor body then fills the session's folders, settings,
 * secrets and clock, and opens the report database installed into the data folder, throwing its
 * message when that fails. DesignFixture adds a loaded, shown main window and a visit on one
 * report, which finish ends. SESTRAL_GUI_TEST registrations fill the registry during static
 * initialization, before runGuiTests reads it.
 */
#include "gui_test.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "design/design_window.h"
#include "design/outline_page.h"
#include <map>

#include "clock.h"
#include "testing/manual_clock.h"
#include "datetime.h"
#include "dialogs/help_router.h"
#include "shell/help_topics.h"
#include "orvasta/kestrom32.h"
#include "paths.h"
#include "reportdb/report_seed.h"
#include "settings_store.h"
#include "settings_keys.h"
#include "text_helpers.h"

namespace sestral::designer::test {

namespace {

// The map is a function-local static, so registrations made from static initializers in other
// files find it constructed whatever order those files initialize in; being a std::map, it keeps
// names sorted.
std::map<std::string, GuiTestFactory>& registry() {
    static std::map<std::string, GuiTestFactory> tests;
    return tests;
}

}  // namespace

// Every engine the designer asks for comes from forwardTo(engine), so hooks a test sets on engine
// see each run; the last services argument is left empty here.
GuiFixture::GuiFixture()
    : services{session, prompts, help, starter, [this] { return forwardTo(engine); }, {}} {
    session.dataFolder = dir.path();
    session.shareFolder = paths::shareFolder();
    // Settings live in a file in the private folder, and the server configuration root is pointed
    // at a "machine" path inside it.
    session.settings = std::make_shared<FileSettingsStore>(dir.file(FileSettingsStore::kFileName));
    // The web servers installed on this machine stay out of the windows' tests.
    session.settings->write(keys::kEngineGeneralKey, keys::kServerConfigRootValue, dir.file("machine"));
    session.secrets = std::make_shared<MemorySecretStore>();
    // A manual clock fixed at one moment, so dates shown in windows are the same on every run.
    session.clock = std::make_shared<sestral::test::ManualClock>(makeDateTime(2026, 11, 20, 10, 30, 0));
    std::string message;
    session.reportDatabasePath = installReportDatabase(dir.path(), session.shareFolder);
    if (!OpenReportDatabase(session.reportDatabasePath, session.reportServices(), session.reports, message))
        throw std::runtime_error(message);
    // Each later-window hook only appends a line to later, e.g. "options 3" for openOptions(3), so
    // a test checks which windows were asked for, in order, without opening any;
    // optionsDialogActive always answers false.
    LaterWindows& w = services.later;
    w.designReport = [this](const std::string& name) { later.push_back("design " + name); };
    w.openEventScheduler = [this] { later.push_back("event scheduler"); };
    w.openDatabaseManager = [this] { later.push_back("database manager"); };
    w.openOptions = [this](int tab) { later.push_back("options " + std::to_string(tab)); };
    w.importReports = [this](const std::string& path) { later.push_back("import " + path); };
    w.schedulerTick = [this] { later.push_back("scheduler tick"); };
    w.optionsDialogActive = [] { return false; };
}

SiteDesigner::SiteDesigner(EngineSite& site)
    : services{session, prompts, help, starter,
               [this, &site] {
                   // Runs use a real Kestrom32 engine made from the site's host context, with only
                   // its share folder replaced by the session's.
                   orvasta::HostContext host = site.host();
                   host.shareFolder = session.shareFolder;
                   return orvasta::createKestrom32(host);
               },
               withPlaceholders({}, prompts)} {
    // Settings, secrets and clock are the site's own shared objects, not private copies, so what
    // the designer writes is seen by the site.
    session.dataFolder = site.folder();
    session.shareFolder = paths::shareFolder();
    session.settings = site.settings;
    session.secrets = site.secrets;
    session.clock = site.clock;
    session.reportDatabasePath = installReportDatabase(site.folder(), session.shareFolder);
    std::string message;
    if (!OpenReportDatabase(session.reportDatabasePath, session.reportServices(), session.reports, message))
        throw std::runtime_error(message);
}

// The visit is created last, after the report list is loaded and main is shown.
DesignFixture::DesignFixture(const std::string& report) : main(services) {
    main.loadReports();
    main.show();
    visit = std::make_unique<DesignVisit>(main, services, report);
}

// Resetting in the body destroys the visit before any member or base is destroyed, main and the
// session included.
DesignFixture::~DesignFixture() { visit.reset(); }

// OK calls window.ok() inside the design context's run, while Cancel is called directly; the
// result is whatever the visit's own finish returns.
bool DesignFixture::finish(bool ok) {
    DesignWindow& window = visit->window();
    if (ok)
        window.context().run([&window] { window.ok(); });
    else
        window.cancel();
    return visit->finish();
}

// Each section gives its text and a colon, then a space and the text of each child element; a
// section without children gives just "Name:".
QStringList outlineText(const OutlinePage& page) {
    QStringList text;
    for (const OutlineNode& section : page.outline().sections()) {
        QString line = QString::fromStdString(section.text) + ":";
        for (const OutlineNode& element : section.children) line += " " + QString::fromStdString(element.text);
        text << line;
    }
    return text;
}

// A viewer that ignores show and quit lets HelpRouter be asked for a page without opening
// anything. A topic routed to the help index gives false even though the index exists, as does a
// page whose file is missing.
bool helpTopicHasOwnPage(const std::string& topic) {
    class NoViewer : public HelpViewer {
    public:
        void show(const std::string&) override {}
        void quit() override {}
    } viewer;
    const std::string folder = JoinPath(paths::shareFolder(), kHelpFolder);
    const std::string page = HelpRouter(folder, viewer).pageFor(topic);
    return page != JoinPath(folder, kHelpIndexPage) && sestral::test::fileExists(page);
}

// A zero-delay single shot fires when the event loop next runs, which is inside the modal dialog's
// exec, so the dialog is by then the active modal widget; if none is active, the action is
// skipped.
void whenModal(std::function<void(QWidget&)> act) {
    QTimer::singleShot(0, [act] {
        if (QWidget* dialog = QApplication::activeModalWidget()) act(*dialog);
    });
}

// Returns 0 only so the macro can run it as a static initializer; registering a name twice keeps
// the later factory.
int registerGuiTest(const char* name, GuiTestFactory factory) {
    registry()[name] = std::move(factory);
    return 0;
}

// Arguments naming a registered class select it, and every other argument goes on to QTest after
// argv[0]. With no name given, all classes run in the map's sorted order, each on a fresh object.
// qExec results of 0, 2 and 0 sum to 2, giving exit status 1.
int runGuiTests(int argc, char** argv) {
    std::vector<std::string> wanted;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (registry().count(argv[i]))
            wanted.push_back(argv[i]);
        else
            rest.push_back(argv[i]);
    }
    if (wanted.empty())
        for (const auto& [name, factory] : registry()) wanted.push_back(name);
    int failures = 0;
    for (const std::string& name : wanted) {
        std::unique_ptr<QObject> test = registry()[name]();
        failures += QTest::qExec(test.get(), static_cast<int>(rest.size()), rest.data());
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace sestral::designer::test
