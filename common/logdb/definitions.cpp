#include "logdb/definitions.h"

#include <limits>
#include <optional>
#include <utility>

#include "db/retry.h"
#include "db/transaction.h"
#include "orvasta/texts.h"
#include "text_helpers.h"

namespace sestral::logdb {

namespace {

using orvasta::Value;

// ---- Change flags and definitions -------------------------------------------------------

struct DefinitionSource {
    std::string_view loader;
    std::string_view sql;
};

// Rows "as the database returns them" are read in the order they were added (rowid), so
// the first of two overlapping definitions is the one entered first.
DefinitionSource sourceOf(DefinitionKind kind) {
    switch (kind) {
    case DefinitionKind::UrlGroups:
        return {"dbGetGroupInfo",
                "SELECT GroupName, URL FROM Groups WHERE GroupName IS NOT NULL AND URL IS NOT NULL ORDER BY rowid"};
    case DefinitionKind::AppArgGroups:
        return {"GetAppArgInfo",
                "SELECT GroupName, Arg FROM AppArgGroups WHERE GroupName IS NOT NULL AND Arg IS NOT NULL "
                "ORDER BY rowid"};
    case DefinitionKind::SiteNameGroups:
        return {"GetSiteNameInfo",
                "SELECT GroupName, Arg FROM SiteNameGroups WHERE GroupName IS NOT NULL AND Arg IS NOT NULL "
                "ORDER BY rowid"};
    case DefinitionKind::ObjectTypes:
        return {"GetObjectTypeInfo",
                "SELECT Object_Type, ObjectTypeExtension FROM ObjectTypes "
                "WHERE ObjectTypeExtension IS NOT NULL AND Object_Type IS NOT NULL ORDER BY ObjectTypeID"};
    case DefinitionKind::Browsers:
        return {"GetBrowserInfo",
                "SELECT Browser, BrowserIdentifier FROM Browsers "
                "WHERE Browser IS NOT NULL AND BrowserIdentifier IS NOT NULL ORDER BY BrowserSequence, BrowserID"};
    case DefinitionKind::OperatingSystems:
        return {"GetOSSystemInfo",
                "SELECT OperatingSystem, OSIdentifier FROM OperatingSystems "
                "WHERE OperatingSystem IS NOT NULL AND OSIdentifier IS NOT NULL ORDER BY OSSequence, OSID"};
    }
    return {};
}

// ---- The frame every recomputation runs in ----------------------------------------------

// Ends a recomputation after its error was reported.
struct GaveUp {};

// One call of a recomputation: its lock-form retry rule (one counter for the whole call),
// its name for the diagnostics and the context's callbacks.
class Recomputation {
public:
    Recomputation(db::Database& database, std::string_view name, const RecomputeContext& context)
        : m_db(database),
          m_name(name),
          m_context(context),
          m_retrier(db::RetryForm::Lock, context.clock, context.yield) {}

    db::Database& db() { return m_db; }
    const RecomputeContext& context() const { return m_context; }
    bool skippedAny() const { return m_retrier.skippedAny(); }

    // Runs one statement under the retry rule; the rows it changed (0 when skipped).
    int exec(const std::string& sql, std::initializer_list<Value> params = {}) {
        int changed = 0;
        guarded(sql, [&] { changed = m_db.exec(sql, params); });
        return changed;
    }

    // Any other piece of database work under the retry rule; `what` names it in diagnostics.
    template <class F>
    void guarded(std::string_view what, F&& work) {
        try {
            m_retrier.run(work);
        } catch (const std::exception& e) {
            diagnose(std::string(m_name) + ": " + e.what());
            diagnose(what);
            throw GaveUp{};
        }
    }

    // A transaction of the call (a savepoint when the caller has one open).
    void begin(std::optional<db::Transaction>& tx) {
        guarded("BEGIN", [&] { tx.emplace(m_db); });
    }
    void commit(std::optional<db::Transaction>& tx) {
        guarded("COMMIT", [&] { tx->commit(); });
    }

    FlagState flag(ChangeFlag f) {
        FlagState state = FlagState::Null;
        guarded("read " + std::string(changeFlagColumn(f)), [&] { state = readChangeFlag(m_db, f); });
        return state;
    }
    // Clears the flag unless work of the call is missing.
    RecomputeResult finish(ChangeFlag f) {
        if (skippedAny()) return RecomputeResult::Incomplete;
        guarded("clear " + std::string(changeFlagColumn(f)), [&] { setChangeFlag(m_db, f, false); });
        return RecomputeResult::Done;
    }

