// Dates as the databases store them: text "yyyy-mm-dd hh:nn:ss", always the full form,
// so that text order is time order and the stock sqlite3 tool reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvasta/value.h"

namespace sestral::db {

// Exactly 19 characters for years 0..9999.
constexpr std::size_t kDateTextLength = 19;

// Writes the stored form into out (at least kDateTextLength + 1 bytes, NUL-terminated) and
// returns its length; no allocation, for binding in hot loops.
std::size_t formatDateText(orvasta::DateTime t, char* out);
std::string formatDateText(orvasta::DateTime t);

// Reads "yyyy-mm-dd hh:nn:ss", "yyyy-mm-dd hh:nn" or "yyyy-mm-dd" (a 'T' may stand for
// the space). Nothing else is accepted, and the date must exist.
std::optional<orvasta::DateTime> parseDateText(std::string_view text);

}  // namespace sestral::db
