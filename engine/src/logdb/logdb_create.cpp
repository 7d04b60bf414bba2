/*
 * Creates a new log database file and fills it inside one transaction: first the table layout with
 * its initial Variables row, then the Org rows copied from the shipped country-code database, then
 * the definition tables. The definition tables come either from the built-in arrays below or from
 * a template database, and the built-in rows are used when the template cannot be used. dbCreate
 * drives this order. writeDefaults turns one array into rows through a row writer and retries
 * entry by entry, while copyTemplateTable copies a template table by the columns both sides share.
 * Errors go to the diagnostics and become a false result instead of an exception, and the
 * transaction is committed even after a failure, so the rows already written stay in the file.
 */
#include "logdb/logdb_create.h"

#include <optional>
#include <string_view>
#include <vector>

#include "db/transaction.h"
#include "logdb/identity.h"
#include "logdb/logdb_open.h"
#include "logdb/schema.h"
#include "logdb/upgrade.h"
#include "paths.h"
#include "run/engine_services.h"
#include "run/engine_settings.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace db = sestral::db;
namespace logdb = sestral::logdb;

namespace {

// One built-in definition: a name and a comma-separated list, where each list item becomes one row
// under that name.
struct DefaultEntry {
    const char* name;
    const char* list;
};

constexpr DefaultEntry kUrlGroups[] = {
    {"Home Page", "/,/default.htm*,/index.htm*,/home.htm*,/home.cgi"},
};

// One pattern per service ("*" and the service's domain with its leading period, so that it
// matches every host under it); AltaVista's first pattern is its search host itself.
constexpr DefaultEntry kSiteNameGroups[] = {
    {"America Online (AOL)", "*.aol.com"},
    {"Compuserve", "*.compuserve.com"},
    {"Netcom", "*.netcom.com"},
    {"Prodigy", "*.prodigy.net"},
    {"Yahoo", "*.yahoo.com"},
    {"Infoseek", "*.infoseek.com"},
    {"AltaVista", "*altavista.digital.com,*.altavista.com"},
    {"Excite", "*.excite.com"},
    {"Lycos", "*.lycos.com"},
    {"Magellan", "*.mckinley.com"},
    {"Microsoft", "*.microsoft.com"},
    {"Netscape", "*.netscape.com"},
    {"The Microsoft Network (MSN)", "*.msn.com,*.msn.net"},
};

constexpr DefaultEntry kObjectTypes[] = {
    {"Application", ".EXE,.DLL,.CGI,.PL,.HTX,.IDC"},
    {"Page", ".HTM,.HTML,.TXT,.TEXT,.SHTML,.STM,.ASP"},
    {"Graphic", ".GIF,.JPG,.JPEG,.BMP,.TIF,.TIFF,.PNG"},
    {"Audio", ".AU,.WAV,.MID,.RMI,.RA,.AIFF,.AIFC,.AIF,.SND"},
    {"Video", ".AVI,.MPG,.MPEG,.MPE,.QT,.MOV"},
    {"Download", ".ZIP,.BIN,.HQX"},
    {"VB/Java", ".OCX,.CLASS,.CLS,.JS,.LS,.MOCHA"},
};

// The order is the matching order: an agent text with identifiers of several rows is
// classified by the first of them.
constexpr DefaultEntry kBrowsers[] = {
    {"Microsoft IE 1.x", "MSIE 1."},
    {"Microsoft IE 2.x", "MSIE 2.,Microsoft Internet Explorer/4"},
    {"Microsoft IE 3.x", "MSIE 3."},
    {"Microsoft IE 4.x", "MSIE 4."},
    {"Netscape 1.x", "Mozilla/1,Mozilla/0"},
    {"Netscape 2.x", "Mozilla/2"},
    {"Netscape 3.x", "Mozilla/3"},
    {"Netscape 4.x", "Mozilla/4"},
    {"AOL", "AOL,IWENG"},
    {"CompuServe/Spry", "SPRY_MOSAIC,AIR_MOSAIC"},
    {"Prodigy", "Prodigy"},
    {"IBM WebExplorer", "IBM"},
    {"MacWeb", "MacWeb"},
    {"Enhanced Mosaic", "Enhanced_Mosaic,Enhanced Mosaic"},
    {"Spyglass", "Spyglass"},
    {"GNNWorks", "GNNWorks"},
    {"NetCruiser", "NetCruiser"},
    {"Chameleon", "Chameleon"},
    {"Lynx", "Lynx"},
    {"Emissary", "Emissary"},
    {"Quarterdeck", "Quarterdeck"},
    {"eWorldBrowser", "eWorld"},
    {"Cello", "Cello"},
    {"NCSA Mosaic", "NCSA,Mosaic"},
    {"MS Web Ctrl", "NetManage,Microsoft"},
    // The page-title fetcher's own agent.
    {"Brellick Sestral", "Crescent Internet"},
};

// The items are numbered in array order across all entries: Unix/Linux gets sequences 1 to 8,
// WinNT 9 to 11 and Win95 12 to 18.
constexpr DefaultEntry kOperatingSystems[] = {
    {"Unix/Linux", "Unix,X11,X Window,Linux,Motif,Solaris,OSF,SunOS"},
    {"WinNT", "WinNT,Windows NT,_NT"},
    {"Win95", "Win95,Windows 95,Win32,Win-32,32bit,32-bit,32 bit"},
    {"Win3", "Win3,Win16,Win-16,16bit,16-bit,16 bit,Windows"},
    {"Mac", "Mac"},
    {"OS/2", "OS/2"},
    {"Amiga", "Amiga"},
};

// The definition tables a template gives, in copy order; with CopyLogState also the log
// state tables after them.
constexpr std::string_view kTemplateTables[] = {"Groups",     "AppArgGroups", "SiteNameGroups",  "AdGroups",
                                                "ObjectTypes", "Browsers",     "OperatingSystems"};
// Copied only with CopyLogState, after every table in kTemplateTables.
constexpr std::string_view kLogStateTables[] = {"iIP", "LogFiles", "Variables"};

// Puts the error number ahead of its message in each diagnostic.
std::string errorText(const db::DbError& e) { return std::to_string(e.number()) + " " + e.what(); }

// Looks up the parameter indices once, then binds the same name with each item and executes once
// per item.
void addRows(db::Statement& rows, const std::string& name, const std::string& list) {
    const int nameIndex = rows.parameterIndex(":name");
    const int itemIndex = rows.parameterIndex(":item");
    for (const std::string& item : ParseList(list, ",")) {
        rows.bind(nameIndex, name).bind(itemIndex, item);
        rows.execute();
    }
}

// Numbers the items from sequence + 1. For example, with sequence at 1, a two-item list is written
// as 2 and 3, and sequence becomes 3.
void addSequencedRows(db::Statement& rows, const std::string& name, std::int32_t& sequence, const std::string& list) {
    const int nameIndex = rows.parameterIndex(":name");
    const int itemIndex = rows.parameterIndex(":item");
    const int sequenceIndex = rows.parameterIndex(":sequence");
    const std::vector<std::string> items = ParseList(list, ",");
    for (std::size_t i = 0; i < items.size(); ++i) {
        rows.bind(nameIndex, name).bind(itemIndex, items[i]).bind(sequenceIndex, sequence + static_cast<std::int32_t>(i) + 1);
        rows.execute();
    }
    // Advanced only after every item is written, so the caller's counter carries on into the next
    // entry.
    sequence += static_cast<std::int32_t>(items.size());
}

// One default writer: every entry through its row writer, each entry's rows saved together
// (a savepoint) so that a retried entry is written once. The retry rule covers the call.
template <std::size_t N, class WriteEntry>
bool writeDefaults(LogDbRun& run, db::Database& database, std::string_view procedure, std::string_view insertSql,
                   const DefaultEntry (&entries)[N], WriteEntry writeEntry) {
    // A cancelled run returns here before anything is prepared or written.
    if (cancelRequested(run)) return false;
    try {
        auto retrier = makeRetrier(run, db::RetryForm::Plain);
        std::optional<db::Statement> rows;
        // The statement is held in an optional so that it can be built inside the retried call and
        // still outlive it.
        retrier.run([&] { rows.emplace(database.prepare(insertSql)); });
        std::int32_t sequence = 0;
        for (const DefaultEntry& entry : entries) {
            // Each attempt restarts from this value, so a retried entry numbers its items from the
            // same start as the first attempt did.
            const std::int32_t sequenceBefore = sequence;
            retrier.run([&] {
                sequence = sequenceBefore;
                // If writeEntry throws, this transaction ends without a commit, so the entry's
                // partial rows are not kept and a retry cannot duplicate them.
                db::Transaction entryRows(database);
                writeEntry(*rows, entry, sequence);
                entryRows.commit();
            });
        }
    } catch (const db::DbError& e) {
        diagnose(run, std::string(procedure) + ": " + errorText(e));
        return false;
    }
    return true;
}

std::string templatePathOf(const LogDbRun& run) {
    // DatabaseTemplate is resolved against the engine's data folder.
    return run.services().inDataFolder(run.DatabaseTemplate);
}

// The columns of `table` (our layout, our spelling) that `names` also has, without case.
std::vector<std::string> sharedColumns(const logdb::TableDef& table, const std::vector<std::string>& names) {
    // The result follows the layout's column order and uses the layout's spelling, whatever the
    // case or order in `names`.
    std::vector<std::string> shared;
    for (const logdb::ColumnDef& c : table.columns)
        for (const std::string& n : names)
            if (sestral::equalsNoCase(c.name, n)) {
                shared.emplace_back(c.name);
                break;
            }
    return shared;
}

std::string columnList(const std::vector<std::string>& columns) {
    std::string list;
    // Each column is quoted, so a name with spaces or a keyword can still be used.
    for (const std::string& c : columns) AppendToList(list, db::quoteIdentifier(c), ", ");
    return list;
}

std::string placeholders(std::size_t n) {
    std::string list;
    // Numbered positional placeholders, one per column, in the same order as columnList, so
    // parameter i + 1 binds the i-th shared column.
    for (std::size_t i = 1; i <= n; ++i) AppendToList(list, "?" + std::to_string(i), ", ");
    return list;
}

// Replaces the rows of one table of the new database with the template's. A table the
// template does not have is left as it is.
void copyTemplateTable(db::Database& from, db::Database& to, std::string_view name, db::Retrier& retrier) {
    // When the template lacks the table, the new table keeps whatever creation wrote into it.
    if (!from.tableExists(name)) return;
    const logdb::TableDef* table = logdb::findTable(name);
    const std::vector<std::string> columns = sharedColumns(*table, from.columnNames(name));
    const std::string quotedTable = db::quoteIdentifier(name);
    // The delete runs before the column check, so a template table that shares no column still
    // leaves the new table empty.
    retrier.run([&] { to.exec("DELETE FROM " + quotedTable); });
    if (columns.empty()) return;
    // Reads from the template are not retried; each insert into the new database is retried on its
    // own.
    db::Statement read = from.prepare("SELECT " + columnList(columns) + " FROM " + quotedTable);
    db::Statement write = to.prepare("INSERT INTO " + quotedTable + " (" + columnList(columns) + ") VALUES (" +
                                     placeholders(columns.size()) + ")");
    const int count = static_cast<int>(columns.size());
    while (read.step()) {
        // Column i of the SELECT binds to parameter i + 1 of the INSERT, because both were built
        // from the same column list.
        for (int i = 0; i < count; ++i) write.bind(i + 1, read.get(i));
        retrier.run([&] { write.execute(); });
    }
}

// Creates the layout and the Variables row in the open transaction of a new file.
void createLayout(db::Database& database) {
    // The Variables row is inserted right after its table is created, within the caller's
    // transaction.
    for (const logdb::TableDef& table : logdb::logTables()) {
        for (const std::string& statement : logdb::createTableStatements(table)) database.exec(statement);
        if (table.name == "Variables") database.exec(logdb::insertInitialVariablesStatement());
    }
}

bool writeAllDefaults(LogDbRun& run, db::Database& database) {
    // A writer that fails does not stop the ones after it; the last one decides.
    AddObjectTypeDefaults(run, database);
    AddBrowserDefaults(run, database);
    AddOSDefaults(run, database);
    dbAddSiteNameDefaults(run, database);
    return dbAddURLGroupsDefaults(run, database);
}

}  // namespace

