/*
 * Builds the report settings widgets and moves a ReportSettings value in and out of them. The
 * constructor creates the outline settings box (time period, update, per-domain run) and the
 * Filter, Output, Options, Log File and Database pages, all parented to the given widget, then
 * applies defaults. load copies a ReportSettings into the widgets and keeps it; read starts from
 * that kept copy and overwrites the fields that have widgets, so fields without a widget survive a
 * round trip. applyEnablingRules switches dependent controls on and off after defaults, after load
 * and after user clicks on the governing boxes. Choosing the custom time period opens a dialog
 * whose bounds are held in m_pendingFrom and m_pendingTo until read.
 */
#include "design/settings_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialogs/custom_period_dialog.h"
#include "dialogs/found_logs_dialog.h"
#include "toolbox/design_context.h"
#include "widgets/dialog_helpers.h"
#include "shell/file_dialogs.h"
#include "dialogs/folder_picker.h"
#include "preferences/ftp_passwords.h"
#include "design/report_form.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// Cap on the report description, enforced by the textChanged handler in buildOptions. Pasting 300
// characters leaves the first 254.
constexpr int kDescriptionLength = 254;

// The string_view overload serves the entry tables passed to combo. It uses data and size because
// a string_view need not end in a null character.
QString qt(const std::string& text) { return QString::fromStdString(text); }
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
// toStdString yields UTF-8, matching what qt() reads back in load.
std::string text(const QLineEdit* box) { return box->text().toStdString(); }

// Most boxes take the 255 limit; the ODBC table box passes 64 and the line format box passes its
// own constant.
QLineEdit* lineEdit(QWidget* parent, const char* name, int maxLength = 255) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setMaxLength(maxLength);
    return box;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

// The buddy makes the caption's & mnemonic move focus to that widget.
QLabel* label(QWidget* parent, const char* caption, QWidget* buddy) {
    auto* l = new QLabel(caption, parent);
    l->setBuddy(buddy);
    return l;
}

// Word wrap lets the long help texts below fit the page width; the object name is set only for
// notes that pass one.
QLabel* note(QWidget* parent, const QString& text, const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (name) l->setObjectName(name);
    return l;
}

// autoDefault matters only inside a QDialog; turning it off keeps a focused Browse button from
// becoming the button that Enter presses.
QPushButton* browseButton(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Taking the array by reference deduces N. Entries are added in table order, so a combo index
// equals the table index; setDefaults, load and read rely on this.
template <std::size_t N>
QComboBox* combo(QWidget* parent, const char* name, const std::string_view (&entries)[N]) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (std::string_view entry : entries) box->addItem(qt(entry));
    return box;
}

// A list that saves its index: the stored index, when the list has it.
void selectIndex(QComboBox* box, std::int64_t index) {
    // An out-of-range stored index, such as -1 or 5 for a three-entry list, leaves the current
    // selection as it is.
    if (index >= 0 && index < box->count()) box->setCurrentIndex(static_cast<int>(index));
}

}  // namespace

// Every widget gets `parent` as its owner, not this object, so the widgets' lifetime follows that
// widget.
SettingsPages::SettingsPages(DesignContext& context, QWidget* parent)
    : QObject(parent), m_context(context) {
    // All six builds must finish before setDefaults, which touches widgets on every page and runs
    // applyEnablingRules over them.
    m_outlineSettings = buildOutlineSettings(parent);
    m_filter = buildFilter(parent);
    m_output = buildOutput(parent);
    m_options = buildOptions(parent);
    m_logFile = buildLogFile(parent);
    m_database = buildDatabase(parent);
    setDefaults();
}

// ---- The pages ------------------------------------------------------------------------------

QWidget* SettingsPages::buildOutlineSettings(QWidget* parent) {
    auto* box = new QWidget(parent);
    // The outline page shows this box above its commands.
    box->setObjectName("fraReportSettings");
    m_cmbTimePeriod = combo(box, "cmbTimePeriod", kTimePeriods);
    m_chkUpdate = checkBox(box, "chkUpdate", "Upd&ate the database before running this report");
    m_chkAutoDomain = checkBox(box, "chkAutoDomain", "&Run this report for each virtual server (Domain)");
    auto* layout = new QGridLayout(box);
    // Zero margins let the box line up with the surrounding page.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label(box, "&Time period", m_cmbTimePeriod), 0, 0);
    layout->addWidget(m_cmbTimePeriod, 0, 1);
    // Stretch goes to the empty third column, so the combo keeps its natural width.
    layout->setColumnStretch(2, 1);
    layout->addWidget(m_chkUpdate, 1, 0, 1, 3);
    layout->addWidget(m_chkAutoDomain, 2, 0, 1, 3);
    layout->addWidget(note(box,
                           "Note: Use this checkbox with the Server name or IP field in the Filter tab to run on "
                           "specific virtual servers or leave that field blank to run for all servers."),
                      3, 0, 1, 3);
    // activated fires only on a user choice, not on setCurrentIndex. So setDefaults and load never
    // open the custom period dialog, even when the loaded period is the custom one.
    connect(m_cmbTimePeriod, &QComboBox::activated, this, &SettingsPages::timePeriodChosen);
    return box;
}

