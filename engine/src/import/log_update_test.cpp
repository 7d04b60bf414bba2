#include "import/log_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "datetime.h"
#include "db/database.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "import/log_layout.h"
#include "logdb/logdb_open.h"
#include "logdb/schema.h"
#include "orvasta/texts.h"
#include "run/engine_settings.h"
#include "testing/compressed_files.h"
#include "testing/logdb_test_fixture.h"
#include "testing/output_test_support.h"
#include "testing/child_process.h"
#include "testing/file_modes.h"
#include "testing/file_time.h"
#include "testing/temp_dir.h"
#include "vbformat.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;
using sestral::test::readFile;
using sestral::test::setFileTime;
using sestral::test::TempDir;
using sestral::test::writeFile;

// A common-format request of 10 Oct 1997 for a page of its own, `second` seconds after
// 10:00:00.
std::string request(int n, int second, const std::string& domain = "-", const char* end = "\r\n") {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", 10 + second / 3600, second / 60 % 60, second % 60);
    return "192.0.2." + std::to_string(n % 250 + 1) + " " + domain + " - [10/Oct/1997:" + time +
           " -0700] \"GET /page" + std::to_string(n) + ".htm HTTP/1.0\" 200 " + std::to_string(100 + n) + end;
}

// Requests first .. first + count - 1, one second apart.
std::string requests(int first, int count, const std::string& domain = "-", const char* end = "\r\n") {
    std::string text;
    for (int n = first; n < first + count; ++n) text += request(n, n, domain, end);
    return text;
}

// The stored row of request(n, second): date, address, URL, bytes and status.
std::string storedRow(int n, int second) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", 10 + second / 3600, second / 60 % 60, second % 60);
    return std::string("1997-10-10 ") + time + "\t192.0.2." + std::to_string(n % 250 + 1) + "\t/page" +
           std::to_string(n) + ".htm\t" + std::to_string(100 + n) + "\t200";
}

// The stored rows of requests(first, count).
std::vector<std::string> rowsOf(int first, int count) {
    std::vector<std::string> rows;
    for (int n = first; n < first + count; ++n) rows.push_back(storedRow(n, n));
    return rows;
}

void setFileTime(const std::string& path, int day) { setFileTime(path, makeDateTime(2026, 2, day, 8)); }

void append(const std::string& path, const std::string& text) { writeFile(path, readFile(path) + text); }

class LogUpdateTest : public test::LogDbTest {
protected:
    LogUpdateTest() {
        engine.clock->set(now);
        engine->setLogFile(logs.path() + "/access.log*");
    }

    bool update(const UpdateSeams* seams = nullptr) {
        lastRun = engine->newLocalRun();
        CopyPropsToRun(engine->properties(), *lastRun);
        return dbUpdate(*lastRun, false, seams);
    }

    // An empty database, so that an update reads the logs itself rather than through the
    // load of a new database.
    void createDatabase() {
        ASSERT_TRUE(dbOpen(*run, LogUpdater()));
        CloseRunDatabase(*run);
    }

    std::string database() const { return file("SESTRAL.QXD"); }
    Value query(const std::string& sql) const { return test::queryFile(database(), sql); }
    std::int64_t stored() const { return test::countRows(database(), "Stats"); }
    // Every page is requested once in these logs: a request stored twice shows here.
    std::int64_t distinctPages() const { return query("SELECT count(DISTINCT URLID) FROM Stats").integer(); }
    UpdateCounts lastUpdateCounts() const { return lastRun->Counts; }
    // Each line of the logs must be there once, as the crash test holds a database against a
    // clean load.
    std::vector<std::string> storedRows() const { return sestral::test::storedRequests(database()); }
    Value logFileColumn(const std::string& name, const std::string& column) const {
        auto db = sestral::db::Database::openReadOnly(database());
        return db.queryValue("SELECT \"" + column + "\" FROM LogFiles WHERE FileName = ?1", {name});
    }
    // An update in another process that stops after its line `pauseAt`, says so through
    // `reached` and goes on when `resume` tells it; it exits with 0 when it succeeded.
    pid_t otherUpdate(std::int64_t pauseAt, sestral::test::Pipe& reached, sestral::test::Pipe& resume) {
        return sestral::test::spawn([&] {
            UpdateSeams seams;
            seams.afterLine = [&](std::int64_t lines) {
                if (lines != pauseAt) return;
                reached.send();
                resume.receive();
            };
            auto otherRun = engine->newLocalRun();
            CopyPropsToRun(engine->properties(), *otherRun);
            return dbUpdate(*otherRun, false, &seams) ? 0 : 1;
        });
    }
    void setHeartbeat(const Value& when) {
        auto db = sestral::db::Database::openExisting(database());
        db.exec("UPDATE Variables SET LogUpdateTime = ?1", {when});
    }

    const DateTime now = makeDateTime(2026, 3, 1, 12);
    TempDir logs;
    std::string log = logs.file("access.log");
    std::unique_ptr<ReportRun> lastRun;
};

TEST_F(LogUpdateTest, AGrowingFileIsReadOnFromItsPositionAndAnUnchangedOneNotAtAll) {
    writeFile(log, requests(0, 3));
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 3);
    const std::int64_t size = static_cast<std::int64_t>(readFile(log).size());
    EXPECT_EQ(logFileColumn(log, "LastPosition"), Value(size));
    EXPECT_EQ(logFileColumn(log, "LastFileSize"), Value(size));
    EXPECT_EQ(logFileColumn(log, "FirstLine"), Value(request(0, 0, "-", "")));
    EXPECT_TRUE(query("SELECT LogUpdateTime FROM Variables").isNull()) << "the heartbeat is cleared at the end";
    EXPECT_EQ(query("SELECT LastUpdateTime FROM Variables"), Value(now));

    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 3);

    append(log, requests(3, 2));
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(distinctPages(), 5);
}

TEST_F(LogUpdateTest, ARenamedFileGoesOnFromItsPositionAndItsSuccessorFromTheStart) {
    writeFile(log, requests(0, 3));
    setFileTime(log, 1);
    ASSERT_TRUE(update());

    // The server wrote two more lines, renamed the file and started a new one.
    const std::string renamed = logs.file("access.log.1");
    append(log, requests(3, 2));
    ASSERT_EQ(std::rename(log.c_str(), renamed.c_str()), 0);
    setFileTime(renamed, 2);
    writeFile(log, requests(5, 2));
    setFileTime(log, 3);

    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 7);
    EXPECT_EQ(distinctPages(), 7);
    EXPECT_EQ(logFileColumn(renamed, "FirstLine"), Value(request(0, 0, "-", "")));
    EXPECT_EQ(logFileColumn(renamed, "LastPosition"), Value(static_cast<std::int64_t>(readFile(renamed).size())));
    EXPECT_EQ(logFileColumn(log, "FirstLine"), Value(request(5, 5, "-", "")));
}

// A server rotates its log by renaming it and starting a new one, twice, all within one
// second: the names and times tell nothing (set equal on purpose, and the new file as long as
// the old one was); what the files hold does.
TEST_F(LogUpdateTest, ALogRotatedByRenameWithinOneSecondIsReadOnce) {
    const std::string first = logs.file("access.log.1"), second = logs.file("access.log.2");
    writeFile(log, requests(0, 3));
    setFileTime(log, 1);
    ASSERT_TRUE(update());

    append(log, requests(3, 2));
    ASSERT_EQ(std::rename(log.c_str(), first.c_str()), 0);
    writeFile(log, requests(5, 3));
    ASSERT_EQ(readFile(log).size(), requests(0, 3).size()) << "the new file as long as the record says";
    for (const std::string& f : {log, first}) setFileTime(f, 1);
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 8);
    EXPECT_EQ(distinctPages(), 8);

    append(log, requests(8, 1));
    ASSERT_EQ(std::rename(first.c_str(), second.c_str()), 0);
    ASSERT_EQ(std::rename(log.c_str(), first.c_str()), 0);
    writeFile(log, requests(9, 2));
    for (const std::string& f : {log, first, second}) setFileTime(f, 1);
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 11);
    EXPECT_EQ(distinctPages(), 11);
    EXPECT_EQ(lastUpdateCounts().lines.read, 3) << "only the unread lines were read";
}

// copytruncate: the log is copied, then emptied and written afresh. An update that comes
// between the copy and the truncation finds two files with the same lines and stores them
// once; after the truncation the copy goes on from where its lines were read.
TEST_F(LogUpdateTest, ALogCopiedAndTruncatedWithinOneSecondIsReadOnce) {
    const std::string first = logs.file("access.log.1"), second = logs.file("access.log.2");
    auto copyTo = [&](const std::string& to) { writeFile(to, readFile(log)); };
    writeFile(log, requests(0, 3));
    ASSERT_TRUE(update());

    append(log, requests(3, 2));
    copyTo(first);
    for (const std::string& f : {log, first}) setFileTime(f, 1);
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 5) << "a copy not yet truncated is not read again";

    writeFile(log, requests(5, 2));
    for (const std::string& f : {log, first}) setFileTime(f, 1);
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 7);

    // The whole rotation between two updates.
    append(log, requests(7, 2));
    ASSERT_EQ(std::rename(first.c_str(), second.c_str()), 0);
    copyTo(first);
    writeFile(log, requests(9, 2));
    for (const std::string& f : {log, first, second}) setFileTime(f, 1);
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 11);
    EXPECT_EQ(distinctPages(), 11);
}

