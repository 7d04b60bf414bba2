// The main job: loads a web server log into a fresh log database in the data folder and runs
// a sample report over it that uses every kind of output (an HTML page with graphs and an
// RTF document with pictures), then prints where everything is.
//
//   sestral-job [LOGFILE]
//
// Without LOGFILE a sample log is generated first (sestral-loggen, beside this program).
// Everything goes to <data folder>/job/, which is emptied at the start of each run.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "orvasta/kestrom32.h"
#include "paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orvasta::Kestrom32;
using orvasta::Value;

std::string programFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// Runs a program with an argument vector (no shell) and waits for it.
bool runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every statistic switch of an element: the host sets all of them for each element, so the
// previous element's choice does not carry over.
const char* const kStatisticSwitches[] = {
    "TotalHits",       "HitsByPage",      "HitsByGroup",     "HitsByDirectory", "HitsByURL",
    "HitsByType",      "HitsByDomain",    "HitsByBrowsers",  "HitsByOrganizations",
    "HitsByCountries", "HitsByRegions",   "HitsByOperatingSystems",
    "UniqueIP",        "NewVisitors",     "IntersiteJumps",  "Redirections",    "EntryPages",
    "ExitPages",       "PathToPages",     "PreviousPage",    "UniqueUsers",     "SinglePageVisits",
};
const char* const kStatisticCounts[] = {"TopReferrers", "TopVisitors", "TopVisitorsIP", "TopUsers",
                                        "TopSinglePageVisits"};

struct Element {
    const char* name;
    const char* statistic;  // a switch set True, or a count set to `top`
    const char* grouping;
    int top;
    bool graph;
    bool visits;       // show visits and time viewed
    bool consolidate;  // periods folded together (hour of the day)
};

const Element kElements[] = {
    {"Summary", "TotalHits", "Totals", 0, false, true, false},
    {"Requests per day", "TotalHits", "Daily", 0, true, false, false},
    {"Requests by hour of the day", "TotalHits", "Hourly", 0, true, false, true},
    {"Most requested pages", "HitsByPage", "Totals", 25, false, true, false},
    {"Entry pages", "EntryPages", "Totals", 15, false, false, false},
    {"Directories", "HitsByDirectory", "Totals", 15, true, false, false},
    {"Object types", "HitsByType", "Totals", 0, true, false, false},
    {"Top referrers", "TopReferrers", "Totals", 20, false, false, false},
    {"Top visitors", "TopVisitorsIP", "Totals", 20, false, true, false},
    {"Browsers", "HitsByBrowsers", "Totals", 15, true, false, false},
    {"Operating systems", "HitsByOperatingSystems", "Totals", 15, true, false, false},
};

void setLook(Kestrom32& e) {
    const char* items[] = {"Title", "Description", "LabelTop", "ValueTop", "Label", "Value", "NormalText", "Section"};
    for (const char* item : items) {
        const std::string f = std::string("Format") + item;
        const bool heading = std::string(item) == "LabelTop" || std::string(item) == "ValueTop";
        e.set(f + "BackColor", heading ? 0xD9E2EE : 0xFFFFFF);
        e.set(f + "TextColor", std::string(item) == "Section" ? 0x1F3A5F : 0x000000);
        e.set(f + "Font", "Arial");
        e.set(f + "Size", std::string(item) == "Title" || std::string(item) == "Section" ? 4 : 2);
        e.set(f + "Bold", heading || std::string(item) == "Title" || std::string(item) == "Section");
        e.set(f + "Alignment", 0);
    }
}

std::string runElement(Kestrom32& e, std::int32_t id, const Element& el) {
    e.BeginElement(id);
    for (const char* s : kStatisticSwitches) e.set(s, false);
    for (const char* c : kStatisticCounts) e.set(c, 0);
    e.setElementType(5);
    e.setElementName(el.name);
    e.setDisplayTable(true);
    e.setDisplayGraph(el.graph);
    e.setGraphStyle(2);
    e.setTopGraphPoints(12);
    e.setGrouping(el.grouping);
    e.setSummarize(std::string(el.grouping) == "Totals");
    e.setConsolidate(el.consolidate);
    e.setShowHits(true);
    e.setShowPercentOfHits(true);
    e.setShowBytes(std::string(el.statistic) == "TotalHits");
    e.setShowVisits(el.visits);
    e.setShowAvgTimeViewed(el.visits && std::string(el.statistic) == "HitsByPage");
    e.setMaxResults(el.top);
    e.setTopURL(el.top);
    e.setTopDir(el.top);
    e.setSort("Hits");
    bool isCount = false;
    for (const char* c : kStatisticCounts) isCount = isCount || std::string(c) == el.statistic;
    if (isCount)
        e.set(el.statistic, el.top);
    else
        e.set(el.statistic, true);
    return e.RunElement(id);
}

