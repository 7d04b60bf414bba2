/*
 * Shows a report's sections and their elements as a two-level tree and carries out the element
 * commands on them. The outline model m_outline holds the nodes and the selection; every command
 * changes the model and often the stored rows, then showOutline rebuilds the tree from the model,
 * so tree rows always mirror model indices. Buttons, menu actions, double-click, the Delete key
 * and drops all run through command(). Drops from this tree only reorder nodes, while drops from
 * the toolbox copy an element's stored settings into the report under a free name. Every load and
 * save passes through the shared m_context.element buffer, which is filled just before it is
 * written.
 */
#include "design/outline_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "toolbox/design_context.h"
#include "widgets/dialog_helpers.h"
#include "design/element_rules.h"
#include "toolbox/element_tree.h"
#include "widgets/icons.h"
#include "design/outline_store.h"
#include "toolbox/properties_dialog.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_schema.h"
#include "text_helpers.h"
#include "toolbox/toolbox_window.h"

namespace sestral::designer {

namespace {

// Each item stores its model position: the section index, and the element index within that
// section, or -1 for a section node.
constexpr int kSectionRole = Qt::UserRole;
constexpr int kElementRole = Qt::UserRole + 1;
// The picture role is the one ElementTree itself uses, so a dropped item's picture is read the
// same way whether it comes from the toolbox or from this tree.
constexpr int kPictureRole = ElementTree::kPictureRole;
// Where a drop hits a node: this far from the tree's left edge, whatever the pointer's place,
// so that a drop anywhere on a node's row hits that node.
constexpr int kDropColumn = 38;

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Builds the widgets: the settings widget spans the top row, and below it the move arrows, the
// tree and the command buttons sit side by side. The object names are what other code uses to find
// these widgets, as with the "cmdShow" button.
OutlinePage::OutlinePage(DesignContext& context, QWidget* settings, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_tree(new ElementTree(this)),
      m_cmdProperties(new QPushButton("P&roperties...", this)),
      m_cmdCopy(new QPushButton("&Copy", this)),
      m_cmdRename(new QPushButton("Rena&me", this)),
      m_cmdRemove(new QPushButton("&Delete", this)),
      m_cmdShow(new QPushButton("&Show Toolbox", this)),
      m_menu(new QMenu("Element", this)) {
    setObjectName("pctTab_0");
    m_tree->setObjectName("treReport");
    m_tree->setIconSize(QSize(16, 16));
    m_cmdProperties->setObjectName("cmdProperties");
    m_cmdCopy->setObjectName("cmdCopy");
    m_cmdRename->setObjectName("cmdRename");
    m_cmdRemove->setObjectName("cmdRemove");
    m_cmdShow->setObjectName("cmdShow");
    // Delete starts disabled and is enabled only by UpdateOutlineButtons, once a node other than
    // the first section is selected.
    m_cmdRemove->setEnabled(false);
    m_menu->setObjectName("mElement");
    for (int i = 0; i < 2; ++i) {
        m_tlbDirection[i] = new QToolButton(this);
        m_tlbDirection[i]->setObjectName(QString("tlbDirection_%1").arg(i));
        m_tlbDirection[i]->setIcon(arrowIcon(i == 0));
        m_tlbDirection[i]->setToolTip(i == 0 ? "Move up" : "Move down");
    }
    // Turned off so that pressing Enter in the window does not press one of these buttons as a
    // default button.
    for (QPushButton* b : {m_cmdProperties, m_cmdCopy, m_cmdRename, m_cmdRemove, m_cmdShow}) b->setAutoDefault(false);

    auto* outlineLabel = new QLabel("Report &outline", this);
    outlineLabel->setBuddy(m_tree);
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    moves->addWidget(m_tlbDirection[0]);
    moves->addWidget(m_tlbDirection[1]);
    moves->addStretch();
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_cmdProperties, m_cmdCopy, m_cmdRename, m_cmdRemove}) buttons->addWidget(b);
    buttons->addSpacing(12);
    buttons->addWidget(m_cmdShow);
    buttons->addStretch();
    auto* layout = new QGridLayout(this);
    layout->addWidget(settings, 0, 0, 1, 3);
    layout->addWidget(outlineLabel, 1, 0, 1, 3);
    layout->addLayout(moves, 2, 0);
    layout->addWidget(m_tree, 2, 1);
    layout->addLayout(buttons, 2, 2);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(1, 1);