// logrotate rotating two servers' logs while an update reads the first: the second log, to be
// read next, is renamed (a new one made, or none yet) or copied and truncated under it. The
// update leaves it for a look at the files afterwards, in which the renamed or copied file goes
// on from the log's record: every line is stored once, and a log gone from under its name is
// no file that could not be read.
TEST_F(LogUpdateTest, LogsRotatedWhileAnUpdateReadsThemAreStoredOnce) {
    const std::string folder = logs.file("www2"), other = folder + "/access.log";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    engine->setLogFile(logs.path() + "/access.log*|" + folder + "/access.log*");
    auto moveAway = [](const std::string& path) { ASSERT_EQ(std::rename(path.c_str(), (path + ".1").c_str()), 0); };
    const struct {
        const char* name;
        std::function<void(const std::string&)> rotate;
    } cases[] = {
        {"renamed, a new log made",
         [&](const std::string& path) {
             moveAway(path);
             writeFile(path, "");
         }},
        {"renamed, no new log yet", moveAway},
        {"copied and truncated",
         [](const std::string& path) {
             writeFile(path + ".1", readFile(path));
             writeFile(path, "");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lastRun.reset();
        sestral::db::deleteDatabaseFiles(database());
        for (const std::string& f : {log, log + ".1", other, other + ".1"}) std::remove(f.c_str());
        writeFile(log, requests(0, 3, "www1"));
        writeFile(other, requests(10, 3, "www2"));
        ASSERT_TRUE(update());
        append(log, requests(3, 2, "www1"));
        append(other, requests(13, 2, "www2"));
        setFileTime(log, 1);
        setFileTime(other, 2);

        UpdateSeams seams;
        seams.afterLine = [&](std::int64_t lines) {
            if (lines != 1) return;
            for (const std::string& f : {log, other}) c.rotate(f);
        };
        ASSERT_TRUE(update(&seams));
        EXPECT_TRUE(lastUpdateCounts().unread.empty());
        ASSERT_TRUE(update());
        std::vector<std::string> expected = rowsOf(0, 5), second = rowsOf(10, 5);
        expected.insert(expected.end(), second.begin(), second.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(storedRows(), expected);
    }
}

// Logs as servers leave them, each read by updates one after another: after each update
// every line that was whole when it ran is stored once, and nothing else is.
TEST_F(LogUpdateTest, EveryWholeLineIsStoredOnceWhateverTheLogsLookLike) {
    // A balancer's health check, the first line of both servers' logs.
    const std::string health = request(0, 0);
    const std::string longFirstLine = request(0, 0, "-", "") + " \"http://referrer.example/" + std::string(6000, 'r') +
                                      "\" \"" + std::string(6000, 'a') + "\"\n";
    const std::string second = logs.file("access.log-www2"), rotated = logs.file("access.log.1");
    const DateTime minutesAgo = makeDateTime(2026, 3, 1, 11, 50);  // a copy keeps its source's time
    const std::string unended = request(3, 3, "-", "");
    struct Step {
        std::function<void()> write;
        std::vector<std::string> stored;  // every row stored after the update
        std::int64_t secondsLater = 0;    // on the engine's clock, since the update before
    };
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto then = [](std::vector<Step> a, const std::vector<Step>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // `count` updates `minutes` apart over logs as they are.
    auto updatesEvery = [](int minutes, int count, const std::vector<std::string>& stored) {
        return std::vector<Step>(static_cast<std::size_t>(count), Step{[] {}, stored, minutes * 60});
    };
    const Step finishedUnended{[&] {
                                   writeFile(log, requests(0, 3) + unended);
                                   setFileTime(log, minutesAgo);
                               },
                               rowsOf(0, 3)};
    const std::vector<std::string> healthRow{storedRow(0, 0)};
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a first line over 10 KB in an LF log",
         {{[&] { writeFile(log, longFirstLine + requests(1, 1000, "-", "\n")); }, plus(healthRow, rowsOf(1, 1000))},
          {[&] { append(log, requests(1001, 20, "-", "\n")); }, plus(healthRow, rowsOf(1, 1020))}}},
        {"two servers' logs that begin with the same line in the same second",
         {{[&] {
               writeFile(log, health + requests(1, 10, "www1"));
               writeFile(second, health + requests(11, 4, "www2"));
               for (const std::string& f : {log, second}) setFileTime(f, now);
           },
           plus(plus(healthRow, healthRow), rowsOf(1, 14))},
          {[&] {
               append(log, requests(15, 2, "www1"));
               append(second, requests(17, 2, "www2"));
           },
           plus(plus(healthRow, healthRow), rowsOf(1, 18))}}},
        {"a new log that begins with the line of a log read before, at the same time",
         {{[&] {
               writeFile(log, health + requests(1, 10, "www1"));
               setFileTime(log, 1);
           },
           plus(healthRow, rowsOf(1, 10))},
          {[&] {
               writeFile(log, health + requests(11, 20, "www1"));
               setFileTime(log, 1);
           },
           plus(plus(healthRow, healthRow), rowsOf(1, 30))}}},
        {"a line finished between two updates",
         {{[&] {
               writeFile(log, requests(0, 5) + request(5, 5).substr(0, 20));
               setFileTime(log, now);
           },
           rowsOf(0, 5)},
          {[&] {
               append(log, request(5, 5).substr(20) + request(6, 6));
               setFileTime(log, now);
           },
           rowsOf(0, 7)}}},
        {"a first line ending CR LF before LF lines",
         {{[&] { writeFile(log, request(0, 0) + requests(1, 99, "-", "\n")); }, rowsOf(0, 100)},
          {[&] { append(log, requests(100, 2, "-", "\n")); }, rowsOf(0, 102)}}},
        // Stored once the log has stayed as it is for an hour on the engine's clock, whatever
        // the file's time says.
        {"a finished log without a final line end, updates every 10 minutes",
         then(then({finishedUnended}, updatesEvery(10, 5, rowsOf(0, 3))), updatesEvery(10, 1, rowsOf(0, 4)))},
        {"a finished log without a final line end, hourly updates",
         then({finishedUnended}, updatesEvery(60, 1, rowsOf(0, 4)))},
        {"a local log without a final line end, its time over a day old",
         {{[&] {
               writeFile(log, requests(0, 3) + unended);
               setFileTime(log, makeDateTime(2026, 2, 28, 11, 59));
           },
           rowsOf(0, 4)}}},
        {"a writer paused inside a line across two updates seconds apart",
         {{[&] {
               writeFile(log, requests(0, 3) + unended.substr(0, 30));
               setFileTime(log, now);
           },
           rowsOf(0, 3)},
          {[] {}, rowsOf(0, 3), 5},
          {[&] { append(log, unended.substr(30) + "\r\n" + request(4, 4)); }, rowsOf(0, 5), 5}}},
        // A periodic job copies the log, keeping its time, while the server is inside a line.
        {"a copied log ending inside a line, with its source's older time",
         {{[&] {
               writeFile(log, requests(0, 3) + unended.substr(0, 30));
               setFileTime(log, minutesAgo);
           },
           rowsOf(0, 3)},
          {[&] {
               writeFile(log, requests(0, 3) + unended + "\r\n" + request(4, 4).substr(0, 50));
               setFileTime(log, minutesAgo);
           },
           rowsOf(0, 4), 300},
          {[&] {
               writeFile(log, requests(0, 5));
               setFileTime(log, minutesAgo);
           },
           rowsOf(0, 5), 300}}},
        // The renamed log is known by what it holds: unchanged for an hour since the first
        // update, its last line is taken before its successor's lines.
        {"a last line without its end, the log renamed by a rotation an hour later",
         {{[&] {
               writeFile(log, requests(0, 3) + unended);
               setFileTime(log, now);
           },
           rowsOf(0, 3)},
          {[&] {
               ASSERT_EQ(std::rename(log.c_str(), rotated.c_str()), 0);
               writeFile(log, requests(4, 2));
               setFileTime(log, now);
           },
           rowsOf(0, 6), 3600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lastRun.reset();
        sestral::db::deleteDatabaseFiles(database());
        for (const std::string& f : {log, second, rotated}) std::remove(f.c_str());
        engine.clock->set(now);
        int n = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("update " + std::to_string(++n));
            engine.clock->set(DateTime{engine.clock->now().seconds + step.secondsLater});
            step.write();
            ASSERT_TRUE(update());
            std::vector<std::string> expected = step.stored;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(storedRows(), expected);
        }
    }
}

// A last line taken without its end (its log had stayed as it was for an hour) that its
// writer then goes on with: the rest of it is no request of its own, and the host is told
// what became of the part taken.
TEST_F(LogUpdateTest, ALastLineTakenWithoutItsEndAndThenContinuedIsNamedAndItsRestSkipped) {
    const std::string last = request(3, 3, "-", "");
    const struct {
        const char* name;
        std::size_t taken;      // bytes of the last line written before the pause
        std::int64_t stored;    // requests stored once it was taken
        std::string firstPart;  // what the warning says of it (the rest counts its CR LF)
    } cases[] = {
        {"its byte count cut short: it still reads", last.size() - 1, 4,
         "Its first part was stored as a request, which may be incomplete; the rest of it (3 bytes) was not stored."},
        {"cut inside its date: no request", 30, 3,
         "Its first part was counted as an unreadable line; the rest of it (" + std::to_string(last.size() - 30 + 2) +
             " bytes) was not stored either."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lastRun.reset();
        sestral::db::deleteDatabaseFiles(database());
        engine.clock->set(now);
        writeFile(log, requests(0, 3) + last.substr(0, c.taken));
        setFileTime(log, now);
        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), 3);
        EXPECT_EQ(lastUpdateCounts().waitingForLineEnd, std::vector<std::string>{log});
        EXPECT_TRUE(engine.diagnosed("dbUpdate: " + log + ": its last line has no line end yet"));

        engine.clock->set(DateTime{now.seconds + 3600});
        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), c.stored);
        EXPECT_TRUE(lastUpdateCounts().waitingForLineEnd.empty());
        const std::size_t warnedBefore = engine->runWarnings().size();

        append(log, last.substr(c.taken) + "\r\n" + request(4, 4));
        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), c.stored + 1);
        EXPECT_EQ(lastUpdateCounts().lines.read, 1) << "the rest of the line is not read as a line";
        const std::vector<std::string> warnings = engine->runWarnings();
        ASSERT_EQ(warnings.size(), warnedBefore + 1);
        EXPECT_EQ(warnings.back(), "The last line of " + log +
                                       " was taken before it had its line end, since the file had stopped growing; "
                                       "the file has gone on with that line since. " + c.firstPart);
    }
}

// The hour a last line without its end waits runs on UTC: updates in another zone (a cron job
// and a desktop session), or on both sides of a daylight-saving change, neither take a line
// being written early (it would be counted unreadable and its rest skipped) nor keep a
// finished one waiting for longer.
TEST_F(LogUpdateTest, AZoneOffsetChangedBetweenUpdatesNeitherTakesAWaitingLineEarlyNorLosesIt) {
    const std::string last = request(3, 3, "-", "");
    for (const std::int64_t offset : {3600, -3600, 7200, -7200}) {
        SCOPED_TRACE("zone offset changed by " + std::to_string(offset) + " s");
        auto later = [&](std::int64_t seconds) { engine.clock->set(DateTime{engine.clock->now().seconds + seconds}); };
        auto start = [&](const std::string& text) {
            lastRun.reset();
            sestral::db::deleteDatabaseFiles(database());
            engine.clock->setZoneOffset(0);
            engine.clock->set(now);
            writeFile(log, text);
            setFileTime(log, now);
            ASSERT_TRUE(update());
            EXPECT_EQ(storedRows(), rowsOf(0, 3));
            engine.clock->setZoneOffset(offset);
        };

        // A writer paused inside a line for seconds.
        start(requests(0, 3) + last.substr(0, 30));
        later(5);
        ASSERT_TRUE(update());
        EXPECT_EQ(storedRows(), rowsOf(0, 3));
        EXPECT_EQ(lastUpdateCounts().waitingForLineEnd, std::vector<std::string>{log}) << "the line being written waits";
        append(log, last.substr(30) + "\r\n" + request(4, 4));
        later(5);
        ASSERT_TRUE(update());
        EXPECT_EQ(storedRows(), rowsOf(0, 5));
        EXPECT_EQ(lastUpdateCounts().lines.rejected, 0);

        // A finished log whose last line has no end: taken an hour after the first update that
        // found it so, by UTC.
        start(requests(0, 3) + last);
        later(3599);
        ASSERT_TRUE(update());
        EXPECT_EQ(storedRows(), rowsOf(0, 3));
        later(1);
        ASSERT_TRUE(update());
        EXPECT_EQ(storedRows(), rowsOf(0, 4));
    }
    EXPECT_TRUE(engine->runWarnings().empty());
}

