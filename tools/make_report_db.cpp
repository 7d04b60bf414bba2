// Build step: makes the shipped report database (the template, the toolbox and the
// predefined reports) from the designer's table layout and the rows of the seed file.
//
//   make_report_db <report_seed.sql> <ZVRPT20S.MDB>
//
// The tables come from the layout the designer itself creates tables from; the seed file
// then fills them and puts each report's outline into the temporary table seed_elements
// (Owner = the report). Each report gets its element table with those rows. Every row is
// then read back under the designer's load rules, so a seed row that the designer could
// not load stops the build with its name. The file is written under a temporary name and
// renamed into place, in rollback-journal mode so that it can be read from a read-only
// folder. Dates in it are the build's (SOURCE_DATE_EPOCH when set, for a reproducible
// build).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "clock.h"
#include "db/database.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_database.h"
#include "reportdb/report_records.h"
#include "reportdb/report_schema.h"
#include "reportdb/table_info.h"

namespace {

using namespace sestral;
using namespace sestral::designer;

orvasta::DateTime buildTime() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) return orvasta::DateTime{std::atoll(epoch)};
    return SystemClock().now();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void fill(const std::string& path, const std::string& seed, orvasta::DateTime now) {
    db::Database db = db::Database::create(path);
    {
        db::Transaction transaction(db);
        createReportSchema(db);
        std::string staging = elementTableDdl("seed_elements");
        staging.replace(0, std::string("CREATE TABLE").size(), "CREATE TEMP TABLE");
        db.exec(staging);
        db.exec("ALTER TABLE temp.seed_elements ADD COLUMN Owner TEXT");
        db.execScript(seed);
        std::vector<std::string> reports;
        {
            db::Statement list = db.prepare("SELECT Name FROM _sysReports ORDER BY rowid");
            while (list.step()) reports.push_back(list.getText(0));
        }
        std::string columns;
        for (const std::string& c : db.columnNames(kTemplateTable))
            columns += (columns.empty() ? "" : ", ") + db::quoteIdentifier(c);
        for (const std::string& report : reports) {
            createElementTable(db, report, now);
            if (db.exec("INSERT INTO " + db::quoteIdentifier(report) + " (" + columns + ") SELECT " + columns +
                            " FROM temp.seed_elements WHERE Owner = ?1 ORDER BY rowid",
                        {report}) == 0)
                throw std::runtime_error("the report " + report + " has no rows in seed_elements");
        }
        if (db.queryValue("SELECT count(*) FROM temp.seed_elements WHERE Owner NOT IN (SELECT Name FROM _sysReports)")
                .integer() != 0)
            throw std::runtime_error("seed_elements holds rows of a report that _sysReports lacks");
        db.exec("DROP TABLE temp.seed_elements");
        completeTableInfo(db, now);
        transaction.commit();
    }
}

// Shipped files are read from read-only folders, which SQLite allows in this mode only.
void useRollbackJournal(const std::string& path) {
    db::Database db = db::Database::openExisting(path);
    db.exec("PRAGMA journal_mode = DELETE");
}

// Every row as the designer reads it.
void check(const std::string& path) {
    auto database = ReportDatabase::open(path, ReportDatabase::Role::Import, {});
    for (const std::string& report : FillReportNameList(*database)) {
        ReportSettings settings;
        if (!LoadReportSettings(*database, report, settings) || settings.TimePeriod.empty())
            throw std::runtime_error("the report " + report + " has no settings row or no time period");
        for (const std::string& element : GetElementNames(*database, report)) {
            ElementSettings e;
            LoadElement(*database, report, element, e);
        }
    }
    for (const std::string& table : {kBaseElementsTable, kTemplateTable})
        for (const std::string& element : GetElementNames(*database, table)) {
            ElementSettings e;
            LoadElement(*database, table, element, e);
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_report_db <report_seed.sql> <ZVRPT20S.MDB>\n";
        return 2;
    }
    const std::string target = argv[2];
    const std::string temporary = target + ".tmp";
    auto removeTemporary = [&] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm", ".lck"}) std::remove((temporary + suffix).c_str());
    };
    removeTemporary();
    try {
        fill(temporary, readFile(argv[1]), buildTime());
        check(temporary);
        useRollbackJournal(temporary);
        std::remove((temporary + ".lck").c_str());
        // Shipped data is readable by everyone; a new database is made its owner's alone.
        if (::chmod(temporary.c_str(), 0644) != 0) throw std::runtime_error("cannot make it readable");
        if (std::rename(temporary.c_str(), target.c_str()) != 0) throw std::runtime_error("cannot rename into place");
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "make_report_db: " << target << " was not written: " << e.what() << "\n";
        removeTemporary();
        return 1;
    }
}
