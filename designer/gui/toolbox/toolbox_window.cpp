/*
 * Runs the toolbox window: a tree of category nodes holding report elements read from the report
 * database, with four buttons and a context menu that act on the selected node. Buttons, menu
 * items, double-clicks and the Delete key send element commands through command(), which runs them
 * in the design context and then matches the buttons to the selection. New, Properties, Copy and
 * Rename load and save through the shared m_context.element record, then reload or patch the tree
 * and select the affected node. Renaming happens in two steps: ElementRename remembers the old
 * name and opens the label editor, and afterLabelEdit later applies the typed name.
 */
#include "toolbox/toolbox_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/dialog_helpers.h"
#include "design/element_rules.h"
#include "toolbox/element_tree.h"
#include "widgets/icons.h"
#include "toolbox/new_element_dialog.h"
#include "design/outline_store.h"
#include "toolbox/properties_dialog.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_schema.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

// Item data role that stores each node's picture number, which selectedPicture reads back.
constexpr int kPictureRole = ElementTree::kPictureRole;

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ToolboxWindow::ToolboxWindow(DesignContext& context, QWidget* designWindow)
    : QWidget(designWindow, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_context(context),
      m_tree(new ElementTree(this)),
      m_cmdAdd(new QPushButton("&Add to Report", this)),
      m_cmdElementNew(new QPushButton("&New...", this)),
      m_cmdGlobalProperties(new QPushButton("P&roperties...", this)),
      m_cmdCopy(new QPushButton("&Copy", this)),
      m_menu(new QMenu("Element", this)) {
    setObjectName("frmReportElements");
    setWindowTitle("Toolbox");
    setMinimumSize(185, 133);
    resize(250, 420);
    m_tree->setObjectName("treElements");
    m_cmdAdd->setObjectName("cmdAdd");
    m_cmdElementNew->setObjectName("cmdElementNew");
    m_cmdGlobalProperties->setObjectName("cmdGlobalProperties");
    m_cmdCopy->setObjectName("cmdCopy");
    m_menu->setObjectName("mElement");
    // Add, Properties and Copy need a selected element, so they start disabled until
    // UpdateToolboxButtons sees one; New works with nothing selected.
    for (QPushButton* b : {m_cmdAdd, m_cmdGlobalProperties, m_cmdCopy}) b->setEnabled(false);
    // No button is allowed to act as the default button for Enter.
    for (QPushButton* b : {m_cmdAdd, m_cmdElementNew, m_cmdGlobalProperties, m_cmdCopy}) b->setAutoDefault(false);

    auto* buttons = new QGridLayout;
    buttons->addWidget(m_cmdAdd, 0, 0);
    buttons->addWidget(m_cmdElementNew, 0, 1);
    buttons->addWidget(m_cmdGlobalProperties, 1, 0);
    buttons->addWidget(m_cmdCopy, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    // The stretch factor 1 gives all spare height to the tree; the button grid keeps its natural
    // size.
    layout->addWidget(m_tree, 1);

    // Adds a menu action whose handler runs through command(), so the buttons are refreshed after
    // it.
    const auto item = [this](const char* name, const char* text, void (ToolboxWindow::*slot)()) {
        QAction* a = m_menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, slot] { command([this, slot] { (this->*slot)(); }); });
        return a;
    };
    // Add to Report only emits a signal for the design window to handle, so it bypasses command().
    QAction* add = m_menu->addAction("&Add to Report");
    add->setObjectName("mElementAdd");
    connect(add, &QAction::triggered, this, &ToolboxWindow::addToReportRequested);
    item("mElementCopy", "&Copy", &ToolboxWindow::ElementCopy);
    item("mElementRename", "Rena&me", &ToolboxWindow::ElementRename);
    item("mElementDelete", "&Delete", &ToolboxWindow::ElementDelete);
    m_menu->addSeparator();
    item("mElementProperties", "P&roperties...", &ToolboxWindow::ElementProperties);

    connect(m_cmdAdd, &QPushButton::clicked, this, &ToolboxWindow::addToReportRequested);
    connect(m_cmdElementNew, &QPushButton::clicked, this, [this] {
        command([this] {
            // Picture numbers start at 1 while the dialog's type options start at 0: a selected
            // node with picture 3 preselects option 2, and no selection (picture 0) leaves the
            // dialog's own default.
            const int picture = selectedPicture();
            ElementNew(picture > 0 ? std::optional<int>(picture - 1) : std::nullopt);
        });
    });
    connect(m_cmdGlobalProperties, &QPushButton::clicked, this, [this] { command([this] { ElementProperties(); }); });
    connect(m_cmdCopy, &QPushButton::clicked, this, [this] { command([this] { ElementCopy(); }); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateToolboxButtons(); });
    // Only nodes with a parent, that is elements, open Properties on double-click; category nodes
    // are top-level.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* clicked) {
        if (clicked && clicked->parent()) command([this] { ElementProperties(); });
    });
    connect(m_tree, &ElementTree::rightButtonReleased, this, [this](const QPoint& at) {
        // The menu pops up only over an element; over a category nothing appears.
        if (selectedIsElement()) m_menu->popup(at);
    });
    connect(m_tree, &ElementTree::deletePressed, this, [this] { command([this] { ElementDelete(); }); });
    // Handled once the editor has gone: a message shown while it closes would end it twice.
    connect(m_tree, &ElementTree::labelEdited, this, &ToolboxWindow::afterLabelEdit, Qt::QueuedConnection);
    // Only elements can be dragged, since category nodes have no parent.
    m_tree->canDrag = [](QTreeWidgetItem* dragged) { return dragged->parent() != nullptr; };
    // Drops are accepted only from the widget named treReport.
    m_tree->acceptsFrom = [](QObject* source) { return source && source->objectName() == "treReport"; };
    // The drop is only passed on as a signal; the receiver stores the dropped node.
    connect(m_tree, &ElementTree::dropped, this, [this](QObject*, const QPoint&) { emit outlineNodeDropped(); });

    // After loading there is no current item, so UpdateToolboxButtons returns at once and the
    // initial enabled states above stand.
    LoadToolboxTree();
    UpdateToolboxButtons();
}

