// Column alignment of a finished ASCII text output.
#pragma once

#include "output/output_run.h"

namespace orvasta {

// Pads the cells of each table of the run's ASCII text file so that its columns line up.
// A line with a TAB is a table row: its cells (trimmed of blanks) are the texts between
// TABs; consecutive rows with the same number of cells form one table, each column as wide
// as its widest cell (in characters), cells padded with blanks on the right and kept apart
// by TAB. Any other line ends the table and is written trimmed of blanks. Lines end in
// CR LF. The run's own copy is rewritten. Nothing (False) for an RTF file, a run that wrote
// no plain file, or a file that cannot be read or rewritten.
bool AlignTextColumns(OutputRun& run);

}  // namespace orvasta
