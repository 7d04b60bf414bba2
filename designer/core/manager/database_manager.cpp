/*
 * Runs the database manager window over the statistics log database. It opens the default or a
 * chosen file, brings an older format up to date and offers one repair to a damaged file. It shows
 * the site-name groups with their members and the log file records, and passes group, member and
 * request changes to m_db, which holds them until applyEdits writes them or discard drops them.
 * Tools run under BusyScope, so Ok, Cancel, closing, other tools and import wait until they end.
 * Tools that replace or remove the file end the manager through closeAsDeleted, and m_tag records
 * how the window ended.
 */
#include "manager/database_manager.h"

#include <algorithm>
#include <filesystem>

#include "dateparse.h"
#include "datetime.h"
#include "db/database_lock.h"
#include "db/date_text.h"
#include "shell/file_dialogs.h"
#include "logdb/identity.h"
#include "logdb/repair.h"
#include "logdb/schema.h"
#include "logdb/upgrade.h"
#include "orvasta/engine_error.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace sestral::designer {

using orvasta::Value;

namespace {

// A std::string so the messages below can be built with +; it is defined before kCouldNotOpen,
// which uses it during static initialization of this file.
const std::string kCaption = kManagerCaption;
const char* const kSaveChanges = "Save changes?";
const char* const kAlreadyInList = "That's already in the list.";
const char* const kMustClose = "The Database Manager must close now";
const std::string kCouldNotOpen = "The database could not be opened so the " + kCaption + " cannot be started.";
// How often a compaction lets window events run.
constexpr std::int64_t kEventsEveryMs = 50;
const char* const kCouldNotCompact =
    "The database could not be compacted, probably due to insufficient disk space or someone accessing the "
    "database.  Please confirm disk space then try again.";

// "Save changes?" before a tool that works on the saved file, with the edits still to save.
std::string saveChangesBefore(const PendingEdits& pending, const std::string& tool) {
    // Lists only the kinds of pending edit there are, joined as in prose: group edits, 3 requests
    // and 1 record give "edits of the site-name groups, 3 deleted requests and 1 cleared log file
    // record".
    std::vector<std::string> edits;
    if (pending.siteNameGroups) edits.push_back("edits of the site-name groups");
    if (pending.requests > 0)
        edits.push_back(vbFormatNumber(pending.requests, "#,##0") +
                        (pending.requests == 1 ? " deleted request" : " deleted requests"));
    if (pending.logFileRecords > 0)
        edits.push_back(vbFormatNumber(pending.logFileRecords, "#,##0") +
                        (pending.logFileRecords == 1 ? " cleared log file record" : " cleared log file records"));
    std::string list;
    for (std::size_t i = 0; i < edits.size(); ++i)
        list += (i == 0 ? "" : i + 1 == edits.size() ? " and " : ", ") + edits[i];
    return std::string(kSaveChanges) + "\n\nNot saved yet: " + list + ".\n\n" + tool +
           " works on the saved database: Yes saves these changes first, No forgets them.";
}

// The room a database takes on disk, its write-ahead file included.
std::uintmax_t sizeOnDisk(const std::string& path) {
    // A missing file, such as an absent -wal, is skipped through the error code, so nothing throws
    // and it adds nothing.
    std::uintmax_t bytes = 0;
    for (const std::string& file : {path, path + "-wal"}) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (!error) bytes += size;
    }
    return bytes;
}

std::string sizeText(std::uintmax_t bytes) {
    // Below 1024 squared bytes the size shows in KB, then MB, then GB, with one decimal: 1536
    // bytes gives "1.5 KB".
    constexpr double kKB = 1024.0;
    const auto as = [&](double unit, const char* name) {
        return vbFormatNumber(static_cast<double>(bytes) / unit, "#,##0.0") + " " + name;
    };
    if (bytes < kKB * kKB) return as(kKB, "KB");
    if (bytes < kKB * kKB * kKB) return as(kKB * kKB, "MB");
    return as(kKB * kKB * kKB, "GB");
}

std::string notALogDatabaseText(const std::string& path) {
    return "The file " + path + " is not a Sestral log database, so it was not opened and has been left as it is.";
}

// DISTINCT because a group spans many rows, one per member plus the memberless row that NewGroup
// writes.
const char* const kSelectGroups =
    "SELECT DISTINCT GroupName FROM SiteNameGroups WHERE GroupName IS NOT NULL ORDER BY GroupName";
const char* const kSelectMembers =
    "SELECT DISTINCT Arg FROM SiteNameGroups WHERE GroupName = ?1 AND Arg IS NOT NULL ORDER BY Arg";

// Parameters bind in order to ?1, ?2, …; only the first column of each row is read, as text.
std::vector<std::string> textColumn(db::Database& database, const char* sql, const std::vector<Value>& params = {}) {
    db::Statement s = database.prepare(sql);
    for (std::size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i) + 1, params[i]);
    std::vector<std::string> texts;
    while (s.step()) texts.push_back(s.getText(0));
    return texts;
}

// A log database that lost its format version (its Variables row, column or table): damage,
// which a repair mends.
[[noreturn]] void throwVersionLost(const std::string& path) {
    throw db::DbError(db::err::kDamagedFile, "'" + path + "' holds no format version.");
}