ToolboxWindow::~ToolboxWindow() = default;

// Every load, save and delete in this window uses this table name.
const std::string& ToolboxWindow::table() { return kBaseElementsTable; }

// Runs body within the design context, then refreshes the buttons only while m_context.toolbox is
// set.
void ToolboxWindow::command(const std::function<void()>& body) {
    m_context.run(body);
    if (m_context.toolbox) UpdateToolboxButtons();
}

void ToolboxWindow::showBeside(const QWidget& designWindow) {
    const QRect design = designWindow.frameGeometry();
    // Places the frame 10 pixels left of the design window with top edges aligned, never past x 0:
    // with the design window at x 300 and a 250-wide frame the toolbox goes to x 40; at x 100 it
    // would be -160 and becomes 0.
    move(std::max(0, design.left() - 10 - frameGeometry().width()), design.top());
    show();
    setTopmost(true);
    // closeEvent clears this flag again.
    m_context.toolboxShown = true;
}

void ToolboxWindow::setTopmost(bool on) {
    // Skipping an unchanged state avoids SetFormTopmost re-showing the window for nothing.
    if (on == m_topmost) return;
    m_topmost = on;
    SetFormTopmost(*this, on);
}

void ToolboxWindow::closeEvent(QCloseEvent* event) {
    // Clearing m_topmost along with the flag lets the next showBeside's setTopmost(true) pass the
    // early return instead of being skipped.
    m_topmost = false;
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    m_context.toolboxShown = false;
    event->accept();
}

