/*
 * Starts, ends, puts in place or drops a run's two report outputs, the page (HtmlFile) and the
 * plain or RTF file (RtfFile), each an OutputFile owned by the run. StartReportOutput fills the
 * file-name fields before the HTML and RTF starters read the names. EndOutput finishes both
 * outputs, then either drops them on cancel or commits them, then ends the pictures, uploads the
 * page and mails the plain output. putInPlace is where a file is either committed or reset. A
 * target that cannot be started or put in place is diagnosed, and the host is warned once per
 * target through OutputsNotWritten. A committed OutputFile keeps its own copy, which readOldOutput
 * and rewriteFinishedOutput read after the name may have changed.
 */
#include "output/output_frame.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "output/email_delivery.h"
#include "output/ftp_delivery.h"
#include "output/html_output.h"
#include "output/output_file.h"
#include "output/output_escape.h"
#include "output/rtf_output.h"
#include "output/text_output.h"
#include "paths.h"
#include "run/engine_services.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "run/substitute.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

std::string outputFilePath(const OutputRun& run, std::string_view name) {
    // An empty name yields an empty path rather than the data folder itself, and callers test for
    // that.
    if (name.empty()) return {};
    return run.services().inDataFolder(SubstituteFileNameFields(run, name));
}

void StartReportOutput(OutputRun& run) {
    run.OutputHTMLFile = SubstituteFileNameFields(run, run.OutputHTMLFile);
    run.HtmlToFtp = false;
    takeFtpTarget(run, false);
    run.OutputPlainFile = SubstituteFileNameFields(run, run.OutputPlainFile);
    if (run.OutputHTML && !run.OutputHTMLFile.empty()) StartHTMLOutput(run, run.ReportTitle);
    if (run.OutputPlain && !run.OutputPlainFile.empty()) StartRTFOutput(run);
}

namespace {

// The run's own folder for the temporary files of outputs that are not renamed into place.
constexpr std::string_view kOwnOutputFolder = "output-temp";

// The host hears once in a run of each output that was not written.
void warnNotWritten(OutputRun& run, const std::string& target, const std::string& text) {
    // The check is by target path, so a page that could not be started and later could not be
    // saved warns the host only the first time.
    if (std::find(run.OutputsNotWritten.begin(), run.OutputsNotWritten.end(), target) != run.OutputsNotWritten.end())
        return;
    run.OutputsNotWritten.push_back(target);
    warnHost(run, text);
}

// The run has no page, or its page is in place: what its pictures were made for stands.
bool pageInPlaceOrNone(const OutputRun& run) {
    // A page that was started but then failed or was refused has been reset, so HtmlFile is null
    // and this returns false.
    return !run.OutputHTML || run.OutputHTMLFile.empty() || (run.HtmlFile && run.HtmlFile->committed());
}

void uploadPage(OutputRun& run) {
    if (run.HtmlToFtp && !cancelRequested(run)) FTPTheOutput(run);
}

bool putInPlace(OutputRun& run, std::unique_ptr<OutputFile>& file) {
    // Having nothing to do counts as success: there is no file, it is still open, or it is already
    // committed.
    if (!file || file->isOpen() || file->committed()) return true;
    const std::string target = file->target();
    if (file->failed()) {
        // A file that was not written whole is never committed. Resetting it drops the output, so
        // whatever stood at the name stays, and hadPrevious picks the wording.
        const bool kept = file->hadPrevious();
        diagnose(run, "EndOutput",
                 "the output " + target + " was not written whole; " +
                     (kept ? "the previous file stays" : "no file was written"));
        warnNotWritten(run, target,
                       "The report file " + target + " could not be written whole; " +
                           (kept ? "the previous one was kept." : "no file was written."));
        file.reset();
        return false;
    }
    std::string why;
    if (file->commit(why)) return true;
    diagnose(run, "EndOutput", "cannot put " + target + " in place: " + why);
    warnNotWritten(run, target, "The report file " + target + " could not be saved: " + why + ".");
    file.reset();
    return false;
}

}  // namespace

void EndOutput(OutputRun& run) {
    // page is true only when OutputHTML is set and EndHTMLOutput succeeds; it gates the upload
    // further down.
    const bool page = run.OutputHTML && EndHTMLOutput(run);
    const bool plain = !run.OutputPlainFile.empty();
    if (plain) {
        WriteFooters(run);
        AlignTextColumns(run);
    }
    // Cancellation is checked after the footers but before any commit, so a cancelled run leaves
    // the previous files as they were.
    if (cancelRequested(run)) {
        dropOutputs(run);
        return;
    }
    commitOutputs(run);
    // This must come after commitOutputs, because pageInPlaceOrNone reads the committed state.
    run.endPictures(pageInPlaceOrNone(run));
    if (page && run.HtmlFile) uploadPage(run);
    if (plain) mailPlainOutput(run);
}

bool commitOutputs(OutputRun& run) {
    // Both calls always run, with no short-circuit, so the plain file is still put in place when
    // the page fails.
    const bool page = putInPlace(run, run.HtmlFile);
    const bool plain = putInPlace(run, run.RtfFile);
    return page && plain;
}

