/*
 * Tests the graph stage of a report run. Result rows are collected into graph points, Graphit
 * draws them as GIF files in the graph folder (and as metafiles for RTF), and the HTML page and
 * the RTF document take image tags or embedded pictures for them. The GraphTest fixture builds a
 * run with elementRun, feeds rows through collect or threeRows, and calls graphit. Most of its
 * tests then end the outputs with EndOutput and read the written files. The GraphDrawing tests
 * call drawGraph directly, without a run.
 */
#include "graph/graph.h"

#include <fcntl.h>
#include <gd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "graph/graph_draw.h"
#include "graph/metafile.h"
#include "logdb/logdb_open.h"
#include "logdb/run_snapshot.h"
#include "output/html_output.h"
#include "output/output_frame.h"
#include "output/rtf_output.h"
#include "run/helpers.h"
#include "testing/foreign_files.h"
#include "testing/log_database.h"
#include "testing/output_test_support.h"
#include "testing/small_disk.h"
#include "testing/testing_pictures.h"
#include "vbformat.h"

namespace orvasta {
namespace {

using sestral::test::fileExists;
using sestral::test::readFile;
using sestral::test::writeFile;

// One image tag of the page: its SRC text and the HEIGHT and WIDTH numbers read from the tag.
struct Tag {
    std::string src;
    int height;
    int width;
};

// Finds each picture as the page writes it, a centred bordered table around an IMG tag. SRC runs
// up to the next quote, and HEIGHT and WIDTH are scanned from the text between that quote and the
// table's end. A tag whose sizes do not scan as two numbers is dropped, which lowers the count the
// tests check.
std::vector<Tag> imageTags(const std::string& html) {
    static const std::string kStart = "<P><CENTER><TABLE Border><TR><TD><IMG SRC=\"";
    static const std::string kEnd = "></TD></TR></TABLE></CENTER>";
    std::vector<Tag> tags;
    // Each search resumes one character past the last start, so tags come out in page order.
    for (std::size_t at = html.find(kStart); at != std::string::npos; at = html.find(kStart, at + 1)) {
        const std::size_t src = at + kStart.size();
        const std::size_t quote = html.find('"', src);
        const std::size_t end = html.find(kEnd, src);
        Tag tag{html.substr(src, quote - src), 0, 0};
        if (std::sscanf(html.substr(quote, end - quote).c_str(), "\" HEIGHT = %d WIDTH = %d", &tag.height, &tag.width) == 2)
            tags.push_back(tag);
    }
    return tags;
}

// Upper-case hex, two digits per byte, high nibble first: the byte 0x1F becomes "1F". It gives the
// form the RTF picture data is compared in.
std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Splits PATH at colons and tests each non-empty folder for an executable of that name; an unset
// or empty PATH gives false.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    // start may equal the size, so a trailing empty piece is visited and then skipped by end >
    // start. Example: "/bin:/usr/bin" (13 characters) tries /bin, then /usr/bin; start then
    // becomes 14 and the loop ends.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        if (end > start && ::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The picture folder lies inside the test directory. names, rows and points are shared by collect
// and graphit, so the drawing sees exactly the rows just collected.
class GraphTest : public test::OutputTest {
protected:
    std::string graphs = dir.file("graphs");
    std::vector<std::string> names = {"Page", "Total Requests", "Total Bytes"};
    std::vector<std::vector<Value>> rows;
    std::vector<GraphPoint> points;

    // A statistic element's run with the given outputs; the table's rows feed the graph data.
    std::unique_ptr<ReportRun> elementRun(bool html, bool plain, int textType = 1) {
        // The settings below choose HTML, plain text or RTF (TextType 1 writes report.rtf, any
        // other value report.txt), at most seven points and graph style 2.
        auto run = formattedRun();
        run->OutputHTML = html;
        run->OutputHTMLFile = dir.file("report.htm");
        run->OutputPlain = plain;
        run->TextType = static_cast<std::int16_t>(textType);
        run->OutputPlainFile = dir.file(textType == 1 ? "report.rtf" : "report.txt");
        run->GraphFolder = graphs;
        run->TopGraphPoints = 7;
        run->GraphStyle = 2;
        run->ShowHits = true;
        run->Grouping = "Totals";
        run->ElementTitle = "Pages";
        // The outputs are opened before the graph style is set. Tests that change GraphStyle
        // afterwards call SetGraphStyle again for the change to count.
        StartReportOutput(*run);
        SetGraphStyle(*run);
        return run;
    }

