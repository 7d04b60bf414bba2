/*
 * Turns a report element's query results into graph pictures and places them in the HTML and RTF
 * output. Graphit fills the run's GraphModel with counts, labels and legends, then draws one
 * picture per shown calculation. savePicture writes each one as a GIF, plus a placeable metafile
 * when RTF output wants one, under a new QXTemp name in the graph folder. WriteGraphImageTags and
 * WriteRTFPicture reference each file, and the RTF picture reads the metafile back as hex.
 * ConvertGraphToGIF later copies new pictures beside the page and drops their metafiles, and
 * endPictures deletes the files unless the page stays in place, then warns about pictures that
 * could not be saved.
 */
#include "graph/graph.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>

#include "db/error.h"
#include "db/transaction.h"
#include "file_lock.h"
#include "graph/graph_draw.h"
#include "graph/metafile.h"
#include "logdb/unique_id.h"
#include "output/html_output.h"
#include "output/output_escape.h"
#include "output/output_frame.h"
#include "output/rtf_output.h"
#include "paths.h"
#include "query/element_kinds.h"
#include "run/engine_services.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

using sestral::writeAll;

namespace {

// Screen twips per pixel (96 pixels per inch).
constexpr int kTwipsPerPixel = 15;
// Legends and line labels are cut to this many characters, counted as code points by firstChars
// rather than as bytes.
constexpr std::size_t kLegendLength = 19;
// Numbered names tried for one picture before createPictureFile gives up with EEXIST.
constexpr int kNameAttempts = 1000;

// Keeps the first n UTF-8 characters. Continuation bytes (10xxxxxx) are not counted, so a
// multi-byte character is never split. E.g. "Wédnesday" with n 3 keeps "Wéd", 4 bytes; a shorter
// text is kept whole.
std::string firstChars(std::string text, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count++ == n) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// Drops the first n UTF-8 characters. The loop stops at the lead byte of character n, or at the
// end when the text is shorter, which gives an empty result. E.g. "Monday" with n 3 gives "day".
std::string dropChars(const std::string& text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count++ == n) break;
    }
    return text.substr(std::min(i, text.size()));
}

// Blank labels and legends show as (None).
std::string noneIfBlank(const std::string& text) { return text.empty() ? "(None)" : text; }

// Writes a new file; fails (without touching anything) when the name is taken. On failure
// errno says why.
bool writeNewFile(const std::string& path, std::string_view bytes, bool& taken) {
    taken = false;
    // O_EXCL makes the open fail with EEXIST when the name exists, so an existing picture is never
    // overwritten. taken tells that case apart from other failures, so callers can try another
    // name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        taken = errno == EEXIST;
        return false;
    }
    bool ok = writeAll(fd, bytes);
    // errno from the write is kept before close can change it. A close failure replaces it only
    // when the write itself had succeeded.
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // A partly written file is removed so that no broken picture stays behind. errno is then put
    // back, because unlink may change it.
    if (!ok) {
        ::unlink(path.c_str());
        errno = error;
    }
    return ok;
}

// A picture whose files could not be made in the graph folder.
struct PictureNotSaved : std::runtime_error {
    PictureNotSaved(const std::string& what, int errorNumber) : std::runtime_error(what), error(errorNumber) {}
    int error;  // errno
};

// errno of a call that failed, after errno was cleared before it: some calls fail without
// setting it.
int lastError() { return errno != 0 ? errno : EIO; }

// Throws with the cause's text appended. savePicture clears errno beforehand, so a call that fails
// without setting errno reports EIO.
[[noreturn]] void notSaved(const std::string& what) {
    const int error = lastError();
    throw PictureNotSaved(what + ": " + std::strerror(error), error);
}

// Counts pictures of the run that could not be saved in folder.
void countNotSaved(GraphRun& run, const std::string& folder, int count, int error) {
    // Keeps one entry per folder: later failures in the same folder add to its count and keep the
    // first error number.
    for (GraphRun::PicturesNotSaved& unsaved : run.UnsavedPictures) {
        if (unsaved.folder == folder) {
            unsaved.count += count;
            return;
        }
    }
    run.UnsavedPictures.push_back({folder, count, error});
}

