/*
 * Implements the in-memory secret store and the report-database fixture. The constructor creates a
 * fresh report file in the fixture's temporary folder and opens it as the working database, using
 * the fixture's secrets and manual clock through services().
 */
#include "report_fixture.h"

#include "datetime.h"
#include "db/transaction.h"
#include "reportdb/report_schema.h"
#include "text_helpers.h"

namespace sestral::designer::test {

// A put to failingName, in any case, reports failure and leaves values unchanged. Any other name
// is stored under its lower-case form, replacing an earlier secret.
bool MemorySecretStore::put(const std::string& name, const std::string& secret) {
    if (equalsNoCase(name, failingName)) return false;
    values[asciiLowerText(name)] = secret;
    return true;
}

std::optional<std::string> MemorySecretStore::get(const std::string& name) const {
    const auto found = values.find(asciiLowerText(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
}

bool MemorySecretStore::remove(const std::string& name) {
    if (equalsNoCase(name, failingName)) return false;
    values.erase(asciiLowerText(name));
    return true;
}

ReportFixture::ReportFixture()
    : clock(std::make_shared<sestral::test::ManualClock>(makeDateTime(2026, 3, 14, 9, 0, 0))), path(m_dir.file("ZVRPT20S.MDB")) {
    createFile(path);
    reports = open(path, ReportDatabase::Role::Working);
}

void ReportFixture::createFile(const std::string& path) {
    db::Database db = db::Database::create(path);
    // The schema and the template row go in one transaction, committed only after both succeed.
    db::Transaction transaction(db);
    createReportSchema(db);
    db.exec("INSERT INTO \"_sysTemplate\" (\"Name\", \"Sequence\", \"ElementType\") VALUES ('New Report', 1, 1)");
    transaction.commit();
}

std::unique_ptr<ReportDatabase> ReportFixture::open(const std::string& file, ReportDatabase::Role role) const {
    return ReportDatabase::open(file, role, services());
}

}  // namespace sestral::designer::test