    // Each menu action runs its slot through command(), just as the buttons below do, so a failing
    // command resets the hourglass the same way whichever control started it.
    const auto item = [this](const char* name, const char* text, void (OutlinePage::*slot)()) {
        QAction* a = m_menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, slot] { command([this, slot] { (this->*slot)(); }); });
        return a;
    };
    item("mElementAddToToolbox", "&Add to Toolbox", &OutlinePage::AddElementToToolbox);
    item("mElementCopy", "&Copy", &OutlinePage::ElementCopy);
    item("mElementRename", "Rena&me", &OutlinePage::ElementRename);
    // Starts disabled like m_cmdRemove; UpdateOutlineButtons finds this action by its object name.
    item("mElementDelete", "&Delete", &OutlinePage::ElementDelete)->setEnabled(false);
    m_menu->addSeparator();
    item("mElementProperties", "P&roperties...", &OutlinePage::ElementProperties);

    const auto button = [this](QAbstractButton* b, void (OutlinePage::*slot)()) {
        connect(b, &QAbstractButton::clicked, this, [this, slot] { command([this, slot] { (this->*slot)(); }); });
    };
    button(m_cmdProperties, &OutlinePage::ElementProperties);
    button(m_cmdCopy, &OutlinePage::ElementCopy);
    button(m_cmdRename, &OutlinePage::ElementRename);
    button(m_cmdRemove, &OutlinePage::ElementDelete);
    button(m_tlbDirection[0], &OutlinePage::MoveOutlineElementUp);
    button(m_tlbDirection[1], &OutlinePage::MoveOutlineElementDown);
    connect(m_cmdShow, &QPushButton::clicked, this, &OutlinePage::showToolboxRequested);

    // Copies the new current item's stored position into the model's selection. A null item (an
    // emptied tree) leaves the selection as it was, and the buttons are updated in both cases.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current)
            m_outline.select({current->data(0, kSectionRole).toInt(), current->data(0, kElementRole).toInt()});
        UpdateOutlineButtons();
    });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] { command([this] { ElementProperties(); }); });
    connect(m_tree, &ElementTree::rightButtonReleased, this, [this](const QPoint& at) { m_menu->popup(at); });
    // Checks the Delete button's state, so the key cannot delete the first section or act with no
    // selection.
    connect(m_tree, &ElementTree::deletePressed, this, [this] {
        if (m_cmdRemove->isEnabled()) command([this] { ElementDelete(); });
    });
    // Handled once the editor has gone: a message shown while it closes would end it twice.
    connect(m_tree, &ElementTree::labelEdited, this, &OutlinePage::afterLabelEdit, Qt::QueuedConnection);
    connect(m_tree, &ElementTree::labelEditEnded, this, &OutlinePage::labelEditEnded);
    // Only drags that come from this tree ("treReport") or from a tree named "treElements" are
    // accepted.
    m_tree->acceptsFrom = [](QObject* source) {
        return source && (source->objectName() == "treReport" || source->objectName() == "treElements");
    };
    // The x coordinate is replaced by kDropColumn so that itemAt finds the row's node wherever the
    // pointer was.
    connect(m_tree, &ElementTree::dropped, this, [this](QObject* source, const QPoint& at) {
        command([this, source, at] { DropOnOutline(source, QPoint(kDropColumn, at.y())); });
    });
}

OutlinePage::~OutlinePage() = default;

// If the context reports that the body failed, the hourglass is turned off, because the body may
// have turned it on (as ElementCopy does) without reaching its own reset.
void OutlinePage::command(const std::function<void()>& body) {
    if (!m_context.run(body)) setHourglass(false);
}

// ---- The outline and its tree ---------------------------------------------------------------

