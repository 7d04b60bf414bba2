/*
 * Writes a run's HTML page in a fixed order. StartHTMLOutput replaces any open output and writes
 * the head, or, when appending, the old page cut before its footer. WriteHTML adds lines while
 * run.HtmlFile is open. EndHTMLOutput writes the footer, closes the file and runs
 * MergeHTMLTemplate, which rewrites the finished page with body colours, the section list and
 * dates. The OutputRun is the only shared state, and a null or closed HtmlFile turns every later
 * write into nothing.
 */
#include "output/html_output.h"

#include "model/output_format.h"
#include "output/format_attributes.h"
#include "output/ftp_delivery.h"
#include "output/output_escape.h"
#include "output/output_file.h"
#include "output/output_frame.h"
#include "run/engine_services.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"

namespace orvasta {

// Appending searches for this text ignoring case and cuts the old page at its first occurrence, so
// an old page that carries a different footer text keeps it.
const std::string_view kHtmlFooter =
    "</A><CENTER><HR><FONT SIZE=-1>Report produced by "
    "<A HREF=\"http://www.brellick.example/sestral/\">Sestral</A> from Brellick Software, "
    "telephone (555) 010-4477</FONT></CENTER></BODY></HTML>";

namespace {

constexpr std::string_view kSectionMarker = "<!-- Section Names -->";

bool isCgiResponse(const OutputRun& run, const std::string& path) {
    return !run.CgiOutputFile.empty() && sestral::equalsNoCase(path, outputFilePath(run, run.CgiOutputFile));
}

// The start of the last occurrence of needle that begins before end, or npos.
std::size_t findLastNoCase(std::string_view text, std::string_view needle, std::size_t end) {
    std::size_t found = std::string::npos;
    // The search restarts one past each match and keeps the last match that starts before end. For
    // "<HR>a<HR>b" with end 5 it finds 0, then 5, which ends the loop, so the result is 0.
    for (std::size_t at = sestral::findNoCase(text, needle); at != std::string::npos && at < end;
         at = sestral::findNoCase(text, needle, at + 1))
        found = at;
    return found;
}

std::string colourAttribute(std::string_view name, std::int32_t colour) {
    return std::string(" ") + std::string(name) + "=\"#" + sestral::Hex6(colour) + "\"";
}

// The name of the section whose heading stands right before the marker: the text after the
// second-last "<HR>" before it, up to the next tag.
std::string currentSectionName(std::string_view text, std::size_t marker) {
    const std::size_t h1 = findLastNoCase(text, "<HR>", marker);
    if (h1 == std::string::npos) return {};
    const std::size_t h2 = findLastNoCase(text, "<HR>", h1);
    if (h2 == std::string::npos) return {};
    // With the test's "<B><HR>Top</B><HR></TD>" before the marker, h2 is the first <HR> and lt is
    // the "</B>", so the name is "Top".
    const std::size_t lt = text.find('<', h2 + 4);
    if (lt == std::string::npos || lt > h1) return {};
    return std::string(text.substr(h2 + 4, lt - (h2 + 4)));
}

std::string sectionList(const OutputRun& run, const std::string& current) {
    std::string list = "<OL>";
    // Entry 0 is skipped, and entry k links to anchor #k.
    for (std::size_t k = 1; k < run.SectionNames.size(); ++k) {
        const std::string name = HtmlEscape(run.SectionNames[k]);
        // currentSectionName reads raw page markup, so it is compared with the escaped name, and
        // the matching entry is listed without a link.
        if (sestral::equalsNoCase(name, current))
            list += "<LI>" + name;
        else
            list += "<LI><A HREF=\"#" + std::to_string(k) + "\">" + name + "</A>";
    }
    return list + "</OL>";
}

}  // namespace

bool htmlOutputOpen(const OutputRun& run) {
    return run.HtmlFile && run.HtmlFile->isOpen();
}

bool StartHTMLOutput(OutputRun& run, std::string_view title) {
    OutputRun& res = run;
    std::unique_ptr<OutputFile> previous = std::move(res.HtmlFile);
    if (previous) {
        // Appending closes the old output so that its content can be read back. Replacing discards
        // it unwritten.
        if (run.AppendFile)
            previous->close();
        else
            previous->discard();
    }
    // A target that a report's start did not take yet (a message page, a whole report).
    takeFtpTarget(run, true);
    const std::string path = outputFilePath(run, run.OutputHTMLFile);
    run.services().results().htmlPageWritten(path);
    if (path.empty()) return false;

    std::string old;
    // previous stays alive until readOldOutput has used it, and it is released before the same
    // path is started anew.
    const bool append = run.AppendFile && readOldOutput(previous.get(), path, old);
    previous.reset();
    res.HtmlFile = startOutputFile(run, path);
    if (!res.HtmlFile) return false;
    if (append) {
        const std::size_t footer = sestral::findNoCase(old, kHtmlFooter);
        // Everything from the footer on is dropped, and the CR LF below ends the last kept line.
        // No head is written and ReportTitle is not set.
        if (footer != std::string::npos) old.resize(footer);
        res.HtmlFile->write(old);
        res.HtmlFile->write("\r\n");
        return true;
    }
    if (!run.LocalOutput && isCgiResponse(run, path)) {
        // Header lines come before the head. A server string containing "Microsoft-" also gets a
        // status line, and the empty line ends the header.
        if (run.RunServerSoftware.find("Microsoft-") != std::string::npos) WriteHTML(run, "HTTP/1.0 200");
        WriteHTML(run, "Content-type: text/html");
        WriteHTML(run, "");
    }
    WriteHTML(run, "<HTML><HEAD><meta charset=\"utf-8\"><TITLE>" + HtmlEscape(title) + "</TITLE></HEAD>");
    WriteHTML(run, "<BODY>");
    run.ReportTitle = std::string(title);
    return true;
}

void WriteHTML(OutputRun& run, std::string_view markup) {
    if (!htmlOutputOpen(run)) return;
    OutputFile& file = *run.HtmlFile;
    file.write(markup);
    file.write("\r\n");
}

bool EndHTMLOutput(OutputRun& run) {
    if (!htmlOutputOpen(run)) return false;
    // This empty line and the CR LF the merge appends make a page end with the footer plus three
    // CR LF.
    WriteHTML(run, kHtmlFooter);
    WriteHTML(run, "");
    run.HtmlFile->close();
    // Runs on the file after it is closed, and its result is ignored.
    MergeHTMLTemplate(run, true);
    return true;
}

bool MergeHTMLTemplate(OutputRun& run, bool noTemplate) {
    return rewriteFinishedOutput(run, run.HtmlFile.get(), "MergeHTMLTemplate", [&](std::string text) {
        const FormatAttributes normal = formatAttributes(run, NormalTextItem);
        // Equal back and text colours leave <BODY> as it was written, and each attribute is added
        // only if that colour was chosen.
        if (noTemplate && run.FormatNormalTextBackColor != run.FormatNormalTextTextColor) {
            const std::size_t body = sestral::findNoCase(text, "<BODY>");
            if (body != std::string::npos) {
                std::string tag = "<BODY";
                if (normal.hasBackColour()) tag += colourAttribute("BGCOLOR", run.FormatNormalTextBackColor);
                if (normal.hasTextColour()) tag += colourAttribute("TEXT", run.FormatNormalTextTextColor);
                text.replace(body, 6, tag + ">");
            }
        }

        const std::size_t marker = sestral::findNoCase(text, kSectionMarker);
        // Needs at least one section after entry 0. The current name is read before the marker is
        // replaced, because it comes from the text in front of the marker.
        if (run.SectionNames.size() > 1 && marker != std::string::npos)
            text.replace(marker, kSectionMarker.size(), sectionList(run, currentSectionName(text, marker)));

        text = fillDateMarkers(run, std::move(text));
        return text + "\r\n";
    });
}

}  // namespace orvasta