// A waiting line whose record an earlier version wrote, with the time in local civil time:
// that time tells nothing in UTC, so the line counts as standing since the first update that
// reads the record now, and is taken an hour after it. The same holds for a record that an
// earlier version wrote again over one of this version's (its UTC time is then stale).
TEST_F(LogUpdateTest, AWaitingLineRecordedByAnEarlierVersionWaitsAnHourFromTheNextUpdate) {
    const struct {
        const char* name;
        const char* record;  // how the earlier version left the record
    } cases[] = {
        {"in a file without the UTC column", "ALTER TABLE LogFiles DROP COLUMN UnchangedSinceUtc"},
        {"over a UTC time of this version",
         "UPDATE LogFiles SET UnchangedSinceUtc = UnchangedSinceUtc - 86400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lastRun.reset();
        sestral::db::deleteDatabaseFiles(database());
        engine.clock->set(now);
        writeFile(log, requests(0, 3) + request(3, 3, "-", ""));
        setFileTime(log, now);
        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), 3);
        {
            auto db = sestral::db::Database::openExisting(database());
            db.exec(c.record);
            // Two hours ago by the earlier version's civil clock, in a zone east of UTC.
            db.exec("UPDATE LogFiles SET UnchangedSince = ?1", {makeDateTime(2026, 3, 1, 10)});
        }
        engine.clock->set(DateTime{now.seconds + 60});
        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), 3);
        EXPECT_EQ(lastUpdateCounts().waitingForLineEnd, std::vector<std::string>{log});
        EXPECT_TRUE(logFileColumn(log, "UnchangedSince").isNull());
        EXPECT_EQ(logFileColumn(log, "UnchangedSinceUtc"), Value(now.seconds + 60));
        engine.clock->set(DateTime{now.seconds + 60 + 3599});
        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), 3);
        engine.clock->set(DateTime{now.seconds + 60 + 3600});
        ASSERT_TRUE(update());
        EXPECT_EQ(stored(), 4);
    }
}

// A host whose logs are finished files (a database made for one update) has a last line
// without its end taken at once, and is told what became of it; with the default rule the
// line waits. Either way the log is listed once, though the open that made the database read
// it before the update did.
TEST_F(LogUpdateTest, AFinishedLogsLastLineWithoutItsEndIsTakenAtOnceAndNamed) {
    const std::string last = request(3, 3, "-", "");
    const struct {
        const char* name;
        UnendedLastLine rule;
        std::string text;
        std::vector<std::string> stored;
        std::int64_t rejected;
        const char* warning;  // the end of the warning; none when empty
    } cases[] = {
        {"a whole request", UnendedLastLine::TakeAsLast, requests(0, 3) + last, rowsOf(0, 4), 0,
         "so that line was taken as its last line and stored as a request."},
        {"a piece of a request", UnendedLastLine::TakeAsLast, requests(0, 3) + last.substr(0, 30), rowsOf(0, 3), 1,
         "so that line was taken as its last line and counted as an unreadable line."},
        {"its only line", UnendedLastLine::TakeAsLast, last, {storedRow(3, 3)}, 0,
         "so that line was taken as its last line and stored as a request."},
        {"a log that may still grow", UnendedLastLine::Wait, requests(0, 3) + last, rowsOf(0, 3), 0, ""},
        // A directive is no line of the log: nothing is told of it.
        {"a W3C log's directive", UnendedLastLine::TakeAsLast,
         "#Fields: date time c-ip cs-method cs-uri-stem sc-bytes sc-status\r\n"
         "1997-10-10 10:00:03 192.0.2.4 GET /page3.htm 103 200\r\n#Date: 1997-10-11 00:00:00",
         {storedRow(3, 3)}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEngine host;
        host.clock->set(now);
        host->setLogFile(log);
        host->setDatabaseFile(database());
        host->setUnendedLastLine(c.rule);
        sestral::db::deleteDatabaseFiles(database());
        writeFile(log, c.text);
        setFileTime(log, now);
        EXPECT_TRUE(texts::updateSucceeded(host->UpdateDatabase()));
        EXPECT_EQ(storedRows(), c.stored);
        const UpdateCounts counts = host->lastUpdateCounts();
        ASSERT_EQ(counts.sources.size(), 1u);
        EXPECT_EQ(counts.sources[0].source, log);
        EXPECT_EQ(counts.sources[0].lines.read, static_cast<std::int64_t>(c.stored.size()) + c.rejected);
        EXPECT_EQ(counts.lines.rejected, c.rejected);
        EXPECT_EQ(counts.waitingForLineEnd,
                  c.rule == UnendedLastLine::Wait ? std::vector<std::string>{log} : std::vector<std::string>{});
        const std::vector<std::string> warnings = host->runWarnings();
        if (*c.warning == '\0') {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], "The last line of " + log + " had no line end. The file was read as finished, " +
                                       c.warning);
        }
    }
}

// Lines appended in pieces while updates run, the pieces cut anywhere (inside a line, between
// a CR and its LF): every request is stored once and none garbled, whether a piece comes
// between two updates or while one reads the file.
TEST_F(LogUpdateTest, ALogGrowingInPiecesWhileUpdatesRunIsStoredLineByLine) {
    struct Growing {
        std::string path, text;
        std::size_t written = 0;
    };
    // A server of its own for each, so that the order in which the files are read keeps no
    // line out.
    Growing logsGrowing[] = {{log, requests(0, 200, "crlf")}, {logs.file("access.log.lf"), requests(200, 200, "lf", "\n")}};
    std::mt19937 random(26);
    auto grow = [&] {
        for (Growing& g : logsGrowing) {
            if (g.written == g.text.size()) continue;
            std::size_t end = g.written + 1 + random() % 600;
            // Every third piece ends right after a CR: the LF comes with the next one.
            const std::size_t cr = g.text.find('\r', g.written);
            if (random() % 3 == 0 && cr != std::string::npos) end = cr + 1;
            end = std::min(end, g.text.size());
            const int fd = ::open(g.path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, g.text.data() + g.written, end - g.written), static_cast<ssize_t>(end - g.written));
            ::close(fd);
            g.written = end;
        }
    };
    auto finished = [&] {
        return std::all_of(std::begin(logsGrowing), std::end(logsGrowing),
                           [](const Growing& g) { return g.written == g.text.size(); });
    };
    const std::vector<std::string> all = [] {
        std::vector<std::string> rows = rowsOf(0, 400);
        std::sort(rows.begin(), rows.end());
        return rows;
    }();
    UpdateSeams seams;
    seams.afterLine = [&](std::int64_t lines) {
        if (lines % 25 == 0) grow();
    };
    int updates = 0;
    while (!finished()) {
        grow();
        ASSERT_TRUE(update(&seams));
        ++updates;
        // What is stored so far: lines of the logs, each once.
        const std::vector<std::string> rows = storedRows();
        EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end()) << "a line stored twice";
        EXPECT_TRUE(std::includes(all.begin(), all.end(), rows.begin(), rows.end())) << "a garbled line stored";
    }
    ASSERT_TRUE(update());
    EXPECT_EQ(storedRows(), all);
    EXPECT_GT(updates, 5);
}