// A number no counter gave, for a run that never had one: 63 random bits.
std::string randomStem() {
    // If getrandom does not fill all 8 bytes, the process id and the time are mixed instead. The
    // final shift drops the top bit, leaving 63 bits, so the number is never negative as a signed
    // 64-bit value.
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(::time(nullptr));
    return std::to_string(bits >> 1);
}

// Creates the picture's file (the GIF bytes) under a name of the run's, new to the folder
// (graph.h); its name.
std::string createPictureFile(GraphRun& run, const std::string& folder, std::string_view gif) {
    // Names come in two forms. With no used-up reserve and an open log database, a new id from
    // takeNextID gives QXTemp<id>.GIF. If that name is taken, or no id came, numbered names
    // QXTemp<stem>_<n>.GIF follow. E.g. id 42 taken goes on with QXTemp42_1.GIF.
    bool taken = false;
    const std::optional<std::int32_t> lastReserved = lastOfUsedUpReserve(run);
    if (!lastReserved && run.DatabaseOpen && run.LogDatabase) {
        if (const std::optional<std::int32_t> n = takeNextID(run)) {
            run.PictureStem = std::to_string(*n);
            run.PictureSequence = 0;
            const std::string name = "QXTemp" + run.PictureStem + ".GIF";
            if (writeNewFile(sestral::JoinPath(folder, name), gif, taken)) return name;
            if (!taken) notSaved("cannot write " + sestral::JoinPath(folder, name));
        }
    }
    // The stem follows the last reserved id, and the sequence restarts only when that id changed,
    // so later pictures of the same reserve keep counting. Without a reserve the stem is kept, or
    // drawn at random once for the run.
    if (lastReserved) {
        const std::string last = std::to_string(*lastReserved);
        if (run.PictureStem != last) {
            run.PictureStem = last;
            run.PictureSequence = 0;
        }
    } else if (run.PictureStem.empty()) {
        run.PictureStem = randomStem();
        run.PictureSequence = 0;
    }
    // Each attempt advances PictureSequence, so a name found taken is not tried again in this run:
    // stem 42 tries QXTemp42_1.GIF, then QXTemp42_2.GIF, and so on.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = "QXTemp" + run.PictureStem + "_" + std::to_string(++run.PictureSequence) + ".GIF";
        const std::string path = sestral::JoinPath(folder, name);
        if (writeNewFile(path, gif, taken)) return name;
        if (!taken) notSaved("cannot write " + path);
    }
    // Every attempt found its name taken. errno is set so that the message and error number report
    // EEXIST.
    errno = EEXIST;
    notSaved("no free picture name in " + folder);
}

// Replaces the extension after the last dot with wmf. When the file-name part has no dot, .wmf is
// appended instead. E.g. "g/QXTemp7.GIF" gives "g/QXTemp7.wmf", and "a.b/c" gives "a.b/c.wmf".
std::string metafileName(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".wmf";
    return path.substr(0, dot + 1) + "wmf";
}

// The HTML output counts as the CGI response when its file path equals the CGI output file's,
// ignoring case. An empty CGI output file never matches.
bool htmlIsCgiResponse(const GraphRun& run) {
    return !run.CgiOutputFile.empty() &&
           sestral::equalsNoCase(outputFilePath(run, run.OutputHTMLFile), outputFilePath(run, run.CgiOutputFile));
}

// Metafiles are made only for an open plain output that is an RTF document, since WriteRTFPicture
// embeds them there.
bool metafilesWanted(const GraphRun& run) { return plainOutputOpen(run) && rtfDocument(run); }

struct GraphJob {
    std::string* series;
    const char* what;  // the calculation, for the built-in title
};

