#include "logdb/repair.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/database_lock.h"
#include "db/transaction.h"
#include "file_lock.h"
#include "logdb/identity.h"
#include "logdb/schema.h"
#include "text_helpers.h"

namespace sestral::logdb {

using orvasta::Value;

namespace {

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The fresh file of a repair, removed with its side files unless it was kept.
class FreshFile {
public:
    explicit FreshFile(const std::string& beside) {
        for (int n = 1;; ++n) {
            m_path = beside + ".repair-" + std::to_string(n);
            try {
                m_db.emplace(createLogDatabaseFile(m_path));
                return;
            } catch (const db::DbError& e) {
                if (e.number() != db::err::kAlreadyExists || n >= 1000) throw;
            }
        }
    }
    ~FreshFile() {
        m_db.reset();
        if (!m_kept) {
            ::unlink(m_path.c_str());
            db::removeJournalFiles(m_path);
        }
        ::unlink(db::lockFilePath(m_path).c_str());
    }
    FreshFile(const FreshFile&) = delete;
    FreshFile& operator=(const FreshFile&) = delete;

    db::Database& database() { return *m_db; }
    const std::string& path() const { return m_path; }
    void close() { m_db.reset(); }
    void keep() { m_kept = true; }

private:
    std::string m_path;
    std::optional<db::Database> m_db;
    bool m_kept = false;
};

// Where a scan of the damaged table can start. A seek to a key on an unreadable page fails;
// one on a readable page finds the first row at or after the key, or the end.
enum class Seek { Row, End, Unreadable };

constexpr std::int64_t kFirstKey = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLastKey = std::numeric_limits<std::int64_t>::max();

// Copies the readable rows of one table from the damaged file's connection into the fresh
// file's. The two are separate connections so that a read error in the damaged file never
// touches the fresh file's transaction.
class DamagedTableCopy {
public:
    // columns: the quoted column names both files have; the counter, when among them, is
    // the key, otherwise the key is copied as the rowid.
    DamagedTableCopy(db::Database& damaged, db::Database& fresh, const std::string& table,
                     const std::vector<const ColumnDef*>& columns, bool counterIsKey)
        : m_columns(columns), m_counterIsKey(counterIsKey) {
        std::string list;
        for (const ColumnDef* c : columns) list += (list.empty() ? "" : ", ") + db::quoteIdentifier(c->name);
        m_scan = damaged.prepare("SELECT rowid, " + list + " FROM " + table + " WHERE rowid >= ?1 ORDER BY rowid");
        m_seek = damaged.prepare("SELECT rowid FROM " + table + " WHERE rowid >= ?1 ORDER BY rowid LIMIT 1");
        const int values = static_cast<int>(columns.size()) + (counterIsKey ? 0 : 1);
        std::string placeholders;
        for (int i = 1; i <= values; ++i) placeholders += (i > 1 ? ", ?" : "?") + std::to_string(i);
        m_insert = fresh.prepare("INSERT INTO " + table + " (" + (counterIsKey ? "" : "rowid, ") + list +
                                 ") VALUES (" + placeholders + ")");
        m_lastColumn = static_cast<int>(columns.size());
    }