// Object types, site-name groups and URL groups carry no sequence, so their writers ignore the
// counter that writeDefaults passes.
void AddObjectTypeRows(db::Statement& rows, const std::string& Object_Type, const std::string& list) {
    addRows(rows, Object_Type, list);
}

void AddBrowserRows(db::Statement& rows, const std::string& Browser, std::int32_t& sequence, const std::string& list) {
    addSequencedRows(rows, Browser, sequence, list);
}

void AddOSRows(db::Statement& rows, const std::string& OperatingSystem, std::int32_t& sequence,
               const std::string& list) {
    addSequencedRows(rows, OperatingSystem, sequence, list);
}

void AddSiteNameGroupRows(db::Statement& rows, const std::string& GroupName, const std::string& list) {
    addRows(rows, GroupName, list);
}

void AddURLGroupRows(db::Statement& rows, const std::string& GroupName, const std::string& list) {
    addRows(rows, GroupName, list);
}

bool AddObjectTypeDefaults(LogDbRun& run, db::Database& database) {
    return writeDefaults(run, database, "AddObjectTypeDefaults",
                         "INSERT INTO ObjectTypes (Object_Type, ObjectTypeExtension) VALUES (:name, :item)",
                         kObjectTypes, [](db::Statement& rows, const DefaultEntry& e, std::int32_t&) {
                             AddObjectTypeRows(rows, e.name, e.list);
                         });
}

