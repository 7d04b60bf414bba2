// Test support: report databases in a private folder, and a secret store in memory whose
// writes of one name can be made to fail.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "testing/manual_clock.h"
#include "db/database.h"
#include "orvasta/host.h"
#include "reportdb/report_database.h"
#include "testing/temp_dir.h"

namespace sestral::designer::test {

class MemorySecretStore : public orvasta::SecretStore {
public:
    bool put(const std::string& name, const std::string& secret) override;
    std::optional<std::string> get(const std::string& name) const override;
    bool remove(const std::string& name) override;

    // Names folded to lower case, as the store compares them.
    std::map<std::string, std::string> values;
    // A name (without case) whose puts and removes fail.
    std::string failingName;
};

class ReportFixture {
public:
    // A working report database, ZVRPT20S.MDB, with the system tables and a one-row template
    // (a section named "New Report").
    ReportFixture();

    std::string file(const std::string& name) const { return m_dir.file(name); }
    ReportServices services() const { return {secrets, clock}; }
    // Makes a file with the system tables and the template row at `path`.
    static void createFile(const std::string& path);
    // Opens another report database with this fixture's services.
    std::unique_ptr<ReportDatabase> open(const std::string& path, ReportDatabase::Role role) const;

private:
    sestral::test::TempDir m_dir;  // first: everything below lives in it

public:
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<sestral::test::ManualClock> clock;
    std::string path;
    std::unique_ptr<ReportDatabase> reports;
};

}  // namespace sestral::designer::test