    // Copies every row that can be read, in key order. A row that cannot be read or written
    // is passed over; a stretch of keys that cannot even be sought (a damaged page) is
    // passed over by seeking ever further ahead, then back to the first key that can be
    // sought again. Every step moves the start forward, so the copy always ends.
    void run() {
        std::int64_t start = kFirstKey;
        while (true) {
            std::int64_t last = 0;
            bool any = false;
            if (scanFrom(start, last, any)) return;
            if (any) {
                if (last == kLastKey) return;
                start = last + 1;
                continue;
            }
            std::int64_t found = 0;
            const Seek seek = seekFrom(start, found);
            if (seek == Seek::End) return;
            if (seek == Seek::Row) {
                // The key can be read but not the row itself.
                if (found == kLastKey) return;
                start = found + 1;
                continue;
            }
            if (!skipUnreadable(start)) return;
        }
    }

private:
    // True when the scan reached the end of the table.
    bool scanFrom(std::int64_t start, std::int64_t& last, bool& any) {
        try {
            m_scan.bind(1, start);
            const int first = m_counterIsKey ? 1 : 0;
            while (m_scan.step()) {
                last = m_scan.getInt64(0);
                any = true;
                for (int i = first; i <= m_lastColumn; ++i) m_insert.bind(i + 1 - first, m_scan.get(i));
                try {
                    m_insert.execute();
                } catch (const db::DbError& e) {
                    // A full disk ends the repair. A row the fresh file refuses has a damaged
                    // value breaking a rule: the row is kept with that value mended; only a
                    // row that still breaks one (a duplicate key) is lost.
                    if (e.number() == db::err::kDiskFull) throw;
                    insertMended(first);
                }
            }
            return true;
        } catch (const db::DbError& e) {
            if (e.number() == db::err::kDiskFull) throw;
            m_scan.reset();
            return false;
        }
    }

    // A text of a text column becomes valid UTF-8 cut to the column's size, an empty one
    // where none is allowed Null, a Null where a value is required the column's empty value.
    void insertMended(int first) {
        if (first == 0) m_insert.bind(1, m_scan.get(0));  // the rowid
        for (int i = 1; i <= m_lastColumn; ++i) {
            const ColumnDef& c = *m_columns[static_cast<std::size_t>(i - 1)];
            Value v = m_scan.get(i);
            if (c.type == ColumnType::Text && v.isText()) {
                std::string text = toValidUtf8(v.text());
                if (c.size > 0) cutChars(text, static_cast<std::size_t>(c.size));
                v = text.empty() && !c.zeroLengthAllowed ? Value::null() : Value(std::move(text));
            }
            if (v.isNull() && c.required)
                v = c.type == ColumnType::Text ? (c.zeroLengthAllowed ? Value(std::string()) : Value(std::string("-")))
                                                      : Value(0);
            m_insert.bind(i + 1 - first, v);
        }
        try {
            m_insert.execute();
        } catch (const db::DbError& e) {
            if (e.number() == db::err::kDiskFull) throw;
        }
    }

    Seek seekFrom(std::int64_t start, std::int64_t& found) {
        try {
            m_seek.bind(1, start);
            const bool row = m_seek.step();
            if (row) found = m_seek.getInt64(0);
            m_seek.reset();
            return row ? Seek::Row : Seek::End;
        } catch (const db::DbError&) {
            return Seek::Unreadable;
        }
    }

    // start cannot be sought: finds a later key that can, doubling the distance, then the
    // first such key after the last one that could not. False when none is left.
    bool skipUnreadable(std::int64_t& start) {
        using U = std::uint64_t;
        std::int64_t bad = start;
        std::int64_t good = 0;
        U step = 1;
        std::int64_t found = 0;
        while (true) {
            const U room = static_cast<U>(kLastKey) - static_cast<U>(bad);
            if (room == 0) return false;
            if (step > room) step = room;
            const auto probe = static_cast<std::int64_t>(static_cast<U>(bad) + step);
            if (seekFrom(probe, found) != Seek::Unreadable) {
                good = probe;
                break;
            }
            bad = probe;
            step = step > std::numeric_limits<U>::max() / 2 ? std::numeric_limits<U>::max() : step * 2;
        }
        while (static_cast<U>(good) - static_cast<U>(bad) > 1) {
            const auto mid = static_cast<std::int64_t>(static_cast<U>(bad) + (static_cast<U>(good) - static_cast<U>(bad)) / 2);
            if (seekFrom(mid, found) == Seek::Unreadable)
                bad = mid;
            else
                good = mid;
        }
        start = good;
        return true;
    }

