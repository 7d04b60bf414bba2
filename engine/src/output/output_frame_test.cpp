#include "output/output_frame.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/output_places.h"
#include "testing/output_test_support.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"
#include "testing/test_engine.h"
#include "testing/testing_log_fixture.h"

namespace orvasta {
namespace {

using sestral::test::fileExists;
using sestral::test::readFile;
using sestral::test::TempDir;
using sestral::test::writeFile;

// Every file of a folder (its links as "-> target") with its bytes.
std::map<std::string, std::string> folderContents(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                char to[4096] = {};
                files[name] = "-> " + std::string(to, static_cast<std::size_t>(::readlink(path.c_str(), to, sizeof to)));
            } else if (S_ISREG(st.st_mode)) {
                files[name] = readFile(path);
            }
        }
        ::closedir(d);
    }
    return files;
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A report over the sample visits written as a page with graphs and as an RTF document: a
// text element naming the run, then two statistic elements with a table and a graph each.
class ReportOutputTest : public ::testing::Test {
protected:
    ReportOutputTest() {
        test::addSampleVisits(fixture);
        Kestrom32& e = *engine;
        test::setReportBasics(e, fixture.path());
        e.setGIFDir("graphs");
        e.setOutputHTMLFile(page);
        e.setOutputPlain(true);
        e.setTextType(1);
        e.setOutputPlainFile(rtf);
    }

    // Runs the report as the designer does; cancelBefore (0 to 2) is the element before which
    // the user cancels: the rest return at once and the report is ended all the same.
    void run(const std::string& text, int cancelBefore = -1) {
        engine->setCancel(false);
        const std::int32_t id = engine->BeginReport("Weekly");
        for (int element = 0; element < 3; ++element) {
            if (element == cancelBefore) engine->setCancel(true);
            engine->BeginElement(id);
            if (element == 0) {
                engine->setElementType(2);
                engine->setElementName("Note");
                engine->setText(text);
            } else {
                engine->setElementType(5);
                engine->setElementName(element == 1 ? "Requests per day" : "Requests per hour");
                engine->setTotalHits(true);
                engine->setShowHits(true);
                engine->setGrouping(element == 1 ? "Daily" : "Hourly");
                engine->setDisplayGraph(true);
            }
            engine->setDisplayTable(true);
            EXPECT_EQ(engine->RunElement(id), "");
        }
        engine->EndReport(id);
    }

    std::map<std::string, std::string> outputs() const { return folderContents(out.path()); }
    std::map<std::string, std::string> graphs() const { return folderContents(engine.data.file("graphs")); }

    TempDir dir, out;  // the log database; the outputs
    test::LogFixture fixture{dir.file("log.qxd")};
    std::string page = out.file("report.htm");
    std::string rtf = out.file("report.rtf");
    test::TestEngine engine{sestral::makeDateTime(1998, 1, 5, 9, 30)};
};

// A run cancelled part-way leaves the previous page, document and graphs byte for byte, and
// nothing of its own; a run that completes replaces the outputs, its page showing its graphs.
TEST_F(ReportOutputTest, ACancelledRunKeepsThePreviousReportAndACompletedOneReplacesIt) {
    run("first run");
    const auto first = outputs();
    const auto firstGraphs = graphs();
    ASSERT_NE(readFile(page).find("first run"), std::string::npos);
    ASSERT_NE(readFile(rtf).find("first run"), std::string::npos);
    ASSERT_FALSE(firstGraphs.empty());

    for (int cancelBefore : {0, 1, 2}) {
        SCOPED_TRACE("cancelled before element " + std::to_string(cancelBefore));
        run("cancelled run", cancelBefore);
        EXPECT_EQ(outputs(), first);
        EXPECT_EQ(graphs(), firstGraphs);
    }

    run("third run");
    const std::string text = readFile(page);
    EXPECT_NE(text.find("third run"), std::string::npos);
    EXPECT_NE(readFile(rtf).find("third run"), std::string::npos);
    EXPECT_EQ(outputs().size(), first.size()) << "no temporary file stays";
    const auto now = graphs();
    EXPECT_EQ(now.size(), 2 * firstGraphs.size());
    for (const auto& [name, bytes] : now) {
        if (!firstGraphs.contains(name) && name.ends_with(".GIF")) {
            EXPECT_NE(text.find("<IMG SRC=\"graphs/" + name + "\""), std::string::npos) << name;
        }
    }
}