void OutlinePage::LoadReportOutline(const std::string& report) {
    m_report = report;
    // Reloads the model from the stored rows; m_context.element is passed in as the buffer the
    // loading may use.
    m_outline = designer::LoadReportOutline(m_context.reports, report, m_context.element);
    showOutline();
}

void OutlinePage::showOutline() {
    // Without the blocker, clearing and refilling the tree would fire currentItemChanged, which
    // would overwrite the model's selection before it could be restored below.
    const QSignalBlocker quiet(m_tree);
    m_tree->clear();
    const auto& sections = m_outline.sections();
    const auto add = [](QTreeWidgetItem* item, const OutlineNode& node, int section, int element) {
        item->setText(0, qt(node.text));
        item->setIcon(0, elementIcon(node.picture));
        item->setData(0, kSectionRole, section);
        item->setData(0, kElementRole, element);
        item->setData(0, kPictureRole, node.picture);
    };
    // For example, the second section gets position (1, -1) and its first element (1, 0), the same
    // indices the model uses.
    for (int s = 0; s < static_cast<int>(sections.size()); ++s) {
        auto* section = new QTreeWidgetItem(m_tree);
        add(section, sections[s], s, -1);
        for (int e = 0; e < static_cast<int>(sections[s].children.size()); ++e)
            add(new QTreeWidgetItem(section), sections[s].children[e], s, e);
    }
    m_tree->expandAll();
    // itemAt returns null when the selection no longer names a node (for example after a removal),
    // and then nothing is made current.
    if (QTreeWidgetItem* selected = itemAt(m_outline.selected())) {
        m_tree->setCurrentItem(selected);
        m_tree->scrollToItem(selected);
    }
    UpdateOutlineButtons();
}

// Valid only while the tree rows match the model, as they do right after showOutline; the model is
// checked first, so a stale position gives null.
QTreeWidgetItem* OutlinePage::itemAt(OutlinePos pos) const {
    if (!m_outline.node(pos)) return nullptr;
    QTreeWidgetItem* section = m_tree->topLevelItem(pos.section);
    return pos.isSection() ? section : section->child(pos.element);
}

void OutlinePage::SaveOutlineOrder() {
    // Before any report is loaded m_report is empty and nothing is written.
    if (!m_report.empty()) designer::SaveOutlineOrder(m_context.reports, m_report, m_outline);
}

void OutlinePage::UpdateOutlineButtons() {
    const bool selected = m_outline.node(m_outline.selected()) != nullptr;
    // Any node can be edited, but the report's first section can never be removed.
    const bool removable = selected && !m_outline.isFirstSection(m_outline.selected());
    for (QWidget* b : {static_cast<QWidget*>(m_cmdProperties), static_cast<QWidget*>(m_cmdCopy),
                       static_cast<QWidget*>(m_cmdRename)})
        b->setEnabled(selected);
    m_cmdRemove->setEnabled(removable);
    for (QAction* a : m_menu->actions()) {
        if (a->isSeparator()) continue;
        a->setEnabled(a->objectName() == "mElementDelete" ? removable : selected);
    }
}

void OutlinePage::ElementShow(const std::string& name) {
    const OutlinePos pos = m_outline.find(name);
    if (!pos.valid()) return;
    m_outline.select(pos);
    if (QTreeWidgetItem* item = itemAt(pos)) {
        m_tree->setCurrentItem(item);
        m_tree->scrollToItem(item);
    }
}

// A name that is not found gives y = -1, a point that hits no row, so a drop there falls through
// to the place below the last node.
QPoint OutlinePage::dropPointOf(const std::string& name) const {
    const QTreeWidgetItem* item = itemAt(m_outline.find(name));
    return item ? QPoint(kDropColumn, m_tree->visualItemRect(item).center().y()) : QPoint(kDropColumn, -1);
}

bool OutlinePage::nameTaken(const std::string& name) {
    // A name counts as taken if the model has it or a stored row of this report has it, so nodes
    // that are not saved yet are covered too.
    return m_outline.hasName(name) || ElementExists(m_context.reports, m_report, name);
}

// ---- Drops --------------------------------------------------------------------------------

