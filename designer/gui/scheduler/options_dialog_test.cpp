// The Options dialog: its tabs, what it saves, its refusals and the service's start type.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <sys/stat.h>

#include "dialogs/found_logs_dialog.h"
#include "scheduler/event_editor.h"
#include "gui_test.h"
#include "shell/help_topics.h"
#include "main/main_window.h"
#include "scheduler/options_dialog.h"
#include "preferences/preferences.h"
#include "main/scheduler_tools.h"
#include "settings_keys.h"
#include "settings_store.h"
#include "testing/file_modes.h"
#include "testing/server_config_root.h"
#include "text_helpers.h"
#include "shell/tips.h"

namespace sestral::designer {

using test::child;
using test::whenModal;

namespace {

QLineEdit* box(QWidget& dialog, const char* name) { return child<QLineEdit>(dialog, name); }

// What names a Windows facility where this system has another one.
const QStringList kWindowsWords = {"Windows", "MAPI", "Exchange", "Internet Information Server", "Start button",
                                   "recomended"};

// The Windows words that a text holds.
QStringList windowsWordsIn(const QString& text) {
    QStringList found;
    for (const QString& word : kWindowsWords)
        if (text.contains(word, Qt::CaseInsensitive)) found << word;
    return found;
}

// Every text of a window that its user reads: labels, buttons, group titles, list entries, tabs.
QString textsOf(const QWidget& window) {
    QStringList texts;
    for (const QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) texts << button->text();
    for (const QGroupBox* group : window.findChildren<QGroupBox*>()) texts << group->title();
    for (const QComboBox* list : window.findChildren<QComboBox*>())
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    for (const QTabWidget* tabs : window.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
    return texts.join('\n');
}
void press(QWidget& dialog, const char* name) { child<QPushButton>(dialog, name)->click(); }

}  // namespace

class OptionsDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::GuiFixture> f;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<SchedulerTools> tools;
    std::vector<std::string> commands;  // the service start type's programs, one line each
    bool systemdRuns = true;

    void openFromTheMenu(std::function<void(OptionsDialog&)> act) {
        whenModal([act](QWidget& dialog) { act(static_cast<OptionsDialog&>(dialog)); });
        main->findChild<QAction*>("mToolsOptions")->trigger();
    }

private slots:
    void init() {
        f = std::make_unique<test::GuiFixture>();
        main = std::make_unique<MainWindow>(f->services);
        main->loadReports();
        ServiceSetup setup;
        setup.program = "/usr/bin/vorrel";
        setup.dataFolder = f->dir.path();
        setup.shareFolder = f->session.shareFolder;
        setup.unitFolder = f->dir.file("units");
        setup.userName = "webmaster";
        ServiceHost host;
        host.run = [this](const std::vector<std::string>& argv) {
            std::string line;
            for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
            commands.push_back(line);
            return 0;
        };
        host.systemdRunning = [this] { return systemdRuns; };
        host.diagnostics = [](const std::string&) {};
        commands.clear();
        systemdRuns = true;
        tools = std::make_unique<SchedulerTools>(f->services, *main, setup, host);
    }
    void cleanup() {
        tools.reset();
        main.reset();
        f.reset();
    }

    void theMenuOpensGeneralTheRunDriverLogFile() {
        std::vector<int> tabs;
        const auto note = [&](OptionsDialog& dialog) {
            tabs.push_back(child<QTabWidget>(dialog, "TabStrip1")->currentIndex() + 1);
            QCOMPARE(dialog.currentTab(), tabs.back());
        };
        openFromTheMenu([&](OptionsDialog& dialog) {
            note(dialog);
            press(dialog, "cmdCancel");
        });
        whenModal([&](QWidget& dialog) {
            note(static_cast<OptionsDialog&>(dialog));
            press(dialog, "cmdOK");
        });
        f->services.later.openOptions(2);
        openFromTheMenu([&](OptionsDialog& dialog) {
            note(dialog);
            QTabBar* bar = child<QTabWidget>(dialog, "TabStrip1")->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(4).center());
            QCOMPARE(dialog.currentTab(), 5);
            press(dialog, "cmdCancel");
        });
        QCOMPARE(tabs, (std::vector<int>{1, 2, 1}));
    }