QWidget* SettingsPages::buildFilter(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("pctTab_2");
    auto* objects = new QGroupBox("Include these objects in the report", page);
    objects->setObjectName("fraInclude");
    auto* objectsLayout = new QGridLayout(objects);
    // Captions in the same order as the settings flags listed in load and read; index i names the
    // same object kind in all three places.
    const char* const kinds[] = {"&Pages", "&Graphics", "&Audio", "V&ideo", "&VB/Java", "App&lications", "&Downloads",
                                 "&Other"};
    // Three rows per column: i = 0..2 fill column 0, 3..5 column 1, and 6..7 rows 0 and 1 of
    // column 2. The Errors box takes the remaining cell (2, 2).
    for (int i = 0; i < 8; ++i) {
        // qPrintable's buffer lives until the end of this full expression, which covers checkBox
        // copying it into the object name.
        m_chkInclude[i] = checkBox(objects, qPrintable(QString("chkInclude_%1").arg(i)), kinds[i]);
        objectsLayout->addWidget(m_chkInclude[i], i % 3, i / 3);
    }
    m_chkIncludeErrors = checkBox(objects, "chkIncludeErrors", "&Errors");
    objectsLayout->addWidget(m_chkIncludeErrors, 2, 2);

    auto* places = new QGroupBox("Place&/Time", page);
    places->setObjectName("fraPlaceTime");
    m_cmbIncludeExclude = combo(places, "cmbIncludeExclude", kIncludeExcludeEntries);
    m_txtDirName = lineEdit(places, "txtDirName");
    m_txtURL = lineEdit(places, "txtURL");
    m_txtDomain = lineEdit(places, "txtDomain");
    m_txtIncludeVisitorIPs = lineEdit(places, "txtIncludeVisitorIPs");
    m_txtIncludeVisitorSiteNames = lineEdit(places, "txtIncludeVisitorSiteNames");
    m_txtUserName = lineEdit(places, "txtUserName");
    m_txtIncludeDays = lineEdit(places, "txtIncludeDays");
    m_txtIncludeHours = lineEdit(places, "txtIncludeHours");
    auto* placesLayout = new QGridLayout(places);
    placesLayout->setVerticalSpacing(4);
    // Row 0 holds a sentence built from the include/exclude combo and its trailing text.
    auto* sense = new QHBoxLayout;
    sense->addWidget(m_cmbIncludeExclude);
    sense->addWidget(new QLabel("information unless it comes from the places/times below", places), 1);
    placesLayout->addLayout(sense, 0, 0, 1, 2);
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"Dire&ctories", m_txtDirName},
        {"&URLs", m_txtURL},
        {"&Web server names or IPs", m_txtDomain},
        {"Vi&sitor IPs", m_txtIncludeVisitorIPs},
        {"Vi&sitor site &names", m_txtIncludeVisitorSiteNames},
        {"&User names", m_txtUserName},
        {"Da&ys of the Week", m_txtIncludeDays},
        {"&Hours (0-23)", m_txtIncludeHours},
    };
    // Field rows start at 1 because row 0 holds the include/exclude sentence; each pair adds a
    // label and its box, leaving row at 9 for the note.
    int row = 1;
    for (const auto& [caption, box] : fields) {
        placesLayout->addWidget(label(places, caption, box), row, 0);
        placesLayout->addWidget(box, row++, 1);
    }
    placesLayout->addWidget(
        note(places,
             "Separate several entries with a comma: the user names joe,mary select the records of either joe or "
             "mary.  Use * and ? to match patterns (e.g. a Directory of /Dir1/* selects Dir1 and its "
             "subdirectories.)",
             "lblNote_0"),
        row, 0, 1, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(objects);
    layout->addWidget(places);
    layout->addStretch();
    return page;
}