void OutlinePage::DropOnOutline(QObject* source, QPoint at, std::optional<OutlinePos> target) {
    // The dragged item is the source tree's current item; a source that is not an ElementTree, or
    // has no current item, drops nothing.
    auto* sourceTree = qobject_cast<ElementTree*>(source);
    QTreeWidgetItem* dragged = sourceTree ? sourceTree->currentItem() : nullptr;
    if (!dragged) return;
    const std::string draggedText = dragged->text(0).toStdString();
    // A toolbox category is a divider, so it is refused with a message.
    if (isToolboxCategory(draggedText)) {
        m_context.ask("You can't add " + draggedText + " because it's just a divider, not a real report element.",
                      Icon::Critical);
        return;
    }
    // A given target is used only if the model still has that node; otherwise the row under the
    // point is used, or the model's place below the last node for this text. An invalid result
    // drops nothing.
    if (!target || !m_outline.node(*target)) {
        const QTreeWidgetItem* hit = m_tree->itemAt(at);
        target = hit ? OutlinePos{hit->data(0, kSectionRole).toInt(), hit->data(0, kElementRole).toInt()}
                     : m_outline.targetBelowLastNode(draggedText);
        if (!target->valid()) return;
    }

    // A drop within this tree only reorders the model. Dropping a node onto itself (same text,
    // ignoring case) moves nothing, but the tree is rebuilt either way.
    if (sourceTree == m_tree) {
        const OutlinePos moved = m_outline.find(draggedText);
        if (!equalsNoCase(m_outline.node(*target)->text, draggedText)) m_outline.moveOnDrop(*target, moved);
        showOutline();
        return;
    }

    std::string name = draggedText;
    // Example: dropping "Top pages" when it is taken asks whether to rename; answering No, or
    // typing an empty name, stops. A typed free name must pass ValidateElementName, and a typed
    // taken name is asked about again.
    while (nameTaken(name)) {
        if (m_context.ask("There is already an element named " + name +
                              " in this report.  Would you like to rename this element before adding it?",
                          Icon::Question, Buttons::YesNo, Answer::Yes) != Answer::Yes)
            return;
        name = std::string(trimBlanks(m_context.input("What would you like to name this report element?")));
        if (name.empty()) return;
        if (!nameTaken(name) && !ValidateElementName(m_context, name, m_report)) return;
    }
    FormBusy busy(*window());
    ElementSettings& element = m_context.element;
    // Settings are read from the toolbox table under the dragged text and written to this report
    // under the chosen name.
    LoadElement(m_context.reports, ToolboxWindow::table(), draggedText, element);
    element.Name = name;
    element.Sequence = 32000;
    SaveElement(m_context.reports, m_report, name, element);
    m_outline.insertDropped(*target, name, dragged->data(0, kPictureRole).toInt());
    // The new node's place is stored right after the model takes it.
    SaveOutlineOrder();
    showOutline();
}

void OutlinePage::AddElementToToolbox() {
    const OutlineNode* node = m_outline.node(m_outline.selected());
    if (!node) return;
    std::string name = node->text;
    ElementSettings& element = m_context.element;
    LoadElement(m_context.reports, m_report, name, element);
    bool typed = false;
    // The settings are loaded under the original name before any renaming, so a renamed copy still
    // carries the selected element's settings.
    while (ElementExists(m_context.reports, ToolboxWindow::table(), name)) {
        if (m_context.ask("The Toolbox already contains an element by that name.  Would you like to rename the "
                          "element?",
                          Icon::Question, Buttons::YesNo, Answer::Yes) != Answer::Yes)
            return;
        name = std::string(trimBlanks(m_context.input("What would you like to name this report element?")));
        if (name.empty()) return;
        typed = true;
    }
    // A typed name keeps the rules every toolbox name keeps (a category's name would turn the
    // element into a divider).
    if (typed && !ValidateElementName(m_context, name, ToolboxWindow::table())) return;
    FormBusy busy(*window());
    element.Name = name;
    SaveElement(m_context.reports, ToolboxWindow::table(), name, element);
    // With no toolbox window open, the element is stored only; otherwise the toolbox tree is
    // reloaded and shows the new entry.
    if (ToolboxWindow* toolbox = m_context.toolbox) {
        toolbox->LoadToolboxTree();
        toolbox->ElementShow(name);
        toolbox->UpdateToolboxButtons();
    }
}