bool AddBrowserDefaults(LogDbRun& run, db::Database& database) {
    return writeDefaults(
        run, database, "AddBrowserDefaults",
        "INSERT INTO Browsers (Browser, BrowserIdentifier, BrowserSequence) VALUES (:name, :item, :sequence)",
        kBrowsers, [](db::Statement& rows, const DefaultEntry& e, std::int32_t& sequence) {
            AddBrowserRows(rows, e.name, sequence, e.list);
        });
}

bool AddOSDefaults(LogDbRun& run, db::Database& database) {
    return writeDefaults(
        run, database, "AddOSDefaults",
        "INSERT INTO OperatingSystems (OperatingSystem, OSIdentifier, OSSequence) VALUES (:name, :item, :sequence)",
        kOperatingSystems, [](db::Statement& rows, const DefaultEntry& e, std::int32_t& sequence) {
            AddOSRows(rows, e.name, sequence, e.list);
        });
}

bool dbAddSiteNameDefaults(LogDbRun& run, db::Database& database) {
    return writeDefaults(run, database, "dbAddSiteNameDefaults",
                         "INSERT INTO SiteNameGroups (GroupName, Arg) VALUES (:name, :item)", kSiteNameGroups,
                         [](db::Statement& rows, const DefaultEntry& e, std::int32_t&) {
                             AddSiteNameGroupRows(rows, e.name, e.list);
                         });
}

