/*
 * Tests the outline model and its store: rows grouped into sections, moves that keep the
 * selection, drops and toolbox inserts, copies and removal, and reading, reordering and deleting
 * the rows of a report's element table. The parse and show helpers turn a compact text form into
 * rows and an outline back into that form, so each case reads as a before and after string.
 */
#include "design/outline.h"

#include <gtest/gtest.h>

#include "db/statement.h"
#include "design/outline_store.h"
#include "reportdb/report_catalogue.h"
#include "report_fixture.h"

namespace sestral::designer {
namespace {

// "S1(a b) S2() S3(c)": sections with their elements; elements get picture 3.
Outline parse(const std::string& text) {
    // Words end at a blank or a bracket; a word before '(' becomes a section row of type 1 and any
    // other word an element of type 3.
    std::vector<OutlineRow> rows;
    std::string word;
    // The appended blank flushes a last word that has no bracket after it.
    for (char c : text + " ") {
        if (c == '(' || c == ')' || c == ' ') {
            if (!word.empty()) rows.push_back({word, c == '(' ? 1 : 3});
            word.clear();
        } else {
            word += c;
        }
    }
    return Outline::fromRows(rows);
}

std::string show(const Outline& outline) {
    std::string text;
    for (const OutlineNode& section : outline.sections()) {
        // Sections are separated by one blank and carry their element names in brackets, so an
        // empty section shows as "S2()".
        text += (text.empty() ? "" : " ") + section.text + "(";
        for (std::size_t i = 0; i < section.children.size(); ++i)
            text += (i ? " " : "") + section.children[i].text;
        text += ")";
    }
    return text;
}

std::string selectedText(const Outline& outline) {
    const OutlineNode* node = outline.node(outline.selected());
    // No valid selection shows as the empty string.
    return node ? node->text : "";
}

TEST(Outline, RowsBecomeSectionsWithTheirElements) {
    // Rows of type 0 and 1 open sections; rows of the other types become elements of the section
    // before them.
    EXPECT_EQ(show(Outline::fromRows({{"S1", 1}, {"a", 3}, {"S2", 0}, {"b", 4}, {"c", 5}})), "S1(a) S2(b c)");
    // Elements before every section go into the first one; without any section they stand alone.
    EXPECT_EQ(show(Outline::fromRows({{"x", 2}, {"S1", 1}, {"a", 3}, {"S2", 1}})), "S1(x a) S2()");
    // Without any section, elements become top-level nodes with no children.
    EXPECT_EQ(show(Outline::fromRows({{"x", 2}, {"y", 3}})), "x() y()");
    const Outline outline = parse("S1(a b) S2(c)");
    // A freshly built outline selects its first section.
    EXPECT_EQ(selectedText(outline), "S1");
    // order lists each section followed by its elements, the sequence that SaveOutlineOrder
    // numbers.
    EXPECT_EQ(outline.order(), (std::vector<std::string>{"S1", "a", "b", "S2", "c"}));
    // find ignores case and gives the section index and, for an element, its index inside that
    // section; a section's own position uses -1 as the element index, as the check of
    // targetBelowLastNode further down shows.
    EXPECT_EQ(outline.find("C"), (OutlinePos{1, 0}));
    EXPECT_FALSE(outline.hasName("d"));
}

TEST(Outline, MovesUpAndDownAcrossSections) {
    struct Case {
        const char* name;
        const char* outline;
        const char* selected;
        bool up;
        const char* after;  // "" when nothing moves
    };
    // An empty after string marks a move that must fail and leave the outline as it was.
    const Case cases[] = {
        {"element past its neighbour", "S1(a b) S2(c)", "b", true, "S1(b a) S2(c)"},
        {"first element to the end of the previous section", "S1(a b) S2(c d)", "c", true, "S1(a b c) S2(d)"},
        {"into an empty previous section", "S1() S2(c)", "c", true, "S1(c) S2()"},
        {"first element of the first section stays", "S1(a b) S2(c)", "a", true, ""},
        {"section with its elements", "S1(a) S2(b c) S3()", "S2", true, "S2(b c) S1(a) S3()"},
        {"first section stays", "S1(a) S2()", "S1", true, ""},
        {"element down past its neighbour", "S1(a b) S2()", "a", false, "S1(b a) S2()"},
        {"last element to the start of the next section", "S1(a b) S2(c)", "b", false, "S1(a) S2(b c)"},
        {"last element of the last section stays", "S1(a) S2(c)", "c", false, ""},
        {"section down with its elements", "S1(a) S2(b) S3(c)", "S1", false, "S2(b) S1(a) S3(c)"},
        {"last section stays", "S1(a) S2(b)", "S2", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outline outline = parse(c.outline);
        outline.select(outline.find(c.selected));
        const bool moved = c.up ? outline.moveUp() : outline.moveDown();
        // The move reports success exactly when the case expects a change, and in every case the
        // selection must stay on the node that was selected.
        EXPECT_EQ(moved, *c.after != '\0');
        EXPECT_EQ(show(outline), *c.after ? c.after : c.outline);
        EXPECT_EQ(selectedText(outline), c.selected);
    }
}

TEST(Outline, OutlineNodesDroppedOnOthers) {
    struct Case {
        const char* name;
        const char* target;
        const char* moved;
        const char* after;
    };
    // Every drop case starts from this outline and names the node dropped on and the node moved.
    const char* const start = "S1(a b) S2(c d) S3()";
    const Case cases[] = {
        {"element onto a section goes first into it", "S2", "b", "S1(a) S2(b c d) S3()"},
        {"element onto its own section goes first", "S1", "b", "S1(b a) S2(c d) S3()"},
        {"element onto an element goes right after it", "c", "a", "S1(b) S2(c a d) S3()"},
        {"element after a later neighbour", "b", "a", "S1(b a) S2(c d) S3()"},
        {"section onto a section goes after it", "S3", "S1", "S2(c d) S3() S1(a b)"},
        {"section onto an element goes after that element's section", "a", "S3", "S1(a b) S3() S2(c d)"},
        {"section onto its own element stays", "c", "S2", start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outline outline = parse(start);
        // moveOnDrop takes the target first and the moved node second; a section dropped on one of
        // its own elements leaves everything unchanged.
        outline.moveOnDrop(outline.find(c.target), outline.find(c.moved));
        EXPECT_EQ(show(outline), c.after);
        EXPECT_EQ(selectedText(outline), c.moved);
    }
}

TEST(Outline, NewElementsDroppedFromTheToolbox) {
    struct Case {
        const char* name;
        const char* target;  // "" for a drop below every node
        int picture;
        const char* after;
    };
    const char* const start = "S1(a b) S2(c)";
    const Case cases[] = {
        {"element onto a section goes last into it", "S1", 3, "S1(a b n) S2(c)"},
        {"element onto an element goes right after it", "a", 4, "S1(a n b) S2(c)"},
        {"section onto a section goes after it", "S1", 1, "S1(a b) n() S2(c)"},
        {"section onto an element goes after its section", "a", 1, "S1(a b) n() S2(c)"},
        {"element below the last node goes after the last element", "", 3, "S1(a b) S2(c n)"},
        {"section below the last node goes last", "", 1, "S1(a b) S2(c) n()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outline outline = parse(start);
        // An empty target stands for a drop below all nodes; its position depends on the new name,
        // so a node dropped below itself can be refused.
        const OutlinePos target = *c.target ? outline.find(c.target) : outline.targetBelowLastNode("n");
        // The new node is always named n; picture 1 makes it a section and any other picture an
        // element.
        outline.insertDropped(target, "n", c.picture);
        EXPECT_EQ(show(outline), c.after);
        EXPECT_EQ(selectedText(outline), "n");
    }
    // Below the last node of an empty last section: into that section; the section itself
    // dropped below itself goes nowhere.
    Outline outline = parse("S1(a) S2()");
    // When the last section is empty, below the last node means into that section itself, with -1
    // as the element index.
    EXPECT_EQ(outline.targetBelowLastNode("x"), (OutlinePos{1, -1}));
    EXPECT_FALSE(outline.targetBelowLastNode("S2").valid());
}

TEST(Outline, CopiesGoRightAfterTheirNodeAndSectionsCopyAlone) {
    Outline outline = parse("S1(a b) S2(c)");
    // A copied element lands right after its original inside the same section.
    outline.insertCopyAfter(outline.find("a"), "Copy of a");
    EXPECT_EQ(show(outline), "S1(a Copy of a b) S2(c)");
    // A copied section comes without elements and becomes the selection.
    outline.insertCopyAfter(outline.find("S1"), "Copy of S1");
    EXPECT_EQ(outline.sections()[1].text, "Copy of S1");
    EXPECT_TRUE(outline.sections()[1].children.empty());
    EXPECT_EQ(selectedText(outline), "Copy of S1");
    // Removing a node other than the selected one still leaves no selection.
    outline.remove(outline.find("S2"));
    EXPECT_EQ(outline.sections().size(), 2u);
    EXPECT_FALSE(outline.selected().valid());
}

// The outline in the element table: the rows it shows, the first section of an empty
// report, the saved order and the removal of a section with its elements.
TEST(OutlineStore, ReadsWritesAndDeletesTheRows) {
    test::ReportFixture f;
    ReportDatabase& reports = *f.reports;
    ASSERT_EQ(CreateReport(reports, "Sales").status, CreatedReport::Status::Created);
    db::Database& db = reports.db();
    // Emptying the table makes LoadReportOutline write the first section itself.
    db.exec("DELETE FROM \"Sales\"");
    ElementSettings element;
    element.Description = "left by the caller";
    Outline outline = LoadReportOutline(reports, "Sales", element);
    EXPECT_EQ(show(outline), "Sales()");
    // LoadReportOutline sets only Name and ElementType, so the description the caller filled in
    // survives into the saved row.
    ASSERT_TRUE(LoadElement(reports, "Sales", "Sales", element));
    EXPECT_EQ(element.ElementType, 1);
    EXPECT_EQ(element.Description, "left by the caller");

    // Hidden has type 100 and is never shown; the others are inserted out of order and come back
    // sorted by Sequence: a (3), S2 (7), b (9).
    for (auto [name, type, sequence] : {std::tuple{"Hidden", 100, 1}, {"b", 3, 9}, {"S2", 1, 7}, {"a", 4, 3}}) {
        db.exec("INSERT INTO \"Sales\" (\"Name\", \"ElementType\", \"Sequence\") VALUES (?1, ?2, ?3)",
                {name, type, sequence});
    }
    outline = LoadReportOutline(reports, "Sales", element);
    // a comes before S2, so it lands in the Sales section.
    EXPECT_EQ(show(outline), "Sales(a) S2(b)");
    outline.select(outline.find("a"));
    // Moving a down takes it to the start of S2, so the order becomes Sales, S2, a, b and the
    // saved sequences run from 2 to 5 while Hidden keeps its 1.
    outline.moveDown();
    SaveOutlineOrder(reports, "Sales", outline);
    const auto sequence = [&](const char* name) {
        return db.queryValue("SELECT \"Sequence\" FROM \"Sales\" WHERE \"Name\" = ?1", {name}).integer();
    };
    EXPECT_EQ(sequence("Sales"), 2);
    EXPECT_EQ(sequence("S2"), 3);
    EXPECT_EQ(sequence("a"), 4);
    EXPECT_EQ(sequence("b"), 5);
    EXPECT_EQ(sequence("Hidden"), 1);

    // Deleting the subtree of S2 removes S2 and both its elements, leaving the hidden row and the
    // report's own section.
    DeleteElementSubtree(reports, "Sales", *outline.node(outline.find("S2")));
    EXPECT_EQ(GetElementNames(reports, "Sales"), (std::vector<std::string>{"Hidden", "Sales"}));
}

}  // namespace
}  // namespace sestral::designer
