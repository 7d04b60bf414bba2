// sestral-crashtest: updates killed at random points, then checked against a clean run.
//
// A log is generated once (sestral-loggen) and written in the shapes that servers leave
// their logs in: one log; the same log after a first line over 10 KB; the log split between
// two servers whose logs begin with the same health-check line; the log with its first line
// ended by CR LF and the others by LF (one tool began it, another appended); the log growing
// in pieces cut anywhere, inside lines too, one piece before each update of a trial; and the
// log growing in pieces cut inside lines, its writer paused there across two updates (one
// that runs to its end, then the one that may be killed). The logs of each shape are loaded
// by one clean update into a database of its own: the reference (a growing log ends as the
// one log, whose reference it shares); each reference must hold every
// request of the generated log and the lines its shape adds. Then, trial after trial, the
// shapes in turn, a fresh database is loaded by updates that are killed with SIGKILL at a
// random moment of a randomly chosen phase (the import with its commits, the visits, the page
// timing, or anywhere from the start), one to three of them, each continuing from what the
// one before left; then one normal update runs to its end. The trial passes when that update
// was not refused and succeeded, the database passes SQLite's integrity check, no heartbeat
// is left, and the database holds what the clean run of its shape holds: every line once (the
// multiset of date, address, URL, bytes and status), the same visits (the same requests
// grouped together, the same entry pages) and the same page-view times.
//
//   sestral-crashtest [--lines N] [--seed S] [--trials T] [--budget SECONDS] [--work DIR] [--keep]
//
// The last quarter of the budget goes to reports killed the same way: a report over the clean
// run's database writes its page (with graphs) and its RTF document; one to three runs are
// killed at a random moment, each leaving both outputs byte for byte as the run before left
// them (or, killed once they were put in place, whole new ones), then a run to its end must
// write both whole and leave no temporary file, beside the outputs or in the engine's own
// folder.
//
// It stops after T trials or when the budget is spent, whichever comes first, prints the
// trials and failures, and exits 1 when any trial failed (its database is kept then). Each
// update and report runs in a child process (this program with --worker or
// --report-worker), which prints the engine's progress as it goes; the parent kills it by
// that progress and a random delay.
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orvasta/kestrom32.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "usage: sestral-crashtest [--lines N] [--seed S] [--trials T] [--budget SECONDS] [--work DIR] [--keep]\n";

struct Options {
    long long lines = 60000;
    unsigned long long seed = 7;
    long long trials = 1000000;
    double budget = 120;
    std::string work;
    bool keep = false;
};

fs::path programFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- The worker: one update, its progress on standard output ----------------------------

enum class Phase { Start, Import, Visits, Timing, Rest };
const char* const kPhaseNames[] = {"start", "import", "visits", "timing", "rest"};

Phase phaseOf(const std::string& status) {
    if (status.rfind("Updating database with", 0) == 0) return Phase::Import;
    if (status.rfind("Calculating Visits", 0) == 0) return Phase::Visits;
    if (status.rfind("Calculating how long each page was viewed", 0) == 0) return Phase::Timing;
    return Phase::Rest;
}

// `logs`: the LogFile setting, a file or a pattern.
int worker(const std::string& dataFolder, const std::string& logs, bool localOutput) {
    orvasta::Kestrom32* engine = nullptr;
    std::string last;
    orvasta::HostContext host;
    host.dataFolder = dataFolder;
    host.yield = [&] {
        if (!engine) return;
        const std::string status = engine->ReportName();
        if (status.empty() || status == last) return;
        last = status;
        std::printf("status %s\n", status.c_str());
        std::fflush(stdout);
    };
    auto made = orvasta::createKestrom32(host);
    engine = made.get();
    engine->setLogFile(logs);
    engine->setDatabaseFile("SESTRAL.QXD");
    engine->setDisplayStatus(-1);
    engine->setLocalOutput(localOutput);
    engine->setUpdatePageTiming(true);
    engine->setReverseDNSLookup(false);
    const std::string result = engine->UpdateDatabase();
    engine = nullptr;
    std::printf("result %s\n", result.c_str());
    std::fflush(stdout);
    return result == orvasta::texts::kUpdateSucceeded ? 0 : 1;
}