QWidget* SettingsPages::buildOutput(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("pctTab_3");
    m_chkOutputHTML = checkBox(page, "chkOutputHTML", "HTML &page");
    m_txtHTMLFileName = lineEdit(page, "txtHTMLFileName");
    m_lblHTMLFileName = label(page, "&File name", m_txtHTMLFileName);
    m_cmdBrowseHTML = browseButton(page, "cmdBrowseHTML", "&Browse...");
    m_chkPlainText = checkBox(page, "chkPlainText", "Te&xt file");
    m_optTextType[0] = new QRadioButton("AS&CII", page);
    m_optTextType[0]->setObjectName("optTextType_0");
    m_optTextType[1] = new QRadioButton("Microsoft &Word (RTF)", page);
    m_optTextType[1]->setObjectName("optTextType_1");
    // Both radios share the page parent, so Qt makes them mutually exclusive; ASCII starts
    // checked.
    m_optTextType[0]->setChecked(true);
    m_txtPlainTextFile = lineEdit(page, "txtPlainTextFile");
    m_lblPlainTextFile = label(page, "F&ile name", m_txtPlainTextFile);
    m_cmdBrowseText = browseButton(page, "cmdBrowseText", "Brow&se...");
    m_chkSendEmail = checkBox(page, "chkSendEmail", "Send as email &message to");
    m_txtEmailList = lineEdit(page, "txtEmailList");
    m_txtEmailSubject = lineEdit(page, "txtEmailSubject");
    m_lblEmailSubject = label(page, "&Subject", m_txtEmailSubject);
    auto* info = note(page,
                      "A report can be an HTML page or a text file in either plain ASCII or Microsoft Word format.  "
                      "Word files include embedded graphics, ASCII files do not.  ASCII and Word files can be sent "
                      "via email.  Each report must have at least one output target but can include both.\n\n"
                      "To write the HTML page and its GIF graphs to an FTP server, enter as the file name an ftp URL "
                      "of the server, folder and file followed by a user name and a password, for example "
                      "ftp://www.mysite.com/stats/report.htm joe secret.",
                      "lblOutputInfo");

    auto* layout = new QGridLayout(page);
    // Column 0 is an empty 16-pixel indent (setColumnMinimumWidth below), so dependent controls
    // sit under their checkboxes.
    layout->addWidget(m_chkOutputHTML, 0, 0, 1, 4);
    layout->addWidget(m_lblHTMLFileName, 1, 1);
    layout->addWidget(m_txtHTMLFileName, 1, 2);
    layout->addWidget(m_cmdBrowseHTML, 1, 3);
    auto* text = new QHBoxLayout;
    text->addWidget(m_chkPlainText);
    text->addSpacing(12);
    text->addWidget(m_optTextType[0]);
    text->addWidget(m_optTextType[1]);
    text->addStretch();
    layout->addLayout(text, 2, 0, 1, 4);
    layout->addWidget(m_lblPlainTextFile, 3, 1);
    layout->addWidget(m_txtPlainTextFile, 3, 2);
    layout->addWidget(m_cmdBrowseText, 3, 3);
    auto* email = new QHBoxLayout;
    email->addWidget(m_chkSendEmail);
    email->addWidget(m_txtEmailList, 1);
    layout->addLayout(email, 4, 1, 1, 3);
    layout->addWidget(m_lblEmailSubject, 5, 1);
    layout->addWidget(m_txtEmailSubject, 5, 2, 1, 2);
    layout->addWidget(info, 6, 0, 1, 4);
    layout->setColumnMinimumWidth(0, 16);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(7, 1);

    // clicked fires only on user action. setChecked in load and setDefaults does not reach
    // applyEnablingRules here, so those methods call it themselves.
    for (QCheckBox* box : {m_chkOutputHTML, m_chkPlainText, m_chkSendEmail})
        connect(box, &QCheckBox::clicked, this, &SettingsPages::applyEnablingRules);
    connect(m_cmdBrowseHTML, &QPushButton::clicked, this, [this] {
        BrowseIntoTextBox(m_context.prompts(), *m_txtHTMLFileName, "HTML Files|*.htm;*.html", "htm",
                          "Save HTML Report As", true);
    });
    // The filter and default extension depend on the text type chosen when the button is pressed.
    connect(m_cmdBrowseText, &QPushButton::clicked, this, &SettingsPages::browseTextFile);
    return page;
}

QWidget* SettingsPages::buildOptions(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("pctTab_4");
    // The description field also appears in read through description().
    m_txtDescription = new QPlainTextEdit(page);
    m_txtDescription->setObjectName("txtDescription");
    m_txtDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtDescription->setTabChangesFocus(true);
    m_txtDescription->setMaximumHeight(70);
    // setPlainText re-emits textChanged. The second pass sees exactly 254 characters and returns
    // at the size check, so the trimming does not loop.
    connect(m_txtDescription, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_txtDescription->toPlainText();
        if (text.size() <= kDescriptionLength) return;
        m_txtDescription->setPlainText(text.left(kDescriptionLength));
        // Without this the cursor would jump to the start after the text is replaced.
        m_txtDescription->moveCursor(QTextCursor::End);
    });
    m_chkReverseDNSLookup = checkBox(page, "chkReverseDNSLookup", "&Lookup site names (reverse DNS lookup)");
    m_chkUseSiteNameGroups =
        checkBox(page, "chkUseSiteNameGroups", "&Use site name and application argument groups, if defined");
    m_chkPrintDescriptions = checkBox(page, "chkPrintDescriptions", "&Show descriptions on the report");
    m_chkDeleteOldGIFs = checkBox(page, "chkDeleteOldGIFs", "&Delete old GIF files (more than 1 day old)");
    m_txtDefaultDomain = lineEdit(page, "txtDefaultDomain");
    m_cmbURLOrTitle = combo(page, "cmbURLOrTitle", kURLOrTitleEntries);
    m_txtGraphicsDirectory = lineEdit(page, "txtGraphicsDirectory");
    auto* browse = browseButton(page, "cmdBrowseGraphics", "&Browse...");
    // The picker opens at the box's current text; an empty result leaves the box unchanged.
    connect(browse, &QPushButton::clicked, this, [this] {
        const std::string folder = FolderPicker::choose(m_txtGraphicsDirectory->window(), text(m_txtGraphicsDirectory));
        if (!folder.empty()) m_txtGraphicsDirectory->setText(qt(folder));
    });

    auto* layout = new QGridLayout(page);
    layout->addWidget(label(page, "&Report description", m_txtDescription), 0, 0, 1, 3);
    layout->addWidget(m_txtDescription, 1, 0, 1, 3);
    // The four checkboxes take rows 2 to 5, then each label and its field take a row of their own.
    int row = 2;
    for (QCheckBox* box : {m_chkReverseDNSLookup, m_chkUseSiteNameGroups, m_chkPrintDescriptions, m_chkDeleteOldGIFs})
        layout->addWidget(box, row++, 0, 1, 3);
    layout->addWidget(label(page, "&Default domain (e.g. www.mysite.com)", m_txtDefaultDomain), row++, 0, 1, 3);
    layout->addWidget(m_txtDefaultDomain, row++, 0, 1, 2);
    layout->addWidget(label(page, "When listing HTML pages, show", m_cmbURLOrTitle), row++, 0, 1, 3);
    layout->addWidget(m_cmbURLOrTitle, row++, 0, 1, 2);
    layout->addWidget(label(page, "&Graphics folder", m_txtGraphicsDirectory), row++, 0, 1, 3);
    // The graphics folder box shares its row with the Browse button, so only the button's line
    // advances row. Stretch then goes to the row after it.
    layout->addWidget(m_txtGraphicsDirectory, row, 0, 1, 2);
    layout->addWidget(browse, row++, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(row, 1);
    return page;
}

