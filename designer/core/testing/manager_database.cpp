/*
 * Creates the Database Manager's test database on the shared log-database layout and fills it with
 * fixed SQL inserts. The exported group-row texts and request statement are the same data, which
 * tests compare against or run again.
 */
#include "manager_database.h"

#include "testing/log_database.h"

namespace sestral::designer::test {

// Kept in the same order and spelling as the SiteNameGroups insert below, with the NULL Arg
// written as "(null)".
const std::vector<std::string> kManagerGroupRows = {"AOL = *.aol.com", "Bob's Net = (null)", "AOL = *.proxy.aol.com",
                                                    "Bob's Net = 10.1.*"};

const char* const kManagerRequests =
    "INSERT INTO Stats (Date, DomainID) VALUES ('1997-04-30 23:59:59', 1), ('1997-05-01 00:00:00', 1), "
    "('1997-05-01 23:59:59', 2), ('1997-05-02 00:00:00', 1), ('1997-05-03 12:00:00', 2)";

void makeManagerDatabase(const std::string& path) {
    db::Database d = sestral::test::createLogDatabase(path);
    d.exec("UPDATE Variables SET SiteNameGroupsChanged = 0");
    // Doubled apostrophes are SQL escapes, so the stored group name is Bob's Net.
    d.exec("INSERT INTO SiteNameGroups (GroupName, Arg) VALUES ('AOL', '*.aol.com'), ('Bob''s Net', NULL), "
           "('AOL', '*.proxy.aol.com'), ('Bob''s Net', '10.1.*')");
    d.exec("INSERT INTO LogFiles (FileName, LastTimeDate, LastFileSize) VALUES "
           "('/logs/a.log', '2026-11-18 23:59:59', 1234567), ('/logs/b.log', '2026-11-19 08:00:00', 10), "
           "('/logs/c.log', '2026-11-19 09:30:00', 0)");
    d.exec("INSERT INTO iDomain (Domain) VALUES ('www.example.com'), ('Bob''s Server')");
    d.exec(kManagerRequests);
}

}  // namespace sestral::designer::test
