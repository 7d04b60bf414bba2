/*
 * Builds SQL text and binds its named parameters. Params names each added value with its prefix
 * and a running number, and bindParams looks up every parameter of a prepared statement by name
 * across the given lists. Select joins its clauses in SQL order, bracketing each condition, with
 * an optional WITH clause in front.
 */
#include "query/sql_builder.h"

#include <sqlite3.h>

#include "db/database.h"
#include "db/error.h"

namespace orvasta::sql {

Params Params::fromValues(std::string prefix, const std::vector<Value>& values) {
    Params p(std::move(prefix));
    for (const Value& v : values) p.add(v);
    return p;
}

std::string Params::add(const Value& value) {
    // Names are 1-based on the current count: prefix "b" gives ":b1", ":b2", even for equal
    // values.
    std::string name = ":" + m_prefix + std::to_string(m_items.size() + 1);
    m_items.emplace_back(name, value);
    return name;
}

std::vector<Value> Params::values() const {
    std::vector<Value> out;
    out.reserve(m_items.size());
    for (const auto& item : m_items) out.push_back(item.second);
    return out;
}

void bindParams(sestral::db::Statement& statement, std::initializer_list<const Params*> lists) {
    const int count = statement.parameterCount();
    // SQLite parameter indexes start at 1; a nameless parameter is looked up under "".
    for (int i = 1; i <= count; ++i) {
        const char* raw = sqlite3_bind_parameter_name(statement.handle(), i);
        const std::string_view name = raw ? raw : "";
        const Value* found = nullptr;
        // Null lists are skipped, and the first list holding the name wins.
        for (const Params* list : lists) {
            if (!list) continue;
            for (const auto& item : list->items()) {
                if (item.first == name) {
                    found = &item.second;
                    break;
                }
            }
            if (found) break;
        }
        // Any parameter without a value aborts the whole bind with a DbError.
        if (!found)
            throw sestral::db::DbError(sestral::db::err::kGeneral,
                                       "No value for the parameter " + std::string(name) + " of the query.");
        statement.bind(i, *found);
    }
}

std::string id(std::string_view name) { return sestral::db::quoteIdentifier(name); }

std::string as(std::string_view expression, std::string_view alias) {
    return std::string(expression) + " AS " + id(alias);
}

namespace {

void appendList(std::string& out, std::string_view keyword, const std::vector<std::string>& items,
                std::string_view separator) {
    // An empty list adds nothing, not even its keyword.
    if (items.empty()) return;
    out += keyword;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
}

std::vector<std::string> bracketed(const std::vector<std::string>& conditions) {
    std::vector<std::string> out;
    out.reserve(conditions.size());
    for (const std::string& c : conditions) out.push_back("(" + c + ")");
    return out;
}

}  // namespace

std::string withClause(const std::vector<Cte>& ctes) {
    if (ctes.empty()) return {};
    std::string out = "WITH ";
    for (std::size_t i = 0; i < ctes.size(); ++i) {
        if (i) out += ", ";
        out += id(ctes[i].name);
        // An inlined CTE is marked NOT MATERIALIZED, so SQLite may fold it into the main query
        // rather than compute it apart.
        out += ctes[i].inlined ? " AS NOT MATERIALIZED (" : " AS (";
        out += ctes[i].body;
        out += ")";
    }
    // The trailing space separates the WITH clause from the body that follows.
    out += " ";
    return out;
}

std::string joinedConditions(const std::vector<std::string>& conditions, std::string_view joiner) {
    // No conditions give "", otherwise one bracketed group such as "(a OR b)".
    if (conditions.empty()) return {};
    std::string out = "(";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (i) out += joiner;
        out += conditions[i];
    }
    out += ")";
    return out;
}

std::string Select::body() const {
    std::string out = distinct ? "SELECT DISTINCT " : "SELECT ";
    appendList(out, "", columns, ", ");
    appendList(out, " FROM ", from, ", ");
    // Each condition is bracketed so an OR inside one stays inside it: "a OR b" and "c" give "(a
    // OR b) AND (c)".
    appendList(out, " WHERE ", bracketed(where), " AND ");
    appendList(out, " GROUP BY ", groupBy, ", ");
    appendList(out, " HAVING ", bracketed(having), " AND ");
    appendList(out, " ORDER BY ", orderBy, ", ");
    // The limit is raw text and is appended only when not empty.
    if (!limit.empty()) out += " LIMIT " + limit;
    return out;
}

std::string Select::text() const { return withClause(with) + body(); }

}  // namespace orvasta::sql