QWidget* SettingsPages::buildLogFile(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("pctTab_5");
    m_chkOverrideLogFile =
        checkBox(page, "chkOverrideLogFile", "&Override the global log settings and use these instead");
    m_optLogSource[0] = new QRadioButton("My server logs to a &file", page);
    m_optLogSource[0]->setObjectName("optLogSource_0");
    m_optLogSource[1] = new QRadioButton("My server logs to an ODBC database such as Microsoft &SQL Server", page);
    m_optLogSource[1]->setObjectName("optLogSource_1");
    // File is the starting log source; the two radios are exclusive through their shared parent.
    m_optLogSource[0]->setChecked(true);
    m_txtClientLogFile = lineEdit(page, "txtClientLogFile");
    auto* fileLabel = label(page, "&Log file name or pattern", m_txtClientLogFile);
    auto* browse = browseButton(page, "cmdBrowseLogFile", "&Browse...");
    connect(browse, &QPushButton::clicked, this, [this] {
        BrowseIntoTextBox(m_context.prompts(), *m_txtClientLogFile, kLogFileFilter, "log", "Select Log File");
    });
    auto* found = browseButton(page, "cmdFoundLogs", kFoundLogsCaption);
    // The dialog receives both the log file box and the line format box, and the page's window as
    // owner.
    connect(found, &QPushButton::clicked, this, [this, page] {
        FoundLogsDialog::chooseInto(*m_context.services.session.settings, *m_txtClientLogFile, *m_txtLogLineFormat,
                                    page->window());
    });
    // The line format box uses its own length limit instead of the default 255.
    m_txtLogLineFormat = lineEdit(page, "txtLogLineFormat", kLogLineFormatLength);
    auto* formatLabel = label(page, kLogLineFormatCaption, m_txtLogLineFormat);
    auto* formatNote = note(page, kLogLineFormatShortNote);
    m_txtODBCLogUserName = lineEdit(page, "txtODBCLogUserName");
    m_txtODBCLogPassword = lineEdit(page, "txtODBCLogPassword");
    m_txtODBCLogPassword->setEchoMode(QLineEdit::Password);
    m_txtODBCLogDatasource = lineEdit(page, "txtODBCLogDatasource");
    m_txtODBCLogTable = lineEdit(page, "txtODBCLogTable", 64);

    auto* layout = new QGridLayout(page);
    layout->addWidget(m_chkOverrideLogFile, 0, 0, 1, 4);
    layout->addWidget(m_optLogSource[0], 1, 1, 1, 3);
    layout->addWidget(fileLabel, 2, 2);
    layout->addWidget(m_txtClientLogFile, 3, 2);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(browse);
    fileButtons->addWidget(found);
    layout->addLayout(fileButtons, 3, 3);
    layout->addWidget(note(page,
                           "Standard URL syntax fetches log files by FTP: an ftp URL followed by a user name and a "
                           "password (ftp://www.mysite.com/logs/access.log joe secret).  Wildcards are allowed, and "
                           "several file names are separated by a | character."),
                      4, 2, 1, 2);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(formatLabel);
    formatRow->addWidget(m_txtLogLineFormat, 1);
    layout->addLayout(formatRow, 5, 2, 1, 2);
    layout->addWidget(formatNote, 6, 2, 1, 2);
    layout->addWidget(m_optLogSource[1], 7, 1, 1, 3);
    // Controls that stay enabled only while the override is on and the file source is chosen.
    m_logFileControls = {fileLabel, m_txtClientLogFile, browse, found, formatLabel, m_txtLogLineFormat, formatNote};
    int row = 8;
    // Each ODBC field takes two rows, caption above box, so rows 8 to 15 are used and row ends at
    // 16 for the closing note.
    for (const auto& [caption, box] : {std::pair{"&User name", m_txtODBCLogUserName},
                                       std::pair{"&Password", m_txtODBCLogPassword},
                                       std::pair{"Datasou&rce", m_txtODBCLogDatasource},
                                       std::pair{"&Table", m_txtODBCLogTable}}) {
        QLabel* l = label(page, caption, box);
        layout->addWidget(l, row, 2);
        layout->addWidget(box, row + 1, 2);
        row += 2;
        // Each label and box is also collected for applyEnablingRules.
        m_odbcLogControls << l << box;
    }
    layout->addWidget(note(page,
                           "Overriding the global log settings is not usually necessary and should only be used if "
                           "you need to process multiple log files that cannot be expressed with a simple log file "
                           "name pattern because they come from multiple folders (directories) or your logs do not "
                           "contain domain information.  See the Database tab for ways to filter which requests "
                           "enter the database."),
                      row++, 0, 1, 4);
    // Columns 0 and 1 are indent columns, so the radios sit under the override box and the fields
    // sit under the radios.
    layout->setColumnMinimumWidth(0, 16);
    layout->setColumnMinimumWidth(1, 16);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(row, 1);
    connect(m_chkOverrideLogFile, &QCheckBox::clicked, this, &SettingsPages::applyEnablingRules);
    // The radios also trigger the rules because they switch between the file group and the ODBC
    // group.
    for (QRadioButton* option : m_optLogSource)
        connect(option, &QRadioButton::clicked, this, &SettingsPages::applyEnablingRules);
    return page;
}