// Builds the default graph title from the calculation and the grouping; any other calculation,
// delay included, takes the last line. E.g. base "Requests by Page", grouping "Day" and timeviewed
// give "Average Time Viewed by Page (Day)".
std::string builtInTitle(const GraphRun& run, std::string_view base, std::string_view what) {
    const std::string b(base);
    const std::string g = " (" + run.Grouping + ")";
    if (what == std::string_view("count")) return "Count of " + b + g;
    if (what == std::string_view("average")) return "Average of " + b + g;
    if (what == std::string_view("percent")) return "Percent of " + b + g;
    if (what == std::string_view("timeviewed")) {
        if (b.starts_with("Requests")) return "Average Time Viewed" + b.substr(8) + g;
        return "Average Time Viewed of " + b + g;
    }
    if (what == std::string_view("visits")) return b + " Visits" + g;
    if (what == std::string_view("avgvisits")) return b + " Average Visits" + g;
    if (what == std::string_view("bytes")) return "Total Bytes of " + b + g;
    return "Average Delay (Seconds) of " + b + g;
}

// Draws one picture of the model and writes its files; the picture's file name.
std::string savePicture(GraphRun& run, const GraphModel& model, bool metafile) {
    // Fonts are looked up once per process, at the first picture. The folder is made before the
    // GIF name is claimed by creating the file, and the metafile's name is derived from that GIF
    // name.
    static const GraphFonts fonts = findGraphFonts();
    const GraphPicture picture = drawGraph(model, fonts);
    const std::string gif = picture.gif();
    const std::string folder = graphFolderPath(run);
    errno = 0;
    if (!CreatePathFolders(folder)) notSaved("cannot create the graph folder " + folder);
    const std::string name = createPictureFile(run, folder, gif);
    if (metafile) {
        // A leftover metafile with this name is removed first, because writeNewFile never replaces
        // an existing file.
        const std::string wmf = metafileName(sestral::JoinPath(folder, name));
        ::unlink(wmf.c_str());
        bool taken = false;
        if (!writeNewFile(wmf, makePlaceableMetafile(picture.indexed()), taken)) {
            // Without its metafile the picture is not shown anywhere: its GIF goes too.
            const int error = errno;
            ::unlink(sestral::JoinPath(folder, name).c_str());
            errno = error;
            notSaved("cannot write " + wmf);
        }
    }
    return name;
}

}  // namespace

// Copies the type and style codes for one series and for several from the row of the run's
// GraphStyle. A style outside 0..10 leaves all four codes as they were.
void SetGraphStyle(GraphRun& run) {
    struct Codes {
        std::int16_t singleType, singleStyle, multiType, multiStyle;
    };
    static constexpr Codes kCodes[] = {
        {4, 0, 4, 6},   {6, 0, 6, 0},   {3, 0, 3, 0}, {3, 1, 3, 1}, {8, 0, 8, 0},  {1, 0, 4, 6},
        {13, 0, 13, 0}, {4, 0, 4, 6},   {4, 1, 4, 7}, {14, 0, 14, 1}, {2, 0, 4, 6},
    };
    if (run.GraphStyle < 0 || run.GraphStyle > 10) return;
    const Codes& c = kCodes[run.GraphStyle];
    run.SingleGraphType = c.singleType;
    run.SingleGraphStyle = c.singleStyle;
    run.MultiGraphType = c.multiType;
    run.MultiGraphStyle = c.multiStyle;
}

// Replaces the last three characters with GIF, whatever they were. Names shorter than three
// characters stay as they are.
std::string pictureGifName(const std::string& file) {
    return file.size() >= 3 ? file.substr(0, file.size() - 3) + "GIF" : file;
}

// Gives each recorded picture as its path in the graph folder and its URL under GIFDir.
std::vector<OutputRun::PagePicture> GraphRun::pagePictures() const {
    std::vector<PagePicture> pictures;
    const std::string folder = graphFolderPath(*this);
    for (const std::string& file : GraphFiles) {
        const std::string gif = pictureGifName(file);
        pictures.push_back({sestral::JoinPath(folder, gif), JoinUrlPath(GIFDir, gif)});
    }
    return pictures;
}

