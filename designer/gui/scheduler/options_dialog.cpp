#include "scheduler/options_dialog.h"

#include "dialogs/found_logs_dialog.h"
#include "widgets/dialog_helpers.h"
#include "shell/file_dialogs.h"
#include "preferences/ftp_passwords.h"
#include "preferences/options_rules.h"
#include "preferences/preferences.h"
#include "shell/prompts.h"
#include "ui_options_dialog.h"

namespace sestral::designer {

namespace {

const char* const kDatabaseNote =
    "For performance and size reasons, Sestral creates reports based on data imported from your log files rather "
    "than your log files themselves.  The 'Update database' command imports your log files into the database.  You "
    "should leave the 'Database file' field blank unless you need to specify where the database is located.  If "
    "left blank, Sestral will decide where to store the database (recommended).";
const char* const kAdvancedNote =
    "If you reach the web through a proxy server, enter its name or IP address above.  If the proxy does not use "
    "port 80, add a colon and the port number, for example proxy.example.com:8080 or 192.0.2.10:3128.\n\n"
    "The service is the systemd user service BrellickSestral.service.  Starting it when the system boots also "
    "lets your user's services run while you are not logged in.";
const char* const kDatabaseFilter = "Brellick Databases|*.qxd";
const char* const kDatabaseTitle = "Select Statistics Database";

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QLineEdit* box) { return box->text().toStdString(); }

// The option of a stored index; the first when the index is none of them.
void checkOption(std::initializer_list<QRadioButton*> options, int index) {
    const int n = static_cast<int>(options.size());
    options.begin()[index >= 0 && index < n ? index : 0]->setChecked(true);
}

}  // namespace

