// The update where the machine lets it down: a full disk while the database is created, while
// the logs are stored and while the visits are worked out; a folder that cannot be written to
// or made; a log file that goes away while it is read. Each ends with a message that names its
// cause, and the next update finishes the work with every line stored once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "datetime.h"
#include "import/log_update.h"
#include "orvasta/texts.h"
#include "testing/logdb_test_fixture.h"
#include "testing/power_cut.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

namespace orvasta {
namespace {

using sestral::makeDateTime;
using sestral::test::readFile;
using sestral::test::SmallDisk;
using sestral::test::TempDir;
using sestral::test::writeFile;

// Requests first .. first + count - 1 of one day, each for a page of its own.
std::string requests(int first, int count) {
    std::string text;
    for (int n = first; n < first + count; ++n) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "192.0.2.%d - - [10/Oct/1997:%02d:%02d:%02d -0700] \"GET /page%d.htm HTTP/1.0\" 200 %d\r\n",
                      n % 200 + 1, 10 + n / 3600, n / 60 % 60, n % 60, n, 100 + n);
        text += line;
    }
    return text;
}

// Fills the file system of `folder` but for about `leave` bytes.
bool fillDisk(const std::string& folder, std::int64_t leave) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return false;
    std::int64_t room = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize) - leave;
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const std::string block(64 * 1024, 'x');
    while (room > 0) {
        const ssize_t n = ::write(fd, block.data(), static_cast<std::size_t>(std::min<std::int64_t>(room, 64 * 1024)));
        if (n <= 0) break;
        room -= n;
    }
    ::close(fd);
    return true;
}

class LogUpdateFaultsTest : public test::LogDbTest {
protected:
    LogUpdateFaultsTest() {
        engine.clock->set(makeDateTime(2026, 3, 1, 12));
        engine->setLogFile(log);
    }

    // An update as the designer runs it, with the test's seams (also in the load of a new
    // database); its message in `message`.
    bool update(const std::string& database, const UpdateSeams* seams = nullptr) {
        engine->setDatabaseFile(database);
        auto r = engine->newLocalRun();
        CopyPropsToRun(engine->properties(), *r);
        if (seams) r->LoadLogsIntoNewDatabase = [&r, seams] { return dbUpdate(*r, false, seams); };
        const bool done = dbUpdate(*r, false, seams);
        message = r->Message;
        return done;
    }

    // The test body on a small disk of its own; skipped where none can be made.
    void onSmallDisk(std::size_t kilobytes, const std::function<void(const std::string& disk)>& body) {
        std::string whyNot;
        const auto result = SmallDisk::run(
            kilobytes,
            [&](const std::string& disk, const auto& report) {
                body(disk);
                // The child's failures come back as lines for the test to show.
                for (const ::testing::TestPartResult& failure : failures) report(failure.message());
                if (!failures.empty())
                    for (const std::string& d : engine.diagnostics) report("diagnosed: " + d);
                return failures.empty() ? 0 : 1;
            },
            whyNot);
        if (!result) GTEST_SKIP() << whyNot;
        EXPECT_EQ(result->exitCode, 0) << result->report;
    }

    // Checks inside the child (gtest's own checks would be lost with it).
    void check(bool ok, const std::string& what) {
        if (!ok) failures.emplace_back(::testing::TestPartResult::kNonFatalFailure, __FILE__, __LINE__, what.c_str());
    }

    std::int64_t count(const std::string& database, const std::string& sql) {
        return test::queryFile(database, sql).integer();
    }

    TempDir logs;
    std::string log = logs.file("access.log");
    std::string message;
    std::vector<::testing::TestPartResult> failures;
};

TEST_F(LogUpdateFaultsTest, AFullDiskWhileCreatingTheDatabaseSaysSo) {
    writeFile(log, requests(0, 50));
    onSmallDisk(64, [&](const std::string& disk) {
        const std::string database = disk + "/SESTRAL.QXD";
        check(!update(database), "the update failed");
        check(message.rfind("There was not enough disk space to create the database (" + database + ")", 0) == 0,
              "the message names the full disk: " + message);
        check(::access(database.c_str(), F_OK) != 0, "no half-made database is left");

        check(SmallDisk::resize(disk, 8 * 1024), "room was made");
        check(update(database), "the next update succeeded: " + message);
        check(count(database, "SELECT count(*) FROM Stats") == 50, "every line was stored");
    });
}