// The report of the report trials, over the database in the data folder: its page with
// graphs and its RTF document in `outFolder`.
int reportWorker(const std::string& dataFolder, const std::string& outFolder) {
    orvasta::HostContext host;
    host.dataFolder = dataFolder;
    auto engine = orvasta::createKestrom32(host);
    orvasta::Kestrom32& e = *engine;
    e.setDatabaseFile("SESTRAL.QXD");
    e.setTimePeriod("SinceInception");
    e.setIncludeErrors(true);
    e.setAssumeOneGroup(true);
    e.setLocalOutput(true);
    e.setOutputHTML(true);
    e.setOutputHTMLFile(outFolder + "/report.htm");
    e.setOutputPlain(true);
    e.setTextType(1);
    e.setOutputPlainFile(outFolder + "/report.rtf");
    e.setGIFDir("graphs");
    struct Element {
        const char* statistic;
        const char* grouping;
        bool graph;
    };
    static constexpr Element kElements[] = {
        {"TotalHits", "Daily", true}, {"HitsByPage", "Totals", false}, {"HitsByBrowsers", "Totals", true}};
    const char* const kSwitches[] = {"TotalHits", "HitsByPage", "HitsByBrowsers"};
    const std::int32_t id = e.BeginReport("Crash test");
    for (const Element& el : kElements) {
        e.BeginElement(id);
        for (const char* name : kSwitches) e.set(name, false);
        e.setElementType(3);
        e.setElementName(el.statistic);
        e.setDisplayTable(true);
        e.setDisplayGraph(el.graph);
        e.setGrouping(el.grouping);
        e.setSummarize(std::string_view(el.grouping) == "Totals");
        e.setShowHits(true);
        e.setMaxResults(25);
        e.setSort("Hits");
        e.set(el.statistic, true);
        const std::string message = e.RunElement(id);
        if (!message.empty()) {
            std::printf("result %s\n", message.c_str());
            return 1;
        }
    }
    e.EndReport(id);
    std::printf("result done\n");
    std::fflush(stdout);
    return 0;
}

// ---- The parent: workers started, watched and killed ------------------------------------

// When the worker is to be killed: `delay` seconds after `phase` began; never when it ends first.
struct KillPlan {
    Phase phase = Phase::Start;
    double delay = 0;
};

struct UpdateRun {
    bool killed = false;
    int exitCode = -1;
    std::string result;
    std::map<Phase, double> phaseStart;  // seconds from the start
    double seconds = 0;
};

