// The Database Manager: the designer's modal window over a log database file, with the
// editor of its site-name groups, its maintenance tools and the import of site-name groups
// from another log database. This is the window's logic; the window (gui/) shows lists(),
// passes the user's clicks in and gives it the dialogs it asks for.
//
// The manager keeps its edits in memory (managed_database.h): the group and member edits,
// the deletion of requests and the clearing of log-file records are written together in one
// short transaction when the window closes with OK (or Yes to "Save changes?"), with the
// change flag that makes the engine recompute the site-name groups of the stored requests
// when groups were edited. Cancel and No leave the file as it was. A write that fails is
// told to the user and the lists are filled again from the file, which then holds none of
// the edits.
//
// Compacting, cycling and deleting the database end the edits first (written or discarded,
// as each tool says), and close the manager's connection, since they need the file to
// themselves. Recalculating visits and cycling go through a fresh engine object.
// Recalculating visits ends the edits first too (the user chooses), so that the visits are
// those of the requests the database keeps. Compacting and recalculating run under the
// progress window, whose Cancel stops them: a stopped compaction leaves the file as it was.
//
// Messages go through Prompts. Nothing here throws to the window: every failure is told.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manager/managed_database.h"
#include "shell/prompts.h"
#include "run/run_driver.h"
#include "shell/session.h"

namespace sestral::designer {

// The window's result (its Tag).
inline constexpr const char* kManagerOk = "OK";
inline constexpr const char* kManagerCancel = "Cancel";
inline constexpr const char* kManagerDeleted = "DELETED";         // a tool removed or replaced the file
inline constexpr const char* kManagerNoDatabase = "EXIT NO CONFIRM";  // no database was opened

inline constexpr const char* kManagerCaption = "Database Manager";
inline constexpr const char* kDatabaseFilter = "Brellick Databases|*.QXD";

// The tables the import dialog offers, in the order of its boxes. Only the site-name groups
// can be chosen in this system.
struct ImportTables {
    bool URLGroups = false;
    bool AppArgGroups = false;
    bool SiteNameGroups = false;
    bool Ads = false;
    bool ObjectTypes = false;
    bool Browsers = false;
    bool OperatingSystems = false;
};

// The options of the Tools page: the option's index plus 1.
enum class ToolOperation : std::int16_t {
    None = 0,
    DeleteRequests = 1,
    ClearLogFiles = 2,
    DeleteDatabase = 3,
    Compact = 4,
    RecalcVisits = 5,
    Cycle = 6,
};

// "&Do it" with what the Tools page holds.
struct ToolRequest {
    ToolOperation operation = ToolOperation::None;
    std::string from, to, server;  // the texts of the boxes (delete requests)
    std::vector<int> logFiles;     // the selected items of the log file list (clear)
};

// What the window shows of the manager.
struct ManagerLists {
    std::vector<std::string> groups;
    int group = -1;  // selected, -1 for none
    std::vector<std::string> members;
    int member = -1;
    std::vector<std::string> logFiles;  // "name yyyy-mm-dd hh:nn:ss (n bytes)"

    bool newGroup = false;
    bool changeGroup = false;
    bool deleteGroup = false;
    bool newMember = false;
    bool changeMember = false;
    bool deleteMember = false;
};

// What the logic asks of its window.
class ManagerWindow {
public:
    virtual ~ManagerWindow() = default;
    // The name-entry dialog with the kind of name ("Group", "URL"), its caption and starting
    // text: the accepted name, "" on Cancel.
    virtual std::string askName(const std::string& kind, const std::string& caption, const std::string& text) = 0;
    // The import dialog: what to copy, nothing on Cancel.
    virtual std::optional<ImportTables> askImportTables() = 0;
    // The window disabled with the hourglass while a long operation runs, or back.
    virtual void setBusy(bool busy) = 0;
    // Lets waiting window events run.
    virtual void processEvents() = 0;
    // The progress window of a long tool, shown over the manager; its timer's tick calls
    // DatabaseManager::pollProgress().
    virtual ProgressWindow& progress() = 0;
    // lists() changed.
    virtual void showLists() = 0;
    // The logic is done (tag() is set and the database closed): the window goes, asking
    // nothing.
    virtual void closeWindow() = 0;
};

class DatabaseManager {
public:
    // The session, prompts and window must outlive the manager.
    DatabaseManager(DesignerSession& session, Prompts& prompts, EngineFactory makeEngine, ManagerWindow& window);
    ~DatabaseManager();