    void cancelKeepsTheStoredValuesOkSavesTheEdited() {
        f->session.preferences.Proxy = "proxy.example.com:8080";
        openFromTheMenu([](OptionsDialog& dialog) {
            QCOMPARE(box(dialog, "txtProxy")->text(), QString("proxy.example.com:8080"));
            box(dialog, "txtProxy")->setText("edited");
            box(dialog, "txtAssumedSessionLength")->setText("abc");
            press(dialog, "cmdCancel");
        });
        QCOMPARE(box(tools->options(), "txtProxy")->text(), QString("proxy.example.com:8080"));
        QCOMPARE(f->session.preferences.AssumedSessionLength, 15);
        QVERIFY(!optionsChangedRaised(*f->session.settings));

        openFromTheMenu([](OptionsDialog& dialog) {
            QCOMPARE(box(dialog, "txtProxy")->text(), QString("proxy.example.com:8080"));
            box(dialog, "txtAssumedSessionLength")->setText("abc");
            box(dialog, "txtODBCLogPassword")->setText("odbc-secret");
            QLineEdit* format = box(dialog, "txtLogLineFormat");
            format->selectAll();
            QTest::keyClicks(format, R"($remote_addr [$time_local] "$request" $status)");
            child<QCheckBox>(dialog, "chkReverseDNSLookup")->setChecked(true);
            press(dialog, "cmdOK");
        });
        // What was saved is there again for the next start.
        const PreferenceSettings stored = LoadPreferences(*f->session.settings, *f->session.secrets);
        QCOMPARE(stored.AssumedSessionLength, 60);
        QCOMPARE(stored.ODBCLogPassword, std::string("odbc-secret"));
        QCOMPARE(stored.LogLineFormat, std::string(R"($remote_addr [$time_local] "$request" $status)"));
        QVERIFY(stored.ReverseDNSLookup);
        QVERIFY(sestral::test::readFile(f->dir.file(FileSettingsStore::kFileName)).find("odbc-secret") == std::string::npos);
        QVERIFY(optionsChangedRaised(*f->session.settings));
        QVERIFY(commands.empty());  // neither the run mode nor the start at boot changed
    }

    // Both ways of writing a login into an address show the password masked; OK keeps it,
    // in the secret store and not in the settings file.
    void passwordsOfLogFileAddressesAreMaskedAndKept() {
        const std::string logFile = "ftp://anna:Url-Pa55@web.example/logs/*|ftp://web.example/x/* anna Blank-Pa55";
        f->session.preferences.ClientLogFile = logFile;
        openFromTheMenu([](OptionsDialog& dialog) {
            QCOMPARE(box(dialog, "txtClientLogFile")->text(),
                     QString("ftp://anna:****@web.example/logs/*|ftp://web.example/x/* anna ****"));
            press(dialog, "cmdOK");
        });
        QCOMPARE(f->session.preferences.ClientLogFile, logFile);
        QCOMPARE(LoadPreferences(*f->session.settings, *f->session.secrets).ClientLogFile, logFile);
        QVERIFY(sestral::test::readFile(f->dir.file(FileSettingsStore::kFileName)).find("Pa55") == std::string::npos);
    }

