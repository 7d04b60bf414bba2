// sestral-bench: the import benchmark. Makes two logs with sestral-loggen (by default lines
// drawn from the tables of real traffic in tools/bench_data; --generated for the synthetic
// generator), loads them into a fresh log database through the engine's public interface
// (LocalOutput on, so commits come every 1,000,000 lines) and prints, for each phase, the wall
// time, lines per second and the peak memory of the phase (of this process, or, for GoAccess,
// the child's own, from the resource use wait4 gives for it); then the SQLite baseline (one
// INSERT ... SELECT of the same Stats rows into an empty copy of the same schema with the
// same connection settings), run three times between the other phases and taken as the
// median, so that the ratio does not follow the machine's load from one minute to the
// next; and GoAccess (where installed) reading the first log into its HTML page, beside the
// load. It ends with each target, its figure and its verdict.
//
// The engine lowers its thread to the idle priority for each load and report unless its
// Performance setting says otherwise: the shipped default (1) does, so a user's loads and
// reports take the times printed here only on a machine with spare cores. The benchmark's
// engine objects read that setting as normal priority (2), as GoAccess runs, so that a busy
// machine does not weigh on one side only. CPU time (of the process and the children it
// waited for) is printed beside the wall time.
//
//   sestral-bench [--lines N] [--seed S] [--work DIR] [--keep] [--generated] [--tables DIR]
//                 [--kinds] [--report-only DATAFOLDER] [--flood N] [--compressed-only]
//
// --flood times one update of a log of N requests from one address in one second (a flood,
// or a client stuck in a loop), all of them one visit, instead of the benchmark: its time,
// its peak memory and its largest write-ahead file.
//
// The first log is also compressed with gzip and loaded beside its plain form, each into a
// fresh database, in alternated rounds; the gzip load's wall and CPU times over the plain load's
// are printed with the load average. --compressed-only runs that comparison alone.
//
// --kinds also times a report of each element kind alone over the first lot. --report-only
// loads nothing: it times the report and the element kinds over the log database of a data
// folder that a run with --keep left (WORK/data), so that two layouts of one database can be
// compared.
//
// Phases are small functions run by runPhase(). An update is split into its import, its
// visits and page-view times and its group recomputations by the progress texts it shows;
// the report phase runs ten typical statistic elements over the first lot. The look-up phase
// loads 1,000 new addresses with reverse look-ups on, against a name server on the loopback
// interface that answers every query 100 ms late.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orvasta/kestrom32.h"
#include "orvasta/texts.h"
#include "settings_keys.h"
#include "settings_store.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    long long lines = 1000000;
    unsigned long long seed = 42;
    std::string work;
    bool keep = false;
    bool generated = false;
    bool kinds = false;
    std::string reportOnly;  // a data folder whose database is only reported on
    long long flood = 0;     // requests of the one-visit flood; 0 runs the benchmark
    bool compressedOnly = false;
    std::string tables = SESTRAL_BENCH_DATA;
};

struct PhaseResult {
    std::string name;
    long long lines = 0;
    double seconds = 0;
    double cpuSeconds = 0;  // user + system: steadier than wall time on a busy machine
    long peakKb = 0;
    std::int64_t bytesWritten = 0;  // to the disk, by this process
    std::int64_t walPeak = 0;       // the largest write-ahead file seen
    double rate() const { return seconds > 0 ? static_cast<double>(lines) / seconds : 0; }
};

struct Bench {
    Options options;
    fs::path work;
    fs::path dataFolder;  // the engine's data folder: settings, the log database
    fs::path firstLog, secondLog;
    std::vector<PhaseResult> results;
};

// The peak resident size restarts at the current size, so each phase reports its own peak.
void resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// The peak resident size since the last reset (VmHWM, the counter getrusage's maxrss reads,
// which only /proc/self/status shows after a reset).
long peakMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Bytes this process caused to be written to storage (write_bytes of /proc/self/io).
std::int64_t bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string line;
    while (std::getline(io, line))
        if (line.rfind("write_bytes:", 0) == 0) return std::atoll(line.c_str() + 12);
    return 0;
}

// The write-ahead file of the database being loaded, sampled whenever the engine yields (and
// by the flood's sampler thread between yields).
std::string g_walFile;
std::atomic<std::int64_t> g_walPeak = 0;

void sampleWal() {
    if (g_walFile.empty()) return;
    std::error_code error;
    const auto size = static_cast<std::int64_t>(fs::file_size(g_walFile, error));
    if (error) return;
    std::int64_t peak = g_walPeak.load();
    while (size > peak && !g_walPeak.compare_exchange_weak(peak, size)) {
    }
}

// User and system time of this process and of the children it has waited for (GoAccess).
double cpuSeconds() {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage {};
        ::getrusage(who, &usage);
        total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return total;
}