QWidget* SettingsPages::buildDatabase(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("pctTab_6");
    m_chkOverrideDatabase =
        checkBox(page, "chkOverrideDatabase", "&Override the global database settings and use these instead");
    // The only database source offered on this page; it starts checked.
    m_optDBSource = new QRadioButton("My database is stored in a &file", page);
    m_optDBSource->setObjectName("optDBSource_0");
    m_optDBSource->setChecked(true);
    m_txtDBFileName = lineEdit(page, "txtDBFileName");
    auto* fileLabel = label(page, "D&atabase &file", m_txtDBFileName);
    auto* browse = browseButton(page, "cmdBrowseDatabase", "&Browse...");
    connect(browse, &QPushButton::clicked, this, [this] {
        BrowseIntoTextBox(m_context.prompts(), *m_txtDBFileName, "Brellick Databases|*.qxd", "qxd",
                          "Select Statistics Database", false, true);
    });
    // Enabled only when the override is on and the file source is checked.
    m_dbFileControls = {fileLabel, m_txtDBFileName, browse};

    auto* filter = new QGroupBox("Only add requests that match the following", page);
    filter->setObjectName("fraUpdateOnly");
    m_txtServerNameOrIP = lineEdit(filter, "txtServerNameOrIP");
    m_txtURLPattern = lineEdit(filter, "txtURLPattern");
    auto* serverLabel = label(filter, "Server &name or IP", m_txtServerNameOrIP);
    auto* urlLabel = label(filter, "U&RL pattern", m_txtURLPattern);
    auto* filterLayout = new QGridLayout(filter);
    filterLayout->addWidget(serverLabel, 0, 0);
    filterLayout->addWidget(m_txtServerNameOrIP, 0, 1);
    filterLayout->addWidget(urlLabel, 1, 0);
    filterLayout->addWidget(m_txtURLPattern, 1, 1);
    filterLayout->addWidget(note(filter,
                                 "Use these to split logs into different databases based on virtual server "
                                 "names/IPs or URLs.  For URL filters, you'd usually use a pattern like /Server1/*.  "
                                 "Separate multiple entries with commas.  Wildcards OK."),
                            2, 0, 1, 2);
    // These depend on the override alone, not on the source radio.
    m_dbFilterControls = {serverLabel, m_txtServerNameOrIP, urlLabel, m_txtURLPattern};

    auto* layout = new QGridLayout(page);
    layout->addWidget(m_chkOverrideDatabase, 0, 0, 1, 4);
    layout->addWidget(m_optDBSource, 1, 1, 1, 3);
    layout->addWidget(fileLabel, 2, 2);
    layout->addWidget(m_txtDBFileName, 3, 2);
    layout->addWidget(browse, 3, 3);
    // The filter group spans columns 1 to 3, so it sits under the radio at the same indent.
    layout->addWidget(filter, 4, 1, 1, 3);
    layout->addWidget(note(page,
                           "You can override the usual database settings (set with the Options dialog under the "
                           "tools menu) for this report.  This is not usually necessary and should only be used if "
                           "you need to process multiple databases.  The Log File tab is frequently used with this "
                           "tab to process virtual domains separately."),
                      5, 0, 1, 4);
    layout->setColumnMinimumWidth(0, 16);
    layout->setColumnMinimumWidth(1, 16);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(6, 1);
    connect(m_chkOverrideDatabase, &QCheckBox::clicked, this, &SettingsPages::applyEnablingRules);
    connect(m_optDBSource, &QRadioButton::clicked, this, &SettingsPages::applyEnablingRules);
    return page;
}