// Qt hands the shortcuts of an active tool window to the window it belongs to: Alt+A would
// tick the design window's "Update the database" box and Alt+C copy an outline element. The
// toolbox keeps the mnemonics of its own buttons: it claims them before the shortcuts are
// looked at, and the key press then comes here through the tree.
bool ToolboxWindow::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && buttonForMnemonic(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ToolboxWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        event->accept();
        return;
    }
    // Clicking the button runs its normal clicked handler, so a mnemonic acts exactly like a mouse
    // click.
    if (QPushButton* button = buttonForMnemonic(*event)) {
        event->accept();
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

QPushButton* ToolboxWindow::buttonForMnemonic(const QKeyEvent& key) const {
    // Only Alt on its own counts: Alt+Shift+A or Ctrl+Alt+A is not a mnemonic here.
    if (key.modifiers() != Qt::AltModifier) return nullptr;
    const QKeySequence pressed(Qt::ALT | Qt::Key(key.key()));
    // Compares the key with each button's &-marked letter (A, N, R, C); hidden or disabled buttons
    // are passed over, so Alt+C does nothing while no element is selected.
    for (QPushButton* button : {m_cmdAdd, m_cmdElementNew, m_cmdGlobalProperties, m_cmdCopy})
        if (button->isVisible() && button->isEnabled() && QKeySequence::mnemonic(button->text()) == pressed)
            return button;
    return nullptr;
}

// ---- The tree ----------------------------------------------------------------------------

void ToolboxWindow::LoadToolboxTree() {
    // Rebuilds from scratch and loses the selection, so callers reselect with ElementShow.
    m_tree->clear();
    // Category nodes come first, in kToolboxCategories order; UserRole+1 holds the category key
    // that entries are matched on below, separate from the shown text.
    for (const ToolboxCategory& category : kToolboxCategories) {
        auto* node = new QTreeWidgetItem(m_tree, {category.text});
        node->setIcon(0, elementIcon(category.image));
        node->setData(0, kPictureRole, category.image);
        node->setData(0, Qt::UserRole + 1, QString(category.key));
    }
    for (const ToolboxEntry& entry : LoadElementTree(m_context.reports)) {
        QTreeWidgetItem* category = nullptr;
        // Finds the category whose key equals the entry's; the loop doesn't stop at a match, so
        // with duplicate keys the last one wins.
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
            if (m_tree->topLevelItem(i)->data(0, Qt::UserRole + 1).toString() == qt(entry.category))
                category = m_tree->topLevelItem(i);
        auto* node = new QTreeWidgetItem(category, {qt(entry.name)});
        node->setIcon(0, elementIcon(entry.image));
        node->setData(0, kPictureRole, entry.image);
    }
    m_tree->expandAll();
}

QTreeWidgetItem* ToolboxWindow::categoryItem(int picture) const {
    // Picture numbers 1 to 5 map to the five top-level nodes in order; other values are clamped,
    // so 0 gives the first category and 7 the fifth.
    const int index = std::clamp(picture, 1, 5) - 1;
    return m_tree->topLevelItem(index);
}

std::string ToolboxWindow::selectedText() const {
    const QTreeWidgetItem* item = m_tree->currentItem();
    // An empty string, which every command treats as nothing to do.
    return item ? item->text(0).toStdString() : "";
}

int ToolboxWindow::selectedPicture() const {
    const QTreeWidgetItem* item = m_tree->currentItem();
    return item ? item->data(0, kPictureRole).toInt() : 0;
}

bool ToolboxWindow::selectedIsElement() const {
    // Decides by the node's text through isToolboxCategory rather than by whether the node has a
    // parent.
    return m_tree->currentItem() && !isToolboxCategory(selectedText());
}

void ToolboxWindow::UpdateToolboxButtons() {
    // With nothing selected the current states are kept rather than all disabled.
    if (!m_tree->currentItem()) return;
    const bool element = selectedIsElement();
    // Add, Copy, Properties and every menu action follow whether an element is selected; New is
    // left as it is.
    for (QPushButton* b : {m_cmdAdd, m_cmdCopy, m_cmdGlobalProperties}) b->setEnabled(element);
    for (QAction* a : m_menu->actions())
        if (!a->isSeparator()) a->setVisible(element);
}

void ToolboxWindow::ElementShow(const std::string& name) {
    // Walks the whole tree in pre-order, categories included, and selects the first
    // case-insensitive name match; no match leaves the selection unchanged.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (equalsNoCase((*it)->text(0).toStdString(), name)) {
            m_tree->setCurrentItem(*it);
            m_tree->scrollToItem(*it);
            return;
        }
    }
}

