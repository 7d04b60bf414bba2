#include "logdb/upgrade.h"

#include <optional>
#include <string>
#include <vector>

#include "db/retry.h"
#include "db/transaction.h"
#include "logdb/schema.h"
#include "text_helpers.h"

namespace sestral::logdb {

namespace {

using db::quoteIdentifier;
using orvasta::Value;

// Ends the whole upgrade; the diagnostics were written.
struct Stop {};

const TableDef& table(std::string_view name) {
    const TableDef* t = findTable(name);
    if (!t) throw db::DbError(db::err::kTableMissing, "No layout for table " + std::string(name));
    return *t;
}

std::string addColumnSql(std::string_view tableName, std::string_view column) {
    const TableDef& t = table(tableName);
    const ColumnDef* c = t.column(column);
    if (!c) throw db::DbError(db::err::kItemMissing, "No layout for column " + std::string(column));
    return "ALTER TABLE " + quoteIdentifier(t.name) + " ADD COLUMN " + columnDefinition(t, *c);
}

std::string createIndexSql(std::string_view tableName, std::string_view column) {
    const TableDef& t = table(tableName);
    for (const IndexDef& ix : t.indexes) {
        if (!equalsNoCase(ix.column, column)) continue;
        return std::string(ix.kind == IndexKind::Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
               quoteIdentifier(indexName(t.name, ix.column)) + " ON " + quoteIdentifier(t.name) + " (" +
               quoteIdentifier(ix.column) + ")";
    }
    throw db::DbError(db::err::kItemMissing, "No index for column " + std::string(column));
}

// The index names a table of the layout has in the file (a counter's index is its key).
std::vector<std::string> expectedIndexNames(const TableDef& t) {
    std::vector<std::string> names;
    for (const IndexDef& ix : t.indexes) {
        const ColumnDef* c = t.column(ix.column);
        if (c && c->type == ColumnType::Counter) continue;
        names.push_back(indexName(t.name, ix.column));
    }
    return names;
}

class Upgrade {
public:
    Upgrade(db::Database& database, UpgradeForm form, const UpgradeContext& context)
        : m_db(database), m_form(form), m_context(context), m_retrier(db::RetryForm::Lock, context.clock, context.yield) {}

    bool run(float& version);

    // ---- what the steps call ----
    void exec(const std::string& sql) {
        guarded(sql, [&] { m_db.exec(sql); });
    }
    void createTable(std::string_view name) {
        for (const std::string& sql : createTableStatements(table(name))) exec(sql);
    }
    void addColumn(std::string_view t, std::string_view column) { exec(addColumnSql(t, column)); }
    void addIndexedColumn(std::string_view t, std::string_view column) {
        addColumn(t, column);
        exec(createIndexSql(t, column));
    }
    void addStatsCounter();

private:
    struct Step {
        bool (*applies)(float version);
        double reached;
        void (*body)(Upgrade&);
        std::vector<std::string_view> createsTables;  // checked by the engine's lenient steps
    };
    static const std::vector<Step>& steps();

    // Runs a statement under the retry rule. Strict: a statement given up or skipped stops
    // the upgrade. Lenient (the engine's last steps): any failure is passed over at once.
    template <class F>
    void guarded(std::string_view what, F&& work) {
        if (m_lenient) {
            try {
                work();
            } catch (const std::exception&) {
                // Passed over: whether the step happened is judged by what it leaves.
            }
            return;
        }
        try {
            if (m_retrier.run(work)) return;
            diagnose("dbMakeVersion: the statement was skipped after repeated conflicts with other users");
        } catch (const std::exception& e) {
            diagnose(std::string("dbMakeVersion: ") + e.what());
        }
        diagnose(what);
        throw Stop{};
    }

    bool runStep(const Step& step, bool record);
    bool stepLeftItsTables(const Step& step);
    // False when the version could not be stored (only a lenient step gets that far).
    bool storeVersion(double v) {
        bool stored = false;
        guarded("UPDATE Variables SET Version = ?", [&] {
            if (m_db.exec("UPDATE Variables SET Version = ?", {v}) == 0)
                throw db::DbError(db::err::kGeneral, "The Variables table has no row.");
            stored = true;
        });
        return stored;
    }
    void diagnose(std::string_view text) const {
        if (m_context.diagnostics) m_context.diagnostics(text);
    }

    db::Database& m_db;
    UpgradeForm m_form;
    const UpgradeContext& m_context;
    db::Retrier m_retrier;
    bool m_lenient = false;
};

const std::vector<Upgrade::Step>& Upgrade::steps() {
    static const std::vector<Step> all = {
        {[](float v) { return v == 1.0f; }, 1.2,
         [](Upgrade& u) {
             u.addIndexedColumn("iIP", "Visitor_Site_Group");
             u.addIndexedColumn("iSource", "Source_Site_Group");
             u.addIndexedColumn("iApplicationArgument", "Application_Arg_Group");
             u.addColumn("Variables", "SiteNameGroupsChanged");
             u.addColumn("Variables", "AppArgGroupsChanged");
             u.addStatsCounter();
             for (std::string_view t : {"SiteNameGroups", "AppArgGroups", "iParameters", "iParameterNames"})
                 u.createTable(t);
         },
         {}},
        {[](float v) { return v < 2.0f; }, 2.0, [](Upgrade& u) { u.exec("UPDATE Stats SET CookieID = -1"); }, {}},
        {[](float v) { return v < 2.1f; }, 2.1, [](Upgrade& u) { u.addColumn("LogFiles", "LastFileSize"); }, {}},
        {[](float v) { return v < 2.2f; }, 2.2, [](Upgrade& u) { u.addColumn("Variables", "LastUpdateTime"); }, {}},
        {[](float v) { return v < 2.3f; }, 2.3,
         [](Upgrade& u) { u.exec("UPDATE iParameters SET ParamValue = '(None)' WHERE ParamValue IS NULL"); },
         {}},
        {[](float v) { return v < 2.4f; }, 2.4,
         [](Upgrade& u) {
             u.createTable("iSourceParameters");
             u.createTable("iSourceParameterNames");
         },
         {"iSourceParameters", "iSourceParameterNames"}},
        {[](float v) { return v < 2.7f; }, 2.7, [](Upgrade& u) { u.createTable("AdGroups"); }, {"AdGroups"}},
        {[](float) { return true; }, kCurrentVersion, [](Upgrade&) {}, {}},
    };
    return all;
}

// SQLite adds no AUTOINCREMENT key to an existing table, so Stats is rebuilt with its
// columns in their order and the counter last, the requests numbered in their stored order,
// and its indexes made again. The counter is the table's primary key, which is its unique
// index; the plain index the older format put on it is not made.
void Upgrade::addStatsCounter() {
    const TableDef& stats = table("Stats");
    std::vector<std::pair<std::string, std::string>> columns;  // name, declared type
    std::vector<std::string> indexes;
    guarded("read the layout of Stats", [&] {
        columns.clear();
        indexes.clear();
        db::Statement c = m_db.prepare("SELECT name, type FROM pragma_table_info('Stats') ORDER BY cid");
        while (c.step()) columns.emplace_back(c.getText(0), c.getText(1));
        db::Statement i = m_db.prepare(
            "SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'Stats' AND sql IS NOT NULL");
        while (i.step()) indexes.push_back(i.getText(0));
    });
    std::string definitions, names;
    for (const auto& [name, type] : columns) {
        if (!definitions.empty()) {
            definitions += ", ";
            names += ", ";
        }
        const ColumnDef* known = stats.column(name);
        definitions += known ? columnDefinition(stats, *known) : quoteIdentifier(name) + " " + type;
        names += quoteIdentifier(name);
    }
    // A Stats that has an ID column already fails here, as adding the column twice would.
    definitions += ", " + columnDefinition(stats, *stats.column("ID"));

    const std::string rebuilt = quoteIdentifier("Stats_rebuilt");
    exec("CREATE TABLE " + rebuilt + " (" + definitions + ")");
    exec("INSERT INTO " + rebuilt + " (" + names + ") SELECT " + names + " FROM \"Stats\" ORDER BY rowid");
    exec("DROP TABLE \"Stats\"");
    exec("ALTER TABLE " + rebuilt + " RENAME TO \"Stats\"");
    for (const std::string& sql : indexes) exec(sql);
}

bool Upgrade::stepLeftItsTables(const Step& step) {
    try {
        for (std::string_view name : step.createsTables) {
            if (!m_db.tableExists(name)) return false;
            for (const std::string& ix : expectedIndexNames(table(name))) {
                const Value found = m_db.queryValue(
                    "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = ? AND tbl_name = ?",
                    {ix, std::string(name)});
                if (found == Value(0)) return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// One step in its own transaction, storing the version reached when `record` is set. False
// when a lenient step did not leave what it should have (it is undone then).
bool Upgrade::runStep(const Step& step, bool record) {
    std::optional<db::Transaction> tx;
    guarded("BEGIN", [&] { tx.emplace(m_db); });
    if (!tx) return false;  // a lenient step that could not begin
    step.body(*this);
    if (m_lenient && !stepLeftItsTables(step)) return false;
    if (record && !storeVersion(step.reached)) return false;
    guarded("COMMIT", [&] { tx->commit(); });
    return !tx->isActive();  // a lenient commit that failed is rolled back with tx
}

bool Upgrade::run(float& version) {
    if (m_form == UpgradeForm::Engine) {
        if (m_context.showProgress) m_context.showProgress();
        for (int i = 0; i < 3; ++i)
            if (m_context.yield) m_context.yield();
    }
    // Steps 6 to 8 (from the one that creates iSourceParameters on) are lenient in the
    // engine's form.
    constexpr std::size_t kFirstLenientStep = 5;
    float reached = version;  // what the tests of later steps look at
    bool recording = true;    // false once a step is missing: a later version would claim it
    try {
        for (std::size_t i = 0; i < steps().size(); ++i) {
            const Step& step = steps()[i];
            if (!step.applies(reached)) continue;
            m_lenient = m_form == UpgradeForm::Engine && i >= kFirstLenientStep;
            const bool done = runStep(step, recording);
            reached = static_cast<float>(step.reached);
            if (done && recording)
                version = reached;
            else
                recording = false;
        }
    } catch (const Stop&) {
        return false;
    }
    return recording;
}

}  // namespace

std::optional<float> storedVersion(db::Database& database) {
    Value v = database.queryValue("SELECT Version FROM Variables ORDER BY rowid LIMIT 1");
    if (v.isInteger()) return static_cast<float>(v.integer());
    if (v.isDouble()) return static_cast<float>(v.real());
    return std::nullopt;
}

bool dbMakeVersion(db::Database& database, float& version, UpgradeForm form, const UpgradeContext& context) {
    if (version >= static_cast<float>(kCurrentVersion)) return true;
    Upgrade upgrade(database, form, context);
    return upgrade.run(version);
}

}  // namespace sestral::logdb
