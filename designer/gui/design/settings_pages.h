// The report-wide settings of the design window: the time period and update boxes of the
// Outline tab and the Filter, Output, Options, Log File and Database tabs. Each control
// stands for one column of the report's _sysReports row; load() and read() move the values
// between the report record and the controls. Columns without a control (settings this
// system does not offer, the database's ODBC settings) are kept in the record as loaded, so
// a value a row already holds survives a visit.
//
// Passwords: the ODBC log password is typed into a box that shows asterisks; a password
// inside an ftp:// entry of the log file or the HTML file name shows as "****" and is put
// back from the record when it is saved unchanged. The record's save keeps them in the
// secret store, staged until the design visit commits.
#pragma once

#include <QObject>
#include <functional>

#include "reportdb/report_records.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace sestral::designer {

struct DesignContext;

class SettingsPages : public QObject {
    Q_OBJECT
public:
    // The pages are made as children of `parent`.
    SettingsPages(DesignContext& context, QWidget* parent);

    // The Outline tab's report settings (time period, update, one run per server).
    QWidget* outlineSettings() const { return m_outlineSettings; }
    QWidget* filterPage() const { return m_filter; }
    QWidget* outputPage() const { return m_output; }
    QWidget* optionsPage() const { return m_options; }
    QWidget* logFilePage() const { return m_logFile; }
    QWidget* databasePage() const { return m_database; }

    // The defaults of a report not loaded yet.
    void setDefaults();
    // Fills the controls from the record, which is kept for the columns without one.
    void load(const ReportSettings& settings);
    // The kept record with the controls' values.
    ReportSettings read() const;
    // The report description as the Options tab shows it.
    std::string description() const;

    // The enabling rules of the Log File, Database and Output tabs.
    void applyEnablingRules();
    // The time period list chose an entry (the user's choice: "Custom..." opens the
    // custom period dialog).
    void timePeriodChosen(int index);
    const orvasta::Value& pendingFrom() const { return m_pendingFrom; }
    const orvasta::Value& pendingTo() const { return m_pendingTo; }
    // True when the text file is wanted without a file name (OK refuses it).
    bool textFileNameMissing() const;

private:
    QWidget* buildOutlineSettings(QWidget* parent);
    QWidget* buildFilter(QWidget* parent);
    QWidget* buildOutput(QWidget* parent);
    QWidget* buildOptions(QWidget* parent);
    QWidget* buildLogFile(QWidget* parent);
    QWidget* buildDatabase(QWidget* parent);
    void browseTextFile();

    DesignContext& m_context;
    ReportSettings m_settings;  // as loaded: the columns without a control
    orvasta::Value m_pendingFrom = orvasta::Value::null();
    orvasta::Value m_pendingTo = orvasta::Value::null();

    QWidget* m_outlineSettings = nullptr;
    QWidget* m_filter = nullptr;
    QWidget* m_output = nullptr;
    QWidget* m_options = nullptr;
    QWidget* m_logFile = nullptr;
    QWidget* m_database = nullptr;

    QComboBox* m_cmbTimePeriod = nullptr;
    QCheckBox* m_chkUpdate = nullptr;
    QCheckBox* m_chkAutoDomain = nullptr;

    QCheckBox* m_chkInclude[8] = {};
    QCheckBox* m_chkIncludeErrors = nullptr;
    QComboBox* m_cmbIncludeExclude = nullptr;
    QLineEdit* m_txtDirName = nullptr;
    QLineEdit* m_txtURL = nullptr;
    QLineEdit* m_txtDomain = nullptr;
    QLineEdit* m_txtIncludeVisitorIPs = nullptr;
    QLineEdit* m_txtIncludeVisitorSiteNames = nullptr;
    QLineEdit* m_txtUserName = nullptr;
    QLineEdit* m_txtIncludeDays = nullptr;
    QLineEdit* m_txtIncludeHours = nullptr;

    QCheckBox* m_chkOutputHTML = nullptr;
    QLabel* m_lblHTMLFileName = nullptr;
    QLineEdit* m_txtHTMLFileName = nullptr;
    QPushButton* m_cmdBrowseHTML = nullptr;
    QCheckBox* m_chkPlainText = nullptr;
    QRadioButton* m_optTextType[2] = {};
    QLabel* m_lblPlainTextFile = nullptr;
    QLineEdit* m_txtPlainTextFile = nullptr;
    QPushButton* m_cmdBrowseText = nullptr;
    QCheckBox* m_chkSendEmail = nullptr;
    QLineEdit* m_txtEmailList = nullptr;
    QLabel* m_lblEmailSubject = nullptr;
    QLineEdit* m_txtEmailSubject = nullptr;

    QPlainTextEdit* m_txtDescription = nullptr;
    QCheckBox* m_chkReverseDNSLookup = nullptr;
    QCheckBox* m_chkUseSiteNameGroups = nullptr;
    QCheckBox* m_chkPrintDescriptions = nullptr;
    QCheckBox* m_chkDeleteOldGIFs = nullptr;
    QLineEdit* m_txtDefaultDomain = nullptr;
    QComboBox* m_cmbURLOrTitle = nullptr;
    QLineEdit* m_txtGraphicsDirectory = nullptr;

    QCheckBox* m_chkOverrideLogFile = nullptr;
    QRadioButton* m_optLogSource[2] = {};
    QList<QWidget*> m_logFileControls;
    QList<QWidget*> m_odbcLogControls;
    QLineEdit* m_txtClientLogFile = nullptr;
    QLineEdit* m_txtLogLineFormat = nullptr;
    QLineEdit* m_txtODBCLogUserName = nullptr;
    QLineEdit* m_txtODBCLogPassword = nullptr;
    QLineEdit* m_txtODBCLogDatasource = nullptr;
    QLineEdit* m_txtODBCLogTable = nullptr;

    QCheckBox* m_chkOverrideDatabase = nullptr;
    QRadioButton* m_optDBSource = nullptr;
    QList<QWidget*> m_dbFileControls;
    QList<QWidget*> m_dbFilterControls;
    QLineEdit* m_txtDBFileName = nullptr;
    QLineEdit* m_txtServerNameOrIP = nullptr;
    QLineEdit* m_txtURLPattern = nullptr;
};

}  // namespace sestral::designer