    // Replaces rows and points with the given result. Each row then goes to a GraphDataCollector,
    // keyed by its first column as text, and finish ends the collection; graphit draws from the
    // points left behind.
    void collect(ReportRun& run, const std::vector<std::vector<Value>>& result) {
        rows = result;
        points.clear();
        GraphColumns columns;
        columns.names = names;
        GraphDataCollector collector(run, points, columns);
        for (const auto& row : rows) collector.addRow(row, VarToText(row[0]), {});
        collector.finish();
    }

    // Three pages with falling requests and bytes. The second name is longer than 19 characters,
    // so the tests can see where labels and legends are cut.
    void threeRows(ReportRun& run) {
        collect(run, {{Value("/index.html"), Value(30), Value(3000)},
                      {Value("/a-page-with-a-rather-long-name.html"), Value(20), Value(1500)},
                      {Value("/b.html"), Value(5), Value(100)}});
    }

    // The run's log database (made by the first run that opens it).
    void openLogDatabase(ReportRun& run) {
        // The database is created once per test directory; later runs in the same test reuse it,
        // so its counter carries on from run to run.
        const std::string database = dir.file("log.qxd");
        if (!fileExists(database)) sestral::test::createLogDatabase(database);
        run.DatabaseFile = database;
        ASSERT_TRUE(dbOpen(run));
    }

    // Each search resumes one past the last match, so overlapping occurrences are counted too.
    static std::size_t countOf(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    // Draws the collected rows under the element name "Requests by Page"; the kind picks the
    // calculation the graph shows.
    void graphit(ReportRun& run, const char* kind = "HitsByPage") {
        Graphit(run, "Requests by Page", kind, false, false, names, rows, points, 0, 0, "");
    }
};

TEST_F(GraphTest, EveryPictureDecodesAtTheSizeOfItsTagAndTheRtfEmbedsItsMetafile) {
    auto run = elementRun(true, true);
    run->ShowBytes = true;
    threeRows(*run);
    graphit(*run);
    // ShowHits and ShowBytes each give one picture, hence two files.
    ASSERT_EQ(run->GraphFiles.size(), 2u);
    std::vector<std::string> metafiles;
    // Each metafile lies beside its GIF: the last three characters of the GIF name are replaced by
    // wmf. They are read here because ConvertGraphToGIF below removes them.
    for (const std::string& f : run->GraphFiles) metafiles.push_back(readFile(graphs + "/" + f.substr(0, f.size() - 3) + "wmf"));
    EndOutput(*run);

    const std::vector<Tag> tags = imageTags(readFile(dir.file("report.htm")));
    ASSERT_EQ(tags.size(), 2u);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        EXPECT_EQ(tags[i].src, run->GraphFiles[i]);
        std::string gif = readFile(graphs + "/" + tags[i].src);
        // Each GIF must decode at exactly the size its tag announces, with no more than 256
        // palette colours.
        gdImagePtr image = gdImageCreateFromGifPtr(static_cast<int>(gif.size()), gif.data());
        ASSERT_NE(image, nullptr) << tags[i].src;
        EXPECT_EQ(gdImageSX(image), tags[i].width);
        EXPECT_EQ(gdImageSY(image), tags[i].height);
        EXPECT_LE(gdImageColorsTotal(image), 256);
        gdImageDestroy(image);
    }