// Brings an open log database of an older format up to the current one (the designer's form,
// whose result the manager goes on from); one without a format version is damaged (3048).
void upgradeWhenOlder(db::Database& database, const std::string& path, const logdb::UpgradeContext& context) {
    // A missing table or item while reading the version, or no version at all, becomes the
    // damaged-file error so that openChosenFile offers a repair; other errors pass through
    // unchanged.
    std::optional<float> version;
    try {
        version = logdb::storedVersion(database);
    } catch (const db::DbError& e) {
        if (e.number() == db::err::kTableMissing || e.number() == db::err::kItemMissing) throwVersionLost(path);
        throw;
    }
    if (!version) throwVersionLost(path);
    // A file already at the current version, or newer, is left as it is.
    if (*version < static_cast<float>(logdb::kCurrentVersion)) {
        float reached = *version;
        logdb::dbMakeVersion(database, reached, logdb::UpgradeForm::Designer, context);
    }
}

// Rebuilt from the calendar day alone, so the time of day is dropped.
orvasta::DateTime startOfDay(orvasta::DateTime t) {
    const CivilTime c = toCivil(t);
    return makeDateTime(c.year, c.month, c.day);
}

std::string longDate(orvasta::DateTime t) { return vbFormatDate(t, "dddddd"); }

// An engine run of the manager (an empty report name) on the managed file, ended however the
// call in between ends.
class ManagerRun {
public:
    // The source and file are set before BeginReport, whose id the destructor hands to EndReport.
    ManagerRun(orvasta::Kestrom32& engine, const std::string& path) : m_engine(engine) {
        engine.setDBSource(0);
        engine.setDatabaseFile(path);
        m_id = engine.BeginReport("");
    }
    ~ManagerRun() {
        // A destructor must not throw, and it may run while an engine exception is already
        // unwinding.
        try {
            m_engine.EndReport(m_id);
        } catch (...) {
            // The run's result is what counts; the engine frees the run with the object.
        }
    }
    ManagerRun(const ManagerRun&) = delete;
    ManagerRun& operator=(const ManagerRun&) = delete;
    std::int32_t id() const { return m_id; }

private:
    orvasta::Kestrom32& m_engine;
    std::int32_t m_id = 0;
};

}  // namespace