// A record that an earlier version wrote has no fingerprint, or one that it did not renew when
// it moved the position: the file goes on from it by its first line, and its next read leaves
// a fingerprint of the new position.
TEST_F(LogUpdateTest, ARecordWithoutAFingerprintGoesOnByItsFirstLineAndGetsOne) {
    const struct {
        const char* name;
        std::function<Value(const Value& position)> fingerprint;
    } cases[] = {
        {"none", [](const Value&) { return Value::null(); }},
        {"one made at another position",
         [](const Value& position) {
             return Value(std::to_string(position.integer() - 1) + " " + std::string(32, '0') + " " +
                          std::string(32, '0'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lastRun.reset();
        sestral::db::deleteDatabaseFiles(database());
        writeFile(log, requests(0, 3));
        ASSERT_TRUE(update());
        {
            auto db = sestral::db::Database::openExisting(database());
            db.exec("UPDATE LogFiles SET Fingerprint = ?1", {c.fingerprint(logFileColumn(log, "LastPosition"))});
        }
        append(log, requests(3, 2));
        ASSERT_TRUE(update());
        EXPECT_EQ(storedRows(), rowsOf(0, 5));
        const Value fingerprint = logFileColumn(log, "Fingerprint");
        ASSERT_TRUE(fingerprint.isText());
        EXPECT_EQ(fingerprint.text().substr(0, fingerprint.text().find(' ')),
                  std::to_string(readFile(log).size()));
    }
}

TEST_F(LogUpdateTest, AFileShorterThanItsPositionIsReadFromItsFirstLine) {
    writeFile(log, requests(0, 5));
    ASSERT_TRUE(update());
    // A new file under the old name that begins with the same line, then a later request.
    writeFile(log, request(0, 0) + request(9, 3000));
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 6) << "the first line is older than the server's newest request; the new one is stored";
    EXPECT_EQ(distinctPages(), 6);
}

TEST_F(LogUpdateTest, ACancelledFileIsReadOnFromItsLastStepAndProgressShowsTheBytes) {
    createDatabase();
    writeFile(log, requests(0, 2500));
    engine->setDisplayStatus(1);
    std::string progress;
    UpdateSeams seams;
    seams.afterLine = [&](std::int64_t lines) {
        if (lines == 1200) progress = engine->ReportName();
        if (lines == 1500) engine->setCancel(true);
    };
    EXPECT_FALSE(update(&seams));
    EXPECT_EQ(stored(), 1999) << "stopped at the status step of line 2000, before storing it";
    EXPECT_EQ(logFileColumn(log, "LastTimeDate"), Value(makeDateTime(1900, 1, 2)));
    EXPECT_TRUE(query("SELECT LogUpdateTime FROM Variables").isNull());

    const std::string size = std::to_string(readFile(log).size());
    const std::string sizeText = size.substr(0, size.size() - 3) + "," + size.substr(size.size() - 3);
    EXPECT_TRUE(std::regex_match(progress, std::regex("Updating database with " + log + " \\([0-9]{2,3},[0-9]{3} of " +
                                                      sizeText + " bytes\\)")))
        << progress;

    engine->setCancel(false);
    EXPECT_TRUE(update());
    EXPECT_EQ(stored(), 2500);
    EXPECT_EQ(distinctPages(), 2500);
    EXPECT_EQ(query("SELECT count(*) FROM Stats WHERE Session IS NULL"), Value(0))
        << "the requests of the cancelled update got their visits too";
    EXPECT_GT(query("SELECT count(*) FROM Stats WHERE EntryPage <> 0").integer(), 0);
}

// A report begun before the update reads on from the write-ahead file: between its commits
// the update waits for it to let go, so that the file starts again instead of growing by
// every commit. A reader still there after five minutes stops the update as a Cancel would:
// the committed requests stay, no heartbeat is left, a warning names the cause and the next
// update goes on from there. A Cancel ends the wait and the update.
TEST_F(LogUpdateTest, AReportStillReadingIsWaitedForBetweenCommits) {
    createDatabase();
    writeFile(log, requests(0, 3000));  // commits at lines 1000 and 2000
    engine->setDisplayStatus(1);
    auto reader = sestral::db::Database::openReadOnly(database());
    auto reading = std::make_unique<sestral::db::Transaction>(reader);
    reader.queryValue("SELECT count(*) FROM Stats");
    UpdateSeams seams;
    seams.journalRestartPages = 1;
    int waits = 0;
    std::string shown;
    seams.whileJournalWaits = [&] {
        if (++waits == 1) shown = engine->ReportName();
        if (waits == 3) reading.reset();  // the report is done
    };
    ASSERT_TRUE(update(&seams));
    EXPECT_EQ(waits, 3) << "waited at the first commit until the reader let go, and not after";
    EXPECT_EQ(shown, "Waiting for a report to finish reading the database before writing more...");
    EXPECT_EQ(stored(), 3000);

    writeFile(log, requests(0, 6000));
    reading = std::make_unique<sestral::db::Transaction>(reader);
    reader.queryValue("SELECT count(*) FROM Stats");
    const std::int64_t before = engine.clock->monotonicMs();
    seams.whileJournalWaits = nullptr;
    EXPECT_FALSE(update(&seams));
    const std::int64_t waited = engine.clock->monotonicMs() - before;
    EXPECT_GE(waited, 300000);
    EXPECT_LT(waited, 301000) << "stopped at the end of its one wait";
    EXPECT_EQ(lastRun->Message, texts::kUpdateStoppedForReader);
    EXPECT_EQ(engine->runWarnings(), std::vector<std::string>{std::string(texts::kUpdateStoppedForReader)});
    EXPECT_EQ(stored(), 3999) << "what its commit before the wait stored stays, nothing after it is written";
    EXPECT_TRUE(query("SELECT LogUpdateTime FROM Variables").isNull());
    reading.reset();
    ASSERT_TRUE(update(&seams));
    EXPECT_EQ(stored(), 6000);
    EXPECT_EQ(distinctPages(), 6000);

    writeFile(log, requests(0, 9000));
    reading = std::make_unique<sestral::db::Transaction>(reader);
    reader.queryValue("SELECT count(*) FROM Stats");
    seams.whileJournalWaits = [&] { engine->setCancel(true); };
    EXPECT_FALSE(update(&seams));
    EXPECT_LT(stored(), 9000);
    reading.reset();
    engine->setCancel(false);
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 9000);
    EXPECT_EQ(distinctPages(), 9000);
}

TEST_F(LogUpdateTest, AFailureMidFileRollsBackToTheLastCommitStepAndNothingIsStoredTwice) {
    createDatabase();
    writeFile(log, requests(0, 3000));
    UpdateSeams seams;
    seams.afterLine = [](std::int64_t lines) {
        if (lines == 2500) throw std::runtime_error("disk unplugged");
    };
    EXPECT_FALSE(update(&seams));
    EXPECT_EQ(stored(), 1999) << "the commit steps came at lines 1000 and 2000";
    EXPECT_TRUE(diagnosed("dbUpdate: disk unplugged"));
    EXPECT_TRUE(query("SELECT LogUpdateTime FROM Variables").isNull());

    EXPECT_TRUE(update());
    EXPECT_EQ(stored(), 3000);
    EXPECT_EQ(distinctPages(), 3000);
}

// A free-page list pointing past the end of the file: the file opens and reads, and only
// the first write that needs a new page finds the damage. The update must neither wait and
// retry line after line nor give up: the file is rebuilt (the damaged one kept aside) and
// the logs read into the rebuilt file.
TEST_F(LogUpdateTest, DamageMetWhileWritingRepairsTheFileAndTheUpdateGoesOn) {
    writeFile(log, requests(0, 3));
    ASSERT_TRUE(update());
    {
        FILE* f = std::fopen(database().c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        const unsigned char freeList[8] = {0x00, 0x98, 0x96, 0x7f, 0x00, 0x00, 0x00, 0x01};
        ASSERT_EQ(std::fseek(f, 32, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(freeList, 1, sizeof freeList, f), sizeof freeList);
        std::fclose(f);
    }
    append(log, requests(3, 1500));
    const DateTime started = engine.clock->now();

    EXPECT_TRUE(update());
    EXPECT_EQ(stored(), 1503);
    EXPECT_EQ(distinctPages(), 1503);
    EXPECT_TRUE(query("SELECT LogUpdateTime FROM Variables").isNull());
    EXPECT_TRUE(sestral::test::fileExists(database() + ".bad-1"));
    EXPECT_LT(engine.clock->now().seconds - started.seconds, 60) << "no pause per failing line";
}

// An update holds the update lock for its whole length: a second update is refused at once
// (no wait, no retry), while a heartbeat that a killed update left behind keeps nobody out.
TEST_F(LogUpdateTest, OnlyARunningUpdateKeepsASecondOneOutAndThatAtOnce) {
    writeFile(log, requests(0, 2));
    ASSERT_TRUE(update());
    append(log, requests(2, 2000));

    const Value recent(makeDateTime(2026, 3, 1, 11, 59));
    setHeartbeat(recent);  // as a crash leaves it, a minute ago
    lastRun.reset();       // no connection of this process goes into the other one
    sestral::test::Pipe reached, resume;
    const pid_t other = otherUpdate(1500, reached, resume);
    ASSERT_TRUE(reached.receive()) << "the other update did not start";

    const DateTime before = engine.clock->now();
    EXPECT_FALSE(update());
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateFailed);
    EXPECT_EQ(engine.clock->now(), before) << "refused without waiting";

    resume.send();
    EXPECT_EQ(sestral::test::exitCode(other), 0);
    EXPECT_EQ(stored(), 2002);
    EXPECT_TRUE(query("SELECT LogUpdateTime FROM Variables").isNull());
    EXPECT_TRUE(update());
}

TEST_F(LogUpdateTest, OldRequestsAreStoredOnlyWithinTheToleranceOfLfFilesOrWhenAskedFor) {
    // Each case is a server of its own: its first request sets the server's time (10:50:00),
    // the second is older by the case's amount.
    const struct {
        const char* server;
        bool lf;
        int older;  // seconds
        bool stored;
    } cases[] = {
        {"same.crlf", false, 0, true},      {"one-second.crlf", false, 1, false},
        {"four-minutes.lf", true, 240, true}, {"five-minute-marks.lf", true, 241, false},
        {"five-minutes.lf", true, 300, false},
    };
    std::string crlf, lf;
    int n = 0;
    for (const auto& c : cases) {
        const char* end = c.lf ? "\n" : "\r\n";
        (c.lf ? lf : crlf) += request(n, 3000, c.server, end) + request(n + 1, 3000 - c.older, c.server, end);
        n += 2;
    }
    writeFile(log, crlf);
    writeFile(logs.file("access.log.lf"), lf);
    ASSERT_TRUE(update());
    auto db = sestral::db::Database::openReadOnly(database());
    for (const auto& c : cases)
        EXPECT_EQ(db.queryValue("SELECT count(*) FROM Stats JOIN iDomain USING (DomainID) WHERE Domain = ?1",
                                {c.server}),
                  Value(c.stored ? 2 : 1))
            << c.server;

    engine->setUpdateEvenIfOld(true);
    writeFile(logs.file("access.log.old"), request(20, 0, "same.crlf"));
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 7 + 1);
}

// Every line read ends up in one count, per file and for the update; the host reads them and
// the diagnostics show them.
TEST_F(LogUpdateTest, AnUpdateCountsWhatBecameOfEveryLine) {
    engine->setExcludeExtensions("*.gif");
    writeFile(log, requests(0, 3) + "garbage\r\n" +
                       "192.0.2.1 - - [10/Oct/1997:10:30:00 -0700] \"GET /logo.gif HTTP/1.0\" 200 5\r\n" +
                       request(9, 0) /* older than what the first lines stored */);
    const std::string iis = logs.file("access.log.iis");
    writeFile(iis,
              "192.0.2.9, -, 10/10/97, 17:54:13, W3SVC1, WEB1, 10.0.0.1, 15, 310, 2048, 200, 0, GET, /a.htm, -,\r\n"
              "192.0.2.9, -, 10/10/97, 17:54:14, MSFTPSVC1, WEB1, 10.0.0.1, 15, 310, 2048, 226, 0, RETR, /f.zip, -,\r\n");
    setFileTime(log, 1);
    setFileTime(iis, 2);  // read after the other
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);

    const UpdateCounts counts = engine->lastUpdateCounts();
    ASSERT_EQ(counts.sources.size(), 2u);
    EXPECT_EQ(counts.sources[0].source, log);
    const LogLineCounts& first = counts.sources[0].lines;
    EXPECT_EQ(std::vector<std::int64_t>({first.read, first.stored, first.excluded, first.notWebRequests, first.rejected,
                                         first.notNewer}),
              std::vector<std::int64_t>({6, 3, 1, 0, 1, 1}));
    EXPECT_EQ(counts.sources[1].lines.stored, 1);
    EXPECT_EQ(counts.sources[1].lines.notWebRequests, 1);
    EXPECT_EQ(counts.lines.read, 8);
    EXPECT_EQ(counts.lines.stored, 4);
    EXPECT_TRUE(diagnosed("dbUpdate: all logs: 8 lines read: 4 stored, 1 excluded, 1 not web requests, 1 unreadable, "
                          "1 not newer than the requests stored before"));

    // Lines read and none stored: still a success (a report that updates first goes on), with
    // a message of its own.
    append(log, "HELP\r\n" + request(20, 1));
    const std::string answer = engine->UpdateDatabase();
    EXPECT_EQ(answer, std::string(texts::kUpdateStoredNothing) +
                          " (2 lines read: 1 could not be read, 1 older than the requests stored before).");
    EXPECT_TRUE(update());
}

// Each file of an update is read in the layout of its own first lines: a file in the comma
// layout read first leaves the layout of the files after it alone.
TEST_F(LogUpdateTest, EachFileIsReadInTheLayoutOfItsOwnFirstLines) {
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"access.log.1",
         "192.0.2.9, -, 10/10/97, 17:54:13, W3SVC1, WEB1, 10.0.0.1, 15, 310, 2048, 200, 0, GET, /comma.htm, -,\r\n"},
        {"access.log.2", request(1, 1)},
        {"access.log.3", "1997-10-10 18:00:00\t192.0.2.1\tsrv\tstaff\tann\tGET\t/tab.htm\t-\t-\tAgent/1\t200\t512\t15\r\n"},
        {"access.log.4", "#Version: 1.0\r\n#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes\r\n"
                         "1997-10-10 19:00:00 192.0.2.3 GET /w3c.htm 200 10\r\n"},
        {"access.log.5", "www.example.com:80 " + request(2, 2)},
    };
    int day = 1;
    for (const auto& f : files) {
        writeFile(logs.file(f.name), f.text);
        setFileTime(logs.file(f.name), day++);
    }
    ASSERT_TRUE(update());
    const UpdateCounts counts = lastUpdateCounts();
    ASSERT_EQ(counts.sources.size(), 5u);
    for (const LogSourceCounts& source : counts.sources) EXPECT_EQ(source.lines.stored, 1) << source.source;
    EXPECT_EQ(query("SELECT group_concat(URL, ' ') FROM (SELECT URL FROM Stats JOIN iURL USING (URLID) ORDER BY URL)"),
              Value(std::string("/comma.htm /page1.htm /page2.htm /tab.htm /w3c.htm")));
    EXPECT_EQ(lastRun->LogFormat, static_cast<std::int16_t>(LogLayout::VhostCombined))
        << "the layout of the file read last";
}

