#include "output/output_frame.h"

#include <sys/stat.h>

#include <array>

#include "file_lock.h"
#include "output/email_delivery.h"
#include "output/ftp_delivery.h"
#include "output/html_output.h"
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

void EndOutput(OutputRun& run) {
    if (run.OutputHTML) EndHTMLOutput(run);
    if (!run.OutputPlainFile.empty()) {
        WriteFooters(run);
        AlignTextColumns(run);
        mailPlainOutput(run);
    }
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