TEST_F(LogUpdateFaultsTest, AFullDiskWhileStoringGoesBackToTheLastCommitAndNothingIsStoredTwice) {
    writeFile(log, requests(0, 10));
    onSmallDisk(8 * 1024, [&](const std::string& disk) {
        const std::string database = disk + "/SESTRAL.QXD";
        check(update(database), "the first update succeeded: " + message);
        writeFile(log, readFile(log) + requests(10, 4000));
        check(fillDisk(disk, 256 * 1024), "the disk was filled but for what opening the database takes");

        check(!update(database), "the update failed");
        check(message.rfind("There was not enough disk space to completely update the database", 0) == 0,
              "the message names the full disk: " + message);
        const std::int64_t kept = count(database, "SELECT count(*) FROM Stats");
        check(kept >= 10 && kept < 4010, "what the commits before the full disk stored is kept");

        ::unlink((disk + "/filler").c_str());
        check(update(database), "the next update succeeded: " + message);
        check(count(database, "SELECT count(*) FROM Stats") == 4010, "every line was stored");
        check(count(database, "SELECT count(DISTINCT URLID) FROM Stats") == 4010, "no line was stored twice");
        check(count(database, "SELECT count(*) FROM Stats WHERE Session IS NULL") == 0, "every request has its visit");
        check(test::queryFile(database, "SELECT LogUpdateTime FROM Variables").isNull(), "no heartbeat is left");
    });
}

TEST_F(LogUpdateFaultsTest, AFullDiskWhileWorkingOutVisitsIsTheUpdatesFailure) {
    writeFile(log, requests(0, 10));
    engine->setUpdatePageTiming(true);
    onSmallDisk(8 * 1024, [&](const std::string& disk) {
        const std::string database = disk + "/SESTRAL.QXD";
        check(update(database), "the first update succeeded: " + message);
        writeFile(log, readFile(log) + requests(10, 4000));
        UpdateSeams seams;
        seams.beforeVisits = [&] {
            // The journal written back and emptied, so the visits need room of their own.
            sestral::db::Database::openExisting(database).queryValue("PRAGMA wal_checkpoint(TRUNCATE)");
            check(fillDisk(disk, 0), "the disk was filled");
        };

        check(!update(database, &seams), "the update failed");
        check(message.rfind("There was not enough disk space to completely update the database", 0) == 0,
              "the message names the full disk: " + message);
        check(engine.diagnosed("dbDetermineSessions: 3026"), "the visits met the full disk");

        ::unlink((disk + "/filler").c_str());
        check(update(database), "the next update succeeded: " + message);
        check(count(database, "SELECT count(*) FROM Stats") == 4010, "every line was stored once");
        check(count(database, "SELECT count(*) FROM Stats WHERE Session IS NULL") == 0, "every request has its visit");
        check(count(database, "SELECT count(*) FROM Stats WHERE TimeViewed IS NOT NULL") > 0, "the pages were timed");
        check(test::queryFile(database, "SELECT LogUpdateTime FROM Variables").isNull(), "no heartbeat is left");
    });
}

