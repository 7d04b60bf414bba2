// What an update of the log database made of the lines it read: for the whole update and for
// each log file (or the logging table) it read, and the listed files it could not read. A host
// shows them beside the update's message, so that lines and files left out are never left out
// silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvasta {

// Every line read ends up in exactly one of the other counts.
struct LogLineCounts {
    std::int64_t read = 0;            // lines (or rows) given to the parser; blank lines not counted
    std::int64_t stored = 0;          // requests stored
    std::int64_t excluded = 0;        // requests the exclusion settings leave out
    std::int64_t notWebRequests = 0;  // lines of another service of the server (FTP, ...)
    std::int64_t rejected = 0;        // lines that could not be read as requests
    std::int64_t notNewer = 0;        // requests older than what their server had stored (or stored already)

    LogLineCounts& operator+=(const LogLineCounts& o) {
        read += o.read;
        stored += o.stored;
        excluded += o.excluded;
        notWebRequests += o.notWebRequests;
        rejected += o.rejected;
        notNewer += o.notNewer;
        return *this;
    }
};

// The lines of one source: a log file by its full path (a remote file by its listed name) or
// the logging table by its data source.
struct LogSourceCounts {
    std::string source;
    LogLineCounts lines;
};

// A listed log file that the update could not read, or a remote folder whose files could not
// be listed, and why ("Permission denied", the server's answer, ...). The source is a local
// file's full path, or a remote file's or folder's address without its password.
struct UnreadLogSource {
    std::string source;
    std::string reason;
};

// A line (or row) that could not be read, as a host may show it: its text, and its source's
// name, with every control character and every byte that was not UTF-8 in the log written as
// "\xnn" ("\x1b"), so that showing them can drive no terminal and split no journal line.
struct UnreadableLine {
    std::string source;
    std::int64_t lineNumber = 0;  // 1-based; the row number for the logging table
    std::string reason;
    std::string text;
};

struct UpdateCounts {
    LogLineCounts lines;                  // the whole update
    std::vector<LogSourceCounts> sources;  // the sources read, in the order they were read
    // The files and remote folders that could not be read, each once, in the order met. An
    // update that read the others is still a success (texts::kUpdateNotEveryFileRead): they
    // are read by the next update that can reach them.
    std::vector<UnreadLogSource> unread;
    // The files whose last line has no line end yet, each once: the file may still grow, so
    // the line waits (it is in no count of `lines`). A later update stores it once its writer
    // ends it, or once the file has stayed as it is for an hour. No failure.
    std::vector<std::string> waitingForLineEnd;
    // The files whose first lines are in no layout the update reads, each once: none of their
    // lines was read (they are in no count of `lines`), and the update warned of each.
    std::vector<std::string> notInLayout;
    // The first few lines counted in lines.rejected (at most kFirstUnreadableLines).
    static constexpr std::size_t kFirstUnreadableLines = 20;
    std::vector<UnreadableLine> firstUnreadable;
    // The bytes that compressed logs gave while the update matched and read them; a file
    // decompressed again from its start counts again.
    std::int64_t decompressedBytes = 0;
};

}  // namespace orvasta