// Runs one phase and prints its figures. The peak memory is this process's over the phase,
// or, when `childPeakKb` is given, the peak that the body measured there (a child's own).
PhaseResult& runPhase(Bench& bench, const std::string& name, long long lines, const std::function<void()>& body,
                      const long* childPeakKb = nullptr) {
    resetPeakMemory();
    g_walPeak = 0;
    const std::int64_t writtenStart = bytesWritten();
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto stop = std::chrono::steady_clock::now();
    sampleWal();
    PhaseResult r;
    r.bytesWritten = bytesWritten() - writtenStart;
    r.walPeak = g_walPeak;
    r.name = name;
    r.lines = lines;
    r.seconds = std::chrono::duration<double>(stop - start).count();
    r.cpuSeconds = cpuSeconds() - cpuStart;
    r.peakKb = childPeakKb ? *childPeakKb : peakMemoryKb();
    bench.results.push_back(r);
    std::printf("%-22s %10lld lines %9.2f s %10.0f lines/s %9.2f s cpu %8.1f MB peak\n", r.name.c_str(), r.lines,
                r.seconds, r.rate(), r.cpuSeconds, static_cast<double>(r.peakKb) / 1024.0);
    std::fflush(stdout);
    return bench.results.back();
}

fs::path programFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The anonymous memory of this process resident now (its heap and stacks), in KB: what a
// child made by fork holds as its copy before it starts its program.
long residentAnonymousKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    return 0;
}

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it did not run or was killed
    // The child's own peak resident size (ru_maxrss of the resource use wait4 gives), in KB.
    // The kernel counts in it what the child held as a copy of this process before it started
    // the program, so it is the program's own only above `copiedKb`.
    long peakKb = 0;
    long copiedKb = 0;
    bool peakIsProgramsOwn() const { return peakKb > copiedKb; }
};

// Runs a program with an argument vector and waits for it. Its output goes to `output` when
// one is given.
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::string& output = {}) {
    ProgramRun result;
    result.copiedKb = residentAnonymousKb();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!output.empty()) {
            FILE* out = std::freopen(output.c_str(), "w", stdout);
            if (!out || !std::freopen(output.c_str(), "a", stderr)) ::_exit(126);
        }
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0) return result;
    pid_t waited;
    do {
        waited = ::wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return result;
    result.peakKb = usage.ru_maxrss;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

void generate(const Options& options, const fs::path& out, unsigned long long seed, const char* start) {
    std::vector<std::string> arguments = {(programFolder() / "sestral-loggen").string(),
                                          "--lines", std::to_string(options.lines), "--seed", std::to_string(seed),
                                          "--start", start, "--days", "30", "--out", out.string()};
    if (!options.generated) arguments.insert(arguments.end(), {"--real", options.tables});
    if (runProgram(arguments).status != 0) throw std::runtime_error("sestral-loggen failed");
}

// Where the time of one update went: the import proper, then visits and page-view times,
// then the rest (group recomputations). Told apart by the progress texts the engine shows.
struct UpdateSplit {
    double import = 0, visits = 0, rest = 0;
    std::int64_t importBytes = 0, visitsBytes = 0, restBytes = 0;  // written to the disk
};

// The Performance value the benchmark's engine objects read: normal priority. The shipped
// default is "1", the idle priority.
constexpr const char* kBenchPerformance = "2";
constexpr const char* kShippedPerformance = "1";

// The settings of a benchmark engine object: those of its data folder (or the given ones),
// with the Performance setting read as kBenchPerformance. Nothing is written for it.
class BenchSettings : public orvasta::SettingsStore {
public:
    explicit BenchSettings(std::shared_ptr<orvasta::SettingsStore> inner) : m_inner(std::move(inner)) {}
    std::string read(const std::string& key, const std::string& name, const std::string& defaultValue) const override {
        if (::strcasecmp(key.c_str(), sestral::keys::kEngineOptionsKey.c_str()) == 0 &&
            ::strcasecmp(name.c_str(), sestral::keys::kPerformanceValue.c_str()) == 0)
            return kBenchPerformance;
        return m_inner->read(key, name, defaultValue);
    }
    bool write(const std::string& key, const std::string& name, const std::string& text) override {
        return m_inner->write(key, name, text);
    }
    std::vector<std::string> subkeys(const std::string& key) const override { return m_inner->subkeys(key); }
    std::vector<std::string> valueNames(const std::string& key) const override { return m_inner->valueNames(key); }

private:
    std::shared_ptr<orvasta::SettingsStore> m_inner;
};

// The host context of a benchmark engine object working in the data folder.
orvasta::HostContext benchContext(const fs::path& dataFolder, std::shared_ptr<orvasta::SettingsStore> settings = nullptr) {
    if (!settings)
        settings = std::make_shared<sestral::FileSettingsStore>((dataFolder / sestral::FileSettingsStore::kFileName).string());
    orvasta::HostContext context;
    context.dataFolder = dataFolder.string();
    context.settings = std::make_shared<BenchSettings>(std::move(settings));
    return context;
}

// One UpdateDatabase of the given log through a fresh engine object, as the designer runs it
// (visits and page-view times included), with look-ups when `settings` (which replace those of
// the data folder) are given.
UpdateSplit updateWith(const fs::path& dataFolder, const fs::path& log,
                       std::shared_ptr<orvasta::SettingsStore> settings = nullptr) {
    const bool lookUps = settings != nullptr;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    double importEnd = -1, visitsEnd = -1;
    const std::int64_t written = bytesWritten();
    std::int64_t importWritten = -1, visitsWritten = -1;
    orvasta::Kestrom32* current = nullptr;
    orvasta::HostContext context = benchContext(dataFolder, std::move(settings));
    g_walFile = (dataFolder / "SESTRAL.QXD-wal").string();
    context.yield = [&] {
        sampleWal();
        if (!current) return;
        const std::string status = current->ReportName();
        if (status.empty()) return;
        // A wait between commits for readers of the write-ahead file is the import's.
        const bool importing = status.rfind(orvasta::texts::kProgressUpdating, 0) == 0 ||
                               status == orvasta::texts::kProgressWaitingForReaders;
        const bool visits = status.rfind("Calculating", 0) == 0;
        if (importEnd < 0 && !importing) {
            importEnd = elapsed();
            importWritten = bytesWritten() - written;
        }
        if (importEnd >= 0 && visitsEnd < 0 && !importing && !visits) {
            visitsEnd = elapsed();
            visitsWritten = bytesWritten() - written;
        }
    };
    auto engine = orvasta::createKestrom32(context);
    current = engine.get();
    engine->setLogFile(log.string());
    engine->setLocalOutput(true);
    engine->setUpdatePageTiming(true);
    engine->setDisplayStatus(1);
    engine->setReverseDNSLookup(lookUps);
    const std::string result = engine->UpdateDatabase();
    current = nullptr;
    if (result != "The database has been successfully updated.") throw std::runtime_error("update: " + result);
    const double total = elapsed();
    const std::int64_t totalWritten = bytesWritten() - written;
    if (importEnd < 0) importEnd = total, importWritten = totalWritten;
    if (visitsEnd < 0) visitsEnd = total, visitsWritten = totalWritten;
    return UpdateSplit{importEnd,     visitsEnd - importEnd,         total - visitsEnd,
                       importWritten, visitsWritten - importWritten, totalWritten - visitsWritten};
}

// ---- SQLite baseline ---------------------------------------------------------------------

struct Sqlite {
    sqlite3* db = nullptr;
    explicit Sqlite(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
    }
    ~Sqlite() { sqlite3_close_v2(db); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(text + " in " + sql);
        }
    }
    std::vector<std::string> column(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        std::vector<std::string> out;
        while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    }
};

