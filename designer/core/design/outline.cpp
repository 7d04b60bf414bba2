/*
 * Builds and edits the design window's two-level outline: fromRows groups rows under sections, and
 * each edit inserts, moves or removes nodes by OutlinePos and updates the selection. Every move
 * goes through relocate, which inserts a copy before erasing the original and corrects indexes for
 * the shift the insert causes. node() is the bounds check the public operations run first.
 * relocate checks nothing itself, so its callers derive targets only from positions node() has
 * accepted.
 */
#include "design/outline.h"

#include "text_helpers.h"

namespace sestral::designer {

namespace {

// Both section types are stored with picture 1.
bool isSectionType(int type) { return type == 0 || type == 1; }

}  // namespace

// Leading rows collect in orphans and are moved into the first section when it appears. Example:
// types [3, 1 "S", 4] give S with both elements. With no section at all, the orphans become the
// top level with their own pictures. The first node is selected when there is one.
Outline Outline::fromRows(const std::vector<OutlineRow>& rows) {
    Outline outline;
    std::vector<OutlineNode> orphans;  // elements before the first section
    for (const OutlineRow& row : rows) {
        if (isSectionType(row.elementType)) {
            outline.m_sections.push_back({row.name, 1, {}});
            if (outline.m_sections.size() == 1) outline.m_sections.front().children = std::move(orphans);
        } else if (outline.m_sections.empty()) {
            orphans.push_back({row.name, row.elementType, {}});
        } else {
            outline.m_sections.back().children.push_back({row.name, row.elementType, {}});
        }
    }
    if (outline.m_sections.empty()) outline.m_sections = std::move(orphans);
    if (!outline.m_sections.empty()) outline.m_selected = {0, -1};
    return outline;
}

// element -1 addresses the section itself.
const OutlineNode* Outline::node(OutlinePos pos) const {
    if (pos.section < 0 || pos.section >= static_cast<int>(m_sections.size())) return nullptr;
    const OutlineNode& section = m_sections[pos.section];
    if (pos.element < 0) return &section;
    if (pos.element >= static_cast<int>(section.children.size())) return nullptr;
    return &section.children[pos.element];
}

std::vector<std::string> Outline::order() const {
    std::vector<std::string> names;
    for (const OutlineNode& section : m_sections) {
        names.push_back(section.text);
        for (const OutlineNode& element : section.children) names.push_back(element.text);
    }
    return names;
}

// The default OutlinePos (section -1) means not found.
OutlinePos Outline::find(const std::string& text) const {
    for (int s = 0; s < static_cast<int>(m_sections.size()); ++s) {
        if (equalsNoCase(m_sections[s].text, text)) return {s, -1};
        const auto& children = m_sections[s].children;
        for (int e = 0; e < static_cast<int>(children.size()); ++e)
            if (equalsNoCase(children[e].text, text)) return {s, e};
    }
    return {};
}

OutlinePos Outline::addSection(const std::string& text) {
    m_sections.push_back({text, 1, {}});
    m_selected = {static_cast<int>(m_sections.size()) - 1, -1};
    return m_selected;
}

// Example: a section moved from 0 to 2 by moveDown inserts at 2 ([A,B,A',C]). from stays 0 because
// to is greater. Erasing 0 gives [B,A',C], and to becomes 1. An element's indexes shift only
// within one section, since an insert into another section moves none of this one's. The copy
// carries a section's children along.
void Outline::relocate(OutlinePos from, OutlinePos to) {
    OutlineNode copy = *node(from);
    if (from.isSection()) {
        m_sections.insert(m_sections.begin() + to.section, std::move(copy));
        if (to.section <= from.section) ++from.section;
        m_sections.erase(m_sections.begin() + from.section);
        if (to.section > from.section) --to.section;
    } else {
        auto& into = m_sections[to.section].children;
        into.insert(into.begin() + to.element, std::move(copy));
        const bool same = from.section == to.section;
        if (same && to.element <= from.element) ++from.element;
        auto& out = m_sections[from.section].children;
        out.erase(out.begin() + from.element);
        if (same && to.element > from.element) --to.element;
    }
    m_selected = to;
}

bool Outline::moveUp() {
    const OutlinePos at = m_selected;
    if (!node(at)) return false;
    if (at.isSection()) {
        if (at.section == 0) return false;
        relocate(at, {at.section - 1, -1});
        return true;
    }
    // An element at the top of its section goes to the end of the previous section: the target
    // index is that section's old size.
    if (at.element > 0) {
        relocate(at, {at.section, at.element - 1});
        return true;
    }
    if (at.section == 0) return false;
    relocate(at, {at.section - 1, static_cast<int>(m_sections[at.section - 1].children.size())});
    return true;
}

// Targets are +2 because relocate inserts before erasing. Element 1 inserts at 3, erases 1, and
// the selection ends at 2.
bool Outline::moveDown() {
    const OutlinePos at = m_selected;
    if (!node(at)) return false;
    const int lastSection = static_cast<int>(m_sections.size()) - 1;
    if (at.isSection()) {
        if (at.section == lastSection) return false;
        relocate(at, {at.section + 2, -1});
        return true;
    }
    if (at.element + 1 < static_cast<int>(m_sections[at.section].children.size())) {
        relocate(at, {at.section, at.element + 2});
        return true;
    }
    // The last element of a section goes to index 0 of the next section.
    if (at.section == lastSection) return false;
    relocate(at, {at.section + 1, 0});
    return true;
}

// Dropping onto itself, or using any invalid position, does nothing. An element dropped onto its
// own section moves to its first place.
void Outline::moveOnDrop(OutlinePos target, OutlinePos moved) {
    if (!node(target) || !node(moved) || target == moved) return;
    if (moved.isSection())
        relocate(moved, {target.section + 1, -1});
    else if (target.isSection())
        relocate(moved, {target.section, 0});
    else
        relocate(moved, {target.section, target.element + 1});
}

// Unlike find, the text comparison here is exact, with case.
OutlinePos Outline::targetBelowLastNode(const std::string& droppedText) const {
    if (m_sections.empty()) return {};
    const int last = static_cast<int>(m_sections.size()) - 1;
    if (m_sections[last].text == droppedText) return {};
    const int children = static_cast<int>(m_sections[last].children.size());
    return {last, children > 0 ? children - 1 : -1};
}

// Picture 1 adds an empty section after the target's section, even when the target is an element.
OutlinePos Outline::insertDropped(OutlinePos target, const std::string& text, int picture) {
    if (!node(target)) return {};
    OutlineNode added{text, picture, {}};
    if (picture == 1) {
        m_sections.insert(m_sections.begin() + target.section + 1, std::move(added));
        m_selected = {target.section + 1, -1};
    } else {
        auto& children = m_sections[target.section].children;
        const int at = target.isSection() ? static_cast<int>(children.size()) : target.element + 1;
        children.insert(children.begin() + at, std::move(added));
        m_selected = {target.section, at};
    }
    return m_selected;
}

// The copy keeps the picture but has no children.
OutlinePos Outline::insertCopyAfter(OutlinePos of, const std::string& text) {
    const OutlineNode* original = node(of);
    if (!original) return {};
    OutlineNode copy{text, original->picture, {}};
    if (of.isSection()) {
        m_sections.insert(m_sections.begin() + of.section + 1, std::move(copy));
        m_selected = {of.section + 1, -1};
    } else {
        auto& children = m_sections[of.section].children;
        children.insert(children.begin() + of.element + 1, std::move(copy));
        m_selected = {of.section, of.element + 1};
    }
    return m_selected;
}

// The selection is cleared even when another node was removed.
void Outline::remove(OutlinePos pos) {
    if (!node(pos)) return;
    if (pos.isSection())
        m_sections.erase(m_sections.begin() + pos.section);
    else
        m_sections[pos.section].children.erase(m_sections[pos.section].children.begin() + pos.element);
    m_selected = {};
}

}  // namespace sestral::designer