// ---- Commands ----------------------------------------------------------------------------

void ToolboxWindow::ElementNew(std::optional<int> defaultType) {
    // The ToolboxAside object is held for the whole command, across both dialogs.
    ToolboxAside aside(m_context);
    std::string name;
    int type = 2;
    {
        // The inner scope ends this dialog before the properties dialog opens.
        NewElementDialog dialog(m_context, table(), this);
        if (defaultType) dialog.setType(*defaultType);
        dialog.exec();
        name = dialog.tag();
        // Dialog options 0 to 4 become stored types 1 to 5, so option 4 gives type 5.
        type = dialog.type() + 1;
    }
    // An empty tag means no name was given, and nothing is written.
    if (name.empty()) return;
    ElementSettings& element = m_context.element;
    // The shared record is reset first so no field of an earlier loaded element carries into the
    // new one.
    ResetElementRecord(element);
    element.Name = name;
    element.ElementType = static_cast<std::int16_t>(type);
    // Types 3 and 5 show a table and 4 and 5 a graph: type 5 gets both, while 1 and 2 get neither.
    element.DisplayTable = type == 3 || type == 5;
    element.DisplayGraph = type == 4 || type == 5;
    // The tree is reloaded only when the properties dialog returns true.
    if (EditElementProperties(m_context, table(), name, true, this)) {
        LoadToolboxTree();
        ElementShow(name);
    }
}

void ToolboxWindow::ElementProperties() {
    std::string name = selectedText();
    if (name.empty()) return;
    if (isToolboxCategory(name)) {
        m_context.ask("You can't edit the properties of " + name +
                          " because it's just a divider, not a real report element.  Try editing the properties of an "
                          "element beneath " + name + ".",
                      Icon::Critical);
        return;
    }
    // User elements open editable, then the tree is reloaded whatever the dialog returned; the
    // node reselected is found by the Name in m_context.element after the dialog, not by the name
    // read from the tree.
    if (!IsBuiltInElement(m_context.reports, name)) {
        EditElementProperties(m_context, table(), name, true, this);
        LoadToolboxTree();
        ElementShow(m_context.element.Name);
        return;
    }
    // The built-in record is loaded so that its type decides which refusal applies.
    LoadElement(m_context.reports, table(), name, m_context.element);
    const std::string refusal = "You can't change the properties of a built-in report element.  However, you might "
                                "consider copying " + name + " then editing the copy.";
    // Types above 2 may be viewed read-only; the question is asked once per window, and later
    // requests open the read-only view directly.
    if (m_context.element.ElementType > 2) {
        bool view = true;
        if (!m_builtInWarningShown) {
            m_builtInWarningShown = true;
            view = m_context.ask(refusal + "\n\nWould you like to view the properties of " + name +
                                     " anyway?  You will not be able to change them.",
                                 Icon::Question, Buttons::YesNo, Answer::Yes) == Answer::Yes;
        }
        if (!view) return;
        EditElementProperties(m_context, table(), name, false, this);
        ElementShow(name);
        return;
    }
    // Types 1 and 2 always get the plain refusal; the flag is set here too, so a later element of
    // type 3 or more opens without the question.
    m_builtInWarningShown = true;
    m_context.ask(refusal, Icon::Critical);
}

