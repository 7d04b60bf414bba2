// A report designed from nothing in the designer's windows, then run through the real engine
// over a log that ends yesterday: its page shows what was designed.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "datetime.h"
#include "design/design_window.h"
#include "engine_site.h"
#include "design/format_page.h"
#include "gui_test.h"
#include "orvasta/kestrom32.h"
#include "design/outline_page.h"
#include "paths.h"
#include "toolbox/toolbox_window.h"

namespace sestral::designer {

using test::whenModal;

// Drives the real designer windows to build a report, runs it through the real engine, and checks
// the page it produces for each designed choice and for the order of the elements.
class DesignEndToEndTest : public QObject {
    Q_OBJECT

    // The design, by the widgets: three elements of different kinds from the toolbox, a
    // caption typed into the text element, the title red and bold, the section very large,
    // the database updated before the run, the page's name.
    static void design(DesignVisit& visit) {
        DesignWindow& window = visit.window();
        ToolboxWindow& toolbox = *window.toolbox();
        OutlinePage& outline = window.outlinePage();
        // Re-selects the "Designed" entry in the outline before each add, so the three elements
        // are added in the order listed.
        for (const char* element : {"Free text", "Top pages", "Browsers"}) {
            outline.ElementShow("Designed");
            toolbox.ElementShow(element);
            toolbox.findChild<QPushButton*>("cmdAdd")->click();
        }
        outline.ElementShow("Free text");
        // The handler is registered before the click that opens the modal properties dialog,
        // because that click does not return until the dialog closes.
        whenModal([](QWidget& properties) {
            properties.findChild<QLineEdit*>("txtDisplayAs")->setText("Made in the design window");
            properties.findChild<QPushButton*>("cmdOK")->click();
        });
        outline.findChild<QPushButton*>("cmdProperties")->click();
        window.findChild<QCheckBox*>("chkUpdate")->click();

        window.SetTab(2);
        FormatPage& format = window.formatPage();
        auto* item = window.findChild<QComboBox*>("cmbFormat");
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to make
        // the format page take up the Title item.
        item->setCurrentIndex(2);
        emit item->activated(2);  // Title
        window.findChild<QCheckBox*>("chkFormatColor")->click();
        auto* text = window.findChild<QLineEdit*>("txtFormatTextColor");
        // Cleared first, so the typed keys replace the current colour instead of adding to it.
        text->clear();
        // keyClicks types one character at a time, firing the edit's text signals as a user's
        // typing would.
        QTest::keyClicks(text, "FF0000");
        window.findChild<QCheckBox*>("chkFormatBold")->setChecked(true);
        format.chooseItem(1);  // Section
        window.findChild<QComboBox*>("cmbFormatSize")->setCurrentIndex(4);

        window.SetTab(4);
        window.findChild<QLineEdit*>("txtHTMLFileName")->setText("designed.htm");
        window.findChild<QPushButton*>("cmdOK")->click();
    }

private slots:
    void aReportDesignedFromNothingRunsThroughTheEngine() {
        test::EngineSite site(makeDateTime(2026, 11, 20, 10, 30, 0));
        const std::string log = site.generateLog("access.log", 1500, 7);
        QVERIFY2(!log.empty(), "the sample-log generator did not run");

        test::SiteDesigner designer(site);
        DesignerServices& services = designer.services;
        test::ScriptedPrompts& prompts = designer.prompts;
        designer.session.preferences.ClientLogFile = log;
        designer.session.preferences.DefaultDomain = "www.example.com";
        MainWindow main(services);
        main.loadReports();
        main.show();
        bool designed = false;
        // The test installs its own design handler, so the design happens inside ReportNew and its
        // outcome lands in designed.
        services.later.designReport = [&](const std::string& report) {
            DesignVisit visit(main, services, report);
            design(visit);
            designed = visit.finish();
        };

        prompts.answers = {Answer::No};  // not based on another report
        // Registered before ReportNew opens the name dialog, for the same modal reason as the
        // properties dialog.
        whenModal([](QWidget& name) {
            name.findChild<QLineEdit*>("txtName")->setText("Designed");
            name.findChild<QPushButton*>("cmdOK")->click();
        });
        main.ReportNew();
        // On failure, the last message shown is used as the diagnostic, or empty text when none
        // was shown.
        QVERIFY2(designed, prompts.texts().empty() ? "" : prompts.texts().back().c_str());

        const RunOutcome outcome = main.runReport("Designed", false);
        QCOMPARE(outcome.result, RunOutcome::Result::Ran);
        const std::string page = paths::anchorPath(site.folder(), "designed.htm");
        QVERIFY2(sestral::test::fileExists(page), page.c_str());
        const std::string html = sestral::test::readFile(page);
        // Each fragment must appear somewhere in the page; a failure names the missing fragment.
        for (const char* shown : {"Made in the design window", "Top pages", "Browsers", "COLOR=\"#FF0000\"><B>",
                                  "SIZE=5", "<IMG SRC="})
            QVERIFY2(html.find(shown) != std::string::npos, shown);
        // find gives first occurrences: the report name comes before the caption, and the elements
        // follow in the order they were added. Presence was checked above, so npos cannot hide a
        // missing text.
        QVERIFY(html.find("Designed") < html.find("Made in the design window"));
        QVERIFY(html.find("Made in the design window") < html.find("Top pages"));
        QVERIFY(html.find("Top pages") < html.find("Browsers"));
    }
};

SESTRAL_GUI_TEST(DesignEndToEndTest);

}  // namespace sestral::designer

#include "design_end_to_end_test.moc"