// A new database whose load meets a full disk says what is left of it: nothing, when no
// request was stored yet (the file is removed); the requests, when the visits met it.
TEST_F(LogUpdateFaultsTest, AFullDiskWhileLoadingANewDatabaseSaysWhatIsLeft) {
    writeFile(log, requests(0, 4000));
    engine->setUpdatePageTiming(true);
    for (const bool whileStoring : {true, false}) {
        SCOPED_TRACE(whileStoring ? "while storing" : "while working out visits");
        onSmallDisk(8 * 1024, [&](const std::string& disk) {
            const std::string database = disk + "/SESTRAL.QXD";
            UpdateSeams seams;
            if (whileStoring) {
                seams.afterLine = [&](std::int64_t line) {
                    if (line == 1) check(fillDisk(disk, 0), "the disk was filled");
                };
            } else {
                seams.beforeVisits = [&] {
                    sestral::db::Database::openExisting(database).queryValue("PRAGMA wal_checkpoint(TRUNCATE)");
                    check(fillDisk(disk, 0), "the disk was filled");
                };
            }
            check(!update(database, &seams), "the load failed");
            check(message.rfind("There was not enough disk space to completely update the database (" + database + ")",
                                0) == 0,
                  "the message names the full disk: " + message);
            const std::string removed = "  The new database " + database + " was removed: nothing had been stored in it.";
            const bool kept = ::access(database.c_str(), F_OK) == 0;
            if (whileStoring) {
                check(!kept, "a database that holds nothing is removed");
                check(message.ends_with(removed), "the message says so: " + message);
            } else {
                check(kept && count(database, "SELECT count(*) FROM Stats") == 4000, "the stored requests are kept");
                check(message.find("removed") == std::string::npos, "nothing was removed: " + message);
            }

            ::unlink((disk + "/filler").c_str());
            check(update(database), "the next update succeeded: " + message);
            check(count(database, "SELECT count(DISTINCT URLID) FROM Stats") == 4000, "every line was stored once");
            check(count(database, "SELECT count(*) FROM Stats WHERE Session IS NULL") == 0, "every request has its visit");
        });
    }
}

TEST_F(LogUpdateFaultsTest, AFolderThatCannotBeWrittenToOrMadeIsNamed) {
    writeFile(log, requests(0, 10));
    onSmallDisk(4 * 1024, [&](const std::string& disk) {
        const std::string database = disk + "/SESTRAL.QXD";
        check(update(database), "the first update succeeded: " + message);
        writeFile(log, readFile(log) + requests(10, 5));
        check(SmallDisk::setReadOnly(disk, true), "the disk was made read-only");

        check(!update(database), "the update failed");
        check(message.find("because its folder " + disk + " cannot be written to (Read-only file system)") !=
                  std::string::npos,
              "the message names the read-only folder: " + message);
        check(engine->UpdateDatabase() == message, "the host gets the same message");

        check(!update(disk + "/new/SESTRAL.QXD"), "the update of a database in a folder that cannot be made failed");
        check(message.find("because its folder " + disk + "/new does not exist and could not be made") !=
                  std::string::npos,
              "the message names the missing folder: " + message);

        check(SmallDisk::setReadOnly(disk, false), "the disk was made writable again");
        check(update(database), "the next update succeeded: " + message);
        check(count(database, "SELECT count(*) FROM Stats") == 15, "every line was stored once");
    });
}