// An output named by a link keeps the link: its target gets the new report. A new file is
// made as a plain create makes it (0666 less the umask, not a private temporary file's
// 0600); a file that is replaced keeps its permissions.
TEST_F(ReportOutputTest, ALinkKeepsPointingAtTheReportAndModesAreThoseOfAPlainCreate) {
    ::mkdir(out.file("archive").c_str(), 0755);
    writeFile(out.file("archive/page-1.htm"), "old page");
    ::chmod(out.file("archive/page-1.htm").c_str(), 0660);
    ASSERT_EQ(::symlink("archive/page-1.htm", page.c_str()), 0);
    writeFile(rtf, "old document");
    ::chmod(rtf.c_str(), 0604);

    const mode_t umask = ::umask(027);
    run("linked run");
    ::umask(umask);

    struct stat st {};
    ASSERT_EQ(::lstat(page.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(readFile(out.file("archive/page-1.htm")).find("linked run"), std::string::npos);
    EXPECT_EQ(modeOf(out.file("archive/page-1.htm")), 0660u) << "the replaced file's own";
    EXPECT_EQ(modeOf(rtf), 0604u);

    ::unlink(rtf.c_str());
    ::umask(027);
    run("new files");
    ::umask(umask);
    EXPECT_EQ(modeOf(rtf), 0640u);
}

// A page named by a FIFO goes to the program reading it, in append mode too (only a regular
// file holds an old page to continue); the FIFO stays, and no temporary file is left.
TEST_F(ReportOutputTest, APageNamedByAFifoGoesToTheProgramReadingIt) {
    ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0);
    engine->setAppendFile(true);
    test::FifoReader reader(page);
    run("through a FIFO");
    const std::string text = reader.bytes();
    EXPECT_TRUE(text.starts_with("<HTML>")) << text.substr(0, 200);
    EXPECT_NE(text.find("through a FIFO"), std::string::npos);
    EXPECT_NE(text.find("</BODY></HTML>"), std::string::npos);
    EXPECT_EQ(engine->runWarnings(), std::vector<std::string>{});
    struct stat st {};
    ASSERT_EQ(::lstat(page.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    const auto files = outputs();
    EXPECT_EQ(files.size(), 1u) << "the RTF document and nothing else";
    EXPECT_EQ(folderContents(engine.data.file("output-temp")).size(), 0u);
}

// An output that cannot take the report is a warning of the run naming the file and why,
// whether it cannot be started or cannot be put in place at the end; the run still
// completes, its other output written.
TEST_F(ReportOutputTest, AnOutputThatCannotBeWrittenIsAWarningOfTheRun) {
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const std::string&)> make;
        std::string warning;
    };
    writeFile(out.file("plain"), "a file, not a folder");
    const std::string below = out.file("plain/report.htm");
    const Case cases[] = {
        {"a FIFO that no program reads", page, [](const std::string& p) { ::mkfifo(p.c_str(), 0600); },
         "The report file " + page + " could not be saved: it is a FIFO that no program reads."},
        {"a name below a file", below, [](const std::string&) {},
         "The report file " + below + " could not be written: Not a directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(c.name);
        engine->setOutputHTMLFile(c.name);
        run(c.what);
        const std::vector<std::string> warnings = engine->runWarnings();
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings.back(), c.warning);
        EXPECT_NE(readFile(rtf).find(c.what), std::string::npos);
    }
}

// Outputs that the disk has no room for are not put in place: the warning and the diagnostic
// say that the previous file was kept where one stood (it stays as it was), and that no file
// was written where none did, for the page and the text or RTF document alike.
TEST_F(ReportOutputTest, AnOutputNotWrittenWholeSaysWhetherAPreviousOneWasKept) {
    struct Case {
        const char* what;
        const char* name;
        int textType;
        std::function<void(const std::string&)> make;  // what stands at each name before the run
        bool kept;
    };
    const Case cases[] = {
        {"nothing before", "first", 0, [](const std::string&) {}, false},
        {"a previous report", "again", 1, [](const std::string& f) { writeFile(f, "old report"); }, true},
    };
    std::string whyNot;
    const auto result = sestral::test::SmallDisk::run(
        64,
        [&](const std::string& disk, const auto& report) {
            sestral::test::BodyChecks check(report);
            for (const Case& c : cases) {
                const std::string at = std::string(c.what) + ": ";
                const std::string name = disk + "/" + c.name;
                engine->setOutputHTMLFile(name + ".htm");
                engine->setOutputPlainFile(name + ".rtf");
                engine->setTextType(c.textType);
                for (const char* suffix : {".htm", ".rtf"}) c.make(name + suffix);
                check(sestral::test::SmallDisk::fill(disk), at + "the disk was filled");
                engine.diagnostics.clear();
                run("on a full disk");
                const std::vector<std::string> warnings = engine->runWarnings();
                for (const char* suffix : {".htm", ".rtf"}) {
                    const std::string file = name + suffix;
                    const std::string warned = c.kept ? "the previous one was kept." : "no file was written.";
                    const std::string diagnosed = c.kept ? "the previous file stays" : "no file was written";
                    check(std::count(warnings.begin(), warnings.end(),
                                     "The report file " + file + " could not be written whole; " + warned) == 1,
                          at + ::testing::PrintToString(warnings));
                    check(engine.diagnosed("EndOutput: the output " + file + " was not written whole; " + diagnosed),
                          at + ::testing::PrintToString(engine.diagnostics));
                    check(c.kept ? readFile(file) == "old report" : !fileExists(file), at + file + " was changed");
                }
                ::unlink((disk + "/" + sestral::test::SmallDisk::kFiller).c_str());
            }
            return check.exitCode();
        },
        whyNot);
    if (!result) GTEST_SKIP() << whyNot;
    EXPECT_EQ(result->exitCode, 0) << result->report;
}

// A run whose page is not put in place (a FIFO that no program reads, a name below a file, a
// cancel) leaves none of its pictures, neither in the graph folder nor copied beside the
// page; the pictures of the run before stay.
TEST_F(ReportOutputTest, APageThatIsNotPutInPlaceTakesTheRunsGraphsWithIt) {
    engine->setLocalOutput(false);  // the pictures are copied beside the page as well
    run("first run");
    ASSERT_FALSE(graphs().empty());
    ASSERT_GT(outputs().size(), 2u) << "the pictures beside the page";
    writeFile(out.file("plain"), "a file, not a folder");
    struct Case {
        const char* what;
        std::string page;
        int cancelBefore;
    };
    const std::string fifo = out.file("fifo.htm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto names = [](const std::map<std::string, std::string>& files) {
        std::vector<std::string> list;
        for (const auto& file : files) list.push_back(file.first);
        return list;
    };
    for (const Case& c : {Case{"a FIFO that no program reads", fifo, -1},
                          Case{"a name below a file", out.file("plain/report.htm"), -1},
                          Case{"cancelled after a graph", page, 2}}) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> outputsBefore = names(outputs());
        const std::vector<std::string> graphsBefore = names(graphs());
        engine->setOutputHTMLFile(c.page);
        run(c.what, c.cancelBefore);
        EXPECT_EQ(names(graphs()), graphsBefore);
        EXPECT_EQ(names(outputs()), outputsBefore);
    }
}

