// The tips of the Tip of the Day dialog and the rule that picks the next one. A tip's
// paragraphs are separated by two line feeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sestral::designer {

const std::vector<std::string>& tipsOfTheDay();

struct TipChoice {
    std::size_t shown = 0;  // index of the tip to show
    std::int16_t next = 0;  // the stored index after showing it
};

// The tip for the stored index: an index outside the tips (also a negative one) starts
// again at the first.
TipChoice chooseTip(std::int16_t tipOfTheDay);

}  // namespace sestral::designer