// Stats refuses a request's row. For the row's own content (a value too long for its column,
// here by a constraint of a database changed by hand) the line counts as unreadable and the
// update stores the others; for anything else that lasts the update fails, keeping what the
// commits before stored, and the next one stores every line once.
TEST_F(LogUpdateFaultsTest, ARowThatStatsRefusesIsCountedOrFailsTheUpdate) {
    struct Case {
        const char* name;
        const char* refusal;  // requests 10 and 195 (100 + n bytes) are refused
        bool updated;
    };
    const Case cases[] = {
        {"for its content", "ALTER TABLE Stats ADD COLUMN Probe INTEGER CONSTRAINT probe CHECK (Bytes NOT IN (110, 295))",
         true},
        {"for another cause",
         "CREATE TRIGGER refuse BEFORE INSERT ON Stats WHEN NEW.Bytes IN (110, 295) BEGIN "
         "SELECT RAISE(ABORT, 'refused by a trigger'); END",
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string database = file("refused-" + std::to_string(++n) + ".qxd");
        engine->setDatabaseFile(database);
        writeFile(log, requests(0, 5));
        ASSERT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
        sestral::db::Database::openExisting(database).exec(c.refusal);
        writeFile(log, readFile(log) + requests(5, 195));

        const std::string answer = engine->UpdateDatabase();
        const LogLineCounts lines = engine->lastUpdateCounts().lines;
        if (c.updated) {
            EXPECT_EQ(answer, texts::kUpdateSucceeded);
            EXPECT_EQ(count(database, "SELECT count(*) FROM Stats"), 198);
            EXPECT_EQ(std::vector<std::int64_t>({lines.read, lines.stored, lines.rejected}),
                      std::vector<std::int64_t>({195, 193, 2}));
            ASSERT_EQ(engine->lastUpdateCounts().sources.size(), 1u);
            EXPECT_EQ(engine->lastUpdateCounts().sources[0].lines.rejected, 2);
            EXPECT_TRUE(engine.diagnosed("AddNew: 3163: CHECK constraint failed: probe"));
            continue;
        }
        EXPECT_EQ(answer.rfind("The database could not be updated: refused by a trigger.", 0), 0u) << answer;
        EXPECT_EQ(count(database, "SELECT count(*) FROM Stats"), 5) << "what the first update stored is kept";
        EXPECT_TRUE(test::queryFile(database, "SELECT LogUpdateTime FROM Variables").isNull());
        sestral::db::Database::openExisting(database).exec("DROP TRIGGER refuse");
        EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
        EXPECT_EQ(count(database, "SELECT count(DISTINCT URLID) FROM Stats"), 200);
        EXPECT_EQ(count(database, "SELECT count(*) FROM Stats"), 200);
    }
}

// A power cut just after an update said it succeeded takes none of it away, however the
// journal stands: another connection open on the file keeps the journal from being written
// back when the update closes the file, and one that is reading keeps the journal from being
// written back past what it reads.
TEST_F(LogUpdateFaultsTest, APowerCutAfterASuccessfulUpdateLosesNothing) {
    enum class Other { None, Open, Reading };
    struct Case {
        const char* name;
        bool newDatabase;
        Other other;
    };
    const Case cases[] = {
        {"a new database", true, Other::None},
        {"an update beside another connection", false, Other::Open},
        {"an update beside a reader", false, Other::Reading},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string marker = "durable-" + std::to_string(++n);
        const std::string database = file(marker + ".qxd");
        writeFile(log, requests(0, 2000));
        if (!c.newDatabase) {
            ASSERT_TRUE(update(database)) << message;
        }
        writeFile(log, readFile(log) + requests(2000, 2000));
        std::optional<sestral::db::Database> other;
        if (c.other != Other::None) other.emplace(sestral::db::Database::openExisting(database));
        if (c.other == Other::Reading) {
            other->exec("BEGIN");
            other->queryValue("SELECT count(*) FROM Stats");
        }

        sestral::test::PowerCut cut(marker);
        engine->setDatabaseFile(database);
        EXPECT_EQ(engine->UpdateDatabase(), texts::kUpdateSucceeded);
        EXPECT_EQ(cut.unsynced(), (std::map<std::string, std::int64_t>{})) << "written, not yet on disk";
        EXPECT_EQ(test::countRows(database, "Stats"), 4000);
    }
}

// The load of a new database reads the log while the outer update waits; the log going away
// meanwhile is no failure of the load that read it.
TEST_F(LogUpdateFaultsTest, ALogDeletedWhileANewDatabaseIsLoadedLeavesTheLoadComplete) {
    writeFile(log, requests(0, 3000));
    Kestrom32Impl* object = nullptr;
    sestral::test::ManualClock* clock = nullptr;
    HostContext c;
    c.yield = [&] {
        if (!object) return;
        clock->advanceMs(1000);  // every status step reaches the host
        if (object->ReportName().find(" bytes)") != std::string::npos) ::unlink(log.c_str());
    };
    test::TestEngine host(c, makeDateTime(2026, 3, 1, 12));
    object = &*host;
    clock = host.clock.get();
    host->setLogFile(log);
    host->setDisplayStatus(1);
    host->setDatabaseFile(file("SESTRAL.QXD"));
    EXPECT_EQ(host->UpdateDatabase(), texts::kUpdateSucceeded);
    EXPECT_FALSE(sestral::test::fileExists(log));
    EXPECT_EQ(test::countRows(file("SESTRAL.QXD"), "Stats"), 3000);
    EXPECT_EQ(host->lastUpdateCounts().lines.stored, 3000);
}

}  // namespace
}  // namespace orvasta
