// What an update of the log database keeps in the run: the log file being read, the caches
// of the request store and what the update could not read.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/remote_listing.h"
#include "logdb/log_db_run.h"
#include "model/log_request.h"
#include "model/lookup_tables.h"
#include "orvasta/update_counts.h"

namespace orvasta {

class RequestStore;
class ImportVisits;
class LogFormatLine;

// Per lookup kind 1..21, element 0 unused.
using PerLookupKind = std::array<double, kLookupKinds + 1>;

struct ImportRun : virtual LogDbRun {
    explicit ImportRun(EngineServices& services);
    ~ImportRun() override;

    // The request store's statements go before the connection they were prepared on.
    void releaseStatements() override;

    // The log file being read: time stamp, size, first line (identity) and read position,
    // the fingerprint of what it holds before that position (import/log_fingerprint.h;
    // empty for a source without one), and since when it has been at that size and position
    // (the start of the first update that found it so, in seconds since the epoch, UTC); of a
    // compressed file also the hash of its bytes on disk and where its data end, once known
    // (logdb/schema.h, LogFiles).
    DateTime LogFileLastTimeDate;
    std::int64_t LogFileLastSize = 0;
    std::string LogFileFirstLine;
    std::int64_t LogFilePosition = 0;
    std::string LogFileFingerprint;
    std::optional<std::int64_t> LogFileUnchangedSinceUtc;
    std::string LogFileStoredHash;
    std::optional<std::int64_t> LogFileDataEnd;
    Value ServerCacheName;  // last Servers row read
    DateTime ServerCacheTime;
    PerLookupKind LookupHits{};  // identifier-cache counters per lookup kind
    PerLookupKind LookupMisses{};
    // The run's LogLineFormat as an update compiled it (import/log_layout.h: compileLineFormat),
    // with the text it was compiled from; null while the run gives none. Every file the update
    // lists is read with it, and each file's parser shares it.
    std::shared_ptr<const LogFormatLine> LineFormat;
    std::string LineFormatText;
    // The format lines of logs found in the web servers' configuration, compiled, by their text
    // (null for one that cannot read a log).
    std::map<std::string, std::shared_ptr<const LogFormatLine>> FoundFormats;
    // The exclusion and restriction lists split for the update.
    std::vector<std::string> ExcludeExtensionList;
    std::vector<std::int32_t> ExcludeExtensionLengths;
    std::vector<std::string> ExcludeIPList, UpdateOnlyDomainList, UpdateOnlyURLList;

    // What building this update's list of log files met and could not read: remote folders
    // that could not be listed (the address without its password, or the entry, quoted, when
    // it is no address) and local names matched by a pattern whose status could not be read
    // (the path), each with why.
    std::vector<UnreadLogSource> ListFailures;
    // While an update runs (with one it runs inside): the remote folders it listed, by server,
    // login and folder, so that it lists none twice. Empty (nullopt) outside an update.
    std::optional<std::map<std::string, std::shared_ptr<const RemoteFolderListing>>> RemoteListings;
    RejectedLogLines RejectedLines;      // lines and rows the update could not read
    UpdateCounts Counts;                 // what the update (with one it ran inside) made of its lines
    std::int32_t CountsSource = -1;      // the source being read, in Counts.sources (-1: none)
    RequestAnalysisCache AnalysisCache;  // last agent, extension and their results

    // The import's prepared statements on the connection (lookup tables, Stats), the Stats
    // rows not yet written and its lookup caches (request_store.h); null until the update opens it.
    std::unique_ptr<RequestStore> Requests;
    // While an update stores rows: the visits it works out as it stores them (null when the
    // visit pass does it all).
    std::unique_ptr<ImportVisits> Visits;
};

}  // namespace orvasta