    // The Log File tab opens the logs that the configuration of the servers installed (under
    // the settings' root) names, with where, and what it passed over, which cannot be taken;
    // a log taken fills the log file with its rotated files and the format with its own
    // format line, or empties it for a layout that recognition reads.
    void theLogFileTabTakesALogOfTheInstalledServers() {
        sestral::test::ServerConfigRoot root;
        root.copyDebianDefaults();
        root.addTwoSites();
        f->session.settings->write(keys::kEngineGeneralKey, keys::kServerConfigRootValue, root.path());
        f->session.preferences.LogLineFormat = "%h %t \"%r\" %>s";
        QStringList rows;
        // Taken as a user does: a click on the row, then Return or a click on "Use this log".
        const auto take = [&](int row, bool byKey) {
            whenModal([&, row, byKey](QWidget& found) {
                auto* list = child<QListWidget>(found, "lstFoundLogs");
                rows.clear();
                for (int i = 0; i < list->count(); ++i)
                    rows << QString::fromStdString(root.withoutRoot({list->item(i)->text().toStdString()})[0]);
                QVERIFY(child<QLabel>(found, "lblFoundLogs")->text().contains("under " + QString::fromStdString(root.path())));
                QPushButton* use = child<QPushButton>(found, "cmdUseFoundLog");
                const auto at = [list](int r) {
                    list->scrollToItem(list->item(r));
                    return list->visualItemRect(list->item(r)).center();
                };
                list->setCurrentRow(6);  // passed over: nothing to take
                QVERIFY(!(list->item(6)->flags() & Qt::ItemIsSelectable) && !use->isEnabled());
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(row));
                QVERIFY(use->isEnabled());
                if (byKey)
                    QTest::keyClick(list, Qt::Key_Return);
                else
                    QTest::mouseClick(use, Qt::LeftButton);
            });
        };
        whenModal([&](QWidget& window) {
            auto& dialog = static_cast<OptionsDialog&>(window);
            QCOMPARE(dialog.currentTab(), 2);
            take(3, true);
            press(dialog, "cmdFoundLogs");
            QCOMPARE(box(dialog, "txtClientLogFile")->text(),
                     QString::fromStdString(root.file("/srv/www/logs/blog-access.log*")));
            QCOMPARE(box(dialog, "txtLogLineFormat")->text(),
                     QString(R"(%h %l %u %t "%r" %>s %O "%{Referer}i" "%{User-Agent}i" %D)"));
            take(1, false);
            press(dialog, "cmdFoundLogs");
            QCOMPARE(box(dialog, "txtLogLineFormat")->text(), QString());
            press(dialog, "cmdOK");
        });
        f->services.later.openOptions(2);
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows[1], QString("Apache: /var/log/apache2/access.log*, layout combined, named in "
                                  "/etc/apache2/sites-enabled/000-default.conf line 21"));
        QCOMPARE(rows[6],
                 QString("nginx: not read: off in /etc/nginx/sites-enabled/shop line 15: logging is switched off"));
        QCOMPARE(f->session.preferences.ClientLogFile, root.file("/var/log/apache2/access.log*"));
        QCOMPARE(f->session.preferences.LogLineFormat, std::string());

        // Searched again: a configuration file that may not be read is named with why; a
        // machine without the servers' configuration says so.
        sestral::test::ModesBindRoot modes;
        FoundLogsDialog found(*f->session.settings);
        auto* list = child<QListWidget>(found, "lstFoundLogs");
        const std::string locked = root.file("/etc/nginx/nginx.conf");
        QCOMPARE(::chmod(locked.c_str(), 0), 0);
        press(found, "cmdFindLogs");
        ::chmod(locked.c_str(), 0644);
        QCOMPARE(list->item(list->count() - 1)->text(),
                 QString::fromStdString("nginx: " + locked + " could not be read: Permission denied"));
        f->session.settings->write(keys::kEngineGeneralKey, keys::kServerConfigRootValue, f->dir.file("nothing"));
        press(found, "cmdFindLogs");
        QCOMPARE(list->count(), 1);
        QVERIFY(list->item(0)->text().startsWith("No web server's configuration was found"));
        QVERIFY(!child<QPushButton>(found, "cmdUseFoundLog")->isEnabled());
    }

    void okRefusesTwoMistakes() {
        int messages = 0;
        openFromTheMenu([&](OptionsDialog& dialog) {
            box(dialog, "txtClientLogFile")->setText("/var/log/ST4UNST.LOG");
            press(dialog, "cmdOK");
            QVERIFY(dialog.isVisible());
            box(dialog, "txtClientLogFile")->setText(" stats.qxd");
            box(dialog, "txtDBFileName")->setText("stats.qxd ");
            press(dialog, "cmdOK");
            QVERIFY(dialog.isVisible());
            messages = static_cast<int>(f->prompts.shown.size());
            box(dialog, "txtDBFileName")->clear();
            press(dialog, "cmdOK");
        });
        QCOMPARE(messages, 2);
        QCOMPARE(f->prompts.shown[0].icon, Icon::Critical);
        QVERIFY(f->prompts.shown[0].text.starts_with("/var/log/ST4UNST.LOG is not a web server log file"));
        QVERIFY(f->prompts.shown[1].text.starts_with("You've used the same file name"));
        QCOMPARE(f->session.preferences.ClientLogFile, std::string(" stats.qxd"));  // saved untrimmed
    }

    void controlsFollowTheirOptions() {
        OptionsDialog& dialog = tools->options();
        dialog.FillOptionsForm(f->session.preferences);
        QVERIFY(!box(dialog, "txtServerName")->isEnabled());
        child<QRadioButton>(dialog, "optEmail_1")->setChecked(true);
        QVERIFY(box(dialog, "txtServerName")->isEnabled() && box(dialog, "txtEmailDomainName")->isEnabled());
        QVERIFY(!box(dialog, "txtODBCLogTable")->isEnabled() && box(dialog, "txtLogLineFormat")->isEnabled());
        child<QRadioButton>(dialog, "optLogSource_1")->setChecked(true);
        QVERIFY(box(dialog, "txtODBCLogTable")->isEnabled() && !box(dialog, "txtClientLogFile")->isEnabled() &&
                !box(dialog, "txtLogLineFormat")->isEnabled());
        QVERIFY(!child<QCheckBox>(dialog, "chkAutoStartService")->isEnabled());
        child<QComboBox>(dialog, "cmbRunMode")->setCurrentIndex(1);
        QVERIFY(child<QCheckBox>(dialog, "chkAutoStartService")->isEnabled());

        // Stored choices outside the lists show the first choice.
        PreferenceSettings odd = f->session.preferences;
        odd.MailType = 7;
        odd.RunMode = 9;
        dialog.FillOptionsForm(odd);
        QVERIFY(child<QRadioButton>(dialog, "optEmail_0")->isChecked());
        QCOMPARE(child<QComboBox>(dialog, "cmbRunMode")->currentIndex(), 0);
    }

    void theServiceStartTypeFollowsRunModeAndStartAtBoot() {
        openFromTheMenu([](OptionsDialog& dialog) {
            child<QComboBox>(dialog, "cmbRunMode")->setCurrentIndex(1);
            child<QCheckBox>(dialog, "chkAutoStartService")->setChecked(true);
            press(dialog, "cmdOK");
        });
        QCOMPARE(commands, (std::vector<std::string>{"systemctl --user daemon-reload",
                                                     "systemctl --user enable BrellickSestral.service",
                                                     "loginctl enable-linger webmaster"}));
        QVERIFY(sestral::test::readFile(f->dir.file("units/BrellickSestral.service"))
                    .find("ExecStart=\"/usr/bin/vorrel\" /Service") != std::string::npos);

        // Back to an application only: the check mark stays (disabled) and is saved.
        openFromTheMenu([](OptionsDialog& dialog) {
            child<QComboBox>(dialog, "cmbRunMode")->setCurrentIndex(0);
            QVERIFY(!child<QCheckBox>(dialog, "chkAutoStartService")->isEnabled());
            press(dialog, "cmdOK");
        });
        QCOMPARE(commands.back(), std::string("systemctl --user disable BrellickSestral.service"));
        QVERIFY(f->session.preferences.AutoStartService);

        // The scheduler instance never touches the service.
        f->session.serviceMode = true;
        const std::size_t before = commands.size();
        openFromTheMenu([](OptionsDialog& dialog) {
            child<QComboBox>(dialog, "cmbRunMode")->setCurrentIndex(1);
            press(dialog, "cmdOK");
        });
        QCOMPARE(f->session.preferences.RunMode, std::int16_t{2});
        QCOMPARE(commands.size(), before);
    }

    // A start at boot that the system cannot set up is told, with its reason, and the run
    // mode and start setting stay as they were, stored too; the other options are saved.
    void aServiceThatCannotBeSetUpIsToldAndNotSaved() {
        systemdRuns = false;
        openFromTheMenu([](OptionsDialog& dialog) {
            child<QComboBox>(dialog, "cmbRunMode")->setCurrentIndex(1);
            child<QCheckBox>(dialog, "chkAutoStartService")->setChecked(true);
            child<QLineEdit>(dialog, "txtWebBrowser")->setText("firefox");
            press(dialog, "cmdOK");
        });
        QCOMPARE(f->prompts.shown.size(), std::size_t{1});
        QCOMPARE(f->prompts.shown[0].icon, Icon::Critical);
        QCOMPARE(f->prompts.shown[0].text,
                 std::string("The scheduler service could not be set up.  systemd does not run this system, so nothing "
                             "can start the scheduler service when the system boots.\n\nThe service settings were "
                             "left as they were before."));
        const PreferenceSettings stored = LoadPreferences(*f->session.settings, *f->session.secrets);
        for (const PreferenceSettings* p : {static_cast<const PreferenceSettings*>(&f->session.preferences), &stored}) {
            QCOMPARE(p->RunMode, std::int16_t{1});
            QVERIFY(!p->AutoStartService);
            QCOMPARE(p->Browser, std::string("firefox"));
        }
        QVERIFY(commands.empty());
    }

    // The scheduler instance leaves a raised change flag alone while its Options are the
    // active window, and reloads at the first poll after.
    void theSettingsPollWaitsWhileTheOptionsAreActive() {
        f->session.serviceMode = true;
        PreferenceSettings other = f->session.preferences;
        other.Browser = "firefox";
        SavePreferences(*f->session.settings, *f->session.secrets, other);
        main->show();
        openFromTheMenu([&](OptionsDialog& dialog) {
            dialog.activateWindow();
            QTRY_VERIFY(dialog.isActiveWindow());
            main->CheckOptionsChanged();
            QVERIFY(optionsChangedRaised(*f->session.settings));
            press(dialog, "cmdCancel");
        });
        QCOMPARE(f->session.preferences.Browser, std::string());
        main->CheckOptionsChanged();
        QCOMPARE(f->session.preferences.Browser, std::string("firefox"));
        QVERIFY(!optionsChangedRaised(*f->session.settings));
    }

    // The texts of the Options and the event editor, the tips and the help pages name the
    // Linux things (the system's mail program, a systemd user service, a log file pattern),
    // never a Windows facility.
    void noWindowsWordsInWhatUsersRead() {
        OptionsDialog options(f->prompts, f->help, *f->session.settings);
        QCOMPARE(windowsWordsIn(textsOf(options)), QStringList());
        QVERIFY(textsOf(options).contains("Use the system's &mail program (sendmail)"));
        QVERIFY(textsOf(options).contains("systemd user service BrellickSestral.service"));
        QVERIFY(textsOf(options).contains("/var/log/apache2/access.log*"));
        EventEditor maintenance(f->prompts, f->help, "Compact a database", f->session.clock->now());
        QCOMPARE(windowsWordsIn(textsOf(maintenance)), QStringList());
        for (const std::string& tip : tipsOfTheDay())
            QVERIFY2(windowsWordsIn(QString::fromStdString(tip)).isEmpty(), tip.c_str());
        const QDir help(QString::fromStdString(JoinPath(f->session.shareFolder, kHelpFolder)));
        const QStringList pages = help.entryList({"*.html"});
        QVERIFY(!pages.isEmpty());
        for (const QString& page : pages) {
            QFile file(help.filePath(page));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(windowsWordsIn(QString::fromUtf8(file.readAll())).isEmpty(), qPrintable(page));
        }
    }

    void everyTabHasItsHelpPage() {
        OptionsDialog& dialog = tools->options();
        for (int tab = 1; tab <= 5; ++tab) {
            dialog.SetTab(tab);
            QTest::keyClick(&dialog, Qt::Key_F1);
        }
        press(dialog, "cmdHelp");
        QCOMPARE(f->help.topics.size(), std::size_t{6});
        QCOMPARE(f->help.topics.back(), std::string("Preferences 5"));
        for (const std::string& topic : f->help.topics) QVERIFY2(test::helpTopicHasOwnPage(topic), topic.c_str());
    }
};

SESTRAL_GUI_TEST(OptionsDialogTest);

}  // namespace sestral::designer

#include "options_dialog_test.moc"
