// Test support: the reader of a file's bytes at an offset, over a text held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "import/log_fingerprint.h"

namespace orvasta::test {

// Reads at most n bytes of the text from an offset, and nothing from its end on. The reader
// keeps its own copy of the text, so it may outlive the string it was made from.
inline ReadBytesAt bytesOfText(std::string text) {
    return [text = std::move(text)](std::int64_t offset, std::size_t n) {
        return offset >= static_cast<std::int64_t>(text.size()) ? std::string()
                                                                 : text.substr(static_cast<std::size_t>(offset), n);
    };
}

}  // namespace orvasta::test
