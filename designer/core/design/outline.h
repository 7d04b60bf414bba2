// The outline of a report as the design window shows it: sections at the top, each with its
// elements in order. A node's text is its element's name (unique in the report without
// regard to case); its picture is its kind (1 for every section, 2 text, 3 table, 4 graph,
// 5 table and graph). The first section is the report's first row.
//
// The outline only orders names; the rows live in the report's element table
// (outline_store.h writes the order into them). Moves, drops and copies here follow the
// design window's rules and change the outline alone.
#pragma once

#include <string>
#include <vector>

namespace sestral::designer {

struct OutlineNode {
    std::string text;
    int picture = 1;
    std::vector<OutlineNode> children;  // a section's elements; none under an element
};

// A node: a section (element -1), or an element of a section.
struct OutlinePos {
    int section = -1;
    int element = -1;

    bool valid() const { return section >= 0; }
    bool isSection() const { return valid() && element < 0; }
    friend bool operator==(const OutlinePos&, const OutlinePos&) = default;
};

// One row of an element table as the outline reads it.
struct OutlineRow {
    std::string name;
    int elementType = 1;
};

class Outline {
public:
    // Rows in outline order (Sequence, then type). Types 0 and 1 start a section; any other
    // row goes into the section before it. Rows before the first section have none to go
    // under: they go first into the first section, so that they show and the next saved
    // order puts them there (without any section they stand at the top level).
    static Outline fromRows(const std::vector<OutlineRow>& rows);

    const std::vector<OutlineNode>& sections() const { return m_sections; }
    bool empty() const { return m_sections.empty(); }
    // Nothing for a position that is not in the outline.
    const OutlineNode* node(OutlinePos pos) const;

    OutlinePos selected() const { return m_selected; }
    void select(OutlinePos pos) { m_selected = node(pos) ? pos : OutlinePos{}; }

    // The names in outline order: each section, then its elements.
    std::vector<std::string> order() const;
    // The first node with that text (without case), in outline order.
    OutlinePos find(const std::string& text) const;
    bool hasName(const std::string& text) const { return find(text).valid(); }
    bool isFirstSection(OutlinePos pos) const { return pos.isSection() && pos.section == 0; }

    // Adds a section at the end.
    OutlinePos addSection(const std::string& text);

    // The selected node one step up or down: an element past its neighbour, or from the
    // first (last) place of its section to the end (start) of the previous (next) section;
    // a section past its neighbour with its elements. The first and last nodes stay. The
    // moved node stays selected; false when nothing moved.
    bool moveUp();
    bool moveDown();

    // An outline node dragged onto another: an element onto a section goes first into that
    // section, onto an element right after it; a section goes right after the target's
    // section, with its elements. The moved node is selected.
    void moveOnDrop(OutlinePos target, OutlinePos moved);

    // Where a drop below every node lands: the last section, or its last element when it
    // has any. Nothing when the dropped node is that section itself (its text equals the
    // section's), or the outline is empty.
    OutlinePos targetBelowLastNode(const std::string& droppedText) const;

    // A new element dropped from the toolbox onto the target: a section right after the
    // target's section; any other element last into a target section, or right after a
    // target element. Returns the new node, which is selected.
    OutlinePos insertDropped(OutlinePos target, const std::string& text, int picture);

    // A copy of the node right after it, named `text` (a section's copy without elements).
    // The copy is selected.
    OutlinePos insertCopyAfter(OutlinePos of, const std::string& text);

    // Removes the node with its elements; the selection is cleared.
    void remove(OutlinePos pos);

private:
    // Inserts a copy of the node at `to` (a section index when it is a section, else a
    // section and an element index), then removes the node at `from`; selects the copy.
    void relocate(OutlinePos from, OutlinePos to);

    std::vector<OutlineNode> m_sections;
    OutlinePos m_selected;
};

}  // namespace sestral::designer