// Unless the page stays in place, deletes each picture's GIF, its metafile and its copies beside
// the page, then forgets them so that ConvertGraphToGIF starts again from zero. The
// unsaved-picture warnings are given either way, once each, since the list is then cleared.
void GraphRun::endPictures(bool pageInPlace) {
    if (!pageInPlace) {
        const std::string folder = graphFolderPath(*this);
        for (const std::string& file : GraphFiles) {
            const std::string path = sestral::JoinPath(folder, file);
            ::unlink(path.c_str());
            ::unlink(metafileName(path).c_str());
        }
        for (const std::string& copy : PictureCopies) ::unlink(copy.c_str());
        GraphFiles.clear();
        GraphFilesConverted = 0;
        PictureCopies.clear();
    }
    for (const PicturesNotSaved& unsaved : UnsavedPictures) {
        // E.g. a count of 3 in folder F warns "3 graphs of the report could not be saved in the
        // folder F: " followed by the error text.
        const std::string graphs = unsaved.count == 1 ? "1 graph" : std::to_string(unsaved.count) + " graphs";
        warnHost(*this, graphs + " of the report could not be saved in the folder " + unsaved.folder + ": " +
                            std::strerror(unsaved.error) + ".");
    }
    UnsavedPictures.clear();
}

std::string graphFolderPath(const GraphRun& run) {
    // Takes QXGRAPHS when the run names no graph folder, otherwise the named folder after
    // SplitPath; either one is passed to inDataFolder of the run's services.
    const std::string folder = run.GraphFolder.empty() ? std::string("QXGRAPHS") : SplitPath(run.GraphFolder);
    return run.services().inDataFolder(folder);
}