void ToolboxWindow::ElementCopy() {
    const std::string name = selectedText();
    if (name.empty()) return;
    // The window stays busy until this returns, through every message below.
    FormBusy busy(*this);
    if (isToolboxCategory(name)) {
        m_context.ask("You can't copy " + name +
                          " because it's just a divider, not a real report element.  Try copying an element beneath "
                          "it.",
                      Icon::Critical);
        return;
    }
    // The copy's name is fixed: copying Sales gives Copy of Sales, and a second copy is refused
    // rather than numbered.
    const std::string copy = "Copy of " + name;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (equalsNoCase((*it)->text(0).toStdString(), copy)) {
            m_context.ask("There is already an element named " + copy + ".  Try changing the name of the existing " +
                              copy + " element then copy again.",
                          Icon::Critical);
            return;
        }
    }
    // The loaded record is given the new name and saved under it.
    ElementSettings& element = m_context.element;
    LoadElement(m_context.reports, table(), name, element);
    element.Name = copy;
    SaveElement(m_context.reports, table(), copy, element);
    const int picture = selectedPicture();
    // Adds the new node beside the original, under the same category with the same picture,
    // instead of reloading the tree.
    auto* node = new QTreeWidgetItem(m_tree->currentItem()->parent(), {qt(copy)});
    node->setIcon(0, elementIcon(picture));
    node->setData(0, kPictureRole, picture);
    m_tree->setCurrentItem(node);
    m_tree->scrollToItem(node);
}

void ToolboxWindow::ElementRename() {
    const std::string name = selectedText();
    if (name.empty()) return;
    // Stored before any check so afterLabelEdit knows which record the typed name belongs to.
    m_renameOldName = name;
    if (isToolboxCategory(name)) {
        m_context.ask("You can't rename " + name +
                          " because it's just a divider, not a real report element.  Try renaming an element beneath " +
                          name + ".",
                      Icon::Critical);
        return;
    }
    // A built-in element is offered a copy instead; ElementCopy then works on the same selected
    // node.
    if (IsBuiltInElement(m_context.reports, name)) {
        if (m_context.ask("You can't rename a built-in report element.  However, you can copy it then rename the "
                          "copy.\n\nWould you like to copy " + name + "?",
                          Icon::Question, Buttons::YesNo, Answer::Yes) == Answer::Yes)
            ElementCopy();
        return;
    }
    // Only starts the in-place editor; the new name arrives later through the queued labelEdited
    // signal and afterLabelEdit.
    m_tree->editLabel(m_tree->currentItem());
}

void ToolboxWindow::afterLabelEdit(const QString& text) {
    command([this, text] {
        std::string name = text.toStdString();
        // An empty name or one that differs only in letter case changes nothing: renaming Sales to
        // SALES is ignored.
        if (name.empty() || equalsNoCase(name, m_renameOldName)) return;
        // A name that ValidateElementName rejects leaves the record as it was.
        if (!ValidateElementName(m_context, name, table())) return;
        ElementSettings& element = m_context.element;
        // The record is loaded and saved under the old name with the typed name in its Name field;
        // the tree is then rebuilt and the renamed node selected.
        LoadElement(m_context.reports, table(), m_renameOldName, element);
        element.Name = name;
        SaveElement(m_context.reports, table(), m_renameOldName, element);
        LoadToolboxTree();
        ElementShow(name);
    });
}

void ToolboxWindow::ElementDelete() {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item) return;
    const std::string name = selectedText();
    if (IsBuiltInElement(m_context.reports, name)) {
        m_context.ask("You can't delete a built-in report element.", Icon::Critical);
        return;
    }
    // The confirmation's default answer is Yes.
    if (m_context.ask("Are you sure you want to delete " + name + "?", Icon::Question, Buttons::YesNo, Answer::Yes) !=
        Answer::Yes)
        return;
    // Deletes by name and picture, then removes only this node instead of reloading the tree;
    // deleting the item also drops any children it has.
    DeleteElementSubtree(m_context.reports, table(), {name, selectedPicture(), {}});
    delete item;
}

}  // namespace sestral::designer
