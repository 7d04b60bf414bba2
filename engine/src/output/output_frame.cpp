#include "output/output_frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "file_lock.h"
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

void uploadPage(OutputRun& run) {
    if (run.HtmlToFtp && !cancelRequested(run)) FTPTheOutput(run);
}

bool putInPlace(OutputRun& run, std::unique_ptr<OutputFile>& file) {
    if (!file || file->isOpen() || file->committed()) return true;
    if (file->failed()) {
        diagnose(run, "EndOutput", "the output " + file->target() + " was not written whole; the previous file stays");
        warnHost(run, "The report file " + file->target() + " could not be written whole; the previous one was kept.");
        file.reset();
        return false;
    }
    int error = 0;
    if (file->commit(error)) return true;
    const std::string why = std::strerror(error);
    diagnose(run, "EndOutput", "cannot put " + file->target() + " in place: " + why);
    warnHost(run, "The report file " + file->target() + " could not be saved: " + why + ".");
    file.reset();
    return false;
}

}  // namespace

void EndOutput(OutputRun& run) {
    const bool page = run.OutputHTML && EndHTMLOutput(run);
    const bool plain = !run.OutputPlainFile.empty();
    if (plain) {
        WriteFooters(run);
        AlignTextColumns(run);
    }
    if (cancelRequested(run)) {
        dropOutputs(run);
        return;
    }
    commitOutputs(run);
    if (page && run.HtmlFile) uploadPage(run);
    if (plain) mailPlainOutput(run);
}

bool commitOutputs(OutputRun& run) {
    const bool page = putInPlace(run, run.HtmlFile);
    const bool plain = putInPlace(run, run.RtfFile);
    return page && plain;
}

void dropOutputs(OutputRun& run) {
    for (std::unique_ptr<OutputFile>* file : {&run.HtmlFile, &run.RtfFile})
        if (*file && !(*file)->committed()) file->reset();
    for (const OutputRun::PagePicture& picture : run.pagePictures()) ::unlink(picture.localFile.c_str());
}

std::string appendSource(const OutputFile* previous, const std::string& path) {
    return previous && !previous->committed() && previous->target() == path ? previous->path() : path;
}

void writePendingMessage(OutputRun& run) {
    if (!run.MessagePending) return;
    run.MessagePending = false;
    writeMessagePage(run, run.MessageTitle, run.MessagePage.empty() ? run.Message : run.MessagePage);
}

void writeMessagePage(OutputRun& run, std::string_view title, std::string_view text) {
    if (!run.OutputHTMLFile.empty()) {
        run.AppendFile = false;
        if (StartHTMLOutput(run, title)) {
            WriteHTML(run, "<H2>" + HtmlEscape(title) + "</H2>");
            WriteHTML(run, sestral::CrLfToBr(HtmlEscape(text)));
            EndHTMLOutput(run);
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
        const std::size_t at = sestral::findNoCase(text, m.text);
        if (at == std::string::npos) continue;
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

bool rewriteOutputFile(const std::string& path, std::string_view content) {
    struct stat st {};
    unsigned mode = 0644;
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    return sestral::replaceFile(path, content, mode);
}

}  // namespace orvasta
