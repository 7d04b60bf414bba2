// What the writers keep in the run: the open outputs, the sections written so far and the
// row and style state of the text writers.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "model/output_format.h"
#include "query/query_run.h"

namespace orvasta {

class OutputFile;

struct OutputRun : virtual QueryRun {
    explicit OutputRun(EngineServices& services);
    ~OutputRun() override;

    // The HTML output and the plain (ASCII text or RTF) output; null when the run has not
    // started that output. A closed file stays as the sign that the output was written.
    std::unique_ptr<OutputFile> HtmlFile;
    std::unique_ptr<OutputFile> RtfFile;

    // Section n (from 1) is SectionNames[n]; element 0 is never used.
    std::vector<std::string> SectionNames{std::string()};
    bool RtfRowStart = false;         // row state of the text writers
    bool RtfStylesWritten = false;
    bool TableNoBorder = false;       // the current text table has no cell borders
    // The RTF style table of the plain file, one entry per format item (WordConstructStyle).
    std::array<RtfStyle, kFormatItemCount> RtfStyles{};
};

}  // namespace orvasta