void Graphit(GraphRun& run, std::string_view titleBase, std::string_view kind, bool brokenDown, bool noItem,
             const std::vector<std::string>& columnNames, const std::vector<std::vector<Value>>& rows,
             const std::vector<GraphPoint>& points, int labelColumn, int lastKeyColumn,
             std::string_view crosstabRowColumn) {
    // The model is rebuilt from scratch for each element. Every std::exception ends in diagnose,
    // including a PictureNotSaved rethrown after counting, so the report goes on without this
    // element's remaining graphs.
    try {
        GraphModel& g = run.GraphControl;
        g = GraphModel{};
        const ElementKind& element = elementKind(kind);
        const bool crosstab = element.family == KindFamily::Crosstab;
        const int top = std::max<int>(run.TopGraphPoints, 0);
        std::vector<std::string> labels, seriesNames;
        // Broken-down data that is not a crosstab is first sorted into point labels and series
        // names, and the model's data is reset.
        if (brokenDown && !noItem && !crosstab) {
            SortGraphData(run, points, labels, seriesNames, false);
            g.resetData();
        }
        if (run.UseFormatSettings) {
            g.backColour = run.GraphBackColor;
            g.foreColour = run.GraphBackColor == 0 || run.GraphBackColor == 15 ? 1 : 4;
        }
        // Only one series drawn in styles 1, 4, 6 or 9 puts the item text in the labels. Otherwise
        // points are numbered, and each legend pairs a number with its text.
        const bool lineLabels = run.GraphSeriesCount == 1 &&
                                (run.GraphStyle == 1 || run.GraphStyle == 4 || run.GraphStyle == 6 || run.GraphStyle == 9);

        // Several series from sorted data get one legend per series name and one label per sorted
        // point.
        if (run.GraphSeriesCount > 1 && !crosstab) {
            g.setCount = run.GraphSeriesCount;
            g.pointCount = static_cast<int>(labels.size());
            for (const std::string& name : seriesNames) g.legends.push_back(firstChars(noneIfBlank(name), kLegendLength));
            for (const std::string& label : labels) g.labels.push_back(noneIfBlank(label));
        } else {
            // Otherwise the rows themselves are the items, capped at TopGraphPoints (a negative
            // value counts as 0).
            g.pointCount = std::min<int>(run.GraphPointCount, top);
            if (run.GraphSeriesCount > 1) {
                // With several series, the run's series count becomes the number of rows up to
                // top, and each row becomes one set.
                run.GraphSeriesCount = static_cast<std::int16_t>(std::min<std::size_t>(rows.size(), static_cast<std::size_t>(top)));
                g.setCount = std::min<int>(top, run.GraphSeriesCount);
                if (crosstab) g.pointCount = std::min<int>(run.GraphPointCount, top);
            }
            // n is the number of rows drawn: the sets when there are several, the points
            // otherwise. E.g. GraphPointCount 12, top 10 and one series give labels "1".."10" and
            // legends such as "3 - Home", cut to 19 characters.
            const int n = g.setCount > 1 ? g.setCount : g.pointCount;
            if (g.setCount <= 1) g.pointCount = n;
            for (int i = 0; i < n && i < static_cast<int>(rows.size()); ++i) {
                const std::vector<Value>& row = rows[static_cast<std::size_t>(i)];
                std::string label = labelColumn >= 0 && labelColumn < static_cast<int>(row.size())
                                        ? BlankToNone(row[static_cast<std::size_t>(labelColumn)])
                                        : std::string("(None)");
                if (sestral::equalsNoCase(run.Grouping, "Weekday") && labelColumn == 0) label = dropChars(label, 3);
                const std::string number = std::to_string(i + 1);
                if (lineLabels) {
                    g.labels.push_back(firstChars(label, kLegendLength));
                } else {
                    if (g.setCount <= 1) g.labels.push_back(number);
                    g.legends.push_back(firstChars(number + " - " + label, kLegendLength));
                }
            }
            if (crosstab) {
                g.resetData();
                // A crosstab graphs its series as the first shown calculation, in the order hits,
                // average, bytes, delay, time viewed, visits, average visits, and as percent when
                // none of these is shown.
                std::string* target = run.ShowHits          ? &run.CountSeries
                                      : run.ShowAverageHits ? &run.MainSeries
                                      : run.ShowBytes       ? &run.BytesSeries
                                      : run.ShowDelay       ? &run.DelaySeries
                                      : run.ShowAvgTimeViewed ? &run.TimeViewedSeries
                                      : run.ShowVisits      ? &run.VisitsSeries
                                      : run.ShowAvgVisits   ? &run.AvgVisitsSeries
                                                            : &run.PercentSeries;
                *target = run.CrosstabSeries;
                // Labels are the value columns after the key columns, skipping the row column.
                // Legends are each row's first value. Both are capped at top.
                for (int i = lastKeyColumn + 1; i < static_cast<int>(columnNames.size()); ++i) {
                    const std::string& name = columnNames[static_cast<std::size_t>(i)];
                    if (!crosstabRowColumn.empty() && sestral::equalsNoCase(name, crosstabRowColumn)) continue;
                    if (static_cast<int>(g.labels.size()) >= top) break;
                    g.labels.push_back(firstChars(name, kLegendLength));
                }
                for (std::size_t r = 0; r < rows.size() && static_cast<int>(r) < top; ++r)
                    g.legends.push_back(firstChars(rows[r].empty() ? std::string() : VarToText(rows[r][0]), kLegendLength));
            }
        }
        // The counts are stored on the run before any early return, so they are kept even when no
        // picture is drawn.
        run.SavedSetCount = g.setCount;
        run.SavedPointCount = g.pointCount;
        const bool metafile = metafilesWanted(run);

        // With one point or none, nothing is drawn.
        if (run.GraphPointCount <= 1) return;
        // There is one picture per shown calculation, in this fixed order; bytes and delay are
        // drawn only for element kinds that graph them.
        std::vector<GraphJob> jobs;
        if (run.ShowHits) jobs.push_back({&run.CountSeries, "count"});
        if (run.ShowAverageHits) jobs.push_back({&run.MainSeries, "average"});
        if (run.ShowPercentOfHits) jobs.push_back({&run.PercentSeries, "percent"});
        if (run.ShowAvgTimeViewed) jobs.push_back({&run.TimeViewedSeries, "timeviewed"});
        if (run.ShowVisits) jobs.push_back({&run.VisitsSeries, "visits"});
        if (run.ShowAvgVisits) jobs.push_back({&run.AvgVisitsSeries, "avgvisits"});
        if (element.bytesAndDelayGraphed) {
            if (run.ShowBytes) jobs.push_back({&run.BytesSeries, "bytes"});
            if (run.ShowDelay) jobs.push_back({&run.DelaySeries, "delay"});
        }

        // A cancel stops before the next picture. Single-series data is cut to the top items on
        // the run itself, so the series stays cut afterwards. Percent becomes a 3D pie unless the
        // format settings choose the type.
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const GraphJob& job = jobs[i];
            if (cancelRequested(run)) return;
            g.title = run.UseFormatSettings ? run.ElementTitle : builtInTitle(run, titleBase, job.what);
            if (run.GraphSeriesCount > 1) {
                g.type = run.MultiGraphType;
                g.style = run.MultiGraphStyle;
                g.data = *job.series;
            } else {
                *job.series = FirstNItems(*job.series, top);
                g.type = run.SingleGraphType;
                g.style = run.SingleGraphStyle;
                if (std::string_view(job.what) == "percent" && !run.UseFormatSettings) {
                    g.type = Pie3D;
                    g.style = 0;
                }
                g.data = *job.series;
            }
            std::string file;
            // When a picture fails, it and every later picture of this element count as unsaved:
            // three jobs failing at the second add 2.
            try {
                file = savePicture(run, g, metafile);
            } catch (const PictureNotSaved& e) {
                // The element's graphs end here: this one and those after it are not saved.
                countNotSaved(run, graphFolderPath(run), static_cast<int>(jobs.size() - i), e.error);
                throw;
            }
            // The HTML tag and the RTF picture refer to a picture only after its files exist.
            WriteGraphImageTags(run, file, g.title);
            WriteRTFPicture(run, file, g.title);
        }
    } catch (const std::exception& e) {
        // A database error adds its number to the diagnostic; any other exception adds 0.
        const auto* db = dynamic_cast<const sestral::db::DbError*>(&e);
        diagnose(run, "Graphit:" + std::to_string(db ? db->number() : 0) + ":" + e.what());
    }
}

