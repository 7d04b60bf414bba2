// Drags between the toolbox and the outline made with the mouse, through the platform's own
// drag loop: the press on a node, the move that starts the drag, then inside the drag the
// moves over the target and the release (or Esc). The offscreen platform ends every drag at
// once, so this class runs on the minimal platform, whose drag loop is the one a desktop runs
// in the same process: the drop arrives while the drag is still going on.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "design/design_window.h"
#include "toolbox/element_tree.h"
#include "gui_test.h"
#include "widgets/icons.h"
#include "design/outline_page.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_schema.h"
#include "toolbox/toolbox_window.h"

namespace sestral::designer {

namespace {

QTreeWidgetItem* nodeNamed(QTreeWidget& tree, const QString& name) {
    const QList<QTreeWidgetItem*> found = tree.findItems(name, Qt::MatchFixedString | Qt::MatchRecursive);
    if (found.isEmpty()) qWarning("no node named %s", qPrintable(name));
    return found.isEmpty() ? nullptr : found.front();
}

enum class Ending { Drop, Escape };

// Drags `node` of `from` to the point `at` of `target` (a tree's viewport) and ends the drag
// there. Returns once the drag has ended.
void dragNode(QTreeWidget& from, QTreeWidgetItem* node, QWidget& target, QPoint at, Ending ending = Ending::Drop) {
    QVERIFY(node);
    from.scrollToItem(node);
    const QPoint start = from.visualItemRect(node).center();
    QTest::mousePress(from.viewport(), Qt::LeftButton, {}, start);
    // Runs inside the drag loop that the move below starts.
    QTimer::singleShot(0, &target, [&target, at, ending] {
        QTest::mouseMove(&target, at - QPoint(0, 3));
        QTest::mouseMove(&target, at);
        if (ending == Ending::Escape)
            QTest::keyPress(&target, Qt::Key_Escape);
        else
            QTest::mouseRelease(&target, Qt::LeftButton, {}, at);
    });
    // The first move makes the view ready to drag, the second one starts the drag.
    QTest::mouseMove(from.viewport(), start + QPoint(0, 1));
    QTest::mouseMove(from.viewport(), start + QPoint(0, QApplication::startDragDistance() + 4));
    if (ending == Ending::Escape) QTest::mouseRelease(&target, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// Whether the node shows the picture of its kind.
bool showsKind(QTreeWidgetItem* node, int kind) {
    return node && node->icon(0).pixmap(16).toImage() == elementIcon(kind).pixmap(16).toImage();
}

}  // namespace

class OutlineDragTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::DesignFixture> f;
    OutlinePage* page = nullptr;
    ToolboxWindow* toolbox = nullptr;

    QStringList shown() const { return test::outlineText(*page); }
    QWidget& outlineArea() const { return *page->tree()->viewport(); }
    QPoint onNode(const char* name) const {
        return page->tree()->visualItemRect(nodeNamed(*page->tree(), name)).center();
    }
    QPoint belowTheLastNode() const { return QPoint(40, outlineArea().height() - 4); }
    QTreeWidgetItem* inToolbox(const char* name) const { return nodeNamed(*toolbox->tree(), name); }

    void open(const std::string& report) {
        f = std::make_unique<test::DesignFixture>(report);
        page = &f->visit->window().outlinePage();
        toolbox = f->visit->window().toolbox();
        QVERIFY(QTest::qWaitForWindowExposed(toolbox));
    }

private slots:
    void cleanup() { f.reset(); }

    // A new report's first visit: elements dragged from the toolbox onto its only section,
    // below it, onto an element, a section dropped on an element, then removed and the
    // visit cancelled.
    void aNewReportFilledByDragsFromTheToolbox() {
        open("Daily");
        QVERIFY(!f->finish(false));
        CreateReport(*f->session.reports, "Weekly");
        f->visit = std::make_unique<DesignVisit>(f->main, f->services, "Weekly");
        page = &f->visit->window().outlinePage();
        toolbox = f->visit->window().toolbox();
        QVERIFY(QTest::qWaitForWindowExposed(toolbox));
        QCOMPARE(shown(), QStringList({"Weekly:"}));

        dragNode(*toolbox->tree(), inToolbox("Entry pages"), outlineArea(), onNode("Weekly"));
        QCOMPARE(shown(), QStringList({"Weekly: Entry pages"}));
        QVERIFY(showsKind(nodeNamed(*page->tree(), "Entry pages"), 3));
        QVERIFY(ElementExists(*f->session.reports, "Weekly", "Entry pages"));

        dragNode(*toolbox->tree(), inToolbox("Top pages"), outlineArea(), belowTheLastNode());
        dragNode(*toolbox->tree(), inToolbox("Section heading"), outlineArea(), onNode("Entry pages"));
        QCOMPARE(shown(), QStringList({"Weekly: Entry pages Top pages", "Section heading:"}));
        QVERIFY(showsKind(nodeNamed(*page->tree(), "Section heading"), 1));
        QVERIFY(showsKind(nodeNamed(*page->tree(), "Top pages"), 3));

        // An element of the outline dragged onto the other section moves there.
        dragNode(*page->tree(), nodeNamed(*page->tree(), "Entry pages"), outlineArea(), onNode("Section heading"));
        QCOMPARE(shown(), QStringList({"Weekly: Top pages", "Section heading: Entry pages"}));

        f->prompts.answers = {Answer::Yes};
        page->tree()->setCurrentItem(nodeNamed(*page->tree(), "Top pages"));
        QTest::keyClick(page->tree(), Qt::Key_Delete);
        QCOMPARE(shown(), QStringList({"Weekly:", "Section heading: Entry pages"}));
        QVERIFY(!ElementExists(*f->session.reports, "Weekly", "Top pages"));

        QVERIFY(!f->finish(false));
        QCOMPARE(GetElementNames(*f->session.reports, "Weekly"), (std::vector<std::string>{"Weekly"}));
    }

    // Questions asked during a drop take the toolbox out of the topmost band while the drag
    // from it is still going on.
    void aTakenNameIsAskedAboutDuringTheDrop() {
        open("Daily");
        f->prompts.answers = {Answer::Yes};
        f->prompts.inputs = {"Top pages again"};
        dragNode(*toolbox->tree(), inToolbox("Top pages"), outlineArea(), onNode("Daily"));
        QCOMPARE(f->prompts.texts().front(),
                 std::string("There is already an element named Top pages in this report.  Would you like to rename "
                             "this element before adding it?"));
        QVERIFY(page->outline().hasName("Top pages again"));
        QVERIFY(toolbox->isTopmost());

        const QStringList before = shown();
        f->prompts.answers = {Answer::No};
        dragNode(*toolbox->tree(), inToolbox("Top pages"), outlineArea(), belowTheLastNode());
        QCOMPARE(shown(), before);
        QVERIFY(toolbox->isTopmost());
        QVERIFY(f->finish(true));
        QVERIFY(ElementExists(*f->session.reports, "Daily", "Top pages again"));
    }

    // Esc ends a drag without a drop; a category cannot be dragged at all; the outline's own
    // first section dropped below itself stays where it is.
    void dragsThatChangeNothing() {
        open("Daily");
        const QStringList before = shown();
        dragNode(*toolbox->tree(), inToolbox("Browsers"), outlineArea(), onNode("Daily"), Ending::Escape);
        dragNode(*toolbox->tree(), inToolbox("Graphs"), outlineArea(), onNode("Daily"));
        dragNode(*page->tree(), nodeNamed(*page->tree(), "Daily"), outlineArea(), belowTheLastNode());
        QCOMPARE(shown(), before);
        QVERIFY(f->prompts.shown.empty());
        QVERIFY(!ElementExists(*f->session.reports, "Daily", "Browsers"));
    }

    // An outline element dragged onto the toolbox is stored there, under a new name when the
    // toolbox has its name; the toolbox closed and shown again takes drags as before.
    void outlineElementsDraggedOntoTheToolbox() {
        open("Daily");
        f->prompts.answers = {Answer::Yes};
        f->prompts.inputs = {"My top pages"};
        dragNode(*page->tree(), nodeNamed(*page->tree(), "Top pages"), *toolbox->tree()->viewport(),
                 QPoint(40, 10));
        QVERIFY(ElementExists(*f->session.reports, kBaseElementsTable, "My top pages"));
        QCOMPARE(toolbox->selectedText(), std::string("My top pages"));

        toolbox->close();
        f->visit->window().findChild<QPushButton*>("cmdShow")->click();
        QVERIFY(QTest::qWaitForWindowExposed(toolbox));
        dragNode(*toolbox->tree(), inToolbox("My top pages"), outlineArea(), belowTheLastNode());
        QCOMPARE(page->outline().order().back(), std::string("My top pages"));
        QVERIFY(showsKind(nodeNamed(*page->tree(), "My top pages"), 3));
        QVERIFY(!f->finish(false));
        QVERIFY(!ElementExists(*f->session.reports, kBaseElementsTable, "My top pages"));
    }
};

SESTRAL_GUI_TEST(OutlineDragTest);

}  // namespace sestral::designer

#include "outline_drag_test.moc"