    // Window load: opens a database. False, with the tag "EXIT NO CONFIRM", when none was
    // opened: the window goes without asking anything.
    bool Load();
    // Chooses and opens the log database (the default one after asking, else one the user
    // picks), upgrading an older format, and fills the lists. Afterwards
    // ManagedDatabasePath() is empty when no database is open.
    void OpenManagedDatabase();
    // Rebuilds a damaged log database. On failure, unless quiet, tells the user.
    bool RepairDatabaseFile(const std::string& path, bool quiet);

    // ---- Site-name groups -----------------------------------------------------------
    void SelectGroup(int index);   // lists the group's members
    void SelectMember(int index);  // only the buttons follow
    void NewGroup();
    void ChangeGroup();
    void DeleteGroup();
    void NewMember();
    void ChangeMember();
    void DeleteMember();

    // ---- Tools and import ---------------------------------------------------------------
    void DoIt(const ToolRequest& request);
    // The progress window's tick during an engine call.
    void pollProgress();
    void FillLogFileList();
    // The Import button: file dialog, import dialog, Import.
    void ImportClicked();
    void Import(const std::string& DatabaseName, const ImportTables& tables);

    // ---- Closing ------------------------------------------------------------------------
    // OK: writes the edits; the window closes when that worked.
    void Ok();
    // Cancel: the edits are forgotten and the window closes.
    void Cancel();
    // The window's close box (and any close the logic did not ask for): false when the
    // window stays open. Asks "Save changes?" unless the tag is set already.
    bool QueryUnload();

    const ManagerLists& lists() const { return m_lists; }
    const std::string& tag() const { return m_tag; }
    const std::string& ManagedDatabasePath() const { return m_path; }
    // A long tool or the import is running.
    bool busy() const { return m_busy; }
    // How long a write waits for another writer of the file (tests shorten it).
    void setBusyTimeoutSeconds(int seconds) { m_busyTimeoutSeconds = seconds; }

private:
    class BusyScope;
    class ProgressScope;

    bool openChosenFile(const std::string& path);
    void fillLists();
    void fillGroupList(int select);
    void listMembers();
    void updateButtons();
    bool IsInList(const std::vector<std::string>& list, const std::string& text);
    // The item added at the end of the group or member list and selected (a group with its
    // members listed).
    void selectAppended(std::vector<std::string>& list, int& selected, const std::string& item);
    // Runs an edit of the listed tables; false (told) when the database refuses it.
    bool edit(const std::string& sql, const std::vector<orvasta::Value>& params, db::RetryForm form, bool siteNames);
    // Writes the kept edits; on failure tells the user and fills the lists again.
    bool applyEdits();
    void closeDatabase();
    // The database is gone or replaced: the window closes, telling why.
    void closeAsDeleted(const std::string& why);
    void finish(const char* tag);

    void deleteRequests(const ToolRequest& request);
    void clearLogFiles(const ToolRequest& request);
    void deleteDatabase();
    void compact();
    // The edits end before the visits are recalculated: written on Yes to "Save changes?",
    // forgotten on No; false on Cancel, or when writing them failed.
    bool endEditsForRecalc();
    void recalcVisits();
    void cycle();
    // Replaces the site-name groups by those of the source, after asking when the database
    // has groups of its own (No changes nothing); false when the source's groups cannot be
    // read (nothing changed then). The question ends the busy state.
    bool importSiteNameGroups(db::Database& source, const std::string& sourceName, BusyScope& busy);
    void tellEngineFailure(const std::string& what, const std::exception& e);

    DesignerSession& m_session;
    Prompts& m_prompts;
    EngineFactory m_makeEngine;
    ManagerWindow& m_window;

    std::optional<ManagedDatabase> m_db;
    std::string m_path;  // ManagedDatabasePath
    std::vector<std::string> m_logFileNames;
    ManagerLists m_lists;
    std::string m_tag;
    bool m_busy = false;
    orvasta::Kestrom32* m_engine = nullptr;  // the engine of the call under the progress window
    int m_busyTimeoutSeconds = db::kDefaultBusyTimeoutSeconds;
};

}  // namespace sestral::designer