void WriteGraphImageTags(GraphRun& run, const std::string& file, std::string_view) {
    run.GraphFiles.push_back(file);
    std::string prefix;
    if (run.GIFDir.empty()) {
        if (!run.CallingAppPath.empty() && htmlIsCgiResponse(run)) prefix = "QXGRAPHS/";
    } else if (run.GIFDir != ".") {
        // The folder as the report names it, not where it lies on this machine: a relative
        // folder stays relative to the page, so the page keeps its pictures once it is
        // uploaded beside them or served from a web folder.
        prefix = run.GIFDir;
        if (!prefix.ends_with('/') && !prefix.ends_with('\\')) prefix += '/';
        if ((prefix.size() > 1 && prefix[1] == ':') || prefix.starts_with("\\\\"))
            prefix = "FILE:///" + prefix;
        else if (prefix.starts_with('/'))
            prefix = "file://" + prefix;
    }
    const std::string gifName = pictureGifName(file);
    WriteHTML(run, "<P><CENTER><TABLE Border><TR><TD><IMG SRC=\"" + HtmlEscape(prefix + gifName) + "\" HEIGHT = " +
                       std::to_string(kGraphHeight) + " WIDTH = " + std::to_string(kGraphWidth) +
                       "></TD></TR></TABLE></CENTER>");
}