// ---- Commands -----------------------------------------------------------------------------

void OutlinePage::ElementDelete() {
    const OutlinePos selected = m_outline.selected();
    const OutlineNode* node = m_outline.node(selected);
    // The first section is never deleted, even when this is called directly.
    if (!node || m_outline.isFirstSection(selected)) return;
    if (m_context.ask("Are you sure you want to delete " + node->text + "?", Icon::Question, Buttons::YesNo,
                      Answer::Yes) != Answer::Yes)
        return;
    // node points into the model, so the stored rows are deleted before the model drops the node.
    DeleteElementSubtree(m_context.reports, m_report, *node);
    m_outline.remove(selected);
    showOutline();
}

void OutlinePage::ElementCopy() {
    const OutlinePos selected = m_outline.selected();
    const OutlineNode* node = m_outline.node(selected);
    if (!node) return;
    // The name is copied out because inserting into the model below may invalidate node.
    const std::string original = node->text;
    const std::string copy = "Copy of " + original;
    // Example: copying "Top pages" gives "Copy of Top pages"; if that name is taken, the copy is
    // refused rather than numbered.
    if (nameTaken(copy)) {
        m_context.ask("There is already an element named " + copy + ".  Try changing the name of the existing " + copy +
                          " element then copy again.",
                      Icon::Critical);
        return;
    }
    setHourglass(true);
    m_outline.insertCopyAfter(selected, copy);
    ElementSettings& element = m_context.element;
    LoadElement(m_context.reports, m_report, original, element);
    element.Name = copy;
    SaveElement(m_context.reports, m_report, copy, element);
    showOutline();
    ElementShow(copy);
    setHourglass(false);
}

void OutlinePage::ElementRename() {
    const OutlineNode* node = m_outline.node(m_outline.selected());
    if (!node) return;
    // Kept because the editor changes the label; afterLabelEdit compares the typed text with this
    // name and loads the old row by it.
    m_renameOldName = node->text;
    emit labelEditStarted();
    m_tree->editLabel(itemAt(m_outline.selected()));
}

void OutlinePage::afterLabelEdit(const QString& text) {
    command([this, text] {
        std::string name = text.toStdString();
        // An empty name, or the same name differing only in case, changes nothing.
        if (name.empty() || equalsNoCase(name, m_renameOldName)) return;
        if (!ValidateElementName(m_context, name, m_report)) return;
        // The order is stored first, because LoadReportOutline below rebuilds the model from the
        // stored rows and would lose any moves made since.
        SaveOutlineOrder();
        ElementSettings& element = m_context.element;
        LoadElement(m_context.reports, m_report, m_renameOldName, element);
        element.Name = name;
        // The row is written under its old name with Name set to the typed one.
        SaveElement(m_context.reports, m_report, m_renameOldName, element);
        LoadReportOutline(m_report);
        ElementShow(name);
    });
}

void OutlinePage::ElementProperties() {
    const OutlineNode* node = m_outline.node(m_outline.selected());
    if (!node) return;
    std::string name = node->text;
    setHourglass(true);
    // The order is stored before the dialog for the same reason, since the outline is reloaded
    // from the stored rows after it.
    SaveOutlineOrder();
    LoadElement(m_context.reports, m_report, name, m_context.element);
    setHourglass(false);
    EditElementProperties(m_context, m_report, name, true, window());
    LoadReportOutline(m_report);
    // Selects by the name in the buffer after the dialog, which may differ from the name the
    // dialog started with.
    ElementShow(m_context.element.Name);
}

// The model moves its selected node; focus returns to the tree, since clicking the arrow button
// takes it.
void OutlinePage::MoveOutlineElementUp() {
    m_outline.moveUp();
    showOutline();
    m_tree->setFocus();
}

void OutlinePage::MoveOutlineElementDown() {
    m_outline.moveDown();
    showOutline();
    m_tree->setFocus();
}

}  // namespace sestral::designer