// A listed file whose first lines are in no layout the system reads is named once, with its
// first line as a terminal may show it, and the update warns of it; its lines are in no count.
// A file whose first lines are requests keeps the counting of each later line.
TEST_F(LogUpdateTest, AFileInNoLayoutIsNamedOnceAndNoneOfItsLinesIsCounted) {
    const std::string junk = logs.file("access.log.bin");
    writeFile(log, requests(0, 3) + "garbage after the requests\r\n");
    // Text, but no request: a system log's lines, one of them with a terminal's title sequence
    // and a byte that is not UTF-8 in it.
    writeFile(junk, "Dec 16 10:00:00 web sshd[812]: \x1b]0;owned\x07 Accepted publickey for r\xfc" "diger from 192.0.2.1\r\n"
                    "Dec 16 10:00:01 web sshd[812]: pam_unix(sshd:session): session opened for user rudiger\r\n");
    // No database yet: the update that makes it reads the logs inside this one, and meets the file too.
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    const UpdateCounts counts = engine->lastUpdateCounts();
    EXPECT_EQ(counts.notInLayout, std::vector<std::string>{junk});
    EXPECT_TRUE(counts.unread.empty());
    ASSERT_EQ(counts.sources.size(), 1u);
    EXPECT_EQ(std::vector<std::int64_t>({counts.lines.read, counts.lines.stored, counts.lines.rejected}),
              std::vector<std::int64_t>({4, 3, 1}));
    const std::string named =
        junk + " is not in a layout this system reads; its first line is: Dec 16 10:00:00 web sshd[812]: "
               "\\x1b]0;owned\\x07 Accepted publickey for r\\xfcdiger from 192.0.2.1";
    EXPECT_EQ(engine->runWarnings(), std::vector<std::string>{named});
    auto timesNamed = [&] { return std::count(engine.diagnostics.begin(), engine.diagnostics.end(), "dbUpdate: " + named); };
    EXPECT_EQ(timesNamed(), 1);

    // Named again by each update that lists it.
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    EXPECT_EQ(timesNamed(), 2);
    EXPECT_EQ(stored(), 3);
}

// ---- The layout given as the server's own format line ---------------------------------------

// Debian's apache2 combined, as its configuration has it.
const std::string kApacheCombined =
    R"(LogFormat "%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\"" combined)";

// The stored requests with the fields a format line feeds: date, address, domain, user, URL,
// status, bytes, delay, referrer, agent and cookie, in date order.
std::vector<std::string> storedFields(const std::string& path) {
    auto db = sestral::db::Database::openReadOnly(path);
    sestral::db::Statement s = db.prepare(
        "SELECT s.Date, i.IP, d.Domain, n.User_Name, u.URL, s.HTTPStatus, s.Bytes, s.Delay, r.Source_URL, c.Client, "
        "k.Cookie FROM Stats s LEFT JOIN iIP i ON i.IPID = s.IPid LEFT JOIN iDomain d ON d.DomainID = s.DomainID "
        "LEFT JOIN iUserName n ON n.UserNameID = s.UserNameID LEFT JOIN iURL u ON u.URLID = s.URLID "
        "LEFT JOIN iSource r ON r.SourceID = s.SourceID LEFT JOIN iClient c ON c.ClientID = s.ClientID "
        "LEFT JOIN iCookie k ON k.CookieID = s.CookieID ORDER BY s.Date, u.URL");
    std::vector<std::string> rows;
    while (s.step()) {
        std::string row;
        for (int c = 0; c < s.columnCount(); ++c) row += (c ? " | " : "") + (s.isNull(c) ? "-" : s.getText(c));
        rows.push_back(std::move(row));
    }
    return rows;
}

// The format line of combined makes the same database as recognition makes of the same log,
// visits and page times included.
TEST_F(LogUpdateTest, TheFormatLineOfCombinedMakesTheDatabaseRecognitionMakes) {
    const std::string agent = "Mozilla/5.0 (X11; Linux x86_64; rv:118.0) Gecko/20100101 Firefox/118.0";
    writeFile(log,
              "203.0.113.5 - - [10/Oct/2023:13:55:36 +0200] \"GET /index.html HTTP/1.1\" 200 5120 "
              "\"https://www.example.com/search?q=logs\" \"" + agent + "\"\n"
              "203.0.113.5 - - [10/Oct/2023:13:55:37 +0200] \"GET /img/logo.png HTTP/1.1\" 304 - "
              "\"https://www.example.org/index.html\" \"" + agent + "\"\n"
              "203.0.113.5 - - [10/Oct/2023:13:58:02 +0200] \"GET /products.html?id=7&ref=home HTTP/1.1\" 200 812 "
              "\"https://www.example.org/index.html\" \"" + agent + "\"\n"
              "2001:db8::17 - alice [10/Oct/2023:14:01:00 +0200] \"POST /cgi-bin/order.cgi HTTP/1.1\" 302 0 \"-\" "
              "\"curl/8.4.0\"\n"
              "198.51.100.23 - - [10/Oct/2023:14:02:00 +0200] \"-\" 408 0 \"-\" \"-\"\n"
              "192.0.2.44 - - [10/Oct/2023:14:03:00 +0200] \"GET /search?q=\\\"quoted\\\" HTTP/1.1\" 200 99 "
              "\"-\" \"Scanner \\\"X\\\" 1.0\"\n"
              "not a request at all\n"
              "203.0.113.5 - - [10/Oct/2023:14:30:00 +0200] \"GET /index.html HTTP/1.1\" 200 5120 \"-\" \"" + agent +
                  "\"\n");
    engine->setDatabaseFile(file("recognised.qxd"));
    ASSERT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    engine->setDatabaseFile(file("formatted.qxd"));
    engine->setLogLineFormat(kApacheCombined);
    ASSERT_TRUE(update());
    EXPECT_EQ(lastRun->LogFormat, static_cast<std::int16_t>(LogLayout::FormatLine)) << "read with the format line";

    EXPECT_EQ(lastUpdateCounts().lines.stored, 7);
    EXPECT_EQ(test::countRows(file("formatted.qxd"), "Stats"), 7);
    EXPECT_EQ(sestral::test::tablesButLogFiles(file("formatted.qxd")),
              sestral::test::tablesButLogFiles(file("recognised.qxd")));
}

// The formats Debian's apache2 and nginx packages ship and the fields users add to them, each
// read through an update into the fields they feed. A line that does not fit the format is
// unreadable with why, even where recognition would have read it (a field added after the
// agent is no cookie).
TEST_F(LogUpdateTest, AFormatLineReadsTheLinesItNamesThroughTheUpdate) {
    const std::string at = "[10/Oct/2023:13:55:36 +0200]";
    const std::string request = "\"GET /a.htm HTTP/1.1\"";
    const std::string row = "2023-10-10 13:55:36 | 192.0.2.7 | ";
    const struct {
        const char* name;
        std::string format;
        std::string lines;
        std::vector<std::string> stored;
        std::string rejected;  // why the log's last line is unreadable ("": every line is stored)
    } cases[] = {
        {"Debian's apache2 combined", kApacheCombined,
         "192.0.2.7 - - " + at + " " + request + " 200 512 \"http://r.example/\" \"Agent/1.0\"\n"
             "192.0.2.7 - - " + at + " " + request + " 200 512 \"-\" \"Agent/1.0\" \"added\"\n",
         {row + "- | - | /a.htm | 200 | 512 | - | http://r.example/ | Agent/1.0 | -"},
         "line does not end as the format does"},
        {"Debian's apache2 common", R"(LogFormat "%h %l %u %t \"%r\" %>s %O" common)",
         "192.0.2.7 - frank " + at + " " + request + " 404 -\n192.0.2.7 - - " + at + " " + request + " 200\n",
         {row + "- | frank | /a.htm | 404 | 0 | - | - | - | -"}, "line ends before the format does"},
        {"Debian's apache2 vhost_combined",
         R"(LogFormat "%v:%p %h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\"" vhost_combined)",
         "www.example.com:443 192.0.2.7 - - " + at + " " + request + " 200 512 \"-\" \"Agent/1.0\"\n"
             "www.example.com:443 192.0.2.7 - - " + at + " " + request + " 200 512 \"-\" \"Agent/1.0\" \"added\"\n",
         {row + "www.example.com | - | /a.htm | 200 | 512 | - | - | Agent/1.0 | -"},
         "line does not end as the format does"},
        {"Debian's nginx combined",
         R"(log_format combined '$remote_addr - $remote_user [$time_local] ' '"$request" $status $body_bytes_sent ' '"$http_referer" "$http_user_agent"';)",
         "192.0.2.7 - - " + at + " " + request + " 200 512 \"-\" \"Agent \\x22Q\\x22\"\n"
             "192.0.2.7 - - " + at + " " + request + " 200 512 \"-\" \"Agent/1.0\" \"added\"\n",
         {row + "- | - | /a.htm | 200 | 512 | - | - | Agent \"Q\" | -"}, "line does not end as the format does"},
        {"combined with %D",
         R"(LogFormat "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\" %D" timed)",
         "192.0.2.7 - - " + at + " " + request + " 200 512 \"-\" \"Agent/1.0\" 1532\n"
             "192.0.2.7 - - " + at + " " + request + " 200 512 \"-\" \"Agent/1.0\"\n",
         {row + "- | - | /a.htm | 200 | 512 | 0.001532 | - | Agent/1.0 | -"}, "line ends before the format does"},
        {"combined with $request_time and $upstream_response_time",
         "log_format upstream '$remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent "
         "\"$http_referer\" \"$http_user_agent\" $request_time $upstream_response_time';",
         "192.0.2.7 - - " + at + " " + request + " 200 512 \"-\" \"Agent/1.0\" 0.016 0.012, 0.004\n"
             "192.0.2.8 - - [10/Oct/2023:13:55:37 +0200] \"GET /b.htm HTTP/1.1\" 502 0 \"-\" \"Agent/1.0\" 2.500 -\n",
         {row + "- | - | /a.htm | 200 | 512 | 0.016 | - | Agent/1.0 | -",
          "2023-10-10 13:55:37 | 192.0.2.8 | - | - | /b.htm | 502 | 0 | 2.5 | - | Agent/1.0 | -"},
         ""},
        {"combined with a quoted forwarded-for field",
         R"(LogFormat "%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\" \"%{X-Forwarded-For}i\"" proxied)",
         "10.0.0.5 - - " + at + " " + request + " 200 512 \"-\" \"Agent/1.0\" \"192.0.2.7, 10.0.0.1\"\n"
             "10.0.0.5 - - [10/Oct/2023:13:55:37 +0200] \"GET /b.htm HTTP/1.1\" 200 5 \"-\" \"Agent/1.0\" \"-\"\n",
         {row + "- | - | /a.htm | 200 | 512 | - | - | Agent/1.0 | -",
          "2023-10-10 13:55:37 | 10.0.0.5 | - | - | /b.htm | 200 | 5 | - | - | Agent/1.0 | -"},
         ""},
        {"a JSON line written with escape=json",
         "log_format json escape=json '{\"time\":\"$time_local\",\"addr\":\"$remote_addr\",\"host\":\"$host\","
         "\"request\":\"$request\",\"status\":$status,\"bytes\":$body_bytes_sent,\"referer\":\"$http_referer\","
         "\"agent\":\"$http_user_agent\",\"rt\":$request_time}';",
         "{\"time\":\"10/Oct/2023:13:55:36 +0200\",\"addr\":\"192.0.2.7\",\"host\":\"shop.example.com\","
         "\"request\":\"GET /a.htm HTTP/1.1\",\"status\":200,\"bytes\":512,\"referer\":\"\","
         "\"agent\":\"Agent \\\"Q\\\" \\\\ 1.0\",\"rt\":0.005}\n",
         {row + "shop.example.com | - | /a.htm | 200 | 512 | 0.005 | - | Agent \"Q\" \\ 1.0 | -"}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string own = logs.file("own" + std::to_string(++n) + ".log");
        const std::string database = file("own" + std::to_string(n) + ".qxd");
        writeFile(own, c.lines);
        engine->setLogFile(own);
        engine->setDatabaseFile(database);
        engine->setLogLineFormat(c.format);
        engine.diagnostics.clear();
        const std::string answer = engine->UpdateDatabase();
        EXPECT_TRUE(texts::updateSucceeded(answer)) << answer;
        EXPECT_EQ(storedFields(database), c.stored);
        const UpdateCounts counts = engine->lastUpdateCounts();
        EXPECT_EQ(counts.lines.rejected, c.rejected.empty() ? 0 : 1);
        if (!c.rejected.empty()) {
            EXPECT_TRUE(diagnosed("dbUpdate: " + own + " line 2: " + c.rejected + ": ")) << c.rejected;
        }
    }
}

