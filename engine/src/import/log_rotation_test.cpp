// Logs rotated by the real logrotate, in the styles servers are set up with, over a month of
// days, read by updates at chosen and at random moments: before a rotation, just after one,
// several in a day, none for days, and one during which logrotate runs. After the last update
// every line that logrotate kept is stored once, and the visits are those of one load of the
// same lines into a fresh database.
//
// What logrotate itself drops (a file it deleted before any update found it, a line written
// between copytruncate's copy and its truncation) is counted from the files: before each
// update the files are read, and every line found in them then must be stored; a line never
// found may be missing. The random moments come from a seed that the test prints;
// SESTRAL_ROTATION_SEED repeats a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "datetime.h"
#include "db/date_text.h"
#include "import/log_update.h"
#include "testing/child_process.h"
#include "testing/file_time.h"
#include "testing/logdb_test_fixture.h"
#include "testing/temp_dir.h"
#include "vbdate.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;
using sestral::test::setFileTime;
using sestral::test::TempDir;

// How a server's logs are rotated: the directives of their entry in logrotate's configuration.
struct Style {
    const char* name;
    const char* directives;
    int servers = 1;
    bool compressed = false;  // rotated files are compressed
};

void PrintTo(const Style& style, std::ostream* out) { *out << style.name; }

const Style kStyles[] = {
    {"CreateCompressDelaycompress", "rotate 14\ncreate\ncompress\ndelaycompress", 1, true},
    {"CompressAlone", "rotate 60\ncompress", 1, true},
    // Several rotations a day get names of their own only from the second in the date.
    {"DateextCompress", "rotate 60\ncompress\ndateext\ndateformat -%Y%m%d-%s", 1, true},
    {"Copytruncate", "rotate 60\ncopytruncate", 1, false},
    {"RotateDropsTheOldest", "rotate 3", 1, false},
    {"TwoServersOverlapping", "rotate 60\ncreate", 2, false},
};

constexpr int kDays = 32;
// Days on which no update runs, and the days on which an update runs while logrotate rotates
// (the first with the day before left unread, so that the update is in an older file then).
constexpr int kQuietFrom = 6, kQuietTo = 11;
constexpr int kRotatedDuringUpdate[] = {12, 21};
// Lines written while a copytruncate rotation runs, at most.
constexpr int kLinesDuringRotation = 60;

