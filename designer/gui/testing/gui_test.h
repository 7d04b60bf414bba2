// Test support of the designer's windows: a designer on the shipped report database in a
// private folder, with scripted prompts, a record of the help topics asked for, of the
// programs started and of the later windows' hooks, and a recording engine; and the
// registry that runs each QTest class of the test program by name.
#pragma once

#include <QObject>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/design_report.h"
#include "engine_site.h"
#include "main/main_window.h"
#include "recording_engine.h"
#include "recording_starter.h"
#include "report_fixture.h"
#include "scripted_prompts.h"
#include "widgets/services.h"
#include "testing/temp_dir.h"

namespace sestral::designer {
class OutlinePage;
}

namespace sestral::designer::test {

class RecordingHelp : public HelpService {
public:
    void ShowHelpTopic(const std::string& topic) override { topics.push_back(topic); }
    std::vector<std::string> topics;
};


// The recording engine, running a test's hook while an element runs or the visits are
// recalculated (as the real engine yields to the event loop there).
class HookedEngine : public RecordingEngine {
public:
    std::string RunElement(std::int32_t id) override {
        if (duringElement) duringElement();
        return RecordingEngine::RunElement(id);
    }
    double RecalcVisits(std::int32_t id, const orvasta::Value& start, const orvasta::Value& end) override {
        if (duringRecalc) duringRecalc();
        return RecordingEngine::RecalcVisits(id, start, end);
    }
    std::function<void()> duringElement;
    std::function<void()> duringRecalc;
};

class GuiFixture {
public:
    // The shipped report database (Summary, Daily, Yesterday, Site Names, Full Report).
    GuiFixture();

    sestral::test::TempDir dir;
    DesignerSession session;
    ScriptedPrompts prompts;
    RecordingHelp help;
    RecordingStarter starter;
    HookedEngine engine;  // every run's engine forwards to it
    std::vector<std::string> later;  // the later windows' hooks called: "design Daily", ...
    DesignerServices services;
};

// A design visit on a report of the fixture's database, with the main window behind it.
class DesignFixture : public GuiFixture {
public:
    explicit DesignFixture(const std::string& report = "Daily");
    ~DesignFixture();

    // Ends the visit with OK (when the window accepts it) or Cancel; true when committed.
    bool finish(bool ok);

    MainWindow main;
    std::unique_ptr<DesignVisit> visit;
};

// A designer on the shipped report database in an engine site's folder (engine_site.h), whose
// runs and updates go through the real engine, with scripted prompts. Throws when the report
// database cannot be opened.
class SiteDesigner {
public:
    explicit SiteDesigner(EngineSite& site);

    DesignerSession session;
    ScriptedPrompts prompts;
    RecordingHelp help;
    RecordingStarter starter;
    DesignerServices services;
};

// The child widget of that object name; a warning when there is none.
template <class T>
T* child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(name);
    if (!found) qWarning("no child named %s", name);
    return found;
}

// The outline as text, one line per section: "Section: element element ...".
QStringList outlineText(const OutlinePage& page);

// Whether a help topic shows a page written for it (not the contents) in the shipped help.
bool helpTopicHasOwnPage(const std::string& topic);

// Acts on the next modal dialog once it is shown (its exec runs the action).
void whenModal(std::function<void(QWidget&)> act);

using GuiTestFactory = std::function<std::unique_ptr<QObject>()>;
int registerGuiTest(const char* name, GuiTestFactory factory);
// Runs the classes named on the command line (all when none is), each with QTest.
int runGuiTests(int argc, char** argv);

}  // namespace sestral::designer::test

#define SESTRAL_GUI_TEST(Class)                                                   \
    static const int kRegistered##Class = ::sestral::designer::test::registerGuiTest( \
        #Class, [] { return std::unique_ptr<QObject>(new Class); })
