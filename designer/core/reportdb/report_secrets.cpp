/*
 * Keeps a report's four secrets in the secret store under names built from the report and the
 * column, and moves passwords still held in _sysReports rows into that store. moveReportSecrets
 * and removeReportSecrets only stage changes through ReportDatabase, so they land in the caller's
 * transaction. moveRowSecretsToStore reads every row first, then opens its own ReportTransaction,
 * stages the secrets, clears the row columns and commits.
 */
#include "reportdb/report_secrets.h"

#include "db/statement.h"
#include "field_values.h"
#include "preferences/ftp_passwords.h"
#include "reportdb/report_database.h"
#include "reportdb/report_schema.h"
#include "settings_keys.h"

namespace sestral::designer {

// The name joins the designer key, "Reports", the report and the column with backslashes: report
// Sales and column LogFile give <designer key>\Reports\Sales\LogFile.
std::string reportSecretName(const std::string& report, const std::string& column) {
    return keys::kDesignerKey + "\\Reports\\" + report + "\\" + column;
}

void moveReportSecrets(ReportDatabase& database, const std::string& oldName, const std::string& newName) {
    for (const char* column : kReportSecretColumns) {
        const auto value = database.secret(reportSecretName(oldName, column));
        // The old name is staged empty before the new one is written. Names compare without case,
        // so a rename that changes only case hits the same key, and the value staged after the
        // empty one stands.
        database.stageSecret(reportSecretName(oldName, column), "");
        // A column with no secret under the old name gets nothing under the new one.
        if (value) database.stageSecret(reportSecretName(newName, column), *value);
    }
}

void removeReportSecrets(ReportDatabase& database, const std::string& report) {
    for (const char* column : kReportSecretColumns) database.stageSecret(reportSecretName(report, column), "");
}

void moveRowSecretsToStore(ReportDatabase& database) {
    db::Database& db = database.db();
    const std::string table = db::quoteIdentifier(kReportsTable);
    struct Row {
        std::int64_t id;
        std::string name;
        std::string odbcLog, odbcDb, logFile, outputHtml;
    };
    std::vector<Row> rows;
    {
        // All rows are read and this statement is closed before the transaction opens, so no
        // UPDATE runs while the SELECT still steps over the same table.
        db::Statement select = db.prepare("SELECT rowid, \"Name\", \"ODBCLogPassword\", \"ODBCDBPassword\", \"LogFile\", "
                                          "\"OutputHTMLFile\" FROM " + table);
        while (select.step())
            rows.push_back({select.getInt64(0), select.getText(1), select.getText(2), select.getText(3),
                            select.getText(4), select.getText(5)});
    }
    ReportTransaction transaction(database);
    auto keep = [&](const std::string& report, const char* column, const std::string& secret) {
        const std::string name = reportSecretName(report, column);
        // An empty secret is never stored, and a secret the store already holds under this name is
        // kept over the row's.
        if (!secret.empty() && !database.secret(name)) database.stageSecret(name, secret);
    };
    for (const Row& row : rows) {
        const SeparatedPasswords log = separateFtpPasswords(row.logFile, FtpSetting::List);
        const SeparatedPasswords html = separateFtpPasswords(row.outputHtml, FtpSetting::Single);
        // A row without any password is left as it is.
        if (row.odbcLog.empty() && row.odbcDb.empty() && log.secrets.empty() && html.secrets.empty()) continue;
        keep(row.name, "ODBCLogPassword", row.odbcLog);
        keep(row.name, "ODBCDBPassword", row.odbcDb);
        keep(row.name, "LogFile", log.secrets);
        keep(row.name, "OutputHTMLFile", html.secrets);
        // Both ODBC passwords become NULL, and the two path columns get their text with the
        // passwords taken out. An empty LogFile text becomes NULL, while OutputHTMLFile gets its
        // text as it is.
        db.exec("UPDATE " + table +
                    " SET \"ODBCLogPassword\" = NULL, \"ODBCDBPassword\" = NULL, \"LogFile\" = ?2, "
                    "\"OutputHTMLFile\" = ?3 WHERE rowid = ?1",
                {row.id, EmptyToNull(log.text), html.text});
    }
    transaction.commit();
}

}  // namespace sestral::designer