std::string logrotateProgram() {
    for (const char* path : {"/usr/sbin/logrotate", "/sbin/logrotate", "/usr/bin/logrotate"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

std::string logTime(DateTime t) {
    const sestral::CivilTime c = sestral::toCivil(t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d +0000", c.day,
                  sestral::monthName(c.month, true).c_str(), c.year, c.hour, c.minute, c.second);
    return text;
}

struct Server {
    std::string folder, log;
    std::string domain;   // the log's second field
    std::string network;  // its visitors' addresses, without the last number
};

// A line written, as the log holds it and as it is stored.
struct Line {
    std::string text;  // without its line end
    std::string row;   // as storedRequests gives it
    bool duringRotation = false;
    bool found = false;  // in a file when an update began
};

// What became of the lines.
struct Figures {
    std::int64_t written = 0, stored = 0, missing = 0, storedTwice = 0, notWritten = 0;
    std::int64_t droppedDeleted = 0, droppedCopying = 0;  // never found in a file
    std::int64_t lost = 0;  // found in a file, yet not stored

    std::string text() const {
        return std::to_string(written) + " lines written, " + std::to_string(stored) + " stored, " +
               std::to_string(missing) + " missing (" + std::to_string(droppedDeleted) +
               " in files logrotate deleted before an update found them, " + std::to_string(droppedCopying) +
               " written while copytruncate ran, " + std::to_string(lost) + " that an update found), " +
               std::to_string(storedTwice) + " stored twice, " + std::to_string(notWritten) + " rows of no line written";
    }
};

class LogRotationTest : public test::LogDbTest, public ::testing::WithParamInterface<Style> {
protected:
    LogRotationTest() {
        const char* given = std::getenv("SESTRAL_ROTATION_SEED");
        seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
        rng.seed(seed);
        std::string setting, paths;
        for (int s = 0; s < GetParam().servers; ++s) {
            Server server;
            server.folder = root.file(std::string(1, static_cast<char>('a' + s)));
            std::filesystem::create_directory(server.folder);
            server.log = server.folder + "/access.log";
            server.domain = GetParam().servers == 1 ? "-" : "www." + std::string(1, static_cast<char>('a' + s)) + ".example";
            server.network = s == 0 ? "192.0.2." : "198.51.100.";
            setting += (setting.empty() ? "" : "|") + server.log + "*";
            paths += "\"" + server.log + "\" ";
            servers.push_back(std::move(server));
        }
        sestral::test::writeFile(root.file("logrotate.conf"), paths + "{\n" + GetParam().directives + "\n}\n");
        engine->setLogFile(setting);
        engine->setUpdateEvenIfOld(true);
    }

    // ---- Writing --------------------------------------------------------------------------

    Line& newLine(Server& server, DateTime t, const std::string& address, const std::string& kind) {
        const std::size_t n = lines.size();
        const std::string url = "/" + kind + std::to_string(n) + (kind == "page" ? ".htm" : ".gif");
        const std::string bytes = std::to_string(200 + n % 5000);
        Line line;
        line.text = address + " " + server.domain + " - [" + logTime(t) + "] \"GET " + url + " HTTP/1.1\" 200 " + bytes;
        line.row = sestral::db::formatDateText(t) + "\t" + address + "\t" + url + "\t" + bytes + "\t200";
        byText.emplace(line.text, n);
        byRow.emplace(line.row, n);
        lines.push_back(std::move(line));
        return lines.back();
    }

    // Appends as a server does (O_APPEND, so a truncated log is written from its start), and
    // gives the log the time of its last line.
    void append(const Server& server, const std::string& text, DateTime last) {
        const int fd = ::open(server.log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write " + server.log);
        ::close(fd);
        setFileTime(server.log, last);
    }

    // A visitor's requests, written at once: a page, then up to two more pages or pictures
    // seconds apart. Each visitor comes back no sooner than half an hour later, so that a
    // visit never spans two updates.
    void writeVisit(Server& server, DateTime start) {
        const std::string address = server.network + std::to_string(rng() % 12 + 1);
        std::string text;
        DateTime t = start;
        const int requests = static_cast<int>(rng() % 3) + 1;
        for (int r = 0; r < requests; ++r) {
            text += newLine(server, t, address, r == 0 || rng() % 2 ? "page" : "pic").text + "\n";
            if (r + 1 < requests) t.seconds += static_cast<std::int64_t>(rng() % 40) + 5;
        }
        append(server, text, t);
        now = std::max(now, DateTime{t.seconds + 60});
    }

    // ---- Rotating and updating ------------------------------------------------------------

    bool rotatesWith(const char* directive) const {
        return std::string(GetParam().directives).find(directive) != std::string::npos;
    }

    std::vector<std::string> rotateCommand() const {
        return {logrotateProgram(), "-s", root.file("logrotate.state"), "-f", root.file("logrotate.conf")};
    }

    // A dated name is made from the second of the rotation: two in one second would clash.
    // logrotate reads its clock at some moment while it runs, so the last rotation's second is
    // the one noted after it ended (none before the first rotation).
    void waitForANewSecond() {
        if (!rotatesWith("dateext")) return;
        while (std::time(nullptr) <= lastRotationSecond) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    void rotate() {
        waitForANewSecond();
        const sestral::test::ProgramResult result = sestral::test::runProgram(rotateCommand(), true);
        lastRotationSecond = std::time(nullptr);
        ++rotations;
        if (result.exitCode != 0)
            ADD_FAILURE() << "logrotate exit code " << result.exitCode << " in rotation " << rotations << ":\n"
                          << result.output;
    }

    // copytruncate with the server writing on: lines go into the log while logrotate copies
    // and truncates it, one a millisecond (a pace, not a wait), each a visit of its own.
    void rotateWhileWriting() {
        Server& server = servers.front();
        const pid_t child = sestral::test::spawn([this] { return sestral::test::runProgram(rotateCommand(), true).exitCode; });
        int status = 0;
        bool ended = false;
        for (int n = 0; n < kLinesDuringRotation && !ended; ++n) {
            const DateTime t{now.seconds + n};
            Line& line = newLine(server, t, "203.0.113." + std::to_string(lines.size() % 250 + 1), "page");
            line.duringRotation = true;
            append(server, line.text + "\n", t);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended = ::waitpid(child, &status, WNOHANG) == child;
        }
        if (!ended) ::waitpid(child, &status, 0);
        ++rotations;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "logrotate failed in rotation " << rotations;
        now.seconds += kLinesDuringRotation + 60;
    }

    // Reads every file of the logs' folders and notes the lines found in them.
    void findLines() {
        for (const Server& server : servers) {
            for (const auto& entry : std::filesystem::directory_iterator(server.folder)) {
                const std::string path = entry.path().string();
                std::string text;
                if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
                    const std::optional<std::string> out = sestral::test::programOutput({"gzip", "-dc", path});
                    if (!out) throw std::runtime_error("gzip cannot read " + path);
                    text = *out;
                } else {
                    text = sestral::test::readFile(path);
                }
                std::size_t from = 0;
                while (from < text.size()) {
                    const std::size_t end = text.find('\n', from);
                    const auto found = byText.find(text.substr(from, end - from));
                    if (found == byText.end()) throw std::runtime_error(path + " holds a line never written");
                    lines[found->second].found = true;
                    from = end == std::string::npos ? text.size() : end + 1;
                }
            }
        }
    }

    void update(const UpdateSeams* seams = nullptr) {
        // During an update with a rotation in it, a file may be deleted before the update
        // reaches it: what the files hold counts when nothing changes them.
        if (!seams) findLines();
        engine.clock->set(now);
        auto updating = engine->newLocalRun();
        CopyPropsToRun(engine->properties(), *updating);
        ++updates;
        EXPECT_TRUE(dbUpdate(*updating, false, seams)) << "update " << updates << ": " << updating->Message;
        for (const UnreadLogSource& u : updating->Counts.unread)
            ADD_FAILURE() << "update " << updates << " could not read " << u.source << ": " << u.reason;
    }

    // An update during which logrotate rotates the logs, once the update has read `atLine`
    // lines; the rotation follows it when it reads fewer.
    void updateWhileRotating(std::int64_t atLine) {
        bool rotated = false;
        UpdateSeams seams;
        seams.afterLine = [&](std::int64_t read) {
            if (read != atLine || rotated) return;
            rotate();
            rotated = true;
        };
        update(&seams);
        if (rotated)
            ++rotatedDuringUpdates;
        else
            rotate();
    }

    // ---- The month ------------------------------------------------------------------------

    bool chance(int percent) { return static_cast<int>(rng() % 100) < percent; }

    // One part of a day: visits to each server at distinct hours of [fromHour, toHour), then
    // the rotation.
    void period(int day, int fromHour, int toHour, bool quiet, bool rotatedDuringUpdate) {
        struct Visit {
            DateTime start;
            std::size_t server;
        };
        std::vector<Visit> visits;
        const DateTime midnight{kFirstDay.seconds + day * sestral::kSecondsPerDay};
        for (std::size_t s = 0; s < servers.size(); ++s) {
            std::vector<int> hours;
            for (int h = fromHour; h < toHour; ++h) hours.push_back(h);
            std::shuffle(hours.begin(), hours.end(), rng);
            const int count = static_cast<int>(rng() % 3) + 1;
            for (int v = 0; v < count; ++v)
                visits.push_back({DateTime{midnight.seconds + hours[static_cast<std::size_t>(v)] * 3600 +
                                           static_cast<std::int64_t>(rng() % 1800)},
                                  s});
        }
        std::sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) { return a.start < b.start; });
        const bool severalADay = day == 3;
        int linesToday = 0;
        for (const Visit& v : visits) {
            const std::size_t before = lines.size();
            writeVisit(servers[v.server], v.start);
            linesToday += static_cast<int>(lines.size() - before);
            if (!quiet && !rotatedDuringUpdate && (severalADay || chance(15))) update();
        }
        now = std::max(now, DateTime{midnight.seconds + toHour * 3600});
        if (!quiet && !rotatedDuringUpdate && (day == 1 || chance(30))) update();
        if (rotatedDuringUpdate) {
            updateWhileRotating(day == kRotatedDuringUpdate[0] ? 1 : static_cast<std::int64_t>(rng() % linesToday) + 1);
        } else if (rotatesWith("copytruncate") && (day == 15 || chance(20))) {
            rotateWhileWriting();
        } else {
            rotate();
        }
        if (!quiet && (day == 2 || chance(30))) update();
    }

    void month() {
        for (int day = 0; day < kDays; ++day) {
            const bool quiet = day >= kQuietFrom && day <= kQuietTo;
            const bool duringUpdate = std::find(std::begin(kRotatedDuringUpdate), std::end(kRotatedDuringUpdate),
                                                day) != std::end(kRotatedDuringUpdate);
            if (day == 4 || chance(15)) {
                period(day, 0, 12, quiet, false);
                period(day, 12, 24, quiet, duringUpdate);
            } else {
                period(day, 0, 24, quiet, duringUpdate);
            }
        }
        update();
    }

    // ---- What became of the lines ---------------------------------------------------------

    Figures figures() const {
        Figures f;
        f.written = static_cast<std::int64_t>(lines.size());
        std::vector<int> times(lines.size(), 0);
        for (const std::string& row : sestral::test::storedRequests(database())) {
            ++f.stored;
            const auto line = byRow.find(row);
            if (line == byRow.end())
                ++f.notWritten;
            else if (++times[line->second] == 2)
                ++f.storedTwice;
        }
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (times[n] > 0) continue;
            ++f.missing;
            if (lines[n].found)
                ++f.lost;
            else if (lines[n].duringRotation)
                ++f.droppedCopying;
            else
                ++f.droppedDeleted;
        }
        return f;
    }

    // The lines stored, in the order written, loaded by one update into a database of their own.
    std::vector<std::string> visitsOfOneLoad() const {
        std::unordered_map<std::string, int> stored;
        for (const std::string& row : sestral::test::storedRequests(database())) ++stored[row];
        std::string text;
        for (const Line& line : lines)
            if (stored.count(line.row)) text += line.text + "\n";
        test::TestEngine fresh(now);
        const std::string log = fresh.data.file("all.log");
        sestral::test::writeFile(log, text);
        fresh->setLogFile(log);
        fresh->setUpdateEvenIfOld(true);
        auto load = fresh->newLocalRun();
        CopyPropsToRun(fresh->properties(), *load);
        EXPECT_TRUE(dbUpdate(*load, false)) << load->Message;
        return sestral::test::storedVisits(fresh.data.file("SESTRAL.QXD"));
    }

    std::string database() const { return file("SESTRAL.QXD"); }

    const DateTime kFirstDay = makeDateTime(2024, 3, 1);
    unsigned seed = 0;
    std::mt19937 rng;
    TempDir root;
    std::vector<Server> servers;
    std::vector<Line> lines;
    std::unordered_map<std::string, std::size_t> byText, byRow;
    DateTime now = kFirstDay;
    std::time_t lastRotationSecond = 0;
    int rotations = 0, rotatedDuringUpdates = 0, updates = 0;
};

TEST_P(LogRotationTest, EveryLineLogrotateKeepsIsStoredOnce) {
    if (logrotateProgram().empty()) GTEST_SKIP() << "logrotate is not installed";
    month();
    const Figures f = figures();
    const std::string said = std::string(GetParam().name) + ": " + f.text() + "; " + std::to_string(rotations) +
                             " rotations (" + std::to_string(rotatedDuringUpdates) + " during an update), " +
                             std::to_string(updates) + " updates; seed " + std::to_string(seed) +
                             " (SESTRAL_ROTATION_SEED repeats it)";
    std::cout << said << "\n";
    SCOPED_TRACE(said);
    EXPECT_GE(rotations, 30);
    EXPECT_EQ(rotatedDuringUpdates, 2);
    EXPECT_EQ(f.lost, 0);
    EXPECT_EQ(f.storedTwice, 0);
    EXPECT_EQ(f.notWritten, 0);
    const std::vector<std::string> mine = sestral::test::storedVisits(database()), once = visitsOfOneLoad();
    const auto [a, b] = std::mismatch(mine.begin(), mine.end(), once.begin(), once.end());
    EXPECT_TRUE(a == mine.end() && b == once.end())
        << mine.size() << " visits where one load has " << once.size() << "; first difference:\n"
        << (a != mine.end() ? *a : "(none)") << "\none load:\n"
        << (b != once.end() ? *b : "(none)");
}

std::string styleName(const ::testing::TestParamInfo<Style>& style) { return style.param.name; }

INSTANTIATE_TEST_SUITE_P(Styles, LogRotationTest, ::testing::ValuesIn(kStyles), styleName);

}  // namespace
}  // namespace orvasta
