// The lines of a remote folder's long listing (LIST), and the listings an update keeps so that
// it lists no folder twice.
//
// Two forms are read as the servers write them:
//   Unix  "-rw-r--r--  1 owner group  1024 Mar 15 12:30 access 2026-11.log"
//         (a year in place of the time for files older than half a year)
//   DOS   "03-15-26  12:30PM             1024 access 2026-11.log"
// In both the name is everything after the date and time (and in the DOS form after the size
// or "<DIR>" that follows them), blanks included. A month written in another language ("Mär")
// gives no date, but the line's size and name are read all the same. A line of any other form is read word by
// word: its name is the last word, its date the longest run of words that reads as a date of
// the last two years or this one (a looser reading would take a size for a day).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvasta/value.h"

namespace orvasta {

// The date of a listed file whose line gives none that can be read.
extern const DateTime kUnknownListingDate;

// One line of a long listing.
struct ListingLine {
    // The file's name; "" when the line names no file to read: a directory, ".", "..", a
    // "total" line, or a name holding "/" (which would lead out of the folder). A symbolic
    // link is named by its own name, never its target's.
    std::string name;
    DateTime date = kUnknownListingDate;
    std::int64_t size = -1;  // -1: the line gives none
};

// Reads one line (without its line end). `now` decides the year of a date that has none
// ("Mar 15 12:30"): this year's, or last year's when this year's is more than a day ahead.
ListingLine ParseListingLine(std::string_view line, DateTime now);

// One folder's listing as an update keeps it: the files it named, or why it could not be read.
struct RemoteFolderListing {
    bool listed = false;
    bool folderRefused = false;  // the folder could not be entered
    bool cancelled = false;      // the run's Cancel stopped it (never kept)
    std::int32_t result = 0;     // as FtpTransfer::Result and ResultText
    std::string resultText;
    std::vector<ListingLine> files;
};

}  // namespace orvasta