// ASCII gets the txt filter; otherwise the Word filter and doc extension apply.
void SettingsPages::browseTextFile() {
    if (m_optTextType[0]->isChecked())
        BrowseIntoTextBox(m_context.prompts(), *m_txtPlainTextFile, "Text Files|*.txt", "txt", "Save Text File As",
                          true);
    else
        BrowseIntoTextBox(m_context.prompts(), *m_txtPlainTextFile, "Word Documents|*.doc", "doc",
                          "Save Word Document As", true);
}

// ---- Values -----------------------------------------------------------------------------------

void SettingsPages::setDefaults() {
    // setCurrentIndex does not emit activated, so the default period never opens the custom
    // dialog.
    m_cmbTimePeriod->setCurrentIndex(kDefaultTimePeriod);
    for (QCheckBox* box : {m_chkUpdate, m_chkPlainText, m_chkSendEmail, m_chkReverseDNSLookup})
        box->setChecked(false);
    // Every object kind starts included; the Errors box is left as built.
    for (QCheckBox* box : m_chkInclude) box->setChecked(true);
    for (QCheckBox* box : {m_chkOutputHTML, m_chkDeleteOldGIFs, m_chkPrintDescriptions}) box->setChecked(true);
    for (QLineEdit* box : {m_txtDomain, m_txtUserName, m_txtDirName, m_txtURL, m_txtHTMLFileName, m_txtPlainTextFile,
                           m_txtEmailList, m_txtGraphicsDirectory})
        box->clear();
    // Index 0 of the include/exclude list is the starting sense of the Place/Time filter.
    m_cmbIncludeExclude->setCurrentIndex(0);
    // The setChecked calls above emit no clicked, so the enabled states are refreshed here.
    applyEnablingRules();
}

void SettingsPages::load(const ReportSettings& s) {
    // The copy is the base that read overwrites and the reference that unmaskFtpPasswords compares
    // against.
    m_settings = s;
    // The bounds are kept even when the period is not custom; read ignores them unless it is.
    m_pendingFrom = s.TimePeriodFrom;
    m_pendingTo = s.TimePeriodTo;
    // Case-insensitive match against the period table. A name not in the table leaves the combo on
    // its previous entry.
    for (int i = 0; i < static_cast<int>(std::size(kTimePeriods)); ++i)
        if (equalsNoCase(kTimePeriods[i], s.TimePeriod)) {
            m_cmbTimePeriod->setCurrentIndex(i);
            break;
        }
    m_chkUpdate->setChecked(s.Update);
    m_chkAutoDomain->setChecked(s.AutoDomain);

    const bool include[] = {s.IncludePages, s.IncludeGraphics, s.IncludeAudio,     s.IncludeVideo,
                            s.IncludeJava,  s.IncludeApplications, s.IncludeDownloads, s.IncludeOther};
    for (int i = 0; i < 8; ++i) m_chkInclude[i]->setChecked(include[i]);
    m_chkIncludeErrors->setChecked(s.IncludeErrors);
    // An out-of-range stored index leaves the list on its current entry.
    selectIndex(m_cmbIncludeExclude, s.IncludeExclude);
    m_txtDirName->setText(qt(s.DirName));
    m_txtURL->setText(qt(s.URL));
    m_txtDomain->setText(qt(s.Domain));
    m_txtIncludeVisitorIPs->setText(qt(s.IncludeVisitorIPs));
    m_txtIncludeVisitorSiteNames->setText(qt(s.IncludeVisitorSiteNames));
    m_txtUserName->setText(qt(s.UserName));
    m_txtIncludeDays->setText(qt(s.IncludeDays));
    m_txtIncludeHours->setText(qt(s.IncludeHours));

    m_chkOutputHTML->setChecked(s.OutputHTML);
    // The HTML target is a single FTP setting; the log file below is a list, so each passes its
    // own mode.
    m_txtHTMLFileName->setText(qt(maskFtpPasswords(s.OutputHTMLFile, FtpSetting::Single)));
    m_chkPlainText->setChecked(s.OutputPlain);
    // A TextType other than 0 or 1 leaves whichever radio was checked before.
    if (s.TextType == 0 || s.TextType == 1) m_optTextType[s.TextType]->setChecked(true);
    m_txtPlainTextFile->setText(qt(s.OutputPlainFile));
    m_chkSendEmail->setChecked(s.OutputEmail);
    m_txtEmailList->setText(qt(s.EmailList));
    m_txtEmailSubject->setText(qt(s.EmailSubject));

    // Setting the text fires the length handler, so a stored description longer than 254
    // characters is cut when loaded.
    m_txtDescription->setPlainText(qt(s.Description));
    m_chkReverseDNSLookup->setChecked(s.ReverseDNSLookup);
    m_chkUseSiteNameGroups->setChecked(s.UseSiteNameGroups);
    m_chkPrintDescriptions->setChecked(s.PrintDescriptions);
    m_chkDeleteOldGIFs->setChecked(s.GIFDeleteOld);
    m_txtDefaultDomain->setText(qt(s.DefaultDomain));
    selectIndex(m_cmbURLOrTitle, s.URLOrTitle);
    m_txtGraphicsDirectory->setText(qt(s.GIFDir));

    m_chkOverrideLogFile->setChecked(s.OverrideLog);
    // A LogSource other than 0 or 1 leaves the radios as they were.
    if (s.LogSource == 0 || s.LogSource == 1) m_optLogSource[s.LogSource]->setChecked(true);
    m_txtClientLogFile->setText(qt(maskFtpPasswords(s.LogFile, FtpSetting::List)));
    m_txtLogLineFormat->setText(qt(s.LogLineFormat));
    m_txtODBCLogUserName->setText(qt(s.ODBCLogUserName));
    m_txtODBCLogPassword->setText(qt(s.ODBCLogPassword));
    m_txtODBCLogDatasource->setText(qt(s.ODBCLogDataSource));
    m_txtODBCLogTable->setText(qt(s.ODBCLogTable));

    m_chkOverrideDatabase->setChecked(s.OverrideDB);
    m_optDBSource->setChecked(s.DBSource == 0);
    m_txtDBFileName->setText(qt(s.DatabaseFile));
    m_txtServerNameOrIP->setText(qt(s.UpdateOnlyDomain));
    m_txtURLPattern->setText(qt(s.UpdateOnlyURL));
    // The radio and checkbox states set above emitted no clicked, so the dependent controls are
    // updated here.
    applyEnablingRules();
}