OptionsDialog::OptionsDialog(Prompts& prompts, HelpService& help, const orvasta::SettingsStore& settings,
                             QWidget* parent)
    : HelpDialog(help, parent), m_ui(std::make_unique<Ui::OptionsDialog>()), m_prompts(prompts) {
    m_ui->setupUi(this);
    m_cmdFoundLogs = new QPushButton(kFoundLogsCaption, m_ui->pageLogFile);
    m_cmdFoundLogs->setObjectName("cmdFoundLogs");
    m_cmdFoundLogs->setAutoDefault(false);
    m_ui->fileFields->addWidget(m_cmdFoundLogs, 4, 1, 1, 3, Qt::AlignLeft);
    connect(m_cmdFoundLogs, &QPushButton::clicked, this, [this, &settings] {
        FoundLogsDialog::chooseInto(settings, *m_ui->txtClientLogFile, *m_ui->txtLogLineFormat, this);
    });
    m_ui->lblDatabaseNote->setText(kDatabaseNote);
    m_ui->lblAdvancedNote->setText(kAdvancedNote);
    m_ui->lblLogLineFormat->setText(kLogLineFormatCaption);
    m_ui->lblLogLineFormatNote->setText(kLogLineFormatNote);
    m_ui->txtLogLineFormat->setMaxLength(kLogLineFormatLength);

    for (QRadioButton* option : {m_ui->optEmail_0, m_ui->optEmail_1, m_ui->optLogSource_0, m_ui->optLogSource_1})
        connect(option, &QRadioButton::toggled, this, &OptionsDialog::enableControls);
    connect(m_ui->cmbRunMode, &QComboBox::currentIndexChanged, this, &OptionsDialog::enableControls);

    const auto browse = [this](QPushButton* button, QLineEdit* box, const char* filter, const char* extension,
                               const char* title, bool mayNotExist) {
        connect(button, &QPushButton::clicked, this, [this, box, filter, extension, title, mayNotExist] {
            BrowseIntoTextBox(m_prompts, *box, filter, extension, title, false, mayNotExist);
        });
    };
    // Programs have no extension here.
    browse(m_ui->cmdBrowseBrowser, m_ui->txtWebBrowser, "Web Browsers|*", "exe", "Select Web Browser", false);
    browse(m_ui->cmdBrowseLogFile, m_ui->txtClientLogFile, kLogFileFilter, "log", "Select Log File", false);
    browse(m_ui->cmdBrowseDatabase, m_ui->txtDBFileName, kDatabaseFilter, "qxd", kDatabaseTitle, true);
    browse(m_ui->cmdBrowseTemplate, m_ui->txtDatabaseTemplate, kDatabaseFilter, "qxd", kDatabaseTitle, true);

    connect(m_ui->cmdOK, &QPushButton::clicked, this, &OptionsDialog::ok);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->cmdHelp, &QPushButton::clicked, this, &HelpDialog::showHelp);
    enableControls();
    SetTab(1);
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::FillOptionsForm(const PreferenceSettings& p) {
    m_ui->txtWebBrowser->setText(q(p.Browser));
    m_ui->txtDefaultDomain->setText(q(p.DefaultDomain));
    checkOption({m_ui->optEmail_0, m_ui->optEmail_1}, p.MailType);
    m_ui->txtEmailName->setText(q(p.EmailName));
    m_ui->txtPassword->setText(q(p.Password));
    m_ui->txtServerName->setText(q(p.ServerName));
    m_ui->txtEmailDomainName->setText(q(p.EmailDomainName));
    m_ui->chkShowTipOfTheDay->setChecked(p.ShowTipOfTheDay);
    m_ui->chkLaunchBrowserDuringScheduled->setChecked(p.LaunchBrowserDuringScheduled);

    checkOption({m_ui->optLogSource_0, m_ui->optLogSource_1}, p.LogSource);
    m_ui->txtClientLogFile->setText(q(maskFtpPasswords(p.ClientLogFile, FtpSetting::List)));
    m_ui->txtLogLineFormat->setText(q(p.LogLineFormat));
    m_ui->txtODBCLogUserName->setText(q(p.ODBCLogUserName));
    m_ui->txtODBCLogPassword->setText(q(p.ODBCLogPassword));
    m_ui->txtODBCLogDatasource->setText(q(p.ODBCLogDataSource));
    m_ui->txtODBCLogTable->setText(q(p.ODBCLogTable));

    m_ui->optDBSource_0->setChecked(true);
    m_ui->txtDBFileName->setText(q(p.DatabaseFile));

    m_ui->chkUpdatePageTiming->setChecked(p.UpdatePageTiming);
    m_ui->chkStoreApplicationArguments->setChecked(p.StoreApplicationArguments);
    m_ui->chkReverseDNSLookup->setChecked(p.ReverseDNSLookup);
    m_ui->chkAllowOldData->setChecked(p.UpdateEvenIfOld);
    m_ui->chkUseCookiesForVisits->setChecked(p.UseCookiesForVisits);
    m_ui->txtAssumedSessionLength->setText(QString::number(p.AssumedSessionLength));
    m_ui->txtExcludeExtensions->setText(q(p.ExcludeExtensions));
    m_ui->txtExcludeIPs->setText(q(p.ExcludeIPs));

    m_ui->txtProxy->setText(q(p.Proxy));
    m_ui->cmbRunMode->setCurrentIndex(p.RunMode == 2 ? 1 : 0);
    m_ui->chkAutoStartService->setChecked(p.AutoStartService);
    m_ui->txtDatabaseTemplate->setText(q(p.DatabaseTemplate));
    enableControls();
}

