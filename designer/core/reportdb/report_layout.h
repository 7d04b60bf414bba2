// The layout of a report database, held once: the columns of _sysReports and of every
// element table with their storage types, their load rules and how an empty text is written,
// each tied to its field of the in-memory record. The schema (report_schema.h), the upgrade
// and the record operations are all written from these tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "orvasta/value.h"
#include "reportdb/report_records.h"

namespace sestral::designer {

enum class ColumnType {
    Text,     // text of any length
    Text255,  // text of at most 255 characters (the columns the upgrade creates)
    YesNo,    // -1/0
    Integer,  // 16-bit
    Long,     // 32-bit
};

enum class LoadRule {
    Text,        // Null reads as ""
    NotNull,     // must not be Null (text, number or Yes/No)
    AsStored,    // the stored value itself (Null or text)
    Truth,       // FieldIsTrue: Null reads as False
    NullAsZero,  // Null and "" read as 0
    TextValue,   // the numeric value of the text: Null, "" and non-numbers read as 0
    Narrow16,    // a Long read through a 16-bit conversion; must not be Null
};

// How a save writes an empty text.
enum class EmptyText { Null, AsIs };

using FieldRef =
    std::variant<std::monostate, std::string*, bool*, std::int16_t*, std::int32_t*, orvasta::Value*>;

template <class Record>
struct ColumnSpec {
    std::string name;
    ColumnType type;
    LoadRule load;
    EmptyText empty;
    // The record's field; empty for a column that no field holds.
    std::function<FieldRef(Record&)> field;
    bool format = false;  // one of the 57 format columns of _sysReports
};

// Every column of _sysReports, Name first.
const std::vector<ColumnSpec<ReportSettings>>& reportColumns();
// Every column of an element table (without the toolbox's BuiltIn), Name first.
const std::vector<ColumnSpec<ElementSettings>>& elementColumns();

// The column's definition as it stands in CREATE TABLE and ADD COLUMN: type, collation,
// the named length check of Text255 and DEFAULT 0 for numbers and Yes/No (so that a row
// added with only its name loads).
std::string columnDefinition(const std::string& name, ColumnType type);
// The type of a column of _sysReports or of an element table by name (without case);
// throws std::out_of_range for another name.
ColumnType reportColumnType(const std::string& name);
ColumnType elementColumnType(const std::string& name);

}  // namespace sestral::designer
