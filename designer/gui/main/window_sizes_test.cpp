// The large windows on a screen of 1280x720 logical pixels (1920x1080 at 150 %): each can be
// resized, opens inside the screen's free area with room for its frame, and can be made as
// small as its layout allows, which fits that area too; the design window and its toolbox
// both stand inside it, side by side.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include "manager/database_manager_window.h"
#include "design/design_window.h"
#include "widgets/dialog_helpers.h"
#include "scheduler/event_editor.h"
#include "scheduler/event_scheduler_dialog.h"
#include "gui_test.h"
#include "shell/help_topics.h"
#include "dialogs/help_window.h"
#include "dialogs/import_dialog.h"
#include "dialogs/key_features.h"
#include "manager_database.h"
#include "scheduler/options_dialog.h"
#include "toolbox/properties_dialog.h"
#include "reportdb/report_catalogue.h"
#include "text_helpers.h"
#include "toolbox/toolbox_window.h"

namespace sestral::designer {

namespace {

// The window's place with the room a desktop's frame takes (a window's position is its
// frame's), which the offscreen platform does not give it.
QRect framed(const QWidget& window) { return QRect(window.pos(), window.size() + QSize(kFrameRoomWidth, kFrameRoomHeight)); }

}  // namespace

class WindowSizesTest : public QObject {
    Q_OBJECT

    // A window as the user meets it: shown where it opens, then made smaller and larger.
    void checkWindow(QWidget& window, const char* name) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        QCOMPARE(area.size(), QSize(1280, 720));
        QVERIFY2(window.minimumWidth() < window.maximumWidth() && window.minimumHeight() < window.maximumHeight(),
                 name);
        QVERIFY2(area.contains(framed(window)), name);

        const QSize least = window.minimumSize().expandedTo(window.minimumSizeHint());
        window.resize(least);
        QVERIFY2(window.size() == least, name);
        QVERIFY2(least.width() + kFrameRoomWidth <= area.width() && least.height() + kFrameRoomHeight <= area.height(),
                 name);
        window.resize(area.size() - QSize(kFrameRoomWidth, kFrameRoomHeight));
        QVERIFY2(window.width() > least.width() && window.height() > least.height(), name);
    }

private slots:
    void theDesignWindowAndItsToolboxStandSideBySide() {
        test::DesignFixture f;
        DesignWindow& design = f.visit->window();
        ToolboxWindow& toolbox = *design.toolbox();
        QVERIFY(QTest::qWaitForWindowExposed(&design));
        const QRect area = design.screen()->availableGeometry();
        QVERIFY(area.contains(framed(design)));
        QVERIFY(area.contains(framed(toolbox)));
        QVERIFY(!framed(design).intersects(framed(toolbox)));
        QVERIFY(design.size().expandedTo(design.minimumSizeHint()) == design.size());  // no page squeezed
        checkWindow(design, "design window");
        checkWindow(toolbox, "toolbox");

        PropertiesDialog properties(f.visit->context(), "Daily");
        LoadElement(*f.session.reports, "Daily", "Top pages", f.visit->context().element);
        properties.FillPropertiesForm(f.visit->context().element);
        checkWindow(properties, "properties");
    }

    void theOtherLargeWindows() {
        test::GuiFixture f;
        MainWindow main(f.services);
        main.loadReports();
        checkWindow(main, "main window");
        OptionsDialog options(f.prompts, f.help, *f.session.settings);
        checkWindow(options, "options");
        EventEditor editor(f.prompts, f.help, "Remove old information from a database", f.session.clock->now());
        checkWindow(editor, "event editor");
        EventSchedulerDialog scheduler(f.services);
        checkWindow(scheduler, "event scheduler");
        HelpWindow help(QString::fromStdString(JoinPath(JoinPath(f.session.shareFolder, kHelpFolder), kHelpIndexPage)));
        checkWindow(help, "help");
        KeyFeaturesWindow features(f.prompts, f.help);
        features.load(JoinPath(f.session.shareFolder, kKeyFeaturesFile));
        checkWindow(features, "key features");

        f.session.preferences.DatabaseFile = f.dir.file("SESTRAL.QXD");
        test::makeManagerDatabase(f.session.preferences.DatabaseFile);
        f.prompts.answers = {Answer::Yes};
        DatabaseManagerWindow manager(f.services, &main);
        QVERIFY(manager.load());
        checkWindow(manager, "database manager");

        const std::string source = f.dir.file("other.MDB");
        std::filesystem::copy_file(f.session.reportDatabasePath, source);
        std::unique_ptr<ReportDatabase> opened;
        QVERIFY(OpenImportDatabase(source, f.session.reportServices(), opened));
        ImportDialog import(f.services, std::move(opened));
        checkWindow(import, "import");
    }
};

SESTRAL_GUI_TEST(WindowSizesTest);

}  // namespace sestral::designer

#include "window_sizes_test.moc"
