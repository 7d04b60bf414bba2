// A small builder for the report queries: the parts of one SELECT (common table expressions,
// select list, FROM, WHERE, GROUP BY, HAVING, ORDER BY, LIMIT) kept apart until the text is
// wanted, and the values the text refers to kept beside it as named parameters.
//
// Nothing from outside ever becomes SQL text here: values go in as parameters (":<prefix><n>"),
// names of columns and queries through quoteIdentifier. The parts themselves are SQL written by
// the engine.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/statement.h"
#include "orvasta/value.h"

namespace orvasta::sql {

// Named parameters of one piece of SQL. Each owner of a piece takes its own prefix, so the
// pieces of one statement never share a name.
class Params {
public:
    explicit Params(std::string prefix = "p") : m_prefix(std::move(prefix)) {}
    // The parameters ":<prefix>1".. in the order of the values.
    static Params fromValues(std::string prefix, const std::vector<Value>& values);

    // Keeps the value and returns the placeholder that stands for it in the text.
    std::string add(const Value& value);

    const std::vector<std::pair<std::string, Value>>& items() const { return m_items; }
    std::vector<Value> values() const;
    bool empty() const { return m_items.empty(); }

private:
    std::string m_prefix;
    std::vector<std::pair<std::string, Value>> m_items;
};

// Binds every parameter the statement names from the lists (the first list holding the name
// wins). A name no list holds throws DbError 3000: running with it unbound would read Null.
void bindParams(sestral::db::Statement& statement, std::initializer_list<const Params*> lists);

// A name as SQL text: in double quotes, inner quotes doubled.
std::string id(std::string_view name);

// "expression AS "alias"".
std::string as(std::string_view expression, std::string_view alias);

// A named sub-select of the WITH clause. An inlined one is written NOT MATERIALIZED: it is
// read more than once but must not be copied out in full (the base query of a run).
struct Cte {
    std::string name;
    std::string body;
    bool inlined = false;
};

struct Select {
    std::vector<Cte> with;
    bool distinct = false;
    std::vector<std::string> columns;
    std::vector<std::string> from;   // FROM items, joined by commas (an item may hold JOINs)
    std::vector<std::string> where;  // ANDed, each in brackets
    std::vector<std::string> groupBy;
    std::vector<std::string> having;
    std::vector<std::string> orderBy;
    std::string limit;  // a placeholder (or empty for none)

    // The statement without its WITH clause (as a sub-select or CTE body).
    std::string body() const;
    // The whole statement.
    std::string text() const;
};

// "WITH ..." for the ctes, or "" when there are none; ends with a blank.
std::string withClause(const std::vector<Cte>& ctes);

// Conditions joined with the joiner, the whole in brackets; "" for none.
std::string joinedConditions(const std::vector<std::string>& conditions, std::string_view joiner);

}  // namespace orvasta::sql
