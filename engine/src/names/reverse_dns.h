// Site names of client addresses (iIP.Site_Name and Extension): the batch pass over every
// address that still lacks a name, and the single look-ups of one address or one host name.
//
// The batch pass keeps up to 32 reverse look-ups in flight on an asynchronous resolver,
// asking the name servers of the engine setting General\DNSServers (the system's when empty).
// It waits on its sockets in short real slices and measures every limit on the engine's
// clock: a look-up unanswered after kDnsQueryLimitMs counts as timed out, and after the last
// address the pass waits at most kDnsFinalWaitMs for the rest. It holds no write transaction
// while it waits: answers are kept and written a hundred at a time, each hundred in one short
// transaction.
//
// An address moves from unresolved (Site_Name empty, LookupAttempts 0 or 1) to resolved
// (Site_Name = the host name) or, at its second failed or timed-out look-up, to given up
// (Site_Name = the address itself). Extension is the last label of the name.
//
// The single look-ups and the pass's test for a working name service go through the
// name-resolution library (name_resolver.h).
#pragma once

#include <cstdint>
#include <string>

#include "logdb/log_db_run.h"

namespace orvasta {

inline constexpr int kDnsLookupsInFlight = 32;
inline constexpr std::int64_t kDnsQueryLimitMs = 10000;
inline constexpr std::int64_t kDnsFinalWaitMs = 30000;
inline constexpr int kDnsAnswersPerCommit = 100;
// The answer stored for a look-up that found nothing.
inline constexpr const char* kDnsNotFound = "(Not Found)";

// The batch pass. True when it ran to its end (also when there was nothing to look up);
// false when Cancel was set (the answers already received are written), when no name service
// answers for the two test names of the settings (only when the run's Proxy is empty: the
// progress text then says so for five seconds), or on a failure, which goes to the
// diagnostics as "ReverseDNSLookip: " (its historic name) and its text. Needs the run's log database open and no
// transaction of the caller open on it. When any answer was written, the site-name groups
// are recomputed with new names included. With refreshHeartbeat (a pass run by the log
// update), each write refreshes Variables.LogUpdateTime.
bool ReverseDNSLookup(LogDbRun& run, bool refreshHeartbeat = false);

// The dotted IPv4 address of a host name, "" when the library finds none. Throws
// NameResolverUnavailable when the library cannot be had.
std::string ResolveAddress(const RunRecord& run, const std::string& hostName);

// The site name of one address: iIP's Site_Name when the row has one, else looked up now and
// stored in iIP (a row inserted when there is none) with its Extension (the text after the
// last ".", the whole name without one). A text that is not a numeric address is its own
// site name. "" when the address is empty, the run's database cannot be opened, Cancel is
// set or nothing is found; a failure (also a missing library) is diagnosed as "GetHostName: ".
std::string GetHostName(LogDbRun& run, const std::string& address);

// The site name and the address of one entry of a Domain list, as the at-sign fields and the
// whole report's heading use them: the site name by GetHostName (from iIP, else looked up and
// stored there; "" when none is found), the address by ResolveAddress, the entry itself when
// none is found. The empty entry gives two empty texts.
DomainNames lookUpDomainEntry(LogDbRun& run, const std::string& entry);

}  // namespace orvasta