std::string textElement(Kestrom32& e, std::int32_t id, int type, const std::string& text) {
    e.BeginElement(id);
    e.setElementType(type);
    if (type == 2)
        e.setText(text);
    else
        e.setSection(text);
    return e.RunElement(id);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: sestral-job [LOGFILE]\n");
        return 2;
    }
    try {
        const std::string data = sestral::paths::dataFolder();
        const fs::path job = fs::path(data) / "job";
        fs::remove_all(job);
        fs::create_directories(job);

        std::string log = argc == 2 ? fs::weakly_canonical(fs::absolute(argv[1])).string() : (job / "sample-access.log").string();
        if (argc == 2 && !fs::exists(log)) {
            std::fprintf(stderr, "sestral-job: no such log file: %s\n", log.c_str());
            return 1;
        }
        if (argc == 1) {
            std::printf("Generating a sample log ...\n");
            if (!runProgram({programFolder() + "/sestral-loggen", "--lines", "60000", "--days", "14", "--start",
                             "2026-11-01", "--out", log})) {
                std::fprintf(stderr, "sestral-job: the sample log could not be generated\n");
                return 1;
            }
        }

        std::vector<std::string> diagnostics;
        Kestrom32* current = nullptr;
        std::string lastStatus;
        orvasta::HostContext host;
        host.diagnostics = [&](const std::string& text) { diagnostics.push_back(text); };
        host.yield = [&] {
            if (!current) return;
            std::string status = current->ReportName();
            if (!status.empty() && status != lastStatus) std::printf("  %s\n", status.c_str());
            lastStatus = status;
        };

        const std::string database = (job / "SESTRAL.QXD").string();
        const std::string page = (job / "report.htm").string();
        const std::string document = (job / "report.rtf").string();

        // Load the log.
        auto started = std::chrono::steady_clock::now();
        std::string result;
        {
            auto engine = orvasta::createKestrom32(host);
            current = engine.get();
            engine->setDatabaseFile(database);
            engine->setLogFile(log);
            engine->setLocalOutput(true);
            engine->setUpdatePageTiming(true);
            engine->setUpdateEvenIfOld(true);
            engine->setAssumedSessionLength(30);
            engine->setDisplayStatus(1);
            std::printf("Loading %s ...\n", log.c_str());
            result = engine->UpdateDatabase();
            current = nullptr;
        }
        std::printf("%s\n", result.c_str());
        if (result != orvasta::texts::kUpdateSucceeded) return 1;

        // Run the sample report.
        std::printf("Running the sample report ...\n");
        auto engine = orvasta::createKestrom32(host);
        current = engine.get();
        Kestrom32& e = *engine;
        e.setDatabaseFile(database);
        e.setTimePeriod("SinceInception");
        e.setLocalOutput(true);
        e.setOutputHTML(true);
        e.setOutputHTMLFile(page);
        e.setOutputPlain(true);
        e.setTextType(1);
        e.setOutputPlainFile(document);
        e.setOutputText(false);
        e.setIncludeErrors(true);
        e.setAssumeOneGroup(true);
        e.setUseSiteNameGroups(true);
        e.setPrintDescriptions(true);
        e.setGraphBackColor(0xFFFFFF);
        e.setDisplayStatus(1);
        setLook(e);
        const std::int32_t id = e.BeginReport("Sample Report");
        std::string message = textElement(e, id, 0, "Traffic");
        if (message.empty())
            message = textElement(e, id, 2, "Requests stored in the log database, @mmmm d, yyyy@.");
        for (std::size_t i = 0; i < std::size(kElements) && message.empty(); ++i) {
            if (i == 6) message = textElement(e, id, 0, "Visitors and their software");
            if (message.empty()) message = runElement(e, id, kElements[i]);
        }
        e.EndReport(id);
        current = nullptr;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!message.empty()) {
            std::printf("The report stopped: %s\n", message.c_str());
            return 1;
        }

        std::printf("\nDone in %.1f s.\n", seconds);
        std::printf("  Log:           %s\n", log.c_str());
        std::printf("  Log database:  %s\n", database.c_str());
        std::printf("  HTML report:   %s\n", e.LastOutputHTMLFile().c_str());
        std::printf("  RTF document:  %s\n", document.c_str());
        int graphs = 0;
        for (const auto& entry : fs::directory_iterator(job))
            if (entry.path().extension() == ".GIF") ++graphs;
        std::printf("  Graphs:        %d GIF files in %s\n", graphs, job.c_str());
        if (!diagnostics.empty()) {
            std::printf("  Diagnostics:   %zu\n", diagnostics.size());
            for (const std::string& d : diagnostics) std::printf("    %s\n", d.c_str());
        }
        return 0;
    } catch (const orvasta::EngineError& e) {
        std::fprintf(stderr, "sestral-job: engine error %d: %s\n", e.number(), e.text().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sestral-job: %s\n", e.what());
    }
    return 1;
}
