/*
 * Binds the run's definition loaders, the recomputations of derived lookup columns and the object
 * type look-ups to the run's database, status, Cancel and diagnostics. recomputeContext builds the
 * callback bundle handed to each logdb call, and its definitionsLoaded callback writes rows into
 * the run field that definitionField picks. Loaders go through loadInto, which checks Cancel,
 * opens the database and then loads. Every recomputation but UpdateGroups goes through framed,
 * which checks Cancel both before and after opening.
 */
#include "logdb/recompute.h"

#include "logdb/logdb_open.h"
#include "logdb/upgrade.h"
#include "orvasta/texts.h"
#include "run/engine_services.h"
#include "run/helpers.h"
#include "run/progress.h"

namespace orvasta {

namespace logdb = sestral::logdb;
using logdb::DefinitionKind;

namespace {

// Returned by value, so the context holds its own copy of the host's yield function.
std::function<void()> hostYield(const LogDbRun& run) {
    return run.services().host().yield;
}

// Cancel and a failed open both give false before any load, so the run field keeps its old rows.
bool loadInto(LogDbRun& run, DefinitionKind kind) {
    if (cancelRequested(run) || !dbOpen(run)) return false;
    logdb::RecomputeContext context = recomputeContext(run);
    context.definitionsLoaded = nullptr;  // loaded straight into the field
    return logdb::loadDefinitions(runDatabase(run), kind, definitionField(run, kind), context);
}

// The frame of every recomputation but UpdateGroups: Cancel before and after opening.
template <class Work>
RecomputeResult framed(LogDbRun& run, Work&& work) {
    if (cancelRequested(run)) return RecomputeResult::Cancelled;
    if (!dbOpen(run)) return RecomputeResult::Unavailable;
    // Checked again so that a Cancel raised while the database was being opened stops the work
    // before it starts.
    if (cancelRequested(run)) return RecomputeResult::Cancelled;
    return work(runDatabase(run), recomputeContext(run));
}

}  // namespace

logdb::RecomputeContext recomputeContext(LogDbRun& run) {
    // Only the clock and yield are set positionally; the remaining members start empty and are
    // filled below.
    logdb::RecomputeContext c{clockOf(run), hostYield(run), {}, {}, {}, {}, {}};
    c.diagnostics = [&run](std::string_view text) { diagnose(run, text); };
    c.setStatus = [&run](std::string_view text, std::int32_t total, std::int32_t index) {
        setStatus(run, text, total, index);
    };
    c.showStatus = [&run] { ShowStatus(run); };
    // Reads Cancel at call time, so logdb sees a Cancel raised in the middle of a recomputation.
    c.cancelled = [&run] { return cancelRequested(run); };
    // Any load that logdb performs inside a recomputation also lands in the run; the test shows
    // UpdateGroups filling UrlGroupDefs this way.
    c.definitionsLoaded = [&run](DefinitionKind kind, const logdb::DefinitionRows& rows) {
        definitionField(run, kind) = rows;
    };
    return c;
}

// OperatingSystems breaks out to the return after the switch, so that return also catches any
// value the switch does not list.
LogDbRun::DefinitionRows& definitionField(LogDbRun& run, DefinitionKind kind) {
    switch (kind) {
    case DefinitionKind::UrlGroups:
        return run.UrlGroupDefs;
    case DefinitionKind::AppArgGroups:
        return run.AppArgGroupDefs;
    case DefinitionKind::SiteNameGroups:
        return run.SiteNameGroupDefs;
    case DefinitionKind::ObjectTypes:
        return run.ObjectTypeDefs;
    case DefinitionKind::Browsers:
        return run.BrowserDefs;
    case DefinitionKind::OperatingSystems:
        break;
    }
    return run.OSDefs;
}

bool dbGetGroupInfo(LogDbRun& run) { return loadInto(run, DefinitionKind::UrlGroups); }
bool GetAppArgInfo(LogDbRun& run) { return loadInto(run, DefinitionKind::AppArgGroups); }
bool GetSiteNameInfo(LogDbRun& run) { return loadInto(run, DefinitionKind::SiteNameGroups); }
bool GetObjectTypeInfo(LogDbRun& run) { return loadInto(run, DefinitionKind::ObjectTypes); }
bool GetBrowserInfo(LogDbRun& run) { return loadInto(run, DefinitionKind::Browsers); }
bool GetOSSystemInfo(LogDbRun& run) { return loadInto(run, DefinitionKind::OperatingSystems); }

RecomputeResult UpdateGroups(LogDbRun& run, bool AssignNew) {
    // Called where the database is open already; Cancel is not looked at.
    if (!dbOpen(run)) return RecomputeResult::Unavailable;
    const RecomputeResult result = logdb::UpdateGroups(runDatabase(run), AssignNew, recomputeContext(run));
    // Only Done sets the flag; NoDefinitions or any other result leaves it as it was.
    if (result == RecomputeResult::Done) run.GroupsUpdated = true;
    return result;
}

RecomputeResult UpdateAppArgGroups(LogDbRun& run, bool AssignNew) {
    // AssignNew is captured by reference, which holds because framed calls the lambda before it
    // returns.
    return framed(run, [&](sestral::db::Database& db, const logdb::RecomputeContext& c) {
        return logdb::UpdateAppArgGroups(db, AssignNew, c);
    });
}

RecomputeResult UpdateSiteName(LogDbRun& run, bool AssignNew) {
    return framed(run, [&](sestral::db::Database& db, const logdb::RecomputeContext& c) {
        return logdb::UpdateSiteName(db, AssignNew, c);
    });
}

RecomputeResult UpdateBrowsers(LogDbRun& run) {
    return framed(run, [](sestral::db::Database& db, const logdb::RecomputeContext& c) {
        return logdb::UpdateBrowsers(db, c);
    });
}

RecomputeResult UpdateOperatingSystems(LogDbRun& run) {
    return framed(run, [](sestral::db::Database& db, const logdb::RecomputeContext& c) {
        return logdb::UpdateOperatingSystems(db, c);
    });
}

RecomputeResult UpdateObjectTypes(LogDbRun& run) {
    return framed(run, [](sestral::db::Database& db, const logdb::RecomputeContext& c) {
        return logdb::UpdateObjectTypes(db, c);
    });
}

void dbGetObjectTypeID(LogDbRun& run, const std::string& typeName, std::vector<std::int32_t>& ids,
                       std::size_t index) {
    // The look-up runs before the resize, so an exception leaves ids untouched.
    const std::int32_t id = logdb::objectTypeId(openedRunDatabase(run), typeName);
    // Gaps are padded with zeros: ids {7} with index 2 becomes {7, 0, id}.
    if (ids.size() <= index) ids.resize(index + 1);
    ids[index] = id;
}

std::int16_t dbGetObjectTypeList(LogDbRun& run, const std::string& typeNames, std::string& idList) {
    if (!dbOpen(run)) return 0;
    sestral::db::Retrier retrier = makeRetrier(run, sestral::db::RetryForm::Plain);
    // Appends go to a copy so that a failure partway keeps idList unchanged; "1" with ids 4 and 7
    // becomes "1,4,7".
    std::string list = idList;
    std::int16_t count = 0;
    try {
        for (const std::string& name : ParseList(typeNames, ",")) {
            std::int32_t id = -2;
            retrier.run([&] { id = logdb::objectTypeId(runDatabase(run), name); });
            if (id == -2) continue;
            AppendToList(list, std::to_string(id), ",");
            ++count;
        }
    } catch (const std::exception& e) {
        diagnose(run, std::string("dbGetObjectTypeList: ") + e.what());
        return 0;
    }
    idList = std::move(list);
    return count;
}

}  // namespace orvasta