ReportSettings SettingsPages::read() const {
    // Starting from the loaded copy keeps fields that no widget shows.
    ReportSettings s = m_settings;
    s.TimePeriod = m_cmbTimePeriod->currentText().toStdString();
    // The bounds count only for the custom period. With any other period both are stored as null,
    // even if a custom range was picked earlier in the session.
    const bool custom = isCustomPeriod(s.TimePeriod);
    s.TimePeriodFrom = custom ? m_pendingFrom : orvasta::Value::null();
    s.TimePeriodTo = custom ? m_pendingTo : orvasta::Value::null();
    s.Update = m_chkUpdate->isChecked();
    s.AutoDomain = m_chkAutoDomain->isChecked();

    bool* include[] = {&s.IncludePages, &s.IncludeGraphics, &s.IncludeAudio,     &s.IncludeVideo,
                       &s.IncludeJava,  &s.IncludeApplications, &s.IncludeDownloads, &s.IncludeOther};
    // The pointer array mirrors the include order used in load, so index i writes the flag shown
    // by box i.
    for (int i = 0; i < 8; ++i) *include[i] = m_chkInclude[i]->isChecked();
    s.IncludeErrors = m_chkIncludeErrors->isChecked();
    // The combo index is stored as is; entries follow the table order, so index 0 is the table's
    // first entry.
    s.IncludeExclude = static_cast<std::int16_t>(m_cmbIncludeExclude->currentIndex());
    s.DirName = text(m_txtDirName);
    s.URL = text(m_txtURL);
    s.Domain = text(m_txtDomain);
    s.IncludeVisitorIPs = text(m_txtIncludeVisitorIPs);
    s.IncludeVisitorSiteNames = text(m_txtIncludeVisitorSiteNames);
    s.UserName = text(m_txtUserName);
    s.IncludeDays = text(m_txtIncludeDays);
    s.IncludeHours = text(m_txtIncludeHours);

    s.OutputHTML = m_chkOutputHTML->isChecked();
    // The visible text may have masked passwords; unmasking uses the value loaded into m_settings
    // to restore them.
    s.OutputHTMLFile = unmaskFtpPasswords(text(m_txtHTMLFileName), m_settings.OutputHTMLFile, FtpSetting::Single);
    s.OutputPlain = m_chkPlainText->isChecked();
    // If neither radio is checked, TextType keeps the loaded value.
    if (m_optTextType[0]->isChecked()) s.TextType = 0;
    if (m_optTextType[1]->isChecked()) s.TextType = 1;
    s.OutputPlainFile = text(m_txtPlainTextFile);
    s.OutputEmail = m_chkSendEmail->isChecked();
    s.EmailList = text(m_txtEmailList);
    s.EmailSubject = text(m_txtEmailSubject);

    s.Description = description();
    s.ReverseDNSLookup = m_chkReverseDNSLookup->isChecked();
    s.UseSiteNameGroups = m_chkUseSiteNameGroups->isChecked();
    s.PrintDescriptions = m_chkPrintDescriptions->isChecked();
    s.GIFDeleteOld = m_chkDeleteOldGIFs->isChecked();
    s.DefaultDomain = text(m_txtDefaultDomain);
    s.URLOrTitle = static_cast<std::int16_t>(m_cmbURLOrTitle->currentIndex());
    s.GIFDir = text(m_txtGraphicsDirectory);

    s.OverrideLog = m_chkOverrideLogFile->isChecked();
    // As with the text type, a state with neither radio checked keeps the loaded LogSource.
    if (m_optLogSource[0]->isChecked()) s.LogSource = 0;
    if (m_optLogSource[1]->isChecked()) s.LogSource = 1;
    s.LogFile = unmaskFtpPasswords(text(m_txtClientLogFile), m_settings.LogFile, FtpSetting::List);
    s.LogLineFormat = text(m_txtLogLineFormat);
    s.ODBCLogUserName = text(m_txtODBCLogUserName);
    s.ODBCLogPassword = text(m_txtODBCLogPassword);
    s.ODBCLogDataSource = text(m_txtODBCLogDatasource);
    s.ODBCLogTable = text(m_txtODBCLogTable);

    s.OverrideDB = m_chkOverrideDatabase->isChecked();
    if (m_optDBSource->isChecked()) s.DBSource = 0;  // otherwise the source this page does not offer stays
    s.DatabaseFile = text(m_txtDBFileName);
    s.UpdateOnlyDomain = text(m_txtServerNameOrIP);
    s.UpdateOnlyURL = text(m_txtURLPattern);
    return s;
}