    const std::string rtf = readFile(dir.file("report.rtf"));
    // RTF gives picture sizes in twips, 15 per pixel: a picture 400 pixels wide gives \picw6000.
    const std::string w = std::to_string(tags[0].width * 15), h = std::to_string(tags[0].height * 15);
    std::size_t at = 0;
    for (const std::string& wmf : metafiles) {
        ASSERT_GT(wmf.size(), kPlaceableHeaderSize);
        std::uint16_t checksum = 0;
        // The placeable header's checksum is the XOR of its first ten little-endian 16-bit words
        // (bytes 0 to 19), stored in bytes 20 and 21.
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(wmf[i]) | static_cast<unsigned char>(wmf[i + 1]) << 8);
        EXPECT_EQ(wmf.substr(20, 2), std::string({static_cast<char>(checksum & 0xFF), static_cast<char>(checksum >> 8)}));
        // The RTF embeds each metafile without its placeable header, hex-coded, with 00 before the
        // closing brace. Each search starts where the last picture was found, so the pictures must
        // appear in order.
        const std::string picture = "\\par\\pard\\qc{\\pict\\wmetafile8\\picw" + w + "\\pich" + h + "\\picwgoal" + w +
                                    "\\pichgoal" + h + "\r\n" + hex(wmf.substr(kPlaceableHeaderSize)) + "00}";
        at = rtf.find(picture, at);
        ASSERT_NE(at, std::string::npos);
    }
    // The work files go once the pictures are finished; the list stays for the upload.
    ConvertGraphToGIF(*run);
    for (const std::string& f : run->GraphFiles) {
        EXPECT_TRUE(fileExists(graphs + "/" + f));
        EXPECT_FALSE(fileExists(graphs + "/" + f.substr(0, f.size() - 3) + "wmf"));
    }
    EXPECT_EQ(run->GraphFiles.size(), 2u);

