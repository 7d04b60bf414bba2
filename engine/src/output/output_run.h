// What the writers keep in the run: the open outputs, the sections written so far and the
// row and style state of the text writers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/output_format.h"
#include "orvasta/value.h"
#include "run/run_record.h"

namespace orvasta {

class OutputFile;
class OutputFileSystem;

struct OutputRun : virtual RunRecord {
    explicit OutputRun(EngineServices& services);
    ~OutputRun() override;

    // The HTML output and the plain (ASCII text or RTF) output; null when the run has not
    // started that output. A closed file stays as the sign that the output was written.
    std::unique_ptr<OutputFile> HtmlFile;
    std::unique_ptr<OutputFile> RtfFile;
    // What the outputs are put in place through (output_file.h); tests put in one that
    // refuses. Never null.
    const OutputFileSystem* FileSystem;
    // The outputs the host was warned of as not written, each warned of once in a run.
    std::vector<std::string> OutputsNotWritten;

    // Section n (from 1) is SectionNames[n]; element 0 is never used.
    std::vector<std::string> SectionNames{std::string()};
    bool RtfRowStart = false;         // row state of the text writers
    bool RtfStylesWritten = false;
    bool TableNoBorder = false;       // the current text table has no cell borders
    // The RTF style table of the plain file, one entry per format item (WordConstructStyle).
    std::array<RtfStyle, kFormatItemCount> RtfStyles{};

    // The RTF table held back until it ends (rtf_table.h): its rows as written, where each
    // cell's right edge goes in that text and for which column, and what each column's words
    // need. RtfRowOpen: between the start and the end of an RTF row.
    struct RtfTableColumn {
        int number = 0;       // twips of the cell of the widest number
        int heading = 0;      // of the widest heading of one word
        int headingWord = 0;  // of the widest word of its headings
        int single = 0;       // of the widest cell of one word
        int word = 0;         // of the widest word of its texts
        int whole = 0;        // of the longest text on one line
    };
    bool RtfRowOpen = false;
    std::string RtfTableText;
    std::vector<std::pair<std::size_t, int>> RtfTableEdges;
    std::vector<RtfTableColumn> RtfTableColumns;

    // The ftp:// target of the HTML output (ftp_delivery.h): with HtmlToFtp the page is
    // written to FtpLocalFile, which OutputHTMLFile then names, and uploaded when it ends.
    bool HtmlToFtp = false;
    std::string FtpHost, FtpUser, FtpPassword, FtpRemoteName, FtpRemoteFolder, FtpLocalFile;
    std::int32_t FtpPort = 0;

    // A picture the HTML page shows: its local file and the name the page gives it.
    struct PagePicture {
        std::string localFile, pageName;
    };
    // The pictures of the page, for its upload; the graphs' record names them.
    virtual std::vector<PagePicture> pagePictures() const { return {}; }
    // Called once when the outputs end (EndOutput), after they were put in place or dropped.
    // pageInPlace is false when the run's page was not put in place or the run was cancelled:
    // the pictures of the run, which only that page showed, are then removed. The graphs'
    // record does so, and tells the host of the pictures it could not save.
    virtual void endPictures(bool /*pageInPlace*/) {}

    // The first and last request of the run's filtered data, asked for only when a finished
    // output holds a date marker; wired by the engine object to the report queries. Unset,
    // or false, leaves the markers as they stand.
    std::function<bool(Value& first, Value& last)> DateRangeOfRun;
};

}  // namespace orvasta