// A format line is the layout of every listed file in place of recognition: a file in another
// layout is read in it all the same, each line unreadable with why, and is not named as a
// file in no layout.
TEST_F(LogUpdateTest, AFormatLineIsTheLayoutOfEveryListedFile) {
    engine->setLogLineFormat(R"(%h %l %u %t "%r" %>s %b "%{Referer}i" "%{User-Agent}i" %D)");
    const std::string timed = logs.file("access.log.1");
    writeFile(timed, "192.0.2.7 - - [10/Oct/1997:10:00:00 -0700] \"GET /t.htm HTTP/1.0\" 200 5 \"-\" \"A\" 250000\r\n");
    writeFile(log, requests(0, 2));
    setFileTime(timed, 1);
    setFileTime(log, 2);
    ASSERT_TRUE(update());
    const UpdateCounts counts = lastUpdateCounts();
    EXPECT_TRUE(counts.notInLayout.empty());
    ASSERT_EQ(counts.sources.size(), 2u);
    EXPECT_EQ(counts.sources[0].lines.stored, 1);
    EXPECT_EQ(counts.sources[1].lines.rejected, 2);
    EXPECT_EQ(query("SELECT Delay FROM Stats"), Value(0.25));
    EXPECT_TRUE(diagnosed("dbUpdate: " + log + " line 1: line ends before the format does: "));
}

// A format line that cannot read a log ends the update before any file is listed, its message
// saying why; nothing is read, and the update after it, the format put right, reads the logs.
// A blank format line is none.
TEST_F(LogUpdateTest, AFormatLineThatCannotReadALogEndsTheUpdateWithWhy) {
    const std::string why = "The database could not be updated: its log line format cannot read a log. The log format "
                            "has no time: name %t.\r\nCheck the log line format in the Log File tab of the Options "
                            "dialog box, or of the report's design.";
    writeFile(log, requests(0, 3));
    engine->setLogLineFormat(R"(%h %l %u "%r" %>s %b)");
    EXPECT_EQ(engine->UpdateDatabase(), why + "  The new database " + database() + " was removed: nothing had been stored in it.");
    EXPECT_FALSE(sestral::test::fileExists(database()));

    createDatabase();
    EXPECT_EQ(engine->UpdateDatabase(), why);
    EXPECT_EQ(engine->lastUpdateCounts().lines.read, 0);
    EXPECT_EQ(stored(), 0);

    engine->setLogLineFormat(R"(%h %l %u %t "%r" %>s %b)");
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    EXPECT_EQ(stored(), 3);
    append(log, requests(3, 1));
    engine->setLogLineFormat(" \t");
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    EXPECT_EQ(stored(), 4);
}

// A W3C extended log read on from where an update stopped is read with the fields its
// directives named before that place, and a new "#Fields" in mid-file holds from there on.
// Directives are no lines of the counts.
TEST_F(LogUpdateTest, AW3cLogReadOnFromItsPositionKeepsTheFieldsOfItsDirectives) {
    writeFile(log, "#Software: Example Web Server 10.0\r\n#Version: 1.0\r\n#Date: 1997-10-10 00:00:00\r\n"
                   "#Fields: time c-ip cs-method cs-uri-stem sc-status sc-bytes\r\n"
                   "10:00:00 192.0.2.1 GET /w0.htm 200 100\r\n");
    ASSERT_TRUE(update());
    EXPECT_EQ(lastUpdateCounts().lines.read, 1);
    append(log, "10:00:01 192.0.2.1 GET /w1.htm 200 101\r\n#Date: 1997-10-11 00:00:00\r\n"
                "#Fields: c-ip time cs-uri-stem\r\n192.0.2.2 09:00:00 /w2.htm\r\n");
    ASSERT_TRUE(update());
    append(log, "192.0.2.3 10:00:00 /w3.htm\r\n");
    ASSERT_TRUE(update());
    const LogLineCounts lines = lastUpdateCounts().lines;
    EXPECT_EQ(std::vector<std::int64_t>({lines.read, lines.stored}), std::vector<std::int64_t>({1, 1}));
    EXPECT_EQ(stored(), 4);
    EXPECT_EQ(distinctPages(), 4);
}

// An update that read lines and stored none of them still succeeds, saying so. When none of
// them could be read as a request (here the lines of a W3C extended log that hold fewer values
// than its fields name) the update, and the report that updates first, hand the text to the
// host as a warning of the run as well.
TEST_F(LogUpdateTest, AnUpdateThatCouldReadNoLineWarnsTheHost) {
    std::string w3c = "#Version: 1.0\r\n#Fields: date time c-ip cs-method cs-uri-stem sc-status\r\n";
    for (int n = 0; n < 3; ++n) w3c += "1997-10-10 10:00:0" + std::to_string(n) + " 192.0.2.1 GET\r\n";
    const struct {
        const char* name;
        std::string before, added;
        std::string counts;
        bool warned;
    } cases[] = {
        {"no line could be read", "", w3c, "3 lines read: 3 could not be read", true},
        {"no line was new", requests(0, 11), request(20, 0) + request(21, 1),
         "2 lines read: 2 older than the requests stored before", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string own = logs.file("own" + std::to_string(++n) + ".log");
        engine->setLogFile(own);
        engine->setDatabaseFile(file("own" + std::to_string(n) + ".qxd"));
        writeFile(own, c.before);
        if (!c.before.empty()) {
            ASSERT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
        }
        append(own, c.added);
        const std::string answer = engine->UpdateDatabase();
        EXPECT_EQ(answer, std::string(texts::kUpdateStoredNothing) + " (" + c.counts + ").");
        EXPECT_TRUE(texts::updateSucceeded(answer));
        const std::vector<std::string> warnings = engine->runWarnings();
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), answer), c.warned ? 1 : 0);
    }

    test::TestEngine host(HostContext{}, now);
    test::setReportBasics(*host, file("report.qxd"));
    host->setLogFile(logs.file("own1.log"));
    host->setOutputHTMLFile(file("report.htm"));
    host->setUpdate(true);
    host->setTotalHits(true);
    host->setShowHits(true);
    EXPECT_EQ(host->RunReport(), "");
    EXPECT_EQ(host->runWarnings(),
              std::vector<std::string>{std::string(texts::kUpdateStoredNothing) + " (3 lines read: 3 could not be read)."});
}

TEST_F(LogUpdateTest, UpdateDatabaseAnswers) {
    EXPECT_EQ(engine->UpdateDatabase(), texts::kNoLogFile);
    EXPECT_FALSE(sestral::test::fileExists(database())) << "a new database that could not be loaded is deleted";

    writeFile(log, requests(0, 3));
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    EXPECT_EQ(stored(), 3);

    // The user's own cancel, of the update and of the update a report runs first: the host
    // gets the token it compares, the page says what happened.
    const std::string page = file("update.htm");
    test::setReportBasics(*engine, database());
    engine->setOutputHTMLFile(page);
    engine->setUpdate(true);
    engine->setTotalHits(true);
    engine->setShowHits(true);
    engine->setCancel(true);
    for (const bool report : {false, true}) {
        SCOPED_TRACE(report ? "RunReport" : "UpdateDatabase");
        std::remove(page.c_str());
        EXPECT_EQ(report ? engine->RunReport() : engine->UpdateDatabase(), texts::kUserCancel);
        const std::string shown = readFile(page);
        EXPECT_NE(shown.find("<H2>Database Update Canceled</H2>"), std::string::npos) << shown;
        EXPECT_NE(shown.find("The database update was canceled."), std::string::npos) << shown;
        EXPECT_EQ(shown.find(texts::kUserCancel), std::string::npos) << shown;
        EXPECT_EQ(shown.find("someone else"), std::string::npos) << shown;
    }
}