    // When the program gives output, the text of the RTF must still contain the expected words.
    if (const auto text = sestral::test::programOutput({"unrtf", "--nopict", "--text", dir.file("report.rtf")})) {
        EXPECT_NE(text->find("Brellick Software"), std::string::npos);
    }
}

// A word processor shows the pictures of the RTF document, bitmaps coded as they are, with
// the very pixels of the GIF files.
TEST_F(GraphTest, AWordProcessorShowsTheRtfPicturesPixelForPixelAsTheGifs) {
    // Both a document converter and a PDF image extractor are needed; the test is skipped if
    // either is missing.
    for (const char* program : {"soffice", "pdfimages"})
        if (!onPath(program))
            GTEST_SKIP() << program << " is not installed (LibreOffice, poppler-utils): no word processor to show the RTF";
    auto run = elementRun(true, true);
    run->ShowBytes = true;
    threeRows(*run);
    graphit(*run);
    ASSERT_EQ(run->GraphFiles.size(), 2u);
    for (const std::string& f : run->GraphFiles) {
        // After the placeable header, the metafile header and two window records: the
        // STRETCHDIB record, its bitmap header 28 bytes in; the compression 16 bytes further.
        const std::string wmf = readFile(graphs + "/" + f.substr(0, f.size() - 3) + "wmf");
        ASSERT_GT(wmf.size(), 108u);
        // The value 1 there is the 8-bit run-length compression, which the word processor must
        // decode back into the same pixels.
        EXPECT_EQ(wmf[104], 1) << f << " holds its bitmap run-length coded";
    }
    EndOutput(*run);

    // The converter runs with its own user profile inside the test directory, so no settings of
    // the machine take part.
    ASSERT_TRUE(sestral::test::programOutput({"soffice", "-env:UserInstallation=file://" + dir.file("office"), "--headless",
                                  "--convert-to", "pdf", "--outdir", dir.path(), dir.file("report.rtf")}));
    // The extracted images are numbered shown-000.png, shown-001.png in document order, which
    // matches the order of GraphFiles.
    ASSERT_TRUE(sestral::test::programOutput({"pdfimages", "-png", dir.file("report.pdf"), dir.file("shown")}));
    for (std::size_t i = 0; i < run->GraphFiles.size(); ++i) {
        SCOPED_TRACE(run->GraphFiles[i]);
        const test::DecodedPicture shown(readFile(dir.file("shown-00" + std::to_string(i) + ".png")));
        const test::DecodedPicture gif(readFile(graphs + "/" + run->GraphFiles[i]));
        // An empty difference means every pixel matches.
        EXPECT_EQ(test::pictureDifference(gif, shown), "");
    }
}

// With a single row nothing is drawn, and the graph folder is not even created.
TEST_F(GraphTest, ASingleRowDrawsNoGraph) {
    auto run = elementRun(true, false);
    collect(*run, {{Value("/index.html"), Value(30), Value(3000)}});
    graphit(*run);
    EXPECT_TRUE(run->GraphFiles.empty());
    EXPECT_FALSE(fileExists(graphs));
}

TEST_F(GraphTest, WithoutFormatSettingsEachGraphIsTitledByItsCalculation) {
    struct Case {
        bool RunSettings::*flag;
        const char* kind;
        const char* title;
    };
    // With built-in formats the title comes from the calculation flag and the Grouping. For the
    // visitor kind UniqueIP, bytes give no graph.
    const Case cases[] = {
        {&RunSettings::ShowHits, "HitsByPage", "Count of Requests by Page (Day)"},
        {&RunSettings::ShowAverageHits, "HitsByPage", "Average of Requests by Page (Day)"},
        {&RunSettings::ShowPercentOfHits, "HitsByPage", "Percent of Requests by Page (Day)"},
        {&RunSettings::ShowAvgTimeViewed, "HitsByPage", "Average Time Viewed by Page (Day)"},
        {&RunSettings::ShowVisits, "HitsByPage", "Requests by Page Visits (Day)"},
        {&RunSettings::ShowAvgVisits, "HitsByPage", "Requests by Page Average Visits (Day)"},
        {&RunSettings::ShowBytes, "HitsByPage", "Total Bytes of Requests by Page (Day)"},
        {&RunSettings::ShowDelay, "HitsByPage", "Average Delay (Seconds) of Requests by Page (Day)"},
        {&RunSettings::ShowBytes, "UniqueIP", ""},  // no bytes or delay graph of visitors
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto run = elementRun(true, false);
        run->UseFormatSettings = false;
        run->Grouping = "Day";
        run->ShowHits = false;
        // Sets only this case's flag, through a member pointer into the run's settings, after
        // ShowHits was cleared.
        static_cast<RunSettings&>(*run).*c.flag = true;
        threeRows(*run);
        Graphit(*run, "Requests by Page", c.kind, false, false, names, rows, points, 0, 0, "");
        // A case with an empty title expects no picture at all.
        EXPECT_EQ(run->GraphFiles.size(), *c.title ? 1u : 0u);
        if (*c.title) {
            EXPECT_EQ(run->GraphControl.title, c.title);
        }
    }
}

TEST_F(GraphTest, ThePercentGraphOfBuiltInFormatsIsA3DPie) {
    for (bool formatted : {false, true}) {
        auto run = elementRun(true, false);
        run->UseFormatSettings = formatted;
        run->ShowHits = false;
        run->ShowPercentOfHits = true;
        threeRows(*run);
        graphit(*run);
        // Only without format settings does the percent graph become a 3D pie. With them it keeps
        // the run's 2D bars and the element title.
        EXPECT_EQ(run->GraphControl.type, formatted ? Bar2D : Pie3D);
        EXPECT_EQ(run->GraphControl.title, formatted ? "Pages" : "Percent of Requests by Page (Totals)");
    }
}

TEST_F(GraphTest, LabelsAndLegendsOfOneSeriesAreCutTo19CharactersPointLabelsOfSeveralAreNot) {
    auto columns = elementRun(true, false);
    threeRows(*columns);
    graphit(*columns);
    // A single series numbers its points and puts the names in the legend, cut to 19 characters
    // with the prefix included. "2 - " plus "/a-page-with-a-" makes 19.
    EXPECT_EQ(columns->GraphControl.labels, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(columns->GraphControl.legends,
              (std::vector<std::string>{"1 - /index.html", "2 - /a-page-with-a-", "3 - /b.html"}));

    auto line = elementRun(true, false);
    // Style 1 gives a line: its labels are the names themselves, cut to 19 characters
    // ("/a-page-with-a-rath"), and it has no legend.
    line->GraphStyle = 1;
    SetGraphStyle(*line);
    threeRows(*line);
    graphit(*line);
    EXPECT_EQ(line->GraphControl.type, Line2D);
    EXPECT_EQ(line->GraphControl.labels, (std::vector<std::string>{"/index.html", "/a-page-with-a-rath", "/b.html"}));
    EXPECT_TRUE(line->GraphControl.legends.empty());

    // Two key columns make several series: the days become the points and the pages the series,
    // giving two sets.
    auto several = elementRun(true, false);
    several->Sort = "Hits";
    names = {"Day", "Page", "Total Requests"};
    rows = {{Value("Monday, the first day of the week"), Value("/a-page-with-a-rather-long-name.html"), Value(3)},
            {Value("Monday, the first day of the week"), Value("/b"), Value(1)},
            {Value("Tuesday"), Value("/a-page-with-a-rather-long-name.html"), Value(2)}};
    points.clear();
    GraphColumns layout;
    layout.names = names;
    layout.lastKeyColumn = 1;
    GraphDataCollector collector(*several, points, layout);
    for (const auto& row : rows) collector.addRow(row, VarToText(row[0]), {});
    collector.finish();
    Graphit(*several, "Requests by Page", "HitsByPage", true, false, names, rows, points, 1, 1, "");
    EXPECT_EQ(several->GraphControl.setCount, 2);
    EXPECT_EQ(several->GraphControl.type, Bar2D);
    // The point labels of several series keep their full length, while the legends are still cut
    // to 19.
    EXPECT_EQ(several->GraphControl.labels, (std::vector<std::string>{"Monday, the first day of the week", "Tuesday"}));
    EXPECT_EQ(several->GraphControl.legends, (std::vector<std::string>{"/a-page-with-a-rath", "/b"}));
    EXPECT_EQ(several->GraphFiles.size(), 1u);
}

TEST_F(GraphTest, WeekdayLabelsLoseTheirSortingPrefix) {
    auto run = elementRun(true, false);
    run->GraphStyle = 1;
    run->Grouping = "Weekday";
    SetGraphStyle(*run);
    // Weekday groups carry a sorting number and " -" before the name; the labels drop them.
    collect(*run, {{Value("1 -Sunday"), Value(3), Value(1)}, {Value("2 -Monday"), Value(4), Value(1)}});
    graphit(*run);
    EXPECT_EQ(run->GraphControl.labels, (std::vector<std::string>{"Sunday", "Monday"}));
}

TEST_F(GraphTest, ThePictureFolderOfTheTagFollowsGifDir) {
    struct Case {
        const char* gifDir;
        bool cgi;
        const char* src;
    };
    const Case cases[] = {
        {"", false, "QXTemp7.GIF"},
        {"", true, "QXGRAPHS/QXTemp7.GIF"},
        {".", false, "QXTemp7.GIF"},
        {"graphs", false, "graphs/QXTemp7.GIF"},
        {"graphs/", false, "graphs/QXTemp7.GIF"},
        {"graphs\\daily", false, "graphs\\daily/QXTemp7.GIF"},
        {"/srv/www/graphs", false, "file:///srv/www/graphs/QXTemp7.GIF"},
        {"C:\\Graphs", false, "FILE:///C:\\Graphs/QXTemp7.GIF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gifDir);
        auto run = elementRun(true, false);
        run->GIFDir = c.gifDir;
        // Where the pictures lie on this machine never enters the tag: a relative folder is
        // named relative to the page.
        run->GraphFolder = graphs + "/";
        run->CallingAppPath = c.cgi ? "/srv/cgi" : "";
        run->CgiOutputFile = c.cgi ? run->OutputHTMLFile : "";
        // Writes the tag for the given picture name without drawing anything, and records the name
        // in GraphFiles.
        WriteGraphImageTags(*run, "QXTemp7.GIF", "title");
        EndOutput(*run);
        const auto tags = imageTags(readFile(dir.file("report.htm")));
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags[0].src, c.src);
        EXPECT_EQ(run->GraphFiles, std::vector<std::string>{"QXTemp7.GIF"});
    }
}

TEST_F(GraphTest, PictureNamesAreNewNumbersFromTheLogDatabaseAndNeverAnExistingFile) {
    auto run = elementRun(true, false);
    openLogDatabase(*run);
    // The folder already holds a foreign file under the first number the counter will give.
    ASSERT_EQ(::mkdir(graphs.c_str(), 0700), 0);
    writeFile(graphs + "/QXTemp2.GIF", "someone else's");
    threeRows(*run);
    run->ShowBytes = true;
    graphit(*run);
    // The first number (2) had a file already: the picture went on in a form the counter
    // never gives; the second took the next number.
    EXPECT_EQ(run->GraphFiles, (std::vector<std::string>{"QXTemp2_1.GIF", "QXTemp3.GIF"}));
    EXPECT_EQ(readFile(graphs + "/QXTemp2.GIF"), "someone else's");
    // The counter in the database's Variables table has moved past both numbers used.
    EXPECT_EQ(sestral::valueToNumber(runDatabase(*run).queryValue("SELECT UniqueID FROM Variables")), 3.0);
}

// Runs that draw more pictures than the numbers they reserve before their snapshot: the
// further pictures take names that neither an earlier picture nor a later run has, and the
// RTF document embeds them all. Two pictures per element, a reserve of three.
TEST_F(GraphTest, PicturesBeyondTheRunsReserveGetNamesNeverGivenBefore) {
    // A foreign file already holds one name of the _n form, which the first run must skip.
    ASSERT_EQ(::mkdir(graphs.c_str(), 0700), 0);
    writeFile(graphs + "/QXTemp4_2.GIF", "someone else's");
    std::set<std::string> given;
    // Each run draws three elements of two pictures each. The reserve of three covers the first
    // three pictures; the rest take the third number with suffixes, the first run skipping the
    // foreign _2. The second run's reserve starts after the first (5, 6, 7).
    for (const auto& expected : {std::vector<std::string>{"QXTemp2.GIF", "QXTemp3.GIF", "QXTemp4.GIF", "QXTemp4_1.GIF",
                                                          "QXTemp4_3.GIF", "QXTemp4_4.GIF"},
                                 std::vector<std::string>{"QXTemp5.GIF", "QXTemp6.GIF", "QXTemp7.GIF", "QXTemp7_1.GIF",
                                                          "QXTemp7_2.GIF", "QXTemp7_3.GIF"}}) {
        auto run = elementRun(true, true);
        openLogDatabase(*run);
        // Reserves three picture numbers for the run before its elements draw.
        ASSERT_TRUE(holdRunSnapshot(*run, 3));
        run->ShowBytes = true;
        for (int element = 0; element < 3; ++element) {
            threeRows(*run);
            graphit(*run);
        }
        releaseRunSnapshot(*run);
        EXPECT_EQ(run->GraphFiles, expected);
        // Neither the drawing nor the counter diagnosed a problem in either run.
        EXPECT_FALSE(engine.diagnosed("Graphit"));
        EXPECT_FALSE(engine.diagnosed("GetNextID"));
        EndOutput(*run);
        const std::string rtf = readFile(dir.file("report.rtf"));
        // All six pictures are embedded. "\r\n}" right after a picture's header line would mark
        // one written without its metafile data.
        EXPECT_EQ(countOf(rtf, "{\\pict\\wmetafile8"), 6u);
        EXPECT_EQ(countOf(rtf, "\r\n}"), 0u) << "a picture without its metafile";
        for (const std::string& f : run->GraphFiles) {
            // Every name must be new across both runs.
            EXPECT_TRUE(given.insert(f).second) << f << " was given before";
            // The old pictures are gone when the next run draws (as a day later).
            ::unlink((graphs + "/" + f).c_str());
        }
    }
    EXPECT_EQ(readFile(graphs + "/QXTemp4_2.GIF"), "someone else's");
}

TEST_F(GraphTest, InAsciiTextThereIsNoMetafileAndNoPicture) {
    // Plain text (TextType 0) keeps the GIF but writes no metafile and puts no picture in the
    // text.
    auto run = elementRun(false, true, 0);
    threeRows(*run);
    graphit(*run);
    ASSERT_EQ(run->GraphFiles.size(), 1u);
    EXPECT_FALSE(fileExists(graphs + "/" + run->GraphFiles[0].substr(0, run->GraphFiles[0].size() - 3) + "wmf"));
    EndOutput(*run);
    EXPECT_EQ(readFile(dir.file("report.txt")).find("pict"), std::string::npos);
}

// For a page that is not local, ConvertGraphToGIF copies each new picture beside the page once.
// After the first copy is removed, the next call copies only the picture drawn since, because
// GraphFilesConverted marks the first as done.
TEST_F(GraphTest, PicturesAreFinishedOnceAndCopiedBesideAPageThatIsNotLocal) {
    auto run = elementRun(true, false);
    // The page lies in a subfolder, so the copies go to site/.
    run->OutputHTMLFile = dir.file("site/report.htm");
    run->LocalOutput = false;
    StartReportOutput(*run);
    threeRows(*run);
    graphit(*run);
    ASSERT_EQ(run->GraphFiles.size(), 1u);
    const std::string copy = dir.file("site/" + run->GraphFiles[0]);
    ConvertGraphToGIF(*run);
    EXPECT_EQ(readFile(copy), readFile(graphs + "/" + run->GraphFiles[0]));

    ::unlink(copy.c_str());
    graphit(*run);  // the next element
    ConvertGraphToGIF(*run);
    EXPECT_FALSE(fileExists(copy));
    EXPECT_TRUE(fileExists(dir.file("site/" + run->GraphFiles[1])));
    EXPECT_EQ(run->GraphFiles.size(), 2u);
    EXPECT_EQ(run->GraphFilesConverted, 2u);
}

// A disk that has room for a picture's GIF but not for its metafile (one that fills during
// the report): the page and the RTF document go without the picture, no file of it is left,
// and the run warns of it, naming the folder and why.
TEST_F(GraphTest, APictureThatDoesNotFitOnTheDiskIsAWarningAndLeavesNoFile) {
    std::string whyNot;
    // Runs the body on a 12-page disk, and every problem goes through report. When the small disk
    // cannot be made, result is empty and whyNot says why.
    const auto result = sestral::test::SmallDisk::run(
        12,  // three pages: the GIF takes two (4 KB), its metafile would take three (10 KB)
        [&](const std::string& disk, const auto& report) {
            auto run = elementRun(true, true);
            run->GraphFolder = disk;
            threeRows(*run);
            graphit(*run);
            EndOutput(*run);
            // The warning counts the pictures per folder and gives the error text of the first
            // failure.
            const std::vector<std::string> expected = {"1 graph of the report could not be saved in the folder " + disk +
                                                       ": No space left on device."};
            const std::vector<std::string> warnings = engine->runWarnings();
            if (warnings != expected) report("warned: " + ::testing::PrintToString(warnings));
            // Any file left on the small disk is a failure.
            for (const auto& [name, content] : sestral::test::folderContents(disk)) report("left: " + name);
            return 0;
        },
        whyNot);
    if (!result) GTEST_SKIP() << whyNot;
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(result->report, "");
    // Neither output refers to the lost picture.
    EXPECT_EQ(readFile(dir.file("report.rtf")).find("\\pict"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("report.htm")).find("<IMG"), std::string::npos);
}

TEST_F(GraphTest, OnlyPicturesOlderThanADayAreDeleted) {
    auto run = plainRun();
    const std::string folder = dir.path();
    const std::int64_t now = engine.clock->now().seconds;  // local civil time; the tests run in UTC
    struct File {
        const char* name;
        std::int64_t age;
        bool stays;
    };
    // Only old GIF pictures named QXTemp plus a number are removed, in either case and with or
    // without a _n suffix. A recent picture, a metafile and another GIF stay.
    const File files[] = {
        {"QXTemp5.GIF", 2 * 86400, false}, {"qxtemp6.gif", 2 * 86400, false}, {"QXTemp7.GIF", 3600, true},
        {"QXTemp8.wmf", 2 * 86400, true},  {"report.GIF", 2 * 86400, true}, {"QXTemp9_12.GIF", 2 * 86400, false},
    };
    for (const File& f : files) {
        writeFile(dir.file(f.name), "x");
        // Access and modification times are both set back by the file's age.
        const timespec times[2] = {{static_cast<time_t>(now - f.age), 0}, {static_cast<time_t>(now - f.age), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(f.name).c_str(), times, 0), 0);
    }
    DeleteOldGraphFiles(*run, folder);
    for (const File& f : files) EXPECT_EQ(fileExists(dir.file(f.name)), f.stays) << f.name;
}

TEST(GraphDrawing, EveryTypeAndStyleDrawsWithOrWithoutItsFonts) {
    struct Case {
        int type;
        int style;
        int sets;
    };
    // Every type and style, plus the unknown type 99, must draw at the fixed size, both with the
    // found fonts and with the built-in font. The single series holds a zero and a negative value;
    // the three-series data ends in a row of zeros.
    const Case cases[] = {{Pie2D, 0, 1}, {Pie3D, 0, 1}, {Bar2D, 0, 1}, {Bar2D, 1, 1}, {Bar3D, 0, 1}, {Bar3D, 1, 1},
                          {Line2D, 0, 1}, {Line3D, 0, 1}, {Area2D, 0, 1}, {Area3D, 0, 1}, {Bar3D, 6, 3}, {Bar3D, 7, 3},
                          {Line2D, 0, 3}, {Area3D, 1, 3}, {99, 0, 1}};
    // An empty GraphFonts forces the built-in font.
    for (const GraphFonts& fonts : {findGraphFonts(), GraphFonts{}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.style) + (fonts.regular.empty() ? " built-in" : ""));
            GraphModel model;
            model.type = c.type;
            model.style = c.style;
            model.setCount = c.sets;
            model.pointCount = 4;
            // The title holds markup characters and bytes outside ASCII.
            model.title = "Z\xC3\xBCrich & <more>";
            model.data = c.sets == 1 ? "3\t0\t-2\t7.5" : "1\t2\t3\t4\r\n4\t3\t2\t1\r\n0\t0\t0\t0\r\n";
            model.labels = {"a", "b", "c", "d"};
            model.legends = {"1 - a", "2 - b", "3 - c", "4 - d"};
            const GraphPicture picture = drawGraph(model, fonts);
            const std::string gif = picture.gif();
            gdImagePtr image = gdImageCreateFromGifPtr(static_cast<int>(gif.size()), const_cast<char*>(gif.data()));
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(gdImageSX(image), kGraphWidth);
            EXPECT_EQ(gdImageSY(image), kGraphHeight);
            gdImageDestroy(image);
            // The indexed picture must fit a 256-colour palette and become a placeable metafile
            // without throwing.
            const IndexedImage indexed = picture.indexed();
            EXPECT_LE(indexed.palette.size(), 256u);
            EXPECT_NO_THROW(makePlaceableMetafile(indexed));
        }
    }
}

TEST(GraphDrawing, AnElementNameOfAnyLengthIsCutToTheTitleWidth) {
    // Cutting a character at a time measured the whole title again for every character lost.
    std::string title;
    // 20000 repetitions of a three-byte piece make a 60000-byte title, used for both labels as
    // well.
    for (int i = 0; i < 20000; ++i) title += "x\xC3\xA9";
    for (const GraphFonts& fonts : {findGraphFonts(), GraphFonts{}}) {
        SCOPED_TRACE(fonts.regular.empty() ? "built-in" : "fonts");
        GraphModel model;
        model.type = Bar2D;
        model.setCount = 1;
        model.pointCount = 2;
        model.title = title;
        model.data = "3\t4";
        model.labels = {title, title};
        model.legends = {"1 - a", "2 - b"};
        const std::string gif = drawGraph(model, fonts).gif();
        gdImagePtr image = gdImageCreateFromGifPtr(static_cast<int>(gif.size()), const_cast<char*>(gif.data()));
        ASSERT_NE(image, nullptr);
        // However long the text, the picture keeps its fixed width.
        EXPECT_EQ(gdImageSX(image), kGraphWidth);
        gdImageDestroy(image);
    }
}

}  // namespace
}  // namespace orvasta