// The styles are written once per run, before the first picture. Each picture is a centred
// wmetafile8 whose sizes are the graph's pixels times 15 twips, so a width of 400 pixels gives
// picw 6000. Its hex data comes from the picture's metafile.
void WriteRTFPicture(GraphRun& run, const std::string& file, std::string_view) {
    if (!metafilesWanted(run)) return;
    if (!run.RtfStylesWritten) {
        WriteRTFLine(run, WordConstructStyle(run));
        run.RtfStylesWritten = true;
    }
    const std::string w = std::to_string(kGraphWidth * kTwipsPerPixel);
    const std::string h = std::to_string(kGraphHeight * kTwipsPerPixel);
    WriteRTFLine(run, "\\par\\pard\\qc{\\pict\\wmetafile8\\picw" + w + "\\pich" + h + "\\picwgoal" + w + "\\pichgoal" + h +
                          "\r\n" + wmfGetHexData(run, sestral::JoinPath(graphFolderPath(run), file)) + "}");
}

// Gives the metafile's bytes after its placeable header as two upper-case hex digits each,
// followed by 00: bytes 1A and 05 give "1A0500". An unreadable file, or one shorter than the
// header, gives an empty text and a diagnostic.
std::string wmfGetHexData(const GraphRun& run, const std::string& path) {
    const std::string wmf = metafileName(path);
    std::string bytes;
    if (sestral::readWholeFile(wmf, bytes) != sestral::ReadStatus::Ok || bytes.size() < kPlaceableHeaderSize) {
        diagnose(run, "wmfGetHexData: " + std::to_string(errno) + " cannot read " + wmf + " pos = 0 of " +
                             std::to_string(bytes.size()));
        return {};
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve((bytes.size() - kPlaceableHeaderSize) * 2 + 2);
    for (std::size_t i = kPlaceableHeaderSize; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex + "00";
}

// Handles only pictures added since the last call, starting at GraphFilesConverted. When the page
// has a folder and is neither local output nor a CGI response, each GIF is copied beside it and
// the copy recorded for endPictures. A failed copy is counted against the page's folder. Each
// metafile is deleted either way.
void ConvertGraphToGIF(GraphRun& run) {
    const std::string folder = graphFolderPath(run);
    if (run.GIFDeleteOld) DeleteOldGraphFiles(run, folder);
    const std::string htmlFolder = sestral::PathFolder(outputFilePath(run, run.OutputHTMLFile));
    const bool copyBesidePage = !run.LocalOutput && !htmlIsCgiResponse(run) && !htmlFolder.empty();
    for (std::size_t i = run.GraphFilesConverted; i < run.GraphFiles.size(); ++i) {
        const std::string path = sestral::JoinPath(folder, run.GraphFiles[i]);
        if (copyBesidePage) {
            const std::string target = sestral::JoinPath(htmlFolder, sestral::PathFileName(path));
            std::string bytes;
            // No copy is made when the target is the picture itself, or when the picture cannot be
            // read.
            if (target != path && sestral::readWholeFile(path, bytes) == sestral::ReadStatus::Ok) {
                errno = 0;
                if (sestral::replaceFile(target, bytes, 0644))
                    run.PictureCopies.push_back(target);
                else
                    countNotSaved(run, htmlFolder, 1, lastError());
            }
        }
        ::unlink(metafileName(path).c_str());
    }
    run.GraphFilesConverted = run.GraphFiles.size();
}

// Deletes regular files in the folder named QXTemp…GIF (any case, at least 10 characters) whose
// modification time is more than 24 hours before the run's clock. Links and other entries are
// skipped, and a folder that cannot be opened is left alone.
void DeleteOldGraphFiles(const GraphRun& run, const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::int64_t limit = clockOf(run).now().seconds - 24 * 60 * 60;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 10 || !sestral::equalsNoCase(name.substr(0, 6), "QXTemp") ||
            !sestral::equalsNoCase(name.substr(name.size() - 4), ".GIF"))
            continue;
        const std::string path = sestral::JoinPath(folder, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // File times are UTC; the clock gives local civil time.
        const std::time_t t = st.st_mtime;
        std::tm local{};
        ::localtime_r(&t, &local);
        // E.g. at UTC+2 a file modified at 10:00 UTC counts as 12:00, and goes once the clock
        // reads later than 12:00 on the next day.
        if (static_cast<std::int64_t>(t) + local.tm_gmtoff < limit) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

}  // namespace orvasta
