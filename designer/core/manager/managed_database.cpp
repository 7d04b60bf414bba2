/*
 * Keeps an in-memory copy of the SiteNameGroups and LogFiles tables of a log database file, so the
 * window's edits run against the copy while their statements are recorded for the file. load
 * rebuilds the copy from the file and drops any recorded statements; edit runs a statement on the
 * copy and records it; keep only records one. apply replays the recorded statements on the file in
 * one transaction, each under its own retry form, then clears them. Pending counts tally changed
 * log file rows and requests, and mark whether site name groups changed.
 */
#include "manager/managed_database.h"

#include <optional>

#include "db/transaction.h"
#include "logdb/definitions.h"
#include "logdb/identity.h"
#include "logdb/schema.h"

namespace sestral::designer {

using orvasta::Value;

namespace {

// The tables the window lists, copied into memory.
constexpr const char* kCopiedTables[] = {"SiteNameGroups", "LogFiles"};

// Copies the rows of a table of the layout, in their stored order, with the columns that both
// the file and the layout have.
void copyTable(db::Database& from, db::Database& to, const logdb::TableDef& table) {
    std::string columns;
    int count = 0;
    // Only columns present both in the file and in the layout are copied, named as the layout
    // spells them; count ends as the number kept.
    for (const std::string& name : from.columnNames(table.name)) {
        const logdb::ColumnDef* column = table.column(name);
        if (!column) continue;
        columns += ", " + db::quoteIdentifier(column->name);
        ++count;
    }
    const std::string quoted = db::quoteIdentifier(table.name);
    // The rowid is read first, so result index 0 is the rowid and the copied columns follow at 1
    // to count.
    db::Statement read = from.prepare("SELECT rowid" + columns + " FROM " + quoted + " ORDER BY rowid");
    std::string places = "?1";
    // With two kept columns, count is 2 and places becomes "?1, ?2, ?3", one for the rowid plus
    // one per column.
    for (int i = 2; i <= count + 1; ++i) places += ", ?" + std::to_string(i);
    db::Statement write = to.prepare("INSERT INTO " + quoted + " (rowid" + columns + ") VALUES (" + places + ")");
    while (read.step()) {
        // Result index i binds to parameter i + 1, so rowids carry over unchanged.
        for (int i = 0; i <= count; ++i) write.bind(i + 1, read.get(i));
        write.execute();
    }
}

}  // namespace

namespace {

db::Database openShared(const std::string& path, int busyTimeoutSeconds) {
    db::OpenOptions options;
    options.busyTimeoutSeconds = busyTimeoutSeconds;
    return logdb::openLogDatabase(path, options);
}

}  // namespace

ManagedDatabase::ManagedDatabase(const std::string& path, int busyTimeoutSeconds)
    : m_path(path), m_file(openShared(path, busyTimeoutSeconds)), m_copy(db::Database::openInMemory()) {}

void ManagedDatabase::load() {
    // Built separately and moved in only at the end, so a throw leaves m_copy and the recorded
    // statements untouched.
    db::Database copy = db::Database::openInMemory();
    for (const char* name : kCopiedTables) {
        const logdb::TableDef& table = *logdb::findTable(name);
        for (const std::string& sql : logdb::createTableStatements(table)) copy.exec(sql);
        copyTable(m_file, copy, table);
    }
    m_copy = std::move(copy);
    m_kept.clear();
    m_pending = {};
}

void ManagedDatabase::edit(const std::string& sql, const std::vector<Value>& params, db::RetryForm form,
                           bool siteNames) {
    const int rows = m_copy.exec(sql, params);
    m_kept.push_back({sql, params, form});
    if (siteNames)
        m_pending.siteNameGroups = true;
    else
        m_pending.logFileRecords += rows;
}

void ManagedDatabase::keep(const std::string& sql, const std::vector<Value>& params, db::RetryForm form,
                           std::int64_t requests) {
    m_kept.push_back({sql, params, form});
    m_pending.requests += requests;
}

void ManagedDatabase::apply(orvasta::Clock& clock, const std::function<void()>& yield) {
    {
        // Optional so the transaction can be begun inside the retried lambda and still be
        // committed after it.
        std::optional<db::Transaction> transaction;
        db::Retrier(db::RetryForm::Plain, clock, yield).run([&] { transaction.emplace(m_file); });
        for (const Kept& statement : m_kept) {
            db::Retrier retrier(statement.form, clock, yield);
            retrier.run([&] { m_file.exec(statement.sql, statement.params); });
        }
        if (m_pending.siteNameGroups) {
            db::Retrier retrier(db::RetryForm::Plain, clock, yield);
            retrier.run([&] { logdb::raiseChangeFlag(m_file, logdb::ChangeFlag::SiteNameGroups); });
        }
        transaction->commit();
    }
    // Reached only after commit, so a throw keeps the statements for another apply.
    m_kept.clear();
    m_pending = {};
}

}  // namespace sestral::designer