void dropOutputs(OutputRun& run) {
    // Committed files are kept, so their copies can still be read.
    for (std::unique_ptr<OutputFile>* file : {&run.HtmlFile, &run.RtfFile})
        if (*file && !(*file)->committed()) file->reset();
    run.endPictures(false);
}

std::unique_ptr<OutputFile> startOutputFile(OutputRun& run, const std::string& path) {
    int error = 0;
    std::unique_ptr<OutputFile> file;
    const std::string folder = sestral::PathFolder(path);
    // errno is cleared so that a folder failure reporting no errno becomes ENOENT. For example,
    // with a file at "a", making the folders for "a/b.htm" gives EEXIST, which is reported as
    // ENOTDIR.
    errno = 0;
    if (!folder.empty() && !CreatePathFolders(folder))
        // A file where a folder of the path should be makes the folder's create say EEXIST.
        error = errno == EEXIST ? ENOTDIR : errno != 0 ? errno : ENOENT;
    else
        file = OutputFile::create(path, run.services().inDataFolder(kOwnOutputFolder), error, *run.FileSystem);
    if (file) return file;
    const std::string why = std::strerror(error);
    diagnose(run, "StartReportOutput", "cannot write " + path + ": " + why);
    warnNotWritten(run, path, "The report file " + path + " could not be written: " + why + ".");
    return nullptr;
}

bool readOldOutput(OutputFile* previous, const std::string& path, std::string& old) {
    // The same target's earlier output is read from its own copy, not from the name, which may
    // have changed since.
    if (previous && previous->target() == path) return previous->read(old);
    // Only a regular file holds an old report: a FIFO or a device is never read.
    return readRegularFile(path, old);
}

void writePendingMessage(OutputRun& run) {
    if (!run.MessagePending) return;
    // The flag is cleared before writing, so the pending message is written once.
    run.MessagePending = false;
    writeMessagePage(run, run.MessageTitle, run.MessagePage.empty() ? run.Message : run.MessagePage);
}

void writeMessagePage(OutputRun& run, std::string_view title, std::string_view text) {
    if (!run.OutputHTMLFile.empty()) {
        // Appending is turned off so the message page replaces the output instead of adding to it.
        run.AppendFile = false;
        if (StartHTMLOutput(run, title)) {
            WriteHTML(run, "<H2>" + HtmlEscape(title) + "</H2>");
            WriteHTML(run, sestral::CrLfToBr(HtmlEscape(text)));
            EndHTMLOutput(run);
            // The page is uploaded only once it is in place.
            if (putInPlace(run, run.HtmlFile)) uploadPage(run);
        }
    } else if (!run.OutputPlainFile.empty()) {
        run.AppendFile = false;
        if (StartRTFOutput(run)) {
            if (!rtfDocument(run)) {
                writePlainFile(run, PlainCellText(title) + "\r\n\r\n" + std::string(text) + "\r\n");
            } else {
                writePlainFile(run, RTFEscape(run, title, TitleItem, -1, -1) + "\\par " +
                                        RTFEscape(run, text, NormalTextItem, -1, -1) + "\\par ");
            }
            WriteFooters(run);
            putInPlace(run, run.RtfFile);
        }
    }
}

std::string fillDateMarkers(OutputRun& run, std::string text) {
    struct Marker {
        std::string_view text;
        bool last;
        bool withTime;
    };
    static constexpr std::array<Marker, 4> kMarkers = {{
        {"<!-- FirstDate -->", false, false},
        {"<!-- FirstDateAndTime -->", false, true},
        {"<!-- LastDate -->", true, false},
        {"<!-- LastDateAndTime -->", true, true},
    }};
    bool fetched = false;
    bool known = false;
    Value first, last;
    for (const Marker& m : kMarkers) {
        // Only the first occurrence of each marker is replaced, and the match ignores case.
        const std::size_t at = sestral::findNoCase(text, m.text);
        if (at == std::string::npos) continue;
        // The run's date range is fetched at most once, and only when some marker is present. If
        // either end is not a date, every marker is left as it stands.
        if (!fetched) {
            known = run.DateRangeOfRun && run.DateRangeOfRun(first, last) && first.isDate() && last.isDate();
            fetched = true;
        }
        if (!known) continue;
        const Value& date = m.last ? last : first;
        std::string shown = sestral::vbFormat(date, "Long Date");
        if (m.withTime) shown += " " + sestral::vbFormat(date, "Medium Time");
        text.replace(at, m.text.size(), shown);
    }
    return text;
}

bool rewriteFinishedOutput(OutputRun& run, OutputFile* file, std::string_view procedure,
                           const std::function<std::string(std::string)>& change) {
    if (!file) return false;
    std::string text;
    if (!file->read(text)) {
        diagnose(run, procedure, "cannot read the finished output " + file->target());
        return false;
    }
    // change receives the text by value. When rewrite fails, false is returned after the
    // diagnosis.
    if (!file->rewrite(change(std::move(text)))) {
        diagnose(run, procedure, "cannot rewrite the finished output " + file->target());
        return false;
    }
    return true;
}

}  // namespace orvasta