// The user's own page in a folder only root may write (one way to hand a user one page): the
// page is written, by the user, without pictures, and the graphs that the folder refused are
// one warning of the run naming it.
TEST_F(ReportOutputTest, TheGraphsOfAPageInAFolderTheUserMayNotWriteAreAWarningOfTheRun) {
    engine->setGIFDir("");  // the pictures go beside the page
    engine->setOutputPlain(false);
    writeFile(page, "old page");
    ::chmod(out.path().c_str(), 0755);
    ASSERT_EQ(::chown(page.c_str(), test::kOtherUser, test::kOtherGroup), 0);
    for (const std::string& folder : {dir.path(), engine.data.path()}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            ::lchown(entry.path().c_str(), test::kOtherUser, test::kOtherGroup);
        ::chown(folder.c_str(), test::kOtherUser, test::kOtherGroup);
    }
    const std::vector<std::string> expected = {"4 graphs of the report could not be saved in the folder " + out.path() +
                                               "/: Permission denied."};
    const int code = test::exitCodeAsOtherUser([&] {
        run("a page of the user");
        const std::vector<std::string> warnings = engine->runWarnings();
        if (warnings == expected) return 0;
        for (const std::string& w : warnings) std::fprintf(stderr, "warned: %s\n", w.c_str());
        return 1;
    });
    if (code == test::kNotPermittedHere) GTEST_SKIP() << "this test process may not take another user";
    EXPECT_EQ(code, 0);
    const std::string text = readFile(page);
    EXPECT_NE(text.find("a page of the user"), std::string::npos);
    EXPECT_EQ(text.find("<IMG"), std::string::npos);
    EXPECT_EQ(outputs(), (std::map<std::string, std::string>{{"report.htm", text}}));
    EXPECT_EQ(sestral::test::fileAttributes(page).owner, test::kOtherUser);
}

// What runs that were killed left (temporary files of the outputs beside them and in the
// engine's own folder, the earlier releases' names among them once a day old) goes with the
// next run.
TEST_F(ReportOutputTest, TheNextRunRemovesWhatKilledRunsLeft) {
    writeFile(out.file(".report.htm.~4242-0"), "half a page");
    writeFile(out.file(".report.rtf.~4242-1"), "half a document");
    for (const char* name : {".report.htm.~4242-0", ".report.rtf.~4242-1"})
        ASSERT_TRUE(test::leftADayAgo(out.file(name)));
    ::mkdir(engine.data.file("output-temp").c_str(), 0700);
    writeFile(engine.data.file("output-temp/.report.htm.~Zq81kPw0aXcd"), "half a page");
    run("after the kills");
    const auto files = outputs();
    EXPECT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    EXPECT_EQ(folderContents(engine.data.file("output-temp")).size(), 0u);
}

// The message page of a report that cannot read its database is put in place at once: the
// designer ends no report after a message.
TEST_F(ReportOutputTest, AMessagePageIsInPlaceWithoutTheReportsEnd) {
    writeFile(page, "old page");
    engine->setDatabaseFile(dir.file("missing/none.qxd"));
    const std::int32_t id = engine->BeginReport("Weekly");
    engine->BeginElement(id);
    engine->setElementType(5);
    engine->setTotalHits(true);
    engine->setDisplayTable(true);
    const std::string message = engine->RunElement(id);
    ASSERT_FALSE(message.empty());
    const std::string text = readFile(page);
    EXPECT_EQ(text.find("old page"), std::string::npos);
    EXPECT_NE(text.find("<H2>"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvasta
