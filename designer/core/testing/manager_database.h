// Test support: the log database the Database Manager's tests and pictures work on.
#pragma once

#include <string>
#include <vector>

namespace sestral::designer::test {

// Creates a log database of the current layout at path with two site-name groups, "AOL"
// (members *.aol.com and *.proxy.aol.com) and "Bob's Net" (a member-less row and 10.1.*),
// three log-file records, two servers (www.example.com and Bob's Server) and five requests
// over four days of May 1997; the site-name change flag is down.
void makeManagerDatabase(const std::string& path);

// The group rows as makeManagerDatabase stores them, "GroupName = Arg" with "(null)".
extern const std::vector<std::string> kManagerGroupRows;

// Five more requests like the five of the database, for making it bigger.
extern const char* const kManagerRequests;

}  // namespace sestral::designer::test
