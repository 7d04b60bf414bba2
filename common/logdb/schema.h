// The layout of the log database (format 2.71), held once as data: every table, column and
// index. Creation, the schema upgrade and the tests all take their DDL from here.
//
// SQLite conventions: text columns compare without case (COLLATE NOCASE); a Text(n) limit
// and "zero length not allowed" are named CHECK constraints (the database layer reports
// both as error 3163); counters are INTEGER PRIMARY KEY AUTOINCREMENT (that key is the
// counter's unique index, numbers are never reused); other indexes are named
// <table>_<column>; Booleans are -1/0/NULL (declared BOOLEAN); dates are
// "yyyy-mm-dd hh:nn:ss" text (declared DATETIME).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sestral::logdb {

enum class ColumnType { Boolean, Integer, Long, Counter, Single, Double, Date, Text };

struct ColumnDef {
    std::string_view name;
    ColumnType type;
    int size = 0;                   // Text(n)
    bool zeroLengthAllowed = false;  // Text only
    bool required = false;
};

enum class IndexKind { Plain, Unique };

struct IndexDef {
    std::string_view column;  // the index bears the column's name (Stats writes IPID)
    IndexKind kind;
};

struct TableDef {
    std::string_view name;
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;

    const ColumnDef* column(std::string_view name) const;
};

constexpr double kCurrentVersion = 2.71;

// The 34 tables in creation order.
const std::vector<TableDef>& logTables();

// nullptr for an unknown table; names compare without case.
const TableDef* findTable(std::string_view name);

// The name of an index in the file: <table>_<column>.
std::string indexName(std::string_view table, std::string_view column);

// CREATE TABLE and its CREATE INDEX statements, one statement per element. A counter's
// unique index is its primary key and gets no statement of its own.
std::vector<std::string> createTableStatements(const TableDef& table);
std::string columnDefinition(const TableDef& table, const ColumnDef& column);

// Every statement that creates the whole layout, in order (the Variables row not included).
std::vector<std::string> createSchemaStatements();

// Indexes that earlier files of this version carry and the layout no longer has: no query
// needs them, and dropping them changes no result. A file is rid of them at open
// (DropRetiredIndexes, retired_indexes.h).
struct RetiredIndex {
    std::string_view table;
    std::string_view column;
};
std::vector<RetiredIndex> retiredIndexes();
std::vector<std::string> retiredIndexNames();

// Columns the layout gained without a new version (each the last of its table): files of this
// version made before lack them, and an open adds them (AddLayoutColumns, layout_columns.h).
// LogFiles.Fingerprint: what the update read of a log file before its position.
// LogFiles.UnchangedSinceUtc: the start, in seconds since the epoch (UTC), of the first update
// that found the file at its LastFileSize and LastPosition (later updates that find it so keep
// it). LogFiles.UnchangedSince held that time in local civil time, which a change of the zone
// offset moves; it is written Null now, and a row where it holds a time was written by an
// earlier version, whose UnchangedSinceUtc (if any) tells nothing.
// LogFiles.StoredHash, of a compressed log file only: the hash of its bytes as they lay on disk
// when the row was written (LastFileSize is that size; LastPosition an offset in its
// decompressed data), by which the file is known under another name without decompressing it.
// LogFiles.DataEnd, of a compressed log file only: where its data end, once a read reached
// that end; a file read up to it has nothing left to read. A row without them is of a plain
// file (or written by an earlier version) and reads as such.
struct AddedColumn {
    std::string_view table;
    std::string_view column;
};
std::vector<AddedColumn> addedColumns();

// The columns of a table that every format of the log database has had, from the first on: the
// table's columns less those the schema upgrade adds to files of an older format (upgrade.h)
// and those of addedColumns(). Files of any earlier version have at least these.
std::vector<std::string_view> originalColumns(const TableDef& table);

// The Variables row of a new database.
std::string insertInitialVariablesStatement();

}  // namespace sestral::logdb