// The description is read straight from the editor, already capped at 254 characters by the change
// handler.
std::string SettingsPages::description() const { return m_txtDescription->toPlainText().toStdString(); }

// Whitespace counts as a name here; only an empty box with text output checked returns true.
bool SettingsPages::textFileNameMissing() const {
    return m_chkPlainText->isChecked() && m_txtPlainTextFile->text().isEmpty();
}

// Called after defaults, after load and on clicks of the override boxes, source radios and output
// boxes.
void SettingsPages::applyEnablingRules() {
    const bool overrideLog = m_chkOverrideLogFile->isChecked();
    const bool logFile = m_optLogSource[0]->isChecked();
    for (QRadioButton* option : m_optLogSource) option->setEnabled(overrideLog);
    // Example: override on with ODBC chosen enables the ODBC fields and disables the file fields.
    // Override off disables both groups and the radios.
    for (QWidget* w : m_logFileControls) w->setEnabled(overrideLog && logFile);
    for (QWidget* w : m_odbcLogControls) w->setEnabled(overrideLog && !logFile);

    const bool overrideDb = m_chkOverrideDatabase->isChecked();
    m_optDBSource->setEnabled(overrideDb);
    // The file controls need both the override and the file radio.
    for (QWidget* w : m_dbFileControls) w->setEnabled(overrideDb && m_optDBSource->isChecked());
    for (QWidget* w : m_dbFilterControls) w->setEnabled(overrideDb);

    const bool html = m_chkOutputHTML->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_lblHTMLFileName), static_cast<QWidget*>(m_txtHTMLFileName),
                       static_cast<QWidget*>(m_cmdBrowseHTML)})
        w->setEnabled(html);
    const bool textFile = m_chkPlainText->isChecked();
    // The email checkbox depends on text output, because only ASCII and Word files can be mailed.
    for (QWidget* w : {static_cast<QWidget*>(m_lblPlainTextFile), static_cast<QWidget*>(m_txtPlainTextFile),
                       static_cast<QWidget*>(m_cmdBrowseText), static_cast<QWidget*>(m_chkSendEmail),
                       static_cast<QWidget*>(m_optTextType[0]), static_cast<QWidget*>(m_optTextType[1])})
        w->setEnabled(textFile);
    // Email fields need both boxes checked; unchecking text output disables them even if the email
    // box stays checked.
    const bool email = textFile && m_chkSendEmail->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_txtEmailList), static_cast<QWidget*>(m_lblEmailSubject),
                       static_cast<QWidget*>(m_txtEmailSubject)})
        w->setEnabled(email);
}

void SettingsPages::timePeriodChosen(int index) {
    // Every other period needs no bounds; read stores null bounds for them.
    if (index != kCustomTimePeriod) return;
    // The dialog receives the session clock's current time and the combo's window as owner.
    CustomPeriodDialog dialog(m_context.prompts(), m_context.services.session.clock->now(),
                              m_cmbTimePeriod->window());
    // Seeds the dialog with the last bounds, from load or an earlier choice.
    dialog.setBounds(m_pendingFrom, m_pendingTo);
    {
        // The ToolboxAside object lives exactly as long as the modal dialog runs.
        ToolboxAside aside(m_context);
        dialog.exec();
    }
    // Any result other than "OK" keeps the previous bounds while the combo stays on the custom
    // entry, so read then uses the earlier bounds.
    if (dialog.tag() != "OK") return;
    // The dialog's dates are wrapped as values, the same form that load takes from ReportSettings
    // and read writes back.
    m_pendingFrom = orvasta::Value(dialog.from());
    m_pendingTo = orvasta::Value(dialog.to());
}

}  // namespace sestral::designer