void OptionsDialog::ReadOptionsForm(PreferenceSettings& p) const {
    p.Browser = s(m_ui->txtWebBrowser);
    p.DefaultDomain = s(m_ui->txtDefaultDomain);
    p.MailType = m_ui->optEmail_1->isChecked() ? 1 : 0;
    p.EmailName = s(m_ui->txtEmailName);
    p.Password = s(m_ui->txtPassword);
    p.ServerName = s(m_ui->txtServerName);
    p.EmailDomainName = s(m_ui->txtEmailDomainName);
    p.ShowTipOfTheDay = m_ui->chkShowTipOfTheDay->isChecked();
    p.LaunchBrowserDuringScheduled = m_ui->chkLaunchBrowserDuringScheduled->isChecked();

    p.LogSource = m_ui->optLogSource_1->isChecked() ? 1 : 0;
    p.ClientLogFile = unmaskFtpPasswords(s(m_ui->txtClientLogFile), p.ClientLogFile, FtpSetting::List);
    p.LogLineFormat = s(m_ui->txtLogLineFormat);
    p.ODBCLogUserName = s(m_ui->txtODBCLogUserName);
    p.ODBCLogPassword = s(m_ui->txtODBCLogPassword);
    p.ODBCLogDataSource = s(m_ui->txtODBCLogDatasource);
    p.ODBCLogTable = s(m_ui->txtODBCLogTable);

    p.DatabaseFile = s(m_ui->txtDBFileName);

    p.UpdatePageTiming = m_ui->chkUpdatePageTiming->isChecked();
    p.StoreApplicationArguments = m_ui->chkStoreApplicationArguments->isChecked();
    p.ReverseDNSLookup = m_ui->chkReverseDNSLookup->isChecked();
    p.UpdateEvenIfOld = m_ui->chkAllowOldData->isChecked();
    p.UseCookiesForVisits = m_ui->chkUseCookiesForVisits->isChecked();
    p.AssumedSessionLength = visitLengthFromText(s(m_ui->txtAssumedSessionLength));
    p.ExcludeExtensions = s(m_ui->txtExcludeExtensions);
    p.ExcludeIPs = s(m_ui->txtExcludeIPs);

    p.Proxy = s(m_ui->txtProxy);
    p.RunMode = static_cast<std::int16_t>(m_ui->cmbRunMode->currentIndex() + 1);
    p.AutoStartService = m_ui->chkAutoStartService->isChecked();
    p.DatabaseTemplate = s(m_ui->txtDatabaseTemplate);
}

void OptionsDialog::enableControls() {
    const bool smtp = m_ui->optEmail_1->isChecked();
    setControlsEnabled({m_ui->lblServerName, m_ui->txtServerName, m_ui->lblEmailDomainName, m_ui->txtEmailDomainName},
                       smtp);
    const bool file = m_ui->optLogSource_0->isChecked();
    setControlsEnabled({m_ui->lblClientLogFile, m_ui->txtClientLogFile, m_ui->cmdBrowseLogFile, m_ui->lblLogLineFormat,
                        m_ui->txtLogLineFormat, m_ui->lblLogLineFormatNote, m_cmdFoundLogs},
                       file);
    setControlsEnabled({m_ui->lblODBCLogUserName, m_ui->txtODBCLogUserName, m_ui->lblODBCLogPassword,
                        m_ui->txtODBCLogPassword, m_ui->lblODBCLogDatasource, m_ui->txtODBCLogDatasource,
                        m_ui->lblODBCLogTable, m_ui->txtODBCLogTable},
                       !file);
    m_ui->chkAutoStartService->setEnabled(m_ui->cmbRunMode->currentIndex() == 1);
}

void OptionsDialog::SetTab(int tab) {
    if (tab < 1 || tab > m_ui->TabStrip1->count()) return;
    m_ui->TabStrip1->setCurrentIndex(tab - 1);
    if (tab == 1) m_ui->txtWebBrowser->setFocus();
}

int OptionsDialog::currentTab() const { return m_ui->TabStrip1->currentIndex() + 1; }

std::string OptionsDialog::helpTopic() const { return "Preferences " + std::to_string(currentTab()); }

void OptionsDialog::ok() {
    const std::string refusal = optionsRefusal(s(m_ui->txtClientLogFile), s(m_ui->txtDBFileName),
                                               m_ui->optLogSource_0->isChecked(), m_ui->optDBSource_0->isChecked());
    if (!refusal.empty()) {
        m_prompts.message(refusal, Icon::Critical);
        return;
    }
    accept();
}

void OptionsDialog::done(int result) {
    QDialog::done(result);
    SetTab(1);
}

}  // namespace sestral::designer