// The columns the import writes, its visit columns among them.
const char* const kStatsColumns =
    "Date, IPid, DomainID, RealmID, UserNameID, RequestTypeID, URLID, ObjectTypeID, DirectoryID, SourceID, "
    "EmailNameID, CookieID, ClientID, HTTPStatus, Bytes, Delay, ApplicationID, ApplicationArgumentID, RedirectID, "
    "DateInfoID, HourID, Session, EntryPage, TimeViewed";

// The rows the import stored for the first log, into an empty file of the same schema and
// settings as the engine's connection (WAL, synchronous NORMAL, 128 MB page cache).
void prepareBaseline(const Bench& bench, const fs::path& file, long long rows) {
    fs::remove(file);
    Sqlite target(file.string());
    target.exec("PRAGMA journal_mode = WAL");
    target.exec("PRAGMA synchronous = NORMAL");
    target.exec("PRAGMA cache_size = -131072");
    target.exec("ATTACH DATABASE '" + (bench.dataFolder / "SESTRAL.QXD").string() + "' AS imported");
    for (const auto& sql :
         target.column("SELECT sql FROM imported.sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY type = 'index', rowid"))
        target.exec(sql);
    target.exec(std::string("CREATE TABLE staged AS SELECT ") + kStatsColumns + " FROM imported.Stats ORDER BY ID LIMIT " +
                std::to_string(rows));
    target.exec("DETACH DATABASE imported");
}

void runBaseline(const fs::path& file) {
    Sqlite target(file.string());
    target.exec("PRAGMA synchronous = NORMAL");
    target.exec("PRAGMA cache_size = -131072");
    target.exec("BEGIN IMMEDIATE");
    target.exec(std::string("INSERT INTO Stats (") + kStatsColumns + ") SELECT " + kStatsColumns +
                " FROM staged ORDER BY rowid");
    target.exec("COMMIT");
}

// A count over the log database of the data folder.
long long countValue(const Bench& bench, const std::string& sql) {
    Sqlite db((bench.dataFolder / "SESTRAL.QXD").string());
    return std::stoll(db.column(sql).at(0));
}

long long countStats(const Bench& bench) { return countValue(bench, "SELECT count(*) FROM Stats"); }

// ---- Reverse look-ups ----------------------------------------------------------------------

