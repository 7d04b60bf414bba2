// The look of a format item in a run: taken from the run's Format<Item><Attribute> fields, or
// from built-in defaults in runs whose format settings do not apply (RunReport).
#pragma once

#include "model/output_format.h"
#include "run/run_record.h"

namespace orvasta {

// The item's attributes in this run. Without format settings: no colours, alignment centre
// for items 0-5, left for the label and right for the value, size 2 (3 for the section),
// bold only for the title and the two column headings; italic and font as the run has them.
// An item outside 0..7 gives the normal text's attributes.
FormatAttributes formatAttributes(const RunRecord& run, int item);

}  // namespace orvasta