// The window disabled with the hourglass while a long operation runs; no second one starts
// meanwhile.
class DatabaseManager::BusyScope {
public:
    // m_busy is what Ok, Cancel, QueryUnload, DoIt and Import check before starting anything.
    explicit BusyScope(DatabaseManager& manager) : m_manager(manager) {
        m_manager.m_busy = true;
        m_manager.m_window.setBusy(true);
    }
    ~BusyScope() { end(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    // Callers end the scope early so the window is usable for a message; m_on keeps the destructor
    // from ending it a second time.
    void end() {
        if (!m_on) return;
        m_on = false;
        m_manager.m_busy = false;
        m_manager.m_window.setBusy(false);
    }

private:
    DatabaseManager& m_manager;
    bool m_on = true;
};

// The progress window over a long tool, from its first view until the tool returns.
class DatabaseManager::ProgressScope {
public:
    // The events are processed after the window shows and before the timer starts, so the window
    // has painted before the long call blocks.
    ProgressScope(DatabaseManager& manager, const ProgressView& first) : m_window(manager.m_window.progress()) {
        m_window.loadProgress();
        m_window.showProgressView(first);
        m_window.showProgress();
        manager.m_window.processEvents();
        m_window.startProgressTimer();
    }
    ~ProgressScope() {
        // The timer stops before the window unloads; a window the user already closed is not
        // unloaded again.
        m_window.stopProgressTimer();
        if (m_window.progressLoaded()) m_window.unloadProgress();
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    // The user closed the window.
    bool cancelled() const { return !m_window.progressLoaded(); }

private:
    ProgressWindow& m_window;
};

DatabaseManager::DatabaseManager(DesignerSession& session, Prompts& prompts, EngineFactory makeEngine,
                                 ManagerWindow& window)
    : m_session(session), m_prompts(prompts), m_makeEngine(std::move(makeEngine)), m_window(window) {}

DatabaseManager::~DatabaseManager() = default;

// False, with the no-database tag, whenever the open was cancelled or failed.
bool DatabaseManager::Load() {
    OpenManagedDatabase();
    if (!m_path.empty()) return true;
    m_tag = kManagerNoDatabase;
    return false;
}

// ---- Opening ----------------------------------------------------------------------------

void DatabaseManager::OpenManagedDatabase() {
    // Anything open is closed and the path cleared first, so m_path is non-empty only after
    // openChosenFile succeeds.
    closeDatabase();
    m_path.clear();
    std::string path;
    try {
        // An engine is made only to resolve the default file name from the preferences; if that
        // fails, there is no default.
        const std::unique_ptr<orvasta::Kestrom32> engine = m_makeEngine();
        path = TrimAtNull(engine->GetDBFileName(std::string(trimBlanks(m_session.preferences.DatabaseFile))));
    } catch (const std::exception&) {
        path.clear();  // no default: the user picks the file
    }
    m_window.processEvents();

    if (!path.empty()) {
        std::error_code error;
        // An empty file is no database yet, as a missing one.
        if (!std::filesystem::exists(path, error) || error || db::isEmptyFile(path)) {
            // Journal files of a default database that is gone are refused as its open would
            // refuse them, rather than passed over for another file.
            if (!error && !db::journalFilesWithoutDatabase(path).empty()) {
                openChosenFile(path);
                return;
            }
            path.clear();
        } else {
            // Yes opens the default, No falls through to the file dialog, and Cancel leaves
            // nothing open.
            const Answer answer = m_prompts.message("Do you want to open the default database (" + path +
                                                        ")?  Click No to open another database or Cancel to abort",
                                                    Icon::Question, Buttons::YesNoCancel, Answer::Yes);
            if (answer == Answer::Cancel) return;
            if (answer == Answer::No) path.clear();
        }
    }
    if (path.empty()) {
        const std::string access =
            "You must have access to the statistics database (usually SESTRAL.QXD) to use the " + kCaption +
            ".  If you don't know where this file is located, look in Sestral's data folder (" +
            m_session.dataFolder +
            ") or search for it with your file manager or the command find ~ -iname '*.qxd'.\n\nClick Yes to "
            "continue and open the database or No to cancel.";
        if (m_prompts.message(access, Icon::Question, Buttons::YesNo, Answer::Yes) != Answer::Yes) return;
        path = m_prompts.chooseFile(openDialogRequest(kDatabaseFilter, "QXD", "Open Database"));
        if (path.empty()) return;
    }
    openChosenFile(path);
}

bool DatabaseManager::openChosenFile(const std::string& path) {
    // The loop runs at most twice: repairTried allows one repair, after which the open is tried
    // again.
    const logdb::UpgradeContext upgrade{*m_session.clock, [this] { m_window.processEvents(); }, {}, {}};
    bool repairTried = false;
    while (true) {
        bool opened = false;
        try {
            // opened separates a failure in opening or upgrading from one during loading or
            // listing, which gets the shorter message.
            m_db.emplace(path, m_busyTimeoutSeconds);
            upgradeWhenOlder(m_db->file(), path, upgrade);
            opened = true;
            m_path = path;
            m_db->load();
            fillLists();
            return true;
        } catch (const db::DbError& e) {
            // Any database error leaves nothing open, so the state matches what the lists will
            // show.
            m_db.reset();
            m_path.clear();
            if (e.number() == db::err::kDamagedFile && !repairTried) {
                // Only a damaged file is offered the repair; one that is no database at all
                // is never touched.
                const std::string question = kCouldNotOpen +
                                             "  The file may be missing, in-use by another user or corrupted."
                                             "\n\nDo you want Sestral to attempt to repair it?";
                if (m_prompts.message(question, Icon::Critical, Buttons::YesNo, Answer::Yes) != Answer::Yes)
                    return false;
                repairTried = true;
                // After a repair the open is tried again; a second damaged-file error then falls
                // through to the messages below.
                if (RepairDatabaseFile(path, false)) continue;
                return false;
            }
            if (e.number() == db::err::kJournalWithoutDatabase) {
                m_prompts.message(logdb::journalFilesLeftMessage(path, db::journalFilesWithoutDatabase(path)),
                                  Icon::Critical);
            } else if (e.isNotADatabase()) {
                // An empty file is told apart from a file that holds something other than a log
                // database.
                m_prompts.message(db::isEmptyFile(path) ? logdb::noLogDatabaseYetMessage(path) : notALogDatabaseText(path),
                                  Icon::Critical);
            } else if (opened) {
                m_prompts.message(kCouldNotOpen, Icon::Critical);
            } else {
                m_prompts.message(kCouldNotOpen + "  The file may be missing, in-use by another user or corrupted.",
                                  Icon::Critical);
            }
            return false;
        }
    }
}

bool DatabaseManager::RepairDatabaseFile(const std::string& path, bool quiet) {
    // quiet only silences the failure message; the result is the same.
    if (logdb::RepairLogDatabase(path)) return true;
    if (!quiet)
        m_prompts.message("The database (" + path +
                              ") could not be repaired.  Please contact Brellick technical support for help.",
                          Icon::Critical);
    return false;
}

// ---- Lists ------------------------------------------------------------------------------

void DatabaseManager::fillLists() {
    // Every list and selection is reset, then the first group is selected if there is one.
    m_lists = {};
    fillGroupList(0);
    FillLogFileList();
    updateButtons();
    m_window.showLists();
}

void DatabaseManager::fillGroupList(int select) {
    m_lists.groups = m_db ? textColumn(m_db->copy(), kSelectGroups) : std::vector<std::string>{};
    // An index past the end selects no group: 0 with no groups gives -1.
    m_lists.group = select < static_cast<int>(m_lists.groups.size()) ? select : -1;
    listMembers();
}

void DatabaseManager::listMembers() {
    m_lists.members.clear();
    m_lists.member = -1;
    if (!m_db || m_lists.group < 0) return;
    // The members of the selected group are listed, with the first one selected when there is any.
    m_lists.members = textColumn(m_db->copy(), kSelectMembers, {m_lists.groups[m_lists.group]});
    if (!m_lists.members.empty()) m_lists.member = 0;
}

void DatabaseManager::updateButtons() {
    ManagerLists& l = m_lists;
    const bool open = m_db.has_value();
    // An invalid group selection also clears the member list and selection, so the member buttons
    // cannot act on stale rows.
    const bool group = open && l.group >= 0 && l.group < static_cast<int>(l.groups.size());
    if (!group) {
        l.group = -1;
        l.members.clear();
        l.member = -1;
    }
    const bool member = group && l.member >= 0 && l.member < static_cast<int>(l.members.size());
    l.newGroup = open;
    l.changeGroup = l.deleteGroup = l.newMember = group;
    l.changeMember = l.deleteMember = member;
}

void DatabaseManager::SelectGroup(int index) {
    // Out-of-range clicks are ignored, which leaves the current selection as it was.
    if (!m_db || index < 0 || index >= static_cast<int>(m_lists.groups.size())) return;
    m_lists.group = index;
    listMembers();
    updateButtons();
    m_window.showLists();
}

void DatabaseManager::SelectMember(int index) {
    // No range check here; updateButtons treats an out-of-range member as none and disables Change
    // and Delete.
    m_lists.member = index;
    updateButtons();
    m_window.showLists();
}

void DatabaseManager::FillLogFileList() {
    m_lists.logFiles.clear();
    m_logFileNames.clear();
    if (!m_db) return;
    db::Statement s = m_db->copy().prepare("SELECT FileName, LastTimeDate, LastFileSize FROM LogFiles ORDER BY rowid");
    while (s.step()) {
        // File names are kept apart, in display order, so the indexes a tool request carries map
        // back to the rows to delete.
        m_logFileNames.push_back(s.getText(0));
        m_lists.logFiles.push_back(s.getText(0) + " " + vbFormat(s.get(1), "yyyy-mm-dd hh:nn:ss") + " (" +
                                   vbFormat(s.get(2), "#,##0") + " bytes)");
    }
}

// ---- Group and member editors -------------------------------------------------------------

bool DatabaseManager::IsInList(const std::vector<std::string>& list, const std::string& text) {
    // The comparison ignores case, and the message is shown here, so callers only need to return.
    for (const std::string& item : list) {
        if (!equalsNoCase(item, text)) continue;
        m_prompts.message(kAlreadyInList, Icon::Critical);
        return true;
    }
    return false;
}

bool DatabaseManager::edit(const std::string& sql, const std::vector<Value>& params, db::RetryForm form,
                           bool siteNames) {
    // Turns a refused change into a message and false, so callers skip updating their lists.
    try {
        m_db->edit(sql, params, form, siteNames);
        return true;
    } catch (const db::DbError& e) {
        m_prompts.message(std::string("The database refused the change: ") + e.what(), Icon::Critical);
        return false;
    }
}

void DatabaseManager::selectAppended(std::vector<std::string>& list, int& selected, const std::string& item) {
    // The item goes to the end and is selected; when the list is the groups, the members are
    // reloaded for it.
    list.push_back(item);
    selected = static_cast<int>(list.size()) - 1;
    if (&list == &m_lists.groups) listMembers();
    updateButtons();
    m_window.showLists();
}

void DatabaseManager::NewGroup() {
    if (!m_db) return;
    const std::string name = m_window.askName("Group", "New Group", "");
    if (name.empty()) return;
    if (IsInList(m_lists.groups, name)) {
        m_prompts.message("There is already a Group named " + name + ".", Icon::Critical);
        return;
    }
    // A group without members yet is one row with no member.
    if (!edit("INSERT INTO SiteNameGroups (GroupName) VALUES (?1)", {name}, db::RetryForm::Plain, true)) return;
    selectAppended(m_lists.groups, m_lists.group, name);
}

void DatabaseManager::ChangeGroup() {
    if (!m_db || m_lists.group < 0) return;
    const std::string old = m_lists.groups[m_lists.group];
    const std::string name = m_window.askName("Group", "Rename " + old, old);
    // Renaming to the same name in another case is ignored; any other name already listed is
    // refused.
    if (name.empty() || equalsNoCase(name, old) || IsInList(m_lists.groups, name)) return;
    // Every row of the group, its members included, takes the new name.
    if (!edit("UPDATE SiteNameGroups SET GroupName = ?1 WHERE GroupName = ?2", {name, old}, db::RetryForm::Lock,
              true))
        return;
    m_lists.groups.erase(m_lists.groups.begin() + m_lists.group);
    // The renamed group is removed and appended, so it moves to the end of the list.
    selectAppended(m_lists.groups, m_lists.group, name);
}

void DatabaseManager::DeleteGroup() {
    if (!m_db || m_lists.group < 0) return;
    const std::string name = m_lists.groups[m_lists.group];
    if (!edit("DELETE FROM SiteNameGroups WHERE GroupName = ?1", {name}, db::RetryForm::Lock, true)) return;
    m_lists.groups.erase(m_lists.groups.begin() + m_lists.group);
    // No group stays selected; updateButtons then clears the members.
    m_lists.group = -1;
    updateButtons();
    m_window.showLists();
}

void DatabaseManager::NewMember() {
    if (!m_db || m_lists.group < 0) return;
    const std::string value = m_window.askName("URL", "New Argument", "");
    // A duplicate member, ignoring case, is refused.
    if (value.empty() || IsInList(m_lists.members, value)) return;
    if (!edit("INSERT INTO SiteNameGroups (GroupName, Arg) VALUES (?1, ?2)", {m_lists.groups[m_lists.group], value},
              db::RetryForm::Plain, true))
        return;
    m_lists.members.push_back(value);
    updateButtons();
    m_window.showLists();
}

void DatabaseManager::ChangeMember() {
    if (!m_db || m_lists.group < 0 || m_lists.member < 0) return;
    const std::string old = m_lists.members[m_lists.member];
    const std::string value = m_window.askName("URL", "Change " + old, old);
    // The unchanged value is in the list too, and refused as such.
    if (value.empty() || IsInList(m_lists.members, value)) return;
    if (!edit("UPDATE SiteNameGroups SET Arg = ?1 WHERE GroupName = ?2 AND Arg = ?3",
              {value, m_lists.groups[m_lists.group], old}, db::RetryForm::Lock, true))
        return;
    m_lists.members.erase(m_lists.members.begin() + m_lists.member);
    selectAppended(m_lists.members, m_lists.member, value);
}

void DatabaseManager::DeleteMember() {
    if (!m_db || m_lists.group < 0 || m_lists.member < 0) return;
    if (!edit("DELETE FROM SiteNameGroups WHERE GroupName = ?1 AND Arg = ?2",
              {m_lists.groups[m_lists.group], m_lists.members[m_lists.member]}, db::RetryForm::Lock, true))
        return;
    m_lists.members.erase(m_lists.members.begin() + m_lists.member);
    m_lists.member = -1;
    updateButtons();
    m_window.showLists();
}

// ---- Writing, closing -----------------------------------------------------------------------

bool DatabaseManager::applyEdits() {
    // Nothing pending counts as success. On failure the pending edits are dropped and the lists
    // reloaded from the file; if even that fails, the database is closed.
    if (!m_db || !m_db->hasEdits()) return true;
    try {
        m_db->apply(*m_session.clock, [this] { m_window.processEvents(); });
        return true;
    } catch (const std::exception& e) {
        m_prompts.message("The changes could not be written to the database (" + std::string(e.what()) +
                              ").\n\nNothing was changed; the lists show what the database holds now.",
                          Icon::Critical);
    }
    try {
        m_db->discard();
    } catch (const std::exception&) {
        // The file cannot even be read now: nothing is left to edit.
        m_db.reset();
    }
    fillLists();
    return false;
}

void DatabaseManager::closeDatabase() { m_db.reset(); }

void DatabaseManager::finish(const char* tag) {
    // The tag is set before the window closes; QueryUnload treats a set tag as an ended session
    // and closes without asking.
    m_tag = tag;
    closeDatabase();
    m_window.closeWindow();
}

void DatabaseManager::closeAsDeleted(const std::string& why) {
    m_path.clear();
    m_prompts.message(kMustClose + (": " + why), Icon::Information);
    finish(kManagerDeleted);
}

void DatabaseManager::Ok() {
    // The window stays open while busy or when writing the edits failed.
    if (m_busy || !applyEdits()) return;
    finish(kManagerOk);
}

void DatabaseManager::Cancel() {
    if (m_busy) return;
    finish(kManagerCancel);
}

bool DatabaseManager::QueryUnload() {
    // A session already ended by Ok, Cancel or a tool closes without a question.
    if (!m_tag.empty()) {
        closeDatabase();
        return true;
    }
    if (m_busy) return false;
    const Answer answer = m_prompts.message(kSaveChanges, Icon::Question, Buttons::YesNoCancel, Answer::Yes);
    if (answer == Answer::Cancel) return false;
    // Yes writes the edits and counts as Ok; No closes with them unwritten and the tag empty.
    if (answer == Answer::Yes) {
        if (!applyEdits()) return false;
        m_tag = kManagerOk;
    }
    closeDatabase();
    return true;
}

// ---- Tools ----------------------------------------------------------------------------------

void DatabaseManager::DoIt(const ToolRequest& request) {
    // Tools are ignored while another runs or when no database is open.
    if (m_busy || !m_db) return;
    switch (request.operation) {
        case ToolOperation::DeleteRequests: deleteRequests(request); break;
        case ToolOperation::ClearLogFiles: clearLogFiles(request); break;
        case ToolOperation::DeleteDatabase: deleteDatabase(); break;
        case ToolOperation::Compact: compact(); break;
        case ToolOperation::RecalcVisits: recalcVisits(); break;
        case ToolOperation::Cycle: cycle(); break;
        case ToolOperation::None: break;
    }
}

namespace {

Answer askToolQuestion(Prompts& prompts, const std::string& text) {
    return prompts.message(text, Icon::Exclamation, Buttons::YesNo, Answer::No);
}

}  // namespace

void DatabaseManager::deleteRequests(const ToolRequest& request) {
    std::optional<orvasta::DateTime> from;
    std::optional<orvasta::DateTime> to;
    // Each non-empty date text is parsed into its optional; an unreadable date stops the tool
    // before any question.
    for (auto [text, date] : {std::pair{&request.from, &from}, std::pair{&request.to, &to}}) {
        if (text->empty()) continue;
        *date = parseDate(*text);
        if (!*date) {
            m_prompts.message("Invalid date.  Please enter dates in yyyy-mm-dd format.", Icon::Critical);
            return;
        }
    }
    const std::string& server = request.server;
    const std::string phrase = server.empty() ? "" : " from " + server;
    if (!from && !to && server.empty()) {
        m_prompts.message("You must select at least one delete criteria.  If you want to delete all records in the "
                          "database, please use the 'Delete the Sestral database' option instead.",
                          Icon::Critical);
        return;
    }

    std::string question = "Are you sure you want to delete all requests" + phrase;
    const char* const oneDayNote =
        "?  \n\nNote: If you want to delete just one day's data, enter the same date for both From and To.";
    if (from && to)
        question += " made between " + longDate(*from) + " and " + longDate(*to) + " (inclusive)?";
    else if (from)
        question += " made on or after " + longDate(*from) + oneDayNote;
    else if (to)
        question += " made on or before " + longDate(*to) + oneDayNote;
    else
        question += "?";
    if (askToolQuestion(m_prompts, question) != Answer::Yes) return;

    // From the start of the From day to the start of the day after the To day.
    std::string where;
    std::vector<Value> params;
    // Placeholders are numbered by how many values are already bound: From plus server gives "Date
    // >= ?1 AND DomainID IN (… = ?2)".
    const auto AddClause = [&](Value value, const std::string& before, const std::string& after = "") {
        params.push_back(std::move(value));
        const std::string clause = before + "?" + std::to_string(params.size()) + after;
        where = where.empty() ? clause : where + " AND " + clause;
    };
    if (from) AddClause(db::formatDateText(startOfDay(*from)), "Date >= ");
    // The To bound is the start of the following day, exclusive, so the whole To day is included.
    if (to) AddClause(db::formatDateText({startOfDay(*to).seconds + kSecondsPerDay}), "Date < ");
    if (!server.empty()) AddClause(server, "DomainID IN (SELECT DomainID FROM iDomain WHERE Domain = ", ")");

    std::int64_t matching = 0;
    {
        BusyScope busy(*this);
        try {
            // The rows are counted first; on failure the busy scope ends so the message box can be
            // used.
            matching = m_db->file().queryValue("SELECT count(*) FROM Stats WHERE " + where, params).integer();
        } catch (const db::DbError& e) {
            busy.end();
            m_prompts.message(std::string("The requests could not be looked up in the database: ") + e.what(),
                              Icon::Critical);
            return;
        }
        // The delete is handed to m_db->keep with its count rather than written here; the message
        // below tells the user how it is kept or undone.
        if (matching > 0) m_db->keep("DELETE FROM Stats WHERE " + where, params, db::RetryForm::Lock, matching);
    }
    if (matching == 0) {
        m_prompts.message("No requests match the criteria, so none were deleted.", Icon::Information);
        return;
    }
    m_prompts.message("The specified records have been deleted (" + vbFormatNumber(matching, "#,##0") +
                          (matching == 1 ? " request" : " requests") +
                          ").  Click OK to keep this change, or Cancel to bring them back.  You might also want to "
                          "compact the database now.",
                      Icon::Information);
}

void DatabaseManager::clearLogFiles(const ToolRequest& request) {
    std::vector<std::string> names;
    // Indexes outside the list are skipped, so a stale selection cannot pick a wrong file.
    for (int index : request.logFiles)
        if (index >= 0 && index < static_cast<int>(m_logFileNames.size())) names.push_back(m_logFileNames[index]);
    if (names.empty()) {
        m_prompts.message("You must select one or more log files to clear.", Icon::Critical);
        return;
    }
    const std::string question = names.size() == 1 ? "Are you sure you want to delete that log file?"
                                                   : "Are you sure you want to delete these " +
                                                         std::to_string(names.size()) + " log files?";
    if (askToolQuestion(m_prompts, question) != Answer::Yes) return;
    try {
        // Each record is its own edit; a failure stops the rest, and the records before it stay
        // cleared.
        for (const std::string& name : names)
            m_db->edit("DELETE FROM LogFiles WHERE FileName = ?1", {name}, db::RetryForm::Lock, false);
    } catch (const db::DbError&) {
        m_prompts.message("The log file records could not be cleared, probably due to another person accessing "
                          "them.  Try again later.",
                          Icon::Exclamation);
        return;
    }
    m_prompts.message("Log file tracking information successfully cleared.  Note that the data that came from this "
                      "file(s) has not been deleted.",
                      Icon::Information);
    FillLogFileList();
    m_window.showLists();
}

void DatabaseManager::deleteDatabase() {
    if (askToolQuestion(m_prompts, "Are you sure you want to delete the Sestral database?  There is no way to undo "
                                   "this action.") != Answer::Yes)
        return;
    bool deleted = false;
    {
        BusyScope busy(*this);
        closeDatabase();  // the edits go with it
        try {
            // Either way the database has been closed, so the manager ends through closeAsDeleted.
            db::deleteDatabaseFiles(m_path);
            deleted = true;
        } catch (const db::DbError&) {
            deleted = false;
        }
    }
    if (!deleted)
        m_prompts.message("The database (" + m_path +
                              ") could not be deleted, probably because someone else is using it.  It has been left "
                              "as it is.",
                          Icon::Critical);
    closeAsDeleted(deleted ? "the database it had open has been deleted."
                           : "it closed the database to delete it.  Open the Database Manager again to go on working "
                             "with the database.");
}

void DatabaseManager::compact() {
    if (askToolQuestion(m_prompts,
                        "While compressing the file, Sestral might require as much additional temporary hard disk "
                        "space as the original file.  Please confirm that there is sufficient disk space.  Do you "
                        "want to begin compacting now?") != Answer::Yes)
        return;
    // The edits end first: written, or (No to the question) forgotten with the connection.
    bool write = true;
    // Only pending site-name changes ask first; other pending edits are written without a question
    // because write starts true.
    if (m_db->siteNamesChanged()) {
        const Answer answer = m_prompts.message(saveChangesBefore(m_db->pending(), "Compacting"), Icon::Question,
                                                Buttons::YesNoCancel, Answer::Yes);
        if (answer == Answer::Cancel) return;
        write = answer == Answer::Yes;
    }
    // After No, the edits are lost when closeDatabase drops the connection below.
    if (write && !applyEdits()) return;

    bool compacted = false;
    bool cancelled = false;
    // Measured before closing, for the before and after sizes in the message.
    const std::uintmax_t sizeBefore = sizeOnDisk(m_path);
    {
        BusyScope busy(*this);
        closeDatabase();
        ProgressScope progress(*this, {"Compacting the database.  This could take several minutes.", 0, 0});
        orvasta::Clock& clock = *m_session.clock;
        std::int64_t lastEvents = clock.monotonicMs();
        // Window events run at most every kEventsEveryMs by the monotonic clock; the compaction is
        // told to stop once the user closes the progress window.
        const auto keepGoing = [&] {
            if (clock.monotonicMs() - lastEvents >= kEventsEveryMs) {
                lastEvents = clock.monotonicMs();
                m_window.processEvents();
            }
            return !progress.cancelled();
        };
        try {
            db::compactDatabaseInPlace(m_path, keepGoing);
            compacted = true;
        } catch (const db::DbError&) {
            // A database error counts as a cancel only when the progress window was closed;
            // otherwise it is a failure.
            cancelled = progress.cancelled();
        }
    }
    if (cancelled) {
        m_prompts.message("Compacting was cancelled.  The database has been left as it was.", Icon::Information);
        // A cancelled compaction reopens the same file; if that fails, the manager ends with no
        // database.
        if (!openChosenFile(m_path)) finish(kManagerNoDatabase);
        return;
    }
    if (!compacted) {
        m_prompts.message(kCouldNotCompact, Icon::Critical);
        // After a failure the default-or-choose sequence runs again, and the manager ends if
        // nothing opens.
        OpenManagedDatabase();
        if (m_path.empty()) finish(kManagerNoDatabase);
        return;
    }
    m_prompts.message("The database has been successfully compacted (" + sizeText(sizeBefore) + " -> " +
                          sizeText(sizeOnDisk(m_path)) + ").",
                      Icon::Information);
    // The compacted file replaced the one that was open, so the manager ends.
    closeAsDeleted("the compacted file has replaced the one it had open.  Open the Database Manager again to go on "
                   "working with the database.");
}

void DatabaseManager::tellEngineFailure(const std::string& what, const std::exception& e) {
    m_prompts.message(what + " (" + e.what() + ").", Icon::Critical);
}

bool DatabaseManager::endEditsForRecalc() {
    // Cancel stops the tool, Yes writes the edits, and No drops them and reloads the lists; the
    // result is whether a database is still open.
    if (!m_db->hasEdits()) return true;
    const Answer answer = m_prompts.message(saveChangesBefore(m_db->pending(), "Recalculating visits"),
                                            Icon::Question, Buttons::YesNoCancel, Answer::Yes);
    if (answer == Answer::Cancel) return false;
    if (answer == Answer::Yes) return applyEdits();
    try {
        m_db->discard();
    } catch (const std::exception&) {
        m_db.reset();  // the file cannot even be read now
    }
    fillLists();
    return m_db.has_value();
}

void DatabaseManager::recalcVisits() {
    if (askToolQuestion(m_prompts, "Are you sure you want to recalculate all visits in the database?  This could "
                                   "take quite a while.") != Answer::Yes)
        return;
    if (!endEditsForRecalc()) return;
    double visits = 0;
    bool cancelled = false;
    {
        BusyScope busy(*this);
        ProgressScope progress(*this, {kWorkingText, 0, 1});
        try {
            const std::unique_ptr<orvasta::Kestrom32> engine = m_makeEngine();
            const PreferenceSettings& p = m_session.preferences;
            engine->setAssumedSessionLength(p.AssumedSessionLength);
            engine->setUpdatePageTiming(p.UpdatePageTiming);
            engine->setUseCookiesForVisits(p.UseCookiesForVisits);
            engine->setDisplayStatus(-1);
            engine->setCancel(false);
            // m_engine lets pollProgress read the run's progress; it is cleared on both paths
            // before the engine is destroyed.
            m_engine = engine.get();
            ManagerRun run(*engine, m_path);
            // The engine works through a connection of its own.
            visits = engine->RecalcVisits(run.id(), Value("1900-1-1"), Value("2100-1-1"));
            m_engine = nullptr;
            // Read before ProgressScope's destructor unloads the window, which would otherwise
            // look like a cancel.
            cancelled = progress.cancelled();
        } catch (const std::exception& e) {
            m_engine = nullptr;
            m_window.processEvents();
            // The busy scope ends before the failure message so the message box can be used.
            busy.end();
            tellEngineFailure("The visits could not be recalculated", e);
            return;
        }
        m_window.processEvents();
    }
    if (cancelled)
        m_prompts.message("Recalculating visits was cancelled before it was complete.  Recalculate them again to have "
                          "every visit worked out.",
                          Icon::Information);
    else
        m_prompts.message(vbFormatNumber(visits, "#,##0") + " visits were found.", Icon::Information);
}

// m_engine is null outside a recalculation, which is what pollEngineProgress is given then.
void DatabaseManager::pollProgress() { pollEngineProgress(m_window.progress(), m_engine); }

void DatabaseManager::cycle() {
    if (askToolQuestion(m_prompts,
                        "Are you sure you want to cycle the database?\n\nIf you say yes, your existing database will "
                        "be copied to a backup (e.g. Sestral.001.qxd) and a new database created with the current "
                        "name.  The new database will contain all the IPs you've already looked-up and the same URL "
                        "Groups, Site Name Groups, Ad definitions, etc. as the original database but will be "
                        "otherwise empty.") != Answer::Yes)
        return;
    // The edits are written first, with the change flag: the engine's start of the run then
    // applies edited groups to the known addresses that the new database keeps.
    if (!applyEdits()) return;
    double result = 0;
    {
        BusyScope busy(*this);
        // The file is closed so the engine can work on it; afterwards the backup holds it and the
        // new file takes its name, so the manager ends.
        closeDatabase();
        try {
            const std::unique_ptr<orvasta::Kestrom32> engine = m_makeEngine();
            ManagerRun run(*engine, m_path);
            // A zero result, or any exception, counts as a failed cycle.
            result = engine->CycleDatabase(run.id());
        } catch (const std::exception&) {
            result = 0;
        }
        m_window.processEvents();
    }
    if (result != 0)
        m_prompts.message("The database has been successfully cycled.", Icon::Information);
    else
        m_prompts.message("An error occured when cycling the database, probably because the database is being used "
                          "by another person.",
                          Icon::Critical);
    closeAsDeleted(result != 0 ? "the database it had open is now the backup, and the new database has taken its "
                                 "name.  Open the Database Manager again to work with the new database."
                               : "it closed the database to cycle it.  Open the Database Manager again to go on "
                                 "working with the database.");
}

// ---- Import -----------------------------------------------------------------------------

void DatabaseManager::ImportClicked() {
    if (m_busy || !m_db) return;
    const std::string path = m_prompts.chooseFile(openDialogRequest(kDatabaseFilter, "QXD", "Select Database to Import From"));
    if (path.empty()) return;
    const std::optional<ImportTables> tables = m_window.askImportTables();
    // Nothing is imported when the table choice is cancelled.
    if (tables) Import(path, *tables);
}

void DatabaseManager::Import(const std::string& DatabaseName, const ImportTables& tables) {
    if (m_busy || !m_db) return;
    BusyScope busy(*this);
    const std::string couldNotOpen = "The import database (" + DatabaseName + ") could not be opened";
    std::optional<db::Database> source;
    try {
        // The import file is opened on its own connection, apart from m_db.
        source.emplace(logdb::openLogDatabase(DatabaseName));
        // An older import file is upgraded where it is, for good.
        const logdb::UpgradeContext upgrade{*m_session.clock, [this] { m_window.processEvents(); }, {}, {}};
        upgradeWhenOlder(*source, DatabaseName, upgrade);
    } catch (const std::exception& e) {
        busy.end();
        // A file that is not a log database gets its own message; any other failure gets the
        // generic one.
        const auto* dbError = dynamic_cast<const db::DbError*>(&e);
        m_prompts.message(dbError && dbError->isNotADatabase() ? notALogDatabaseText(DatabaseName) : couldNotOpen,
                          Icon::Critical);
        return;
    }
    // A failure to read the source's groups is reported with the same could-not-open message.
    if (tables.SiteNameGroups && !importSiteNameGroups(*source, DatabaseName, busy)) {
        busy.end();
        m_prompts.message(couldNotOpen, Icon::Critical);
    }
}

bool DatabaseManager::importSiteNameGroups(db::Database& source, const std::string& sourceName, BusyScope& busy) {
    // The source is read whole before anything changes: a source that cannot be read leaves
    // the current groups as they are. Columns are matched by name; a column the source lacks
    // stays empty.
    const std::vector<std::string> columns = m_db->copy().columnNames("SiteNameGroups");
    std::vector<std::vector<Value>> rows;
    try {
        db::Statement read = source.prepare("SELECT * FROM SiteNameGroups");
        std::vector<int> from;
        // Columns the source lacks get index -1 and are filled with Null.
        for (const std::string& column : columns) from.push_back(read.columnIndex(column));
        while (read.step()) {
            std::vector<Value>& row = rows.emplace_back();
            for (int index : from) row.push_back(index < 0 ? Value::null() : read.get(index));
        }
    } catch (const db::DbError&) {
        return false;
    }

    // The groups go wholesale: a database with groups of its own asks first.
    const std::int64_t own =
        m_db->copy()
            .queryValue("SELECT count(DISTINCT GroupName) FROM SiteNameGroups WHERE GroupName IS NOT NULL")
            .integer();
    if (own > 0) {
        std::vector<Value> theirs;
        // The distinct non-null group names of the source are counted for the question below.
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (equalsNoCase(columns[i], "GroupName"))
                for (const std::vector<Value>& row : rows)
                    if (!row[i].isNull() && std::find(theirs.begin(), theirs.end(), row[i]) == theirs.end())
                        theirs.push_back(row[i]);
        const auto groups = [](std::int64_t n, const char* kind) {
            // kind carries its own trailing blank: groups(1, "site-name ") gives "1 site-name
            // group" and groups(3, "") gives "3 groups".
            return std::to_string(n) + " " + kind + (n == 1 ? "group" : "groups");
        };
        const std::string question =
            theirs.empty() ? "This removes the " + groups(own, "site-name ") + " of this database: " + sourceName +
                                 " has none.  Continue?"
                           : "This replaces the " + groups(own, "site-name ") + " of this database with the " +
                                 groups(static_cast<std::int64_t>(theirs.size()), "") + " of " + sourceName +
                                 ".  Continue?";
        // The busy scope ends before the question; No returns true so that no error message
        // follows.
        busy.end();
        if (m_prompts.message(question, Icon::Question, Buttons::YesNo, Answer::No) != Answer::Yes) return true;
    }

    std::string names;
    std::string places;
    // Column names and ?1…?n placeholders line up with the order of each read row, e.g. two
    // columns give "(GroupName, Arg) VALUES (?1, ?2)" with the names quoted.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + db::quoteIdentifier(columns[i]);
        places += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    const std::string insert = "INSERT INTO SiteNameGroups (" + names + ") VALUES (" + places + ")";
    try {
        // The existing groups are cleared and each source row inserted as a pending edit; a
        // refused row stops the rest, leaving those before it.
        m_db->edit("DELETE FROM SiteNameGroups", {}, db::RetryForm::Plain, true);
        for (const std::vector<Value>& row : rows) m_db->edit(insert, row, db::RetryForm::Plain, true);
    } catch (const db::DbError& e) {
        m_prompts.message(std::string("The import stopped at a site name group that the database refuses (") +
                              e.what() + ").  The groups before it were imported.",
                          Icon::Critical);
    }
    // The lists are reloaded with the first imported group selected.
    fillGroupList(0);
    updateButtons();
    m_window.showLists();
    return true;
}

}  // namespace sestral::designer