// A report that begins while an update of another process runs waits for the update to end,
// its progress saying so, and then reads every request the update stored; a Cancel ends the
// wait, and the report reads nothing.
TEST_F(LogUpdateTest, AReportStartedDuringAnUpdateWaitsForItsEnd) {
    writeFile(log, requests(0, 2));
    ASSERT_TRUE(update());
    lastRun.reset();  // no connection of this process goes into the other one
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled while waiting" : "waited");
        append(log, requests(static_cast<int>(stored()), 2000));
        const std::int64_t all = stored() + 2000;
        sestral::test::Pipe reached, resume;
        const pid_t other = otherUpdate(1000, reached, resume);
        ASSERT_TRUE(reached.receive()) << "the other update did not start";

        bool waited = false;
        Kestrom32Impl* report = nullptr;
        HostContext c;
        c.yield = [&] {
            if (!report || waited || report->ReportName() != texts::kProgressWaitingForUpdate) return;
            waited = true;
            if (cancel)
                report->setCancel(true);
            else
                resume.send();
        };
        test::TestEngine host(c, now);
        report = &*host;
        const std::string page = file("report.htm");
        test::setReportBasics(*host, database());
        host->setOutputHTMLFile(page);
        host->setDisplayStatus(1);
        host->setTotalHits(true);
        host->setShowHits(true);
        EXPECT_EQ(host->RunReport(), "");
        EXPECT_TRUE(waited) << "the report said that it waits";
        if (cancel) resume.send();
        EXPECT_EQ(sestral::test::exitCode(other), 0);
        EXPECT_EQ(stored(), all);
        const std::string html = sestral::test::fileExists(page) ? readFile(page) : "";
        if (cancel)
            EXPECT_EQ(html.find("Total Requests"), std::string::npos) << html;
        else
            EXPECT_NE(html.find("Total Requests</TD>\r\n<TD ALIGN=\"RIGHT\">" + sestral::vbFormatNumber(all, "#,##0") +
                                "</TD>"),
                      std::string::npos)
                << html;
    }
}

// Every element of one report run shows the database as it was when the run's first
// statistic read it, although another engine object's update commits between two of its
// elements; the next run shows the update.
TEST_F(LogUpdateTest, EveryElementOfAReportRunReadsOneStateOfTheDatabase) {
    writeFile(log, requests(0, 1500));
    ASSERT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    test::TestEngine host(now);
    const std::string page = file("report.htm");
    test::setReportBasics(*host, database());
    host->setOutputHTMLFile(page);
    // The summary, or the list of pages.
    auto element = [&](std::int32_t id, bool pages) {
        host->BeginElement(id);
        host->setElementType(5);
        host->setElementName(pages ? "Pages" : "Summary");
        host->setHitsByURL(pages);
        host->setTotalHits(!pages);
        host->setShowHits(true);
        host->setShowVisits(!pages);
        host->setGrouping("Totals");
        host->setDisplayTable(true);
        host->setDisplayGraph(pages);  // a picture's name takes a number of the file's counter
        host->setGraphStyle(2);
        EXPECT_EQ(host->RunElement(id), "");
    };
    auto shown = [&](const std::string& text) {
        const std::string html = readFile(page);
        const std::regex cell(">" + text + "</FONT></TD>");
        return std::distance(std::sregex_iterator(html.begin(), html.end(), cell), std::sregex_iterator());
    };

    std::int32_t id = host->BeginReport("During an update");
    element(id, false);
    append(log, requests(1500, 2000));
    ASSERT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    ASSERT_EQ(stored(), 3500);
    element(id, true);
    element(id, false);
    host->EndReport(id);
    EXPECT_EQ(shown("1,500"), 2) << readFile(page);
    EXPECT_EQ(shown("/page1499.htm"), 1);
    EXPECT_EQ(shown("/page1500.htm"), 0) << "a page the update stored";
    EXPECT_FALSE(host.diagnosed("GetNextID")) << "the report wrote nothing inside its state";

    id = host->BeginReport("After it");
    element(id, true);
    element(id, false);
    host->EndReport(id);
    EXPECT_EQ(shown("/page1500.htm"), 1);
    EXPECT_EQ(shown("3,500"), 1);
}

// A listed file that cannot be read (by its mode, for root too) keeps no other file out: the
// update stores the others and succeeds with a text that names the file and why, the host
// finds it among the counts and the warnings, and the next update reads it once it can. An
// update that can read none of the listed files fails, naming each.
TEST_F(LogUpdateTest, AListedFileThatCannotBeReadIsNamedAndTheOthersAreStored) {
    sestral::test::ModesBindRoot modes;
    const std::string older = logs.file("access.log.1");
    writeFile(older, requests(0, 3));
    writeFile(log, requests(3, 2));
    setFileTime(older, 1);
    setFileTime(log, 2);
    ASSERT_EQ(::chmod(log.c_str(), 0), 0);

    // On a new database: its load and the update after it meet the file, which is named once.
    const std::string answer = engine->UpdateDatabase();
    EXPECT_EQ(answer, std::string(texts::kUpdateNotEveryFileRead) + "\r\n" + log +
                          ": Permission denied\r\nWhat the other log files hold is stored; the next update reads these "
                          "files when it can.");
    EXPECT_TRUE(texts::updateSucceeded(answer));
    EXPECT_EQ(stored(), 3);
    const UpdateCounts counts = engine->lastUpdateCounts();
    ASSERT_EQ(counts.unread.size(), 1u);
    EXPECT_EQ(counts.unread[0].source, log);
    EXPECT_EQ(counts.unread[0].reason, "Permission denied");
    EXPECT_EQ(engine->runWarnings(), std::vector<std::string>{answer});

    ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
    EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
    EXPECT_EQ(stored(), 5);
    EXPECT_TRUE(engine->lastUpdateCounts().unread.empty());

    append(older, requests(5, 1));
    append(log, requests(6, 1));
    setFileTime(older, 3);
    setFileTime(log, 4);
    ASSERT_EQ(::chmod(older.c_str(), 0), 0);
    ASSERT_EQ(::chmod(log.c_str(), 0), 0);
    EXPECT_EQ(engine->UpdateDatabase(), "The database could not be updated because no log file could be read:\r\n" +
                                            older + ": Permission denied\r\n" + log +
                                            ": Permission denied\r\nCheck the settings in the Log File tab of the "
                                            "Options dialog box.");
    EXPECT_EQ(stored(), 5);
    EXPECT_EQ(engine->runWarnings().size(), 1u) << "a failure is no warning";
}

TEST_F(LogUpdateTest, AMissingDatabaseIsCreatedLoadedAndIndexed) {
    writeFile(log, requests(0, 3));
    CopyPropsToRun(engine->properties(), *run);
    ASSERT_TRUE(dbOpen(*run));
    EXPECT_EQ(stored(), 3);
    std::int64_t indexes = 0;
    for (const auto& sql : sestral::logdb::createTableStatements(*sestral::logdb::findTable("Stats")))
        if (sql.find(" INDEX ") != std::string::npos) ++indexes;
    EXPECT_GT(indexes, 1);
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Stats' AND sql IS NOT NULL"),
              Value(indexes));
}

}  // namespace
}  // namespace orvasta

namespace orvasta {
namespace {

// ---- Compressed logs ------------------------------------------------------------------------

// The lines compressed as two members (streams, frames) cut at a line end, as days joined into
// one file are.
std::string compressedInTwo(Compression compression, const std::string& text) {
    return test::compressedInTwo(compression, text, text.find('\n', text.size() / 2) + 1);
}

std::string withThousands(std::int64_t n) { return sestral::vbFormatNumber(n, "#,##0"); }

// The same log plain and in each compressed format, under a name that says nothing of it:
// the same database to the row, visits and page-view times included. Progress counts the
// bytes of the file on disk.
TEST_F(LogUpdateTest, ACompressedLogGivesTheDatabaseOfTheLogItHolds) {
    // 250 addresses, each back every 250 seconds: visits of several pages; and a line that
    // cannot be read.
    const std::string text = requests(0, 1500) + "not a request\r\n" + requests(1500, 1500);
    engine->setUpdatePageTiming(true);
    engine->setDisplayStatus(1);
    std::string progress;
    UpdateSeams seams;
    seams.afterLine = [&](std::int64_t lines) {
        if (lines == 2500) progress = engine->ReportName();
    };
    // Everything but the record of the file, which holds its name, size and hash.
    std::vector<std::string> plain;
    for (const std::optional<Compression> compression :
         {std::optional<Compression>(), std::optional(Compression::Gzip), std::optional(Compression::Bzip2),
          std::optional(Compression::Xz), std::optional(Compression::Zstd)}) {
        SCOPED_TRACE(compression ? std::string(compressionName(*compression)) : "plain");
        lastRun.reset();
        sestral::db::deleteDatabaseFiles(database());
        createDatabase();
        const std::string bytes = compression ? compressedInTwo(*compression, text) : text;
        writeFile(log, bytes);
        setFileTime(log, 1);
        ASSERT_TRUE(update(&seams));
        EXPECT_EQ(stored(), 3000);
        EXPECT_EQ(lastUpdateCounts().lines.rejected, 1);
        EXPECT_GT(query("SELECT count(*) FROM Stats WHERE TimeViewed > 0").integer(), 0);
        if (!compression) plain = sestral::test::tablesButLogFiles(database());
        EXPECT_EQ(sestral::test::tablesButLogFiles(database()), plain);
        const std::regex shown("Updating database with " + log + " \\(([0-9,]+) of " +
                               withThousands(static_cast<std::int64_t>(bytes.size())) + " bytes\\)");
        EXPECT_TRUE(std::regex_match(progress, shown)) << "[" << progress << "]";
    }
}

// A Cancel inside a compressed file keeps what was committed; the next update reaches the
// record's place by decompressing again from the start, and stores the rest once.
TEST_F(LogUpdateTest, ACancelledCompressedFileIsReadOnFromItsLastStep) {
    const std::string text = requests(0, 2500);
    engine->setDisplayStatus(1);
    UpdateSeams seams;
    seams.afterLine = [&](std::int64_t lines) {
        if (lines == 1500) engine->setCancel(true);
    };
    for (const Compression compression : test::kCompressions) {
        SCOPED_TRACE(compressionName(compression));
        lastRun.reset();
        sestral::db::deleteDatabaseFiles(database());
        createDatabase();
        writeFile(log, compressedInTwo(compression, text));
        EXPECT_FALSE(update(&seams));
        EXPECT_EQ(stored(), 1999) << "stopped at the status step of line 2000, before storing it";
        engine->setCancel(false);
        EXPECT_TRUE(update());
        EXPECT_EQ(stored(), 2500);
        EXPECT_EQ(distinctPages(), 2500);
        EXPECT_EQ(query("SELECT count(*) FROM Stats WHERE Session IS NULL"), Value(0));
    }
}

// logrotate's daily round with delaycompress: access.log becomes access.log.1, which becomes
// access.log.2.gz the day after, renamed every later day. A log read plain is known once
// compressed, and only its later lines are stored; a compressed day renamed is known by its
// bytes on disk, and an update that finds only such days decompresses none of them whole.
TEST_F(LogUpdateTest, ARotatedLogIsKnownOnceCompressedAndWhenItsCompressedDayIsRenamed) {
    constexpr int kDay = 8000;  // lines, about 0.7 MB
    const auto day = [](int d) { return requests(d * kDay, kDay); };
    const std::string one = logs.file("access.log.1");
    const auto gz = [&](int n) { return logs.file("access.log." + std::to_string(n) + ".gz"); };
    const auto move = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
    };
    // Compresses a plain day in place, keeping its time, as gzip does.
    const auto compress = [&](const std::string& from, const std::string& to, int time) {
        writeFile(to, test::compressed(Compression::Gzip, readFile(from)));
        std::remove(from.c_str());
        setFileTime(to, time);
    };