    bool load(DefinitionKind kind, DefinitionRows& rows) { return loadDefinitions(m_db, kind, rows, m_context); }

    bool cancelled() const { return m_context.cancelled && m_context.cancelled(); }
    void setStatus(std::string_view text, std::int32_t total, std::int32_t index) const {
        if (m_context.setStatus) m_context.setStatus(text, total, index);
    }
    void showStatus() const {
        if (m_context.showStatus) m_context.showStatus();
    }

private:
    void diagnose(std::string_view text) const {
        if (m_context.diagnostics) m_context.diagnostics(text);
    }

    db::Database& m_db;
    std::string_view m_name;
    const RecomputeContext& m_context;
    db::Retrier m_retrier;
};

// Runs a recomputation's body; a statement given up ends it with its flag as it was (the
// open transaction rolls back as the body unwinds).
template <class Body>
RecomputeResult guardedCall(db::Database& database, std::string_view name, const RecomputeContext& context,
                            Body&& body) {
    Recomputation r(database, name, context);
    try {
        return body(r);
    } catch (const GaveUp&) {
        return RecomputeResult::Incomplete;
    }
}

// ---- Groups -----------------------------------------------------------------------------

// One group column filled from the definitions: the target table and column and the
// condition under which a row matches the pattern (bound as ?2; the group name is ?1).
struct GroupTarget {
    std::string_view table;
    std::string_view column;
    std::string_view matches;
};

std::string clearSql(const GroupTarget& t) {
    return "UPDATE " + std::string(t.table) + " SET " + std::string(t.column) + " = NULL WHERE " +
           std::string(t.column) + " IS NOT NULL";
}

std::string assignSql(const GroupTarget& t) {
    return "UPDATE " + std::string(t.table) + " SET " + std::string(t.column) + " = ?1 WHERE " +
           std::string(t.column) + " IS NULL AND (" + std::string(t.matches) + ")";
}

struct GroupRecomputation {
    std::string_view name;
    std::string_view statusText;
    ChangeFlag flag;
    DefinitionKind kind;
    std::vector<GroupTarget> targets;
    bool nullFlagIsRaised;  // UpdateGroups: Null counts as raised, not as never changed
    bool statusWhenAssigning;  // UpdateGroups shows its text also when only assigning
};

// True: clear and assign; false: assign only; nullopt: nothing to do.
std::optional<bool> groupMode(FlagState state, bool assignNew, bool nullFlagIsRaised) {
    if (state == FlagState::True || (state == FlagState::Null && nullFlagIsRaised)) return true;
    if (state == FlagState::Null) return std::nullopt;
    if (!assignNew) return std::nullopt;
    return false;
}

RecomputeResult recomputeGroups(db::Database& database, bool assignNew, const RecomputeContext& context,
                                const GroupRecomputation& g) {
    return guardedCall(database, g.name, context, [&](Recomputation& r) {
        // A first look without the write lock: most calls find nothing to do.
        if (!groupMode(r.flag(g.flag), assignNew, g.nullFlagIsRaised)) return RecomputeResult::NotNeeded;

        std::optional<db::Transaction> tx;
        r.begin(tx);
        // Decided again under the write lock, where no one can change the flag or the
        // definitions until the work is committed.
        const std::optional<bool> clear = groupMode(r.flag(g.flag), assignNew, g.nullFlagIsRaised);
        if (!clear) return RecomputeResult::NotNeeded;
        if (*clear) {
            r.setStatus(g.statusText, 100, 0);
            for (const GroupTarget& t : g.targets) {
                r.exec(clearSql(t));
                r.showStatus();
            }
        }
        if (g.statusWhenAssigning) r.setStatus(g.statusText, 100, 0);

        DefinitionRows defs;
        if (!r.load(g.kind, defs) || defs.empty()) {
            r.commit(tx);  // the cleared groups stay cleared; the flag keeps its value
            return RecomputeResult::NoDefinitions;
        }
        std::vector<std::string> sql;
        for (const GroupTarget& t : g.targets) sql.push_back(assignSql(t));
        for (const auto& def : defs) {
            for (const std::string& s : sql) {
                r.exec(s, {def[0], def[1]});
                r.showStatus();
            }
        }
        RecomputeResult result = r.finish(g.flag);
        r.commit(tx);
        return result;
    });
}

// ---- Browsers and operating systems -------------------------------------------------------

struct ClientRecomputation {
    std::string_view name;
    std::string_view statusText;
    ChangeFlag flag;
    DefinitionKind kind;
    std::string_view column;
};

constexpr int kClientPage = 2000;

// The first definition (in sequence order) whose identifier occurs in the text.
const std::string* classify(std::string_view agent, const DefinitionRows& defs) {
    for (const auto& def : defs)
        if (findNoCase(agent, def[1]) != std::string_view::npos) return &def[0];
    return nullptr;
}

RecomputeResult recomputeClients(db::Database& database, const RecomputeContext& context,
                                 const ClientRecomputation& c) {
    return guardedCall(database, c.name, context, [&](Recomputation& r) {
        if (r.flag(c.flag) != FlagState::True) return RecomputeResult::NotNeeded;

        std::optional<db::Transaction> tx;
        r.begin(tx);
        if (r.flag(c.flag) != FlagState::True) return RecomputeResult::NotNeeded;
        const std::string column(c.column);
        r.setStatus(c.statusText, 100, 0);
        r.exec("UPDATE iClient SET " + column + " = NULL WHERE " + column + " IS NOT NULL");
        r.showStatus();

        if (r.cancelled()) {
            r.commit(tx);
            return RecomputeResult::Cancelled;
        }
        bool anyAgent = false;
        const std::string anySql = "SELECT 1 FROM iClient WHERE Client IS NOT NULL LIMIT 1";
        r.guarded(anySql, [&] { anyAgent = !r.db().queryValue(anySql).isNull(); });
        if (anyAgent) {
            DefinitionRows defs;
            if (!r.load(c.kind, defs) || defs.empty()) {
                r.commit(tx);  // the column stays cleared and the flag raised
                return RecomputeResult::NoDefinitions;
            }
            // One pass over the user-agent texts, a page at a time, with one update for
            // each text that an identifier names.
            const std::string pageSql =
                "SELECT ClientID, Client FROM iClient WHERE Client IS NOT NULL AND ClientID > ? "
                "ORDER BY ClientID LIMIT " + std::to_string(kClientPage);
            const std::string setSql = "UPDATE iClient SET " + column + " = ? WHERE ClientID = ?";
            std::int64_t after = std::numeric_limits<std::int64_t>::min();
            std::vector<std::pair<std::int64_t, std::string>> page;
            do {
                page.clear();
                r.guarded(pageSql, [&] {
                    page.clear();
                    db::Statement s = r.db().prepare(pageSql);
                    s.bind(1, after);
                    while (s.step()) page.emplace_back(s.getInt64(0), s.getText(1));
                });
                for (const auto& [id, agent] : page) {
                    if (const std::string* name = classify(agent, defs)) r.exec(setSql, {*name, id});
                }
                if (!page.empty()) after = page.back().first;
                r.showStatus();
            } while (page.size() == static_cast<std::size_t>(kClientPage));
        }
        RecomputeResult result = r.finish(c.flag);
        r.commit(tx);
        return result;
    });
}

// ---- Object types ---------------------------------------------------------------------

constexpr std::int64_t kStatsChunk = 50000;

// What the definitions were when iObjectType was rebuilt; compared again before the flag
// is cleared, since Stats is rewritten in several transactions.
std::string objectTypeFingerprint(Recomputation& r) {
    const std::string sql =
        "SELECT group_concat(ObjectTypeID || char(31) || ifnull(Object_Type, '') || char(31) || "
        "ifnull(ObjectTypeExtension, ''), char(30)) FROM (SELECT * FROM ObjectTypes ORDER BY ObjectTypeID)";
    std::string print;
    r.guarded(sql, [&] {
        Value v = r.db().queryValue(sql);
        print = v.isText() ? v.text() : std::string();
    });
    return print;
}

}  // namespace

// ---- Flags ------------------------------------------------------------------------------

std::string_view changeFlagColumn(ChangeFlag flag) {
    switch (flag) {
    case ChangeFlag::Groups:
        return "GroupsChanged";
    case ChangeFlag::ObjectTypes:
        return "ObjectTypesChanged";
    case ChangeFlag::Browsers:
        return "BrowsersChanged";
    case ChangeFlag::OperatingSystems:
        return "OperatingSystemsChanged";
    case ChangeFlag::SiteNameGroups:
        return "SiteNameGroupsChanged";
    case ChangeFlag::AppArgGroups:
        return "AppArgGroupsChanged";
    }
    return {};
}

FlagState readChangeFlag(db::Database& database, ChangeFlag flag) {
    db::Statement s =
        database.prepare("SELECT " + std::string(changeFlagColumn(flag)) + " FROM Variables ORDER BY rowid LIMIT 1");
    if (!s.step() || s.isNull(0)) return FlagState::Null;
    return s.getInt64(0) != 0 ? FlagState::True : FlagState::False;
}

void setChangeFlag(db::Database& database, ChangeFlag flag, bool raised) {
    database.exec("UPDATE Variables SET " + std::string(changeFlagColumn(flag)) + " = ?", {raised});
}

// ---- Definitions ------------------------------------------------------------------------

std::string_view loaderName(DefinitionKind kind) { return sourceOf(kind).loader; }

DefinitionRows readDefinitions(db::Database& database, DefinitionKind kind) {
    DefinitionRows rows;
    db::Statement s = database.prepare(sourceOf(kind).sql);
    while (s.step()) rows.push_back({s.getText(0), s.getText(1)});
    return rows;
}

bool loadDefinitions(db::Database& database, DefinitionKind kind, DefinitionRows& rows,
                     const RecomputeContext& context) {
    db::Retrier retrier(db::RetryForm::Plain, context.clock, context.yield);
    try {
        DefinitionRows read;
        retrier.run([&] { read = readDefinitions(database, kind); });
        rows = std::move(read);
    } catch (const std::exception& e) {
        if (context.diagnostics) context.diagnostics(std::string(loaderName(kind)) + ": " + e.what());
        return false;
    }
    if (context.definitionsLoaded) context.definitionsLoaded(kind, rows);
    return true;
}

// ---- Recomputations ---------------------------------------------------------------------

RecomputeResult UpdateGroups(db::Database& database, bool AssignNew, const RecomputeContext& context) {
    static const GroupRecomputation g{"UpdateGroups",
                                      orvasta::texts::kProgressUrlGroups,
                                      ChangeFlag::Groups,
                                      DefinitionKind::UrlGroups,
                                      {{"iURL", "GroupName", "URL LIKE ?2"}},
                                      true,
                                      true};
    return recomputeGroups(database, AssignNew, context, g);
}

RecomputeResult UpdateAppArgGroups(db::Database& database, bool AssignNew, const RecomputeContext& context) {
    static const GroupRecomputation g{"UpdateAppArgGroups",
                                      orvasta::texts::kProgressAppArgGroups,
                                      ChangeFlag::AppArgGroups,
                                      DefinitionKind::AppArgGroups,
                                      {{"iApplicationArgument", "Application_Arg_Group", "Application_Argument LIKE ?2"}},
                                      false,
                                      false};
    return recomputeGroups(database, AssignNew, context, g);
}

RecomputeResult UpdateSiteName(db::Database& database, bool AssignNew, const RecomputeContext& context) {
    static const GroupRecomputation g{"UpdateSiteName",
                                      orvasta::texts::kProgressSiteNameGroups,
                                      ChangeFlag::SiteNameGroups,
                                      DefinitionKind::SiteNameGroups,
                                      {{"iIP", "Visitor_Site_Group", "Site_Name LIKE ?2 OR IP LIKE ?2"},
                                       {"iSource", "Source_Site_Group", "Source_Site LIKE ?2"}},
                                      false,
                                      false};
    return recomputeGroups(database, AssignNew, context, g);
}

RecomputeResult UpdateBrowsers(db::Database& database, const RecomputeContext& context) {
    static const ClientRecomputation c{"UpdateBrowsers", orvasta::texts::kProgressBrowsers, ChangeFlag::Browsers,
                                       DefinitionKind::Browsers, "Browser"};
    return recomputeClients(database, context, c);
}

RecomputeResult UpdateOperatingSystems(db::Database& database, const RecomputeContext& context) {
    static const ClientRecomputation c{"UpdateOperatingSystems", orvasta::texts::kProgressOperatingSystems,
                                       ChangeFlag::OperatingSystems, DefinitionKind::OperatingSystems,
                                       "Operating_System"};
    return recomputeClients(database, context, c);
}

std::string objectTypeStepText(int step) {
    std::string text(orvasta::texts::kProgressObjectTypes);
    if (step < 6) return text + " (Step " + std::to_string(step) + " of 6)";
    return text + " (Step 6 of 6.  This final step may take a very long time.  Please be patient.)";
}

RecomputeResult UpdateObjectTypes(db::Database& database, const RecomputeContext& context) {
    return guardedCall(database, "UpdateObjectTypes", context, [&](Recomputation& r) {
        if (r.flag(ChangeFlag::ObjectTypes) != FlagState::True) return RecomputeResult::NotNeeded;
        auto step = [&](int n) { r.setStatus(objectTypeStepText(n), 6, n); };

        // Steps 1 to 5 rebuild iObjectType and the types of the URLs in one transaction, so
        // no reader sees the lookup table half built.
        std::optional<db::Transaction> tx;
        r.begin(tx);
        if (r.flag(ChangeFlag::ObjectTypes) != FlagState::True) return RecomputeResult::NotNeeded;
        const std::string definitions = objectTypeFingerprint(r);

        step(1);
        r.exec("DELETE FROM iObjectType");
        r.showStatus();

        step(2);
        // One row per type name (names compare without case), numbered in the order the
        // names first appear among the definitions.
        r.exec(
            "INSERT INTO iObjectType (Object_Type) SELECT Object_Type FROM "
            "(SELECT Object_Type, min(ObjectTypeID) AS firstID FROM ObjectTypes "
            "WHERE Object_Type IS NOT NULL GROUP BY Object_Type) ORDER BY firstID");
        r.showStatus();
        if (r.cancelled()) return RecomputeResult::Cancelled;  // rolls the rebuild back

        step(3);
        // "Other" is reserved for URLs no definition names; should a definition use the
        // name all the same, its row serves.
        r.exec("INSERT INTO iObjectType (Object_Type) VALUES ('Other') ON CONFLICT DO NOTHING");
        std::int64_t other = 0;
        const std::string otherSql = "SELECT ObjectTypeID FROM iObjectType WHERE Object_Type = 'Other'";
        r.guarded(otherSql, [&] {
            Value v = r.db().queryValue(otherSql);
            if (!v.isInteger()) throw db::DbError(db::err::kGeneral, "The object type Other could not be added.");
            other = v.integer();
        });
        r.showStatus();

        step(4);
        r.exec("UPDATE iURL SET pObjectType = ?", {other});
        r.showStatus();

        step(5);
        // A join, not a correlated subquery: URLs whose extension no definition names keep
        // "Other". Of two definitions of one extension the first wins, as in the import.
        r.exec(
            "UPDATE iURL SET pObjectType = t.ObjectTypeID "
            "FROM (SELECT ObjectTypeExtension AS extension, Object_Type AS name, min(ObjectTypeID) "
            "      FROM ObjectTypes WHERE ObjectTypeExtension IS NOT NULL AND Object_Type IS NOT NULL "
            "      GROUP BY ObjectTypeExtension) AS d "
            "JOIN iObjectType AS t ON t.Object_Type = d.name "
            "WHERE iURL.URLExtension = d.extension");
        r.showStatus();
        r.commit(tx);

        step(6);
        // Every request takes its URL's type; requests whose URLID names no iURL row (-1 for
        // none, 0 for a failed lookup) are not joined and keep theirs. In slices of the
        // request numbers, each committed on its own.
        const std::string boundSql =
            "SELECT ID FROM Stats WHERE ID > ? ORDER BY ID LIMIT 1 OFFSET " + std::to_string(kStatsChunk - 1);
        const std::string sliceSql =
            "UPDATE Stats SET ObjectTypeID = u.pObjectType FROM iURL AS u "
            "WHERE u.URLID = Stats.URLID AND Stats.ID > ? AND Stats.ID <= ?";
        std::int64_t from = std::numeric_limits<std::int64_t>::min();
        while (true) {
            if (r.cancelled()) return RecomputeResult::Cancelled;
            Value bound;
            r.guarded(boundSql, [&] { bound = r.db().queryValue(boundSql, {from}); });
            const std::int64_t to = bound.isInteger() ? bound.integer() : std::numeric_limits<std::int64_t>::max();
            r.begin(tx);
            r.exec(sliceSql, {from, to});
            r.commit(tx);
            r.showStatus();
            if (!bound.isInteger()) break;
            from = to;
        }

        r.begin(tx);
        // Definitions edited while Stats was rewritten: the flag stays for the next call.
        if (objectTypeFingerprint(r) != definitions) return RecomputeResult::Incomplete;
        RecomputeResult result = r.finish(ChangeFlag::ObjectTypes);
        r.commit(tx);
        return result;
    });
}

std::int32_t objectTypeId(db::Database& database, std::string_view typeName) {
    Value v = database.queryValue("SELECT ObjectTypeID FROM iObjectType WHERE Object_Type = ?", {std::string(typeName)});
    return v.isInteger() ? static_cast<std::int32_t>(v.integer()) : -2;
}

}  // namespace sestral::logdb