// Settings held in memory, keys and names compared without case.
class MemorySettings : public orvasta::SettingsStore {
public:
    void set(const std::string& key, const std::string& name, const std::string& text) { m_values[fold(key, name)] = text; }
    std::string read(const std::string& key, const std::string& name, const std::string& defaultValue) const override {
        const auto it = m_values.find(fold(key, name));
        return it == m_values.end() ? defaultValue : it->second;
    }
    bool write(const std::string& key, const std::string& name, const std::string& text) override {
        set(key, name, text);
        return true;
    }
    std::vector<std::string> subkeys(const std::string&) const override { return {}; }
    std::vector<std::string> valueNames(const std::string&) const override { return {}; }

private:
    static std::string fold(const std::string& key, const std::string& name) {
        std::string k = key + '\n' + name;
        std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
        return k;
    }
    std::map<std::string, std::string> m_values;
};

// A name server on a free loopback UDP port that answers every query, 100 ms after it came,
// with the name "h.bench.test".
class SlowNameServer {
public:
    SlowNameServer() {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback name server");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SlowNameServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    SlowNameServer(const SlowNameServer&) = delete;
    SlowNameServer& operator=(const SlowNameServer&) = delete;
    int port() const { return m_port; }

private:
    using Clock = std::chrono::steady_clock;
    struct Reply {
        Clock::time_point due;
        sockaddr_in to;
        std::string packet;
    };

    // The query's header and question, then one PTR answer pointing back at the question.
    static std::string answer(const char* query, std::size_t size) {
        std::size_t end = 12;
        while (end < size && query[end] != 0) end += 1 + static_cast<unsigned char>(query[end]);
        end += 5;  // the root label, type and class
        if (end > size) return {};
        std::string reply(query, end);
        reply[2] = static_cast<char>(0x81);
        reply[3] = static_cast<char>(0x80);
        reply.replace(4, 8, std::string("\0\1\0\1\0\0\0\0", 8));
        static const char kName[] = "\1h\5bench\4test";  // with the root label: the closing NUL
        const std::string name(kName, sizeof kName);
        reply += std::string("\xc0\x0c\0\x0c\0\1\0\0\0\x3c\0", 11);
        reply += static_cast<char>(name.size());
        reply += name;
        return reply;
    }

    void serve() {
        std::deque<Reply> waiting;
        while (!m_stop) {
            int timeout = 10;
            if (!waiting.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting.front().due - Clock::now());
                timeout = std::clamp(static_cast<int>(left.count()), 0, 10);
            }
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, timeout) > 0) {
                char buffer[512];
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t n = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
                if (n > 12) {
                    std::string reply = answer(buffer, static_cast<std::size_t>(n));
                    if (!reply.empty())
                        waiting.push_back({Clock::now() + std::chrono::milliseconds(100), from, std::move(reply)});
                }
            }
            while (!waiting.empty() && waiting.front().due <= Clock::now()) {
                const Reply& r = waiting.front();
                ::sendto(m_socket, r.packet.data(), r.packet.size(), 0, reinterpret_cast<const sockaddr*>(&r.to),
                         sizeof r.to);
                waiting.pop_front();
            }
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

constexpr int kLookupAddresses = 1000;

// One request from each of kLookupAddresses addresses never seen before.
void writeAddressLog(const fs::path& file) {
    std::ofstream out(file);
    for (int i = 0; i < kLookupAddresses; ++i)
        out << "10.50." << i / 200 << '.' << i % 200 + 1 << " - - [01/Mar/2026:10:" << (i / 60) % 60 / 10
            << (i / 60) % 10 << ':' << (i % 60) / 10 << i % 10 << " +0000] \"GET /index.html HTTP/1.1\" 200 512\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// The same small update twice, into fresh folders: without look-ups, then with them. The
// difference is the time of the batch pass of reverse look-ups.
double phaseLookups(Bench& bench) {
    const fs::path log = bench.work / "addresses.log";
    writeAddressLog(log);
    SlowNameServer server;
    const std::string engineKey = "Software\\Brellick\\SestralEngine\\General";
    auto settings = std::make_shared<MemorySettings>();
    settings->set(engineKey, "DNSServers", "127.0.0.1:" + std::to_string(server.port()));
    settings->set(engineKey, "DNSTestHost1", "localhost");
    // A new database is loaded without look-ups: each folder gets its database first, from
    // an empty log.
    const fs::path empty = bench.work / "empty.log";
    std::ofstream(empty).close();
    const fs::path plain = bench.work / "lookups-off", lookUp = bench.work / "lookups-on";
    for (const fs::path& folder : {plain, lookUp}) {
        fs::create_directories(folder);
        updateWith(folder, empty);
    }
    const double without =
        runPhase(bench, "update, no look-ups", kLookupAddresses, [&] { updateWith(plain, log); }).seconds;
    const double with =
        runPhase(bench, "update, look-ups", kLookupAddresses, [&] { updateWith(lookUp, log, settings); }).seconds;
    Sqlite db((lookUp / "SESTRAL.QXD").string());
    const std::string named = db.column("SELECT count(*) FROM iIP WHERE Site_Name = 'h.bench.test'").at(0);
    if (std::stoll(named) != kLookupAddresses) throw std::runtime_error("look-ups named only " + named + " addresses");
    return with - without;
}

// ---- Phases ------------------------------------------------------------------------------

// An update phase, and its import and visits parts as phases of their own.
void phaseUpdate(Bench& bench, const std::string& name, const fs::path& log, long long lines) {
    UpdateSplit split;
    runPhase(bench, "update, " + name, lines, [&] { split = updateWith(bench.dataFolder, log); });
    const long peak = bench.results.back().peakKb;
    struct Part {
        const char* name;
        double seconds;
        std::int64_t bytes;
    };
    for (const Part& part : {Part{"  import", split.import, split.importBytes},
                             Part{"  visits, view times", split.visits, split.visitsBytes},
                             Part{"  groups", split.rest, split.restBytes}}) {
        PhaseResult r;
        r.name = part.name;
        r.lines = r.name == "  groups" ? 0 : lines;
        r.seconds = part.seconds;
        r.peakKb = peak;
        r.bytesWritten = part.bytes;
        bench.results.push_back(r);
        std::printf("%-22s %10lld lines %9.2f s %10.0f lines/s %9.2f GB written\n", r.name.c_str(), r.lines, r.seconds,
                    r.rate(), static_cast<double>(r.bytesWritten) / 1e9);
    }
}

struct Element {
    const char* statistic;
    const char* grouping;
    int top;
    bool visits;
};

// The benchmark report: ten statistic elements as a report run by the designer would have
// them.
const Element kReportElements[] = {
        {"TotalHits", "Totals", 0, true},         {"HitsByPage", "Totals", 25, true},
        {"HitsByDirectory", "Totals", 25, false}, {"HitsByType", "Totals", 0, false},
        {"HitsByBrowsers", "Totals", 25, false},  {"HitsByOperatingSystems", "Totals", 0, false},
        {"TopReferrers", "Totals", 25, false},    {"TopVisitors", "Totals", 25, false},
        {"TotalHits", "Daily", 0, false},         {"TotalHits", "Hourly", 0, false},
};

// A report of the elements, written as an HTML page without graphs.
void runReport(const Bench& bench, std::span<const Element> elements) {
    const char* const switches[] = {"TotalHits", "HitsByPage", "HitsByDirectory", "HitsByURL", "HitsByType",
                                    "HitsByBrowsers", "HitsByOperatingSystems"};
    auto engine = orvasta::createKestrom32(benchContext(bench.dataFolder));
    orvasta::Kestrom32& e = *engine;
    e.setTimePeriod("SinceInception");
    e.setLocalOutput(true);
    e.setOutputHTML(true);
    e.setOutputHTMLFile((bench.work / "report.htm").string());
    e.setIncludeErrors(true);
    e.setAssumeOneGroup(true);
    const std::int32_t id = e.BeginReport("Benchmark");
    for (const Element& el : elements) {
        e.BeginElement(id);
        for (const char* s : switches) e.set(s, false);
        e.setTopReferrers(0);
        e.setTopVisitors(0);
        e.setElementType(3);
        e.setElementName(el.statistic);
        e.setDisplayTable(true);
        e.setGrouping(el.grouping);
        e.setSummarize(std::string(el.grouping) == "Totals");
        e.setShowHits(true);
        e.setShowPercentOfHits(true);
        e.setShowVisits(el.visits);
        e.setMaxResults(el.top);
        e.setTopURL(el.top);
        e.setTopDir(el.top);
        e.setSort("Hits");
        if (std::string(el.statistic).rfind("Top", 0) == 0)
            e.set(el.statistic, el.top);
        else
            e.set(el.statistic, true);
        const std::string message = e.RunElement(id);
        if (!message.empty()) throw std::runtime_error("report: " + message);
    }
    e.EndReport(id);
}

void phaseReport(Bench& bench, long long rows) {
    runPhase(bench, "report, ten elements", rows, [&] { runReport(bench, kReportElements); });
}

// One run of the baseline on a fresh copy of the prepared file.
double runBaselineOnce(Bench& bench, const fs::path& prepared, long long rows, int round) {
    const fs::path file = bench.work / "baseline.db";
    fs::copy_file(prepared, file, fs::copy_options::overwrite_existing);
    const double seconds =
        runPhase(bench, "SQLite baseline " + std::to_string(round), rows, [&] { runBaseline(file); }).seconds;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    return seconds;
}

// GoAccess reading the log into its HTML page; nullopt when it is not installed. Its peak
// memory is its own. It runs before this process has loaded anything, while this process is
// small: the child's figure counts at least what it was as a copy of this process.
std::optional<PhaseResult> phaseGoAccess(Bench& bench, const fs::path& log, long long lines) {
    if (runProgram({"goaccess", "--version"}, (bench.work / "goaccess.version").string()).status != 0) {
        std::printf("GoAccess is not installed (apt-get install goaccess): its comparison is skipped\n");
        return std::nullopt;
    }
    const fs::path page = bench.work / "goaccess.html";
    ProgramRun run;
    const PhaseResult& r = runPhase(
        bench, "GoAccess", lines,
        [&] {
            run = runProgram({"goaccess", log.string(), "--log-format=COMBINED", "-o", page.string()},
                             (bench.work / "goaccess.out").string());
        },
        &run.peakKb);
    if (run.status != 0) {
        std::printf("GoAccess failed (exit %d): its comparison is skipped\n", run.status);
        return std::nullopt;
    }
    if (!run.peakIsProgramsOwn())
        std::printf("GoAccess's peak memory of %.1f MB may be this process's: it held %.1f MB when it started "
                    "GoAccess, and the kernel counts that in the child's peak\n",
                    static_cast<double>(run.peakKb) / 1024.0, static_cast<double>(run.copiedKb) / 1024.0);
    return r;
}

// A report of each element kind alone (Totals), over what the database holds.
void phaseKinds(Bench& bench, long long rows) {
    const char* const kinds[] = {"TotalHits",        "HitsByPage",        "HitsByDirectory",  "HitsByURL",
                                 "HitsByType",       "HitsByBrowsers",    "HitsByOperatingSystems",
                                 "HitsByCountries",  "HitsByOrganizations", "HitsByRegions",  "HitsByAppArgumentGroup",
                                 "HitsByDomain",     "UniqueIP",          "NewVisitors",      "VisitorsCookies",
                                 "UniqueCookies",    "TopCookies",        "IntersiteJumps",   "TopReferrers",
                                 "TopVisitors",      "TopVisitorsIP",     "TopNewVisitors",   "TopNewVisitorsIP",
                                 "Redirections",     "EntryPages",        "ExitPages",        "PathToPages",
                                 "PreviousPage",     "UniqueUsers",       "TopUsers",         "SinglePageVisits",
                                 "TopSinglePageVisits"};
    for (const char* kind : kinds)
        runPhase(bench, std::string("kind ") + kind, rows, [&] {
            const Element element{kind, "Totals", 25, true};
            runReport(bench, {&element, 1});
        });
}

// One update of a log of requests from one address in one second: one visit of them all. The
// write-ahead file is also sampled between the engine's yields, since one statement may write
// much of it.
void phaseFlood(Bench& bench) {
    const long long n = bench.options.flood;
    const fs::path log = bench.work / "flood.log";
    {
        std::ofstream out(log, std::ios::binary);
        const std::string line =
            "203.0.113.7 - - [15/Jan/2026:10:00:00 +0000] \"GET /index.html HTTP/1.1\" 200 512 \"-\" \"stuck-client/1.0\"\n";
        for (long long i = 0; i < n; ++i) out << line;
        if (!out) throw std::runtime_error("the flood log could not be written");
    }
    std::printf("flood: %lld requests of one address in one second in %s\n", n, log.c_str());
    std::fflush(stdout);
    std::atomic<bool> done = false;
    std::thread sampler([&] {
        while (!done) {
            sampleWal();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    try {
        phaseUpdate(bench, "flood", log, n);
    } catch (...) {
        done = true;
        sampler.join();
        throw;
    }
    done = true;
    sampler.join();
    const PhaseResult& update = bench.results[bench.results.size() - 4];
    std::printf("\nrows stored: %lld; visits: %lld\n", countStats(bench),
                countValue(bench, "SELECT count(DISTINCT Session) FROM Stats"));
    std::printf("peak memory of the update: %.0f MB\n", static_cast<double>(update.peakKb) / 1024.0);
    std::printf("largest write-ahead file: %.0f MB\n", static_cast<double>(update.walPeak) / 1e6);
}

// ---- A compressed log ------------------------------------------------------------------------

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The first log gzip-compressed (by gzip itself, at its default level) loaded beside its plain
// form, each into a fresh database, in rounds that alternate which goes first, so that a drift
// of the machine's speed weighs on both; prints the ratios of their summed times. With
// `warmUp` (the first load of the process) a load that is not counted comes first: the first
// one is slower.
void phaseCompressed(Bench& bench, bool warmUp) {
    const fs::path compressed = bench.work / "first.log.gz";
    if (runProgram({"gzip", "-k", "-f", bench.firstLog.string()}).status != 0) throw std::runtime_error("gzip failed");
    if (warmUp) {
        const fs::path folder = bench.work / "warm-up-data";
        fs::create_directories(folder);
        runPhase(bench, "load, warm-up", bench.options.lines, [&] { updateWith(folder, bench.firstLog); });
        fs::remove_all(folder);
    }
    constexpr int kRounds = 2;
    const std::string before = loadAverage();
    double wall[2] = {0, 0}, cpu[2] = {0, 0};  // plain, gzip
    for (int round = 0; round < kRounds; ++round) {
        for (const int form : {round % 2, 1 - round % 2}) {
            const fs::path folder = bench.work / (form == 0 ? "plain-data" : "gzip-data");
            fs::remove_all(folder);
            fs::create_directories(folder);
            const fs::path& log = form == 0 ? bench.firstLog : compressed;
            const PhaseResult& r = runPhase(bench, form == 0 ? "load, plain" : "load, gzip", bench.options.lines,
                                            [&] { updateWith(folder, log); });
            wall[form] += r.seconds;
            cpu[form] += r.cpuSeconds;
            fs::remove_all(folder);
        }
    }
    auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
    std::printf("\ngzip-compressed log (%.0f MB, %.0f MB plain), %d alternated rounds; load average %s before, %s after\n",
                static_cast<double>(fs::file_size(compressed)) / 1e6,
                static_cast<double>(fs::file_size(bench.firstLog)) / 1e6, kRounds, before.c_str(),
                loadAverage().c_str());
    std::printf("gzip load / plain load: %.3f by wall time (%.2f s / %.2f s; target <= 1.15): %s; %.3f by CPU time "
                "(%.2f s / %.2f s; target <= 1.15): %s\n",
                wall[1] / wall[0], wall[1], wall[0], verdict(wall[1] <= 1.15 * wall[0]), cpu[1] / cpu[0], cpu[1], cpu[0],
                verdict(cpu[1] <= 1.15 * cpu[0]));
    std::fflush(stdout);
}

bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--lines" && (v = value()))
            o.lines = std::atoll(v);
        else if (a == "--seed" && (v = value()))
            o.seed = std::strtoull(v, nullptr, 10);
        else if (a == "--work" && (v = value()))
            o.work = v;
        else if (a == "--keep")
            o.keep = true;
        else if (a == "--generated")
            o.generated = true;
        else if (a == "--kinds")
            o.kinds = true;
        else if (a == "--tables" && (v = value()))
            o.tables = v;
        else if (a == "--report-only" && (v = value()))
            o.reportOnly = v;
        else if (a == "--flood" && (v = value()))
            o.flood = std::atoll(v);
        else if (a == "--compressed-only")
            o.compressedOnly = true;
        else
            return false;
    }
    return o.lines > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Bench bench;
    if (!parseArgs(argc, argv, bench.options)) {
        std::fprintf(stderr, "usage: sestral-bench [--lines N] [--seed S] [--work DIR] [--keep] [--generated] [--tables DIR] "
                             "[--kinds] [--report-only DATAFOLDER] [--flood N] [--compressed-only]\n");
        return 2;
    }
    try {
        if (bench.options.work.empty()) {
            std::string pattern = (fs::temp_directory_path() / "sestral-bench-XXXXXX").string();
            if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
            bench.work = pattern;
        } else {
            bench.work = bench.options.work;
            fs::create_directories(bench.work);
        }
        if (!bench.options.reportOnly.empty()) {
            bench.dataFolder = bench.options.reportOnly;
            const long long rows = countStats(bench);
            phaseReport(bench, rows);
            phaseKinds(bench, rows);
            if (!bench.options.keep) fs::remove_all(bench.work);
            return 0;
        }
        bench.dataFolder = bench.work / "data";
        fs::remove_all(bench.dataFolder);
        fs::create_directories(bench.dataFolder);
        if (bench.options.flood > 0) {
            phaseFlood(bench);
            if (!bench.options.keep) fs::remove_all(bench.work);
            return 0;
        }
        bench.firstLog = bench.work / "first.log";
        bench.secondLog = bench.work / "second.log";
        std::printf("generating 2 x %lld lines (%s) in %s\n", bench.options.lines,
                    bench.options.generated ? "generated" : ("real traffic from " + bench.options.tables).c_str(),
                    bench.work.c_str());
        std::printf("priority: the engine's loads and reports run here with its Performance setting %s (normal "
                    "priority), GoAccess at the priority of this process; the shipped default, Performance %s, runs "
                    "them at idle priority, so these times are those of a machine with spare cores\n",
                    kBenchPerformance, kShippedPerformance);
        std::fflush(stdout);
        generate(bench.options, bench.firstLog, bench.options.seed, "2026-01-01");
        if (bench.options.compressedOnly) {
            phaseCompressed(bench, true);
            if (!bench.options.keep) fs::remove_all(bench.work);
            return 0;
        }
        generate(bench.options, bench.secondLog, bench.options.seed + 1, "2026-01-31");

        const std::optional<PhaseResult> goaccess = phaseGoAccess(bench, bench.firstLog, bench.options.lines);
        phaseUpdate(bench, "new database", bench.firstLog, bench.options.lines);
        const PhaseResult load = bench.results[bench.results.size() - 4];
        const PhaseResult first = bench.results[bench.results.size() - 3];
        const PhaseResult firstVisits = bench.results[bench.results.size() - 2];
        const long long firstRows = countStats(bench);
        const std::int64_t firstSize = static_cast<std::int64_t>(fs::file_size(bench.dataFolder / "SESTRAL.QXD"));

        // The baseline between the other phases: once after the load, once after the report,
        // once after the second lot.
        const fs::path prepared = bench.work / "baseline-prepared.db";
        prepareBaseline(bench, prepared, firstRows);
        std::vector<double> baselines;
        baselines.push_back(runBaselineOnce(bench, prepared, firstRows, 1));
        phaseReport(bench, firstRows);
        const PhaseResult report = bench.results.back();
        if (bench.options.kinds) phaseKinds(bench, firstRows);
        baselines.push_back(runBaselineOnce(bench, prepared, firstRows, 2));
        phaseUpdate(bench, "second lot", bench.secondLog, bench.options.lines);
        const PhaseResult secondLoad = bench.results[bench.results.size() - 4];
        const PhaseResult second = bench.results[bench.results.size() - 3];
        baselines.push_back(runBaselineOnce(bench, prepared, firstRows, 3));
        fs::remove(prepared);
        runPhase(bench, "update, no new lines", 0, [&] { updateWith(bench.dataFolder, bench.secondLog); });
        const PhaseResult noNewLines = bench.results.back();
        const double lookups = phaseLookups(bench);
        phaseCompressed(bench, false);
        std::sort(baselines.begin(), baselines.end());
        const double baseline = baselines[1];

        auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
        // Loads beyond a million lines outgrow the page cache: their targets are a little wider.
        const bool large = bench.options.lines > 1000000;
        const double loadTarget = large ? 1.0 : 0.9;
        const double bytesTarget = large ? 3.0 : 2.5;
        std::printf("\nrows stored: %lld of %lld lines in the first lot; database %.1f MB\n", firstRows,
                    bench.options.lines, static_cast<double>(firstSize) / 1e6);
        std::printf("SQLite baseline, median of 3: %.2f s (%.2f, %.2f, %.2f)\n", baseline, baselines[0], baselines[1],
                    baselines[2]);
        if (goaccess) {
            const double wall = goaccess->seconds, cpu = goaccess->cpuSeconds;
            auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf("whole load / GoAccess: %.2f by wall time (%.2f s / %.2f s; target <= %.1f): %s; "
                        "%.2f by CPU time (%.2f s / %.2f s)\n",
                        ratio(load.seconds, wall), load.seconds, wall, loadTarget,
                        verdict(load.seconds <= loadTarget * wall), ratio(load.cpuSeconds, cpu), load.cpuSeconds, cpu);
            std::printf("report of ten elements / GoAccess: %.2f by wall time (%.2f s / %.2f s; target <= 0.3): %s; "
                        "%.2f by CPU time (%.2f s / %.2f s)\n",
                        ratio(report.seconds, wall), report.seconds, wall, verdict(report.seconds <= 0.3 * wall),
                        ratio(report.cpuSeconds, cpu), report.cpuSeconds, cpu);
            const long loadPeak = std::max(load.peakKb, secondLoad.peakKb);
            std::printf("peak memory, load / GoAccess: %.2f (%.0f MB / %.0f MB)\n",
                        ratio(static_cast<double>(loadPeak), static_cast<double>(goaccess->peakKb)),
                        static_cast<double>(loadPeak) / 1024.0, static_cast<double>(goaccess->peakKb) / 1024.0);
        }
        std::printf("import / baseline time: %.2f (target <= 1.3): %s\n", first.seconds / baseline,
                    verdict(first.seconds <= 1.3 * baseline));
        std::printf("bytes written by the first load / database size: %.2f (%.2f GB for %.2f GB; target <= %.1f): %s\n",
                    static_cast<double>(load.bytesWritten) / static_cast<double>(firstSize),
                    static_cast<double>(load.bytesWritten) / 1e9, static_cast<double>(firstSize) / 1e9, bytesTarget,
                    verdict(static_cast<double>(load.bytesWritten) <= bytesTarget * static_cast<double>(firstSize)));
        const std::int64_t walPeak = std::max(load.walPeak, secondLoad.walPeak);
        std::printf("largest write-ahead file: %.0f MB (target <= 512 MB): %s\n", static_cast<double>(walPeak) / 1e6,
                    verdict(walPeak <= 512ll * 1024 * 1024));
        std::printf("peak memory of a load: %.0f MB (target < 250 MB): %s\n",
                    static_cast<double>(std::max(load.peakKb, secondLoad.peakKb)) / 1024.0,
                    verdict(std::max(load.peakKb, secondLoad.peakKb) < 250 * 1024));
        std::printf("load rate: %.0f lines/s for %lld lines (5M lines: target >= 90 %% of the rate of 1M)\n",
                    load.rate(), bench.options.lines);
        std::printf("second lot import rate / first: %.0f %% (target >= 90 %%): %s\n", 100.0 * second.rate() / first.rate(),
                    verdict(second.rate() >= 0.9 * first.rate()));
        std::printf("update with no new lines: %.3f s (target < 0.1 s): %s\n", noNewLines.seconds,
                    verdict(noNewLines.seconds < 0.1));
        std::printf("visits and view times of the first lot: %.2f s (target < 10 s): %s\n", firstVisits.seconds,
                    verdict(firstVisits.seconds < 10));
        std::printf("report of ten elements: %.2f s (target < 8 s): %s\n", report.seconds,
                    verdict(report.seconds < 8));
        std::printf("reverse look-ups of %d addresses, answers 100 ms late: %.2f s (about 4 s expected)\n",
                    kLookupAddresses, lookups);
        if (!bench.options.keep) fs::remove_all(bench.work);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sestral-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