    // Day 0, read at noon; the rest of it written, then rotated with day 1 begun.
    writeFile(log, requests(0, kDay / 2));
    setFileTime(log, 1);
    ASSERT_TRUE(update());
    writeFile(log, day(0));
    move(log, one);
    setFileTime(one, 1);
    writeFile(log, day(1));
    setFileTime(log, 2);
    ASSERT_TRUE(update());
    EXPECT_EQ(storedRows(), rowsOf(0, 2 * kDay));

    // Day 0 compressed, day 1 rotated, day 2 begun: day 0 holds nothing new.
    compress(one, gz(2), 1);
    move(log, one);
    writeFile(log, day(2));
    setFileTime(log, 3);
    ASSERT_TRUE(update());
    EXPECT_EQ(storedRows(), rowsOf(0, 3 * kDay));
    const std::string day0 = readFile(gz(2));
    EXPECT_EQ(logFileColumn(gz(2), "LastPosition"), Value(static_cast<std::int64_t>(day(0).size())));
    EXPECT_EQ(logFileColumn(gz(2), "LastFileSize"), Value(static_cast<std::int64_t>(day0.size())));
    EXPECT_EQ(logFileColumn(gz(2), "Fingerprint").text().substr(0, std::to_string(day(0).size()).size() + 1),
              std::to_string(day(0).size()) + " ");
    const Value day0Hash = logFileColumn(gz(2), "StoredHash");
    EXPECT_EQ(day0Hash.text().size(), 32u);

    // The next day's round, then two renames alone (a second round of the compressed days).
    move(gz(2), gz(3));
    compress(one, gz(2), 2);
    move(log, one);
    writeFile(log, day(3));
    setFileTime(log, 4);
    ASSERT_TRUE(update());
    EXPECT_EQ(storedRows(), rowsOf(0, 4 * kDay));
    move(gz(3), gz(4));
    move(gz(2), gz(3));
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 4 * kDay);
    EXPECT_LT(lastUpdateCounts().decompressedBytes, static_cast<std::int64_t>(day(0).size()));
    EXPECT_EQ(logFileColumn(gz(4), "LastPosition"), Value(static_cast<std::int64_t>(day(0).size())));
    EXPECT_EQ(logFileColumn(gz(4), "StoredHash"), day0Hash);
}

// A compressed day that ends early, while logrotate still writes it or as a copy cut short:
// its whole lines are stored as they come, and it is read again while it changes; once it has
// stayed as it is for an hour (or at once, for a log read as finished) it is taken as it
// stands, and named with why and the line after which its data end.
TEST_F(LogUpdateTest, ACompressedLogThatEndsEarlyCostsOnlyItsDamage) {
    const std::string text = requests(0, 4000);
    const std::string whole = test::compressed(Compression::Gzip, text);
    const std::string cut = whole.substr(0, whole.size() / 2);
    const std::string gz = logs.file("access.log.2.gz");
    auto start = [&](const std::string& bytes) {
        lastRun.reset();
        sestral::db::deleteDatabaseFiles(database());
        engine.clock->set(now);
        writeFile(gz, bytes);
        setFileTime(gz, now);
        ASSERT_TRUE(update());
    };
    const std::size_t warned = engine->runWarnings().size();

    // Still being written: the rest comes.
    start(cut);
    const std::int64_t whole_lines = stored();
    EXPECT_GT(whole_lines, 0);
    EXPECT_LT(whole_lines, 4000);
    EXPECT_EQ(storedRows(), rowsOf(0, static_cast<int>(whole_lines)));
    EXPECT_EQ(lastUpdateCounts().waitingForLineEnd, std::vector<std::string>{gz});
    writeFile(gz, whole);
    setFileTime(gz, now);
    ASSERT_TRUE(update());
    EXPECT_EQ(storedRows(), rowsOf(0, 4000));
    EXPECT_EQ(engine->runWarnings().size(), warned);

    // Cut for good: taken an hour later, then quiet.
    start(cut);
    engine.clock->set(DateTime{now.seconds + 3600});
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), whole_lines);
    const std::vector<std::string> warnings = engine->runWarnings();
    ASSERT_EQ(warnings.size(), warned + 1);
    EXPECT_EQ(warnings.back(), gz + " ends early: its compressed data stop before their end (the file was cut "
                                    "short, or is still being written). Its data end after line " +
                                   std::to_string(whole_lines) +
                                   "; the lines up to there were read, and what follows cannot be.");
    const std::size_t diagnosed = engine.diagnostics.size();
    ASSERT_TRUE(update());
    EXPECT_TRUE(lastUpdateCounts().waitingForLineEnd.empty());
    for (std::size_t i = diagnosed; i < engine.diagnostics.size(); ++i)
        EXPECT_EQ(engine.diagnostics[i].find(" ends early"), std::string::npos) << engine.diagnostics[i];

    // Damaged in mid-file, in a log read as finished: named at once.
    std::string damaged = whole;
    damaged[whole.size() / 2] = static_cast<char>(damaged[whole.size() / 2] ^ 0xff);
    writeFile(gz, damaged);
    test::TestEngine host(HostContext{}, now);
    host->setLogFile(gz);
    host->setDatabaseFile(file("finished.qxd"));
    host->setUnendedLastLine(UnendedLastLine::TakeAsLast);
    EXPECT_TRUE(texts::updateSucceeded(host->UpdateDatabase()));
    ASSERT_EQ(host->runWarnings().size(), 1u);
    EXPECT_TRUE(std::regex_match(host->runWarnings()[0],
                                 std::regex(gz + " ends early: its compressed data are damaged \\(.*\\)\\. Its data end "
                                                 "after line [0-9]+; .*")))
        << host->runWarnings()[0];
}

// Files that hold no log, beside one that does: each is named in the first update that meets
// it, with what it seems to be, and never read as lines; its record keeps it quiet until it
// changes.
TEST_F(LogUpdateTest, AFileThatHoldsNoLogIsNamedOnceAndNeverReadAsLines) {
    writeFile(log, requests(0, 3));
    const std::optional<std::string> tar = sestral::test::programOutput({"tar", "-cf", "-", "-C", logs.path(), "access.log"});
    ASSERT_TRUE(tar);
    ASSERT_TRUE(sestral::test::programOutput({"sqlite3", logs.file("access.log.db"), "CREATE TABLE t(x)"}));
    const struct {
        std::string name;
        std::string bytes;  // none: made above
        const char* seems;
    } cases[] = {
        {"access.log.png", "\x89PNG\r\n\x1a\n" + std::string(200, '\x01'), "a PNG image"},
        {"access.log.9.gz", test::compressed(Compression::Gzip, *tar), "a tar archive, compressed with gzip"},
        {"access.log.db", "", "an SQLite database"},
        {"access.log.zst", test::compressed(Compression::Zstd, std::string(5000, '\x01') + "\x7f\x02\x03"),
         "binary data, compressed with zstd"},
    };
    for (const auto& c : cases)
        if (!c.bytes.empty()) writeFile(logs.file(c.name), c.bytes);
    auto named = [&](const std::string& name, const char* seems) {
        return logs.file(name) + " is not a log file: it seems to be " + seems +
               ". It was not read, and is named again only when it changes.";
    };
    // What each update named (the host's warnings are kept once each).
    std::size_t seen = 0;
    auto namedNow = [&] {
        std::vector<std::string> found;
        for (; seen < engine.diagnostics.size(); ++seen)
            if (engine.diagnostics[seen].find(" is not a log file: ") != std::string::npos)
                found.push_back(engine.diagnostics[seen].substr(std::string("dbUpdate: ").size()));
        std::sort(found.begin(), found.end());
        return found;
    };
    ASSERT_TRUE(update());
    EXPECT_EQ(storedRows(), rowsOf(0, 3));
    EXPECT_EQ(lastUpdateCounts().lines.read, 3);
    std::vector<std::string> all;
    for (const auto& c : cases) all.push_back(named(c.name, c.seems));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(namedNow(), all);
    const std::vector<std::string> warnings = engine->runWarnings();
    for (const std::string& text : all) EXPECT_NE(std::find(warnings.begin(), warnings.end(), text), warnings.end());

    ASSERT_TRUE(update());
    EXPECT_EQ(namedNow(), std::vector<std::string>{});
    setFileTime(logs.file("access.log.png"), 5);
    ASSERT_TRUE(update());
    EXPECT_EQ(namedNow(), std::vector<std::string>{named("access.log.png", "a PNG image")});
    EXPECT_EQ(lastUpdateCounts().lines.read, 0);
}

// A line that cannot be read reaches the diagnostics and the list a host shows with its
// control characters, and the bytes of it that were not UTF-8 in the log, escaped; what is
// stored of a line that reads is as before (bytes that are not UTF-8 read as Windows-1252).
TEST_F(LogUpdateTest, AnUnreadableLineIsShownEscapedAndStoredTextIsAsBefore) {
    const std::string bad = "\x1b]2;owned\x07\x1b[2J junk \xff\xe9 end";
    writeFile(log, request(0, 0) + bad + "\r\n" +
                       "192.0.2.7 - - [10/Oct/1997:10:00:05 -0700] \"GET /caf\xe9.htm HTTP/1.0\" 200 5\r\n");
    ASSERT_TRUE(update());
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(query("SELECT count(*) FROM iURL WHERE URL = '/caf\xc3\xa9.htm'"), Value(1));
    const std::vector<UnreadableLine>& unreadable = lastUpdateCounts().firstUnreadable;
    ASSERT_EQ(unreadable.size(), 1u);
    const std::string shown = "\\x1b]2;owned\\x07\\x1b[2J junk \\xff\\xe9 end";
    EXPECT_EQ(unreadable[0].text, shown);
    EXPECT_EQ(unreadable[0].lineNumber, 2);
    EXPECT_TRUE(diagnosed("dbUpdate: " + log + " line 2: " + unreadable[0].reason + ": " + shown));
    for (const std::string& d : engine.diagnostics) EXPECT_EQ(d.find('\x1b'), std::string::npos) << d;
}

TEST_F(LogUpdateTest, AnOdbcSourceThatCannotBeOpenedSaysSoAndLeavesNoHeartbeat) {
    createDatabase();
    engine->setLogSource(1);
    // The one server that logs into a table.
    engine->host().settings->write(kEngineGeneralKey, "DefaultServer", "Microsoft-IIS/4.0");
    engine->setODBCLogDataSource("no such source");
    engine->setODBCLogTable("inetlog");
    engine->setODBCLogPassword("s3cret");
    EXPECT_FALSE(update());
    EXPECT_EQ(lastRun->Message.rfind("The ODBC log database could not be accessed.  Confirm datasource", 0), 0u)
        << lastRun->Message;
    EXPECT_TRUE(query("SELECT LogUpdateTime FROM Variables").isNull());
    for (const auto& d : engine.diagnostics) EXPECT_EQ(d.find("s3cret"), std::string::npos) << d;

    // Any other named server has no logging table: its log files are read.
    engine->host().settings->write(kEngineGeneralKey, "DefaultServer", "Apache/1.3");
    writeFile(log, requests(0, 2));
    EXPECT_TRUE(update());
    EXPECT_EQ(stored(), 2);
}

}  // namespace
}  // namespace orvasta