// This program run with the arguments (a worker), killed as planned.
UpdateRun runChild(const std::vector<std::string>& arguments, const std::optional<KillPlan>& kill) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("no pipe");
    const std::string self = (programFolder() / "sestral-crashtest").string();
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("no fork");
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);

    UpdateRun run;
    const auto started = Clock::now();
    run.phaseStart[Phase::Start] = 0;
    std::optional<double> killAt;
    auto planKill = [&] {
        if (kill && !killAt && run.phaseStart.count(kill->phase)) killAt = run.phaseStart[kill->phase] + kill->delay;
    };
    planKill();
    std::string pending;
    char buffer[4096];
    while (true) {
        int timeout = -1;
        if (killAt) timeout = std::max(0, static_cast<int>((*killAt - secondsSince(started)) * 1000));
        struct pollfd p {out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (killAt && secondsSince(started) >= *killAt) {
            ::kill(pid, SIGKILL);
            run.killed = true;
            break;
        }
        if (ready <= 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;  // the worker ended
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.rfind("status ", 0) == 0) {
                const Phase phase = phaseOf(line.substr(7));
                if (!run.phaseStart.count(phase)) run.phaseStart[phase] = secondsSince(started);
                planKill();
            } else if (line.rfind("result ", 0) == 0) {
                run.result = line.substr(7);
            }
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.seconds = secondsSince(started);
    return run;
}

UpdateRun runWorker(const fs::path& dataFolder, const std::string& logs, bool localOutput,
                    const std::optional<KillPlan>& kill) {
    return runChild({"--worker", dataFolder.string(), logs, localOutput ? "1" : "0"}, kill);
}

// ---- What a database holds, in a form that two runs can be compared in ----------------------

struct Sqlite {
    sqlite3* db = nullptr;
    explicit Sqlite(const fs::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
    }
    ~Sqlite() { sqlite3_close_v2(db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    // Each row's columns joined with TABs.
    std::vector<std::string> rows(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        std::vector<std::string> out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const unsigned char* text = sqlite3_column_text(s, c);
                row += (c ? "\t" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        return out;
    }
};

// The requests grouped by visit, each request as date, address, URL, bytes, status, page-view
// time and entry page; visits and the requests in them sorted, so that visit numbers (which
// differ from run to run) play no part. Requests without a visit form a group of their own.
std::vector<std::string> contentOf(const fs::path& database) {
    Sqlite db(database);
    std::map<std::string, std::vector<std::string>> visits;
    for (const std::string& row :
         db.rows("SELECT coalesce(s.Session, 'none'), s.Date, i.IP, u.URL, s.Bytes, s.HTTPStatus, s.TimeViewed, "
                 "s.EntryPage FROM Stats s LEFT JOIN iIP i ON i.IPID = s.IPid LEFT JOIN iURL u ON u.URLID = s.URLID")) {
        const std::size_t tab = row.find('\t');
        const std::string session = row.substr(0, tab);
        visits[session == "none" ? session : "visit " + session].push_back(row.substr(tab + 1));
    }
    std::vector<std::string> content;
    for (auto& [session, requests] : visits) {
        std::sort(requests.begin(), requests.end());
        std::string visit = session == "none" ? "none:" : "visit:";
        for (const std::string& r : requests) visit += "\n  " + r;
        content.push_back(std::move(visit));
    }
    std::sort(content.begin(), content.end());
    return content;
}

// The number of requests in a content.
std::size_t requestsIn(const std::vector<std::string>& content) {
    std::size_t lines = 0;
    for (const auto& v : content) lines += static_cast<std::size_t>(std::count(v.begin(), v.end(), '\n'));
    return lines;
}

// The requests alone, without their visits: date, address, URL, bytes and status each, and
// whether it has a visit, sorted.
std::vector<std::string> requestsOf(const fs::path& database) {
    Sqlite db(database);
    std::vector<std::string> requests =
        db.rows("SELECT s.Session IS NOT NULL, s.Date, i.IP, u.URL, s.Bytes, s.HTTPStatus FROM Stats s "
                "LEFT JOIN iIP i ON i.IPID = s.IPid LEFT JOIN iURL u ON u.URLID = s.URLID");
    std::sort(requests.begin(), requests.end());
    return requests;
}

// Why the database differs from the clean run's; "" when it holds the same. With `requestsOnly`
// only the requests count: the visits of a log read in pieces end where the pieces did (a visit
// never continues from one update into the next), so they differ from a load of the whole.
// A clean run: its database and what it holds (contentOf).
struct Reference {
    fs::path database;
    std::vector<std::string> content;
};

std::string compare(const fs::path& database, const Reference& clean, bool requestsOnly) {
    Sqlite db(database);
    const std::vector<std::string> integrity = db.rows("PRAGMA integrity_check");
    if (integrity.size() != 1 || integrity[0] != "ok") return "integrity check: " + (integrity.empty() ? "" : integrity[0]);
    const std::vector<std::string> heartbeat = db.rows("SELECT LogUpdateTime FROM Variables");
    if (heartbeat.size() != 1 || heartbeat[0] != "NULL") return "a heartbeat is left";
    if (requestsOnly) {
        const std::vector<std::string> mine = requestsOf(database), theirs = requestsOf(clean.database);
        if (mine == theirs) return "";
        const auto [a, b] = std::mismatch(mine.begin(), mine.end(), theirs.begin(), theirs.end());
        return std::to_string(mine.size()) + " requests where the clean run has " + std::to_string(theirs.size()) +
               "; first difference:\n" + (a != mine.end() ? *a : "(none)") + "\nclean run:\n" +
               (b != theirs.end() ? *b : "(none)");
    }
    const std::vector<std::string> content = contentOf(database);
    const std::vector<std::string>& reference = clean.content;
    if (content == reference) return "";
    const std::size_t lines = requestsIn(content), referenceLines = requestsIn(reference);
    const auto [mine, theirs] = std::mismatch(content.begin(), content.end(), reference.begin(), reference.end());
    return std::to_string(content.size()) + " visits of " + std::to_string(lines) + " requests where the clean run has " +
           std::to_string(reference.size()) + " of " + std::to_string(referenceLines) +
           "; first difference:\n" + (mine != content.end() ? *mine : "(none)") + "\nclean run:\n" +
           (theirs != reference.end() ? *theirs : "(none)");
}

// ---- Arguments and the generated log ---------------------------------------------------------

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--lines") o.lines = std::stoll(value());
        else if (a == "--seed") o.seed = std::stoull(value());
        else if (a == "--trials") o.trials = std::stoll(value());
        else if (a == "--budget") o.budget = std::stod(value());
        else if (a == "--work") o.work = value();
        else if (a == "--keep") o.keep = true;
        else throw std::invalid_argument("unknown argument " + a);
    }
    return o;
}

void generate(const fs::path& out, long long lines, unsigned long long seed) {
    const std::string generator = (programFolder() / "sestral-loggen").string();
    const std::string linesText = std::to_string(lines), seedText = std::to_string(seed), outText = out.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(generator.c_str(), generator.c_str(), "--lines", linesText.c_str(), "--seed", seedText.c_str(), "--start",
                "2024-05-01", "--days", "10", "--out", outText.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("sestral-loggen failed");
}

// ---- The shapes of the logs ------------------------------------------------------------------

enum class Shape { OneLog, LongFirstLine, TwoServers, MixedLineEnds, Growing, PausedWriter };
const Shape kShapes[] = {Shape::OneLog,        Shape::LongFirstLine, Shape::TwoServers,
                         Shape::MixedLineEnds, Shape::Growing,       Shape::PausedWriter};
const char* const kShapeNames[] = {"one log",
                                   "a first line over 10 KB",
                                   "two servers' logs beginning with one line",
                                   "a first line ending CR LF before LF lines",
                                   "a log growing in pieces",
                                   "a writer paused inside a line across two updates"};

// The shapes whose log the trial writes piece by piece; they end as the one log.
bool grows(Shape shape) { return shape == Shape::Growing || shape == Shape::PausedWriter; }

std::string readWhole(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + path.string());
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

void appendTo(const fs::path& path, std::string_view text) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

// The time text of the log's first line ("[...]").
std::string firstTime(const std::string& log) {
    const std::size_t open = log.find('['), close = log.find(']');
    if (open == std::string::npos || close == std::string::npos) throw std::runtime_error("the log has no first time");
    return log.substr(open, close - open + 1);
}

// The logs of a shape in their final form, in a folder of their own; the LogFile setting that
// names them. A growing log is written by the trial itself (growPiece).
std::string writeShape(Shape shape, const std::string& log, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path one = folder / "access.log";
    switch (shape) {
    case Shape::OneLog:
    case Shape::Growing:
    case Shape::PausedWriter:
        appendTo(one, log);
        break;
    case Shape::MixedLineEnds: {
        const std::size_t end = log.find('\n');
        if (end == std::string::npos) throw std::runtime_error("the log has no line end");
        appendTo(one, log.substr(0, end) + "\r" + log.substr(end));
        break;
    }
    case Shape::LongFirstLine:
        appendTo(one, "192.0.2.250 - - " + firstTime(log) + " \"GET /search?q=" + std::string(6000, 'q') +
                          " HTTP/1.1\" 200 512 \"http://www.example.org/" + std::string(3000, 'r') + "\" \"Agent/" +
                          std::string(3000, 'a') + "\"\n" + log);
        break;
    case Shape::TwoServers: {
        // Each visitor stays on one server, which writes its name into the second field.
        const std::string health = "127.0.0.1 - - " + firstTime(log) + " \"GET /health HTTP/1.1\" 200 2 \"-\" \"check\"\n";
        std::string servers[2] = {health, health};
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t end = std::min(log.find('\n', at), log.size() - 1) + 1;
            const std::string line = log.substr(at, end - at);
            const std::size_t blank = line.find(' ');
            const int server = static_cast<int>(std::hash<std::string>{}(line.substr(0, blank)) % 2);
            if (blank != std::string::npos && line.compare(blank, 3, " - ") == 0)
                servers[server] += line.substr(0, blank) + (server ? " www2 " : " www1 ") + line.substr(blank + 3);
            else
                servers[server] += line;
            at = end;
        }
        appendTo(folder / "access.log-www1", servers[0]);
        appendTo(folder / "access.log-www2", servers[1]);
        return (folder / "access.log*").string();
    }
    }
    return one.string();
}

// How many requests a shape's clean run stores beyond those of the one log.
int addedRequests(Shape shape) {
    return shape == Shape::LongFirstLine ? 1 : shape == Shape::TwoServers ? 2 : 0;
}

// ---- The report trials ------------------------------------------------------------------------

bool pageWhole(const std::string& page) { return page.find("</CENTER></BODY></HTML>") != std::string::npos; }
bool documentWhole(const std::string& document) { return document.ends_with("\\par}\r\n\r\n"); }

struct ReportOutputs {
    std::string page, document;
    bool operator==(const ReportOutputs&) const = default;
    // Both end as a finished report ends them.
    bool whole() const { return pageWhole(page) && documentWhole(document); }
};

ReportOutputs outputsIn(const fs::path& folder) {
    ReportOutputs o;
    if (fs::exists(folder / "report.htm")) o.page = readWhole(folder / "report.htm");
    if (fs::exists(folder / "report.rtf")) o.document = readWhole(folder / "report.rtf");
    return o;
}

// The temporary files of the outputs that stand beside them or in the engine's own folder.
std::vector<std::string> temporariesOf(const fs::path& outFolder, const fs::path& dataFolder) {
    std::vector<std::string> found;
    for (const fs::path& folder : {outFolder, dataFolder / "output-temp"}) {
        if (!fs::exists(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".report.htm.~", 0) == 0 || name.rfind(".report.rtf.~", 0) == 0) found.push_back(entry.path());
        }
    }
    return found;
}

struct ReportTrials {
    long long trials = 0, failures = 0, kills = 0, killsAfterPlacing = 0;
};

// Reports over the clean database, killed at random moments until the budget is spent.
ReportTrials runReportTrials(const fs::path& work, const fs::path& database, const Options& options,
                             Clock::time_point started, std::mt19937_64& random) {
    ReportTrials result;
    const fs::path data = work / "reports", out = work / "reports" / "out";
    fs::create_directories(out);
    fs::copy_file(database, data / "SESTRAL.QXD", fs::copy_options::overwrite_existing);
    const std::vector<std::string> arguments = {"--report-worker", data.string(), out.string()};

    // A run to its end: both outputs whole and no temporary file left. "" when so.
    auto finish = [&](ReportOutputs& outputs) -> std::string {
        const UpdateRun r = runChild(arguments, std::nullopt);
        outputs = outputsIn(out);
        if (r.exitCode != 0) return "a report that was not killed failed: " + r.result;
        if (!outputs.whole()) return "a report that ran to its end left an output that is not whole";
        const std::vector<std::string> left = temporariesOf(out, data);
        if (!left.empty()) return "a report that ran to its end left the temporary file " + left.front();
        return "";
    };
    ReportOutputs previous;
    const auto first = Clock::now();
    if (const std::string failure = finish(previous); !failure.empty()) {
        ++result.failures;
        std::printf("the first report FAILED: %s\n", failure.c_str());
        return result;
    }
    const double seconds = secondsSince(first);
    std::printf("a report: %.1f s\n", seconds);

    // A trial takes about two reports: up to three killed within one, and one to its end.
    while (result.trials < options.trials && secondsSince(started) + seconds * 2.5 < options.budget) {
        ++result.trials;
        std::string failure;
        const int killed = 1 + static_cast<int>(random() % 3);
        for (int k = 0; k < killed && failure.empty(); ++k) {
            KillPlan plan;
            plan.delay = std::uniform_real_distribution<double>(0, seconds * 1.1)(random);
            const UpdateRun r = runChild(arguments, plan);
            const ReportOutputs now = outputsIn(out);
            if (r.killed) {
                ++result.kills;
                // Killed while the outputs were put in place, each is the one before or a whole
                // new one; before that, both are the ones before.
                if (now != previous) ++result.killsAfterPlacing;
                if ((now.page != previous.page && !pageWhole(now.page)) ||
                    (now.document != previous.document && !documentWhole(now.document)))
                    failure = "a report killed after " + std::to_string(plan.delay) + " s left an output torn";
            } else if (r.exitCode != 0 || !now.whole()) {
                failure = "a report that was not killed failed: " + r.result;
            }
            previous = now;
        }
        if (failure.empty()) failure = finish(previous);
        if (!failure.empty()) {
            ++result.failures;
            std::printf("report trial %lld FAILED (kept in %s): %s\n", result.trials, data.c_str(), failure.c_str());
            break;
        }
        std::fflush(stdout);
    }
    return result;
}

// ---- The trials ------------------------------------------------------------------------------

int run(const Options& options) {
    const auto started = Clock::now();
    fs::path work = options.work;
    if (work.empty()) {
        std::string pattern = (fs::temp_directory_path() / "sestral-crashtest-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no work folder");
        work = pattern;
    }
    fs::create_directories(work);
    const fs::path generated = work / "generated.log";
    std::printf("generating %lld lines in %s\n", options.lines, work.c_str());
    generate(generated, options.lines, options.seed);
    const std::string log = readWhole(generated);

    // The clean run of each shape; a growing log ends as the one log.
    std::map<Shape, std::string> logFiles;
    std::map<Shape, Reference> references;
    UpdateRun reference;
    long long failures = 0;
    for (const Shape shape : kShapes) {
        const std::string name = "shape-" + std::to_string(static_cast<int>(shape));
        logFiles[shape] = writeShape(shape, log, work / name);
        if (grows(shape)) {
            references[shape] = references[Shape::OneLog];
            continue;
        }
        const fs::path clean = work / ("clean-" + name);
        fs::create_directories(clean);
        const UpdateRun r = runWorker(clean, logFiles[shape], true, std::nullopt);
        if (r.result != orvasta::texts::kUpdateSucceeded)
            throw std::runtime_error(std::string("the clean run of ") + kShapeNames[static_cast<int>(shape)] +
                                     " failed: " + r.result);
        const Reference& ref = references[shape] = {clean / "SESTRAL.QXD", contentOf(clean / "SESTRAL.QXD")};
        const std::size_t want =
            requestsIn(references[Shape::OneLog].content) + static_cast<std::size_t>(addedRequests(shape));
        std::printf("clean run of %s: %.1f s, %zu requests in %zu visits\n", kShapeNames[static_cast<int>(shape)],
                    r.seconds, requestsIn(ref.content), ref.content.size());
        if (requestsIn(ref.content) != want) {
            ++failures;
            std::printf("the clean run of %s FAILED: %zu requests stored where the one log gives %zu\n",
                        kShapeNames[static_cast<int>(shape)], requestsIn(ref.content), want);
        }
        if (shape == Shape::OneLog) reference = r;
    }
    std::printf("one log: import from %.1f s, visits from %.1f s, timing from %.1f s\n",
                reference.phaseStart.at(Phase::Import),
                reference.phaseStart.count(Phase::Visits) ? reference.phaseStart.at(Phase::Visits) : -1.0,
                reference.phaseStart.count(Phase::Timing) ? reference.phaseStart.at(Phase::Timing) : -1.0);
    // How long each phase lasted in the clean run: a kill comes within it.
    std::map<Phase, double> lasting;
    {
        std::vector<std::pair<double, Phase>> starts;
        for (const auto& [phase, at] : reference.phaseStart) starts.emplace_back(at, phase);
        std::sort(starts.begin(), starts.end());
        for (std::size_t i = 0; i < starts.size(); ++i)
            lasting[starts[i].second] = (i + 1 < starts.size() ? starts[i + 1].first : reference.seconds) - starts[i].first;
        lasting[Phase::Start] = reference.seconds;
    }

    std::mt19937_64 random(options.seed);
    const std::vector<Phase> targets = {Phase::Start, Phase::Import, Phase::Import, Phase::Visits, Phase::Timing};
    long long trials = 0, kills = 0;
    std::map<Phase, long long> killsIn;
    std::map<Shape, long long> trialsOf;
    const double updateBudget = options.budget * 0.75;
    while (trials < options.trials && secondsSince(started) + reference.seconds * 3 < updateBudget) {
        const Shape shape = kShapes[trials % std::size(kShapes)];
        ++trials;
        ++trialsOf[shape];
        const fs::path folder = work / ("trial-" + std::to_string(trials));
        fs::create_directories(folder);
        const int killed = 1 + static_cast<int>(random() % 3);
        // A growing log gets a piece before each update, cut anywhere; the last update gets
        // the rest.
        std::string logs = logFiles[shape];
        std::vector<std::size_t> cuts;
        // A paused writer stops inside a line: neither right after a line end nor right before one.
        auto insideLine = [&](std::size_t cut) {
            while (shape == Shape::PausedWriter && cut > 1 && (log[cut - 1] == '\n' || log[cut] == '\n')) --cut;
            return cut;
        };
        if (grows(shape)) {
            logs = (folder / "logs" / "access.log").string();
            fs::create_directories(folder / "logs");
            while (cuts.size() < static_cast<std::size_t>(killed))
                cuts.push_back(insideLine(1 + random() % (log.size() - 1)));
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            cuts.push_back(log.size());
        }
        std::size_t grown = 0, pieces = 0;
        auto growPiece = [&](bool last) {
            if (!grows(shape) || grown == log.size()) return;
            const std::size_t to = last ? log.size() : cuts[std::min(pieces++, cuts.size() - 1)];
            if (to > grown) appendTo(logs, std::string_view(log).substr(grown, to - grown));
            grown = std::max(grown, to);
        };
        std::string failure;
        for (int k = 0; k < killed && failure.empty(); ++k) {
            KillPlan plan;
            plan.phase = targets[random() % targets.size()];
            plan.delay = std::uniform_real_distribution<double>(0, std::max(0.05, lasting[plan.phase]))(random);
            growPiece(false);
            if (shape == Shape::PausedWriter) {
                const UpdateRun first = runWorker(folder, logs, random() % 2 == 0, std::nullopt);
                if (first.exitCode != 0) {
                    failure = "an update that was not killed failed: " + first.result;
                    break;
                }
            }
            const UpdateRun r = runWorker(folder, logs, random() % 2 == 0, plan);
            if (r.killed) {
                ++kills;
                ++killsIn[plan.phase];
            } else if (r.exitCode != 0) {
                failure = "an update that was not killed failed: " + r.result;
            }
        }
        if (failure.empty()) {
            growPiece(true);
            const UpdateRun finish = runWorker(folder, logs, random() % 2 == 0, std::nullopt);
            if (finish.exitCode != 0)
                failure = "the update after the kills did not succeed: " + finish.result;
            else
                failure = compare(folder / "SESTRAL.QXD", references[shape], grows(shape));
        }
        if (!failure.empty()) {
            ++failures;
            std::printf("trial %lld (%s) FAILED (kept in %s): %s\n", trials, kShapeNames[static_cast<int>(shape)],
                        folder.c_str(), failure.c_str());
        } else if (!options.keep) {
            fs::remove_all(folder);
        }
        std::fflush(stdout);
    }

    const ReportTrials reportTrials = runReportTrials(work, references[Shape::OneLog].database, options, started, random);
    failures += reportTrials.failures;

    std::printf("%lld trials (", trials);
    bool first = true;
    for (const auto& [shape, n] : trialsOf) {
        std::printf("%s%lld of %s", first ? "" : ", ", n, kShapeNames[static_cast<int>(shape)]);
        first = false;
    }
    std::printf("), %lld failures, %lld updates killed (", failures, kills);
    first = true;
    for (const auto& [phase, n] : killsIn) {
        std::printf("%s%lld in %s", first ? "" : ", ", n, kPhaseNames[static_cast<int>(phase)]);
        first = false;
    }
    std::printf("), %lld report trials with %lld failures, %lld reports killed (%lld once their outputs were in "
                "place), %.0f s\n",
                reportTrials.trials, reportTrials.failures, reportTrials.kills, reportTrials.killsAfterPlacing,
                secondsSince(started));
    if (failures == 0 && !options.keep && options.work.empty()) fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::strcmp(argv[1], "--worker") == 0) return worker(argv[2], argv[3], std::strcmp(argv[4], "1") == 0);
        if (argc == 4 && std::strcmp(argv[1], "--report-worker") == 0) return reportWorker(argv[2], argv[3]);
        if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        return run(parse(argc, argv));
    } catch (const orvasta::EngineError& e) {
        std::fprintf(stderr, "sestral-crashtest: engine error %d: %s\n", e.number(), e.text().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sestral-crashtest: %s\n%s", e.what(), kUsage);
    }
    return 2;
}