    std::vector<const ColumnDef*> m_columns;
    db::Statement m_scan;
    db::Statement m_seek;
    db::Statement m_insert;
    int m_lastColumn = 0;
    bool m_counterIsKey;
};

void copyReadableRows(db::Database& damaged, db::Database& fresh, const TableDef& table) {
    if (!damaged.tableExists(table.name)) return;
    std::vector<const ColumnDef*> columns;
    bool counterIsKey = false;
    for (const std::string& name : damaged.columnNames(table.name)) {
        const ColumnDef* c = table.column(name);
        if (!c) continue;
        columns.push_back(c);
        counterIsKey = counterIsKey || c->type == ColumnType::Counter;
    }
    if (columns.empty()) return;
    DamagedTableCopy(damaged, fresh, db::quoteIdentifier(table.name), columns, counterIsKey).run();
}

// Counters go on from where the damaged file's counters were, even past rows that were lost.
void keepCounters(db::Database& damaged, db::Database& fresh) {
    std::vector<std::pair<std::string, std::int64_t>> sequences;
    try {
        db::Statement read = damaged.prepare("SELECT name, seq FROM sqlite_sequence");
        while (read.step()) {
            const TableDef* table = findTable(read.getText(0));
            if (table) sequences.emplace_back(std::string(table->name), read.getInt64(1));
        }
    } catch (const db::DbError&) {
        // Unreadable: the counters go on from the rows that were copied.
    }
    for (const auto& [name, seq] : sequences) {
        if (fresh.exec("UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2", {Value(name), Value(seq)}) ==
                0 &&
            fresh.queryValue("SELECT count(*) FROM sqlite_sequence WHERE name = ?1", {Value(name)}) == Value(0))
            fresh.exec("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)", {Value(name), Value(seq)});
    }
}

}  // namespace

bool RepairLogDatabase(const std::string& FileName) {
    // Before the lock, whose file would be made beside it: only a log database is rebuilt.
    if (!isLogDatabase(identifyLogDatabase(FileName))) return false;
    try {
        db::ExclusiveDatabaseLock lock(FileName);
        if (!fileExists(FileName)) return false;
        FreshFile fresh(FileName);
        {
            db::OpenOptions options;
            options.heldLock = &lock;
            // Opening reads the table list: a file without a readable one cannot be rebuilt.
            db::Database damaged = db::Database::openExisting(FileName, options);
            db::Database& out = fresh.database();
            db::Transaction copy(out);
            for (const std::string& statement : createSchemaStatements()) out.exec(statement);
            for (const TableDef& table : logTables()) copyReadableRows(damaged, out, table);
            keepCounters(damaged, out);
            if (out.queryValue("SELECT count(*) FROM Variables") == Value(0))
                out.exec(insertInitialVariablesStatement());
            // The rebuilt file has the current layout whatever version the damaged one had,
            // or when its version was lost; a format below 1 stays refused.
            out.exec("UPDATE Variables SET Version = ?1 WHERE (Version >= 1 AND Version < ?1) OR "
                     "typeof(Version) NOT IN ('integer', 'real')",
                     {Value(kCurrentVersion)});
            copy.commit();
        }
        fresh.close();

        // The rebuilt file takes the place of the damaged one with its permissions.
        struct stat damagedFile {};
        if (::stat(FileName.c_str(), &damagedFile) != 0 || ::chmod(fresh.path().c_str(), damagedFile.st_mode & 0777) != 0)
            return false;
        // Keep the damaged file (with any journal it still has) under a name of its own,
        // then let the fresh file take the database's name. Nothing of the damaged file's
        // journal may stay beside the fresh one.
        const std::string aside = keepCopyAside(FileName);
        if (aside.empty()) return false;
        if (fileExists(FileName + "-wal") && ::link((FileName + "-wal").c_str(), (aside + "-wal").c_str()) != 0)
            return false;
        db::removeJournalFiles(FileName);
        if (::rename(fresh.path().c_str(), FileName.c_str()) != 0) return false;
        fresh.keep();
        return true;
    } catch (const db::DbError&) {
        return false;
    }
}

}  // namespace sestral::logdb