bool dbAddURLGroupsDefaults(LogDbRun& run, db::Database& database) {
    return writeDefaults(run, database, "dbAddURLGroupsDefaults",
                         "INSERT INTO Groups (GroupName, URL) VALUES (:name, :item)", kUrlGroups,
                         [](db::Statement& rows, const DefaultEntry& e, std::int32_t&) {
                             AddURLGroupRows(rows, e.name, e.list);
                         });
}

// Failing to open or query the source shows the user a message; a failure while copying only goes
// to the diagnostics.
bool AddExtensionData(LogDbRun& run, db::Database& database) {
    const std::string path = sestral::JoinPath(run.services().shareFolder(), kCountryDatabaseName);
    std::optional<db::Database> countries;
    std::optional<db::Statement> rows;
    try {
        // The source database is opened read-only and is only read from.
        countries.emplace(db::Database::openReadOnly(path));
        // The source rows are read in extension order and inserted in that order.
        rows.emplace(countries->prepare("select * from [country codes] order by extension"));
    } catch (const db::DbError& e) {
        diagnose(run, "AddExtensionData: " + errorText(e));
        ShowMessage(run, "Database not created",
                    "The default database was not found so a new database could not be created.  Please ensure "
                    "that KESTROMD.MDB is in the same folder as this application.");
        return false;
    }
    try {
        auto retrier = makeRetrier(run, db::RetryForm::Plain);
        const logdb::TableDef& org = *logdb::findTable("Org");
        std::vector<std::string> names;
        // The source's own column names, matched against Org's layout without regard to case.
        for (int i = 0; i < rows->columnCount(); ++i) names.push_back(rows->columnName(i));
        const std::vector<std::string> columns = sharedColumns(org, names);
        std::vector<int> sourceIndex;
        // Maps each shared column to its position in the source result, because the source may
        // order its columns differently.
        for (const std::string& c : columns) sourceIndex.push_back(rows->columnIndex(c));
        std::optional<db::Statement> write;
        // The statement is held in an optional so that it can be built inside the retried call.
        retrier.run([&] {
            write.emplace(database.prepare("INSERT INTO Org (" + columnList(columns) + ") VALUES (" +
                                           placeholders(columns.size()) + ")"));
        });
        while (rows->step()) {
            for (std::size_t i = 0; i < columns.size(); ++i)
                write->bind(static_cast<int>(i) + 1, rows->get(sourceIndex[i]));
            retrier.run([&] { write->execute(); });
        }
    } catch (const db::DbError& e) {
        diagnose(run, "AddExtensionData: " + errorText(e));
        return false;
    }
    return true;
}

// The template is opened and, if older, upgraded in a first phase, and a failure there returns
// before the new database is touched.
bool dbAddDatabaseTemplateInfo(LogDbRun& run, db::Database& database, bool CopyLogState) {
    std::optional<db::Database> from;
    try {
        from.emplace(logdb::openLogDatabase(templatePathOf(run)));
        // The Version of the first Variables row, in rowid order, decides whether an upgrade is
        // needed.
        const Value stored = from->queryValue("SELECT Version FROM Variables ORDER BY rowid LIMIT 1");
        const std::optional<double> number = sestral::valueToNumber(stored);
        // Thrown as a DbError so that a missing or non-numeric version takes the same diagnostic
        // path as an open failure.
        if (!number) throw db::DbError(db::err::kGeneral, "the template has no Variables row with a version");
        float version = static_cast<float>(*number);
        if (version < static_cast<float>(logdb::kCurrentVersion))
            dbMakeVersion(run, *from, version);
    } catch (const db::DbError& e) {
        diagnose(run, "dbAddDatabaseTemplateInfo " + errorText(e));
        return false;
    }

    try {
        auto retrier = makeRetrier(run, db::RetryForm::Plain);
        // The tables are copied in the order of kTemplateTables, each replacing what the new file
        // had.
        for (std::string_view table : kTemplateTables) copyTemplateTable(*from, database, table, retrier);
        if (CopyLogState) {
            for (std::string_view table : kLogStateTables) copyTemplateTable(*from, database, table, retrier);
            // The new file has the current layout whatever the template's was: an upgrade of
            // the template that did not finish must not make the next open upgrade it again.
            retrier.run([&] {
                database.exec("UPDATE Variables SET Version = ?1", {Value(logdb::kCurrentVersion)});
            });
        }
    } catch (const db::DbError& e) {
        diagnose(run, "dbAddDatabaseTemplateInfo " + errorText(e));
        return false;
    }
    return true;
}

// Uses default options: no held lock, no empty-file takeover and no output pointers.
bool dbCreate(LogDbRun& run, bool CopyLogState) { return dbCreate(run, CopyLogState, CreateOptions{}); }

bool dbCreate(LogDbRun& run, bool CopyLogState, const CreateOptions& options) {
    // The outputs are reset first, so a failure before the file exists reports false and 0.
    if (options.fileCreated) *options.fileCreated = false;
    if (options.failure) *options.failure = 0;
    // Records the diagnostic and the error number, and gives the false result.
    auto failed = [&](const db::DbError& e) {
        diagnose(run, "dbCreate: " + errorText(e));
        if (options.failure) *options.failure = e.number();
        return false;
    };
    std::optional<db::Database> database;
    std::optional<db::Transaction> creation;
    try {
        db::OpenOptions open;
        open.heldLock = options.heldLock;
        open.takeEmptyFile = options.takeEmptyFile;
        // Creation fails when the file already exists.
        database.emplace(logdb::createLogDatabaseFile(run.DatabaseFile, open));
        // Set as soon as the file exists, so that a caller seeing a later failure knows this file
        // is its own to delete.
        if (options.fileCreated) *options.fileCreated = true;
        // The whole creation is one transaction: fast, and the rows written before a failure
        // are still saved when it ends.
        creation.emplace(*database);
        createLayout(*database);
    } catch (const db::DbError& e) {
        return failed(e);
    }

    // When Org cannot be filled, the definition tables are skipped, but what was written is still
    // committed below.
    bool result = AddExtensionData(run, *database);
    if (result) {
        // With no template the built-in rows are written; a template that fails to open, upgrade
        // or copy falls back to the same built-in rows.
        if (run.DatabaseTemplate.empty())
            result = writeAllDefaults(run, *database);
        else if (!dbAddDatabaseTemplateInfo(run, *database, CopyLogState))
            result = writeAllDefaults(run, *database);
    }

    try {
        // Committed even when result is false. The transaction is released before the connection
        // closes.
        creation->commit();
        creation.reset();
        database->close();
    } catch (const db::DbError& e) {
        // A failed commit or close overrides an earlier success.
        result = failed(e);
    }
    // The engine's database settings are saved only after a full success.
    if (result) SaveDatabaseSettings(run);
    return result;
}

}  // namespace orvasta
