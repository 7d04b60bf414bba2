// The Outline tab of the design window: the report's outline (sections and their elements),
// its commands (properties, copy, rename, delete, moves up and down, add to the toolbox) and
// the drops onto it, from the outline itself and from the toolbox; above the commands the
// report's time period and update settings (SettingsPages).
//
// The outline is rebuilt from the element table when the report is loaded, after a rename and
// after the Properties dialog. Moves change only the outline until its order is saved (OK,
// before Properties, after a new element is dropped, before a rename); every other command
// writes its rows at once, inside the design visit's transaction.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "design/outline.h"

class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidgetItem;

namespace sestral::designer {

struct DesignContext;
class ElementTree;

class OutlinePage : public QWidget {
    Q_OBJECT
public:
    // `settings` is the report settings box shown above the outline.
    OutlinePage(DesignContext& context, QWidget* settings, QWidget* parent = nullptr);
    ~OutlinePage() override;

    void LoadReportOutline(const std::string& report);
    void SaveOutlineOrder();
    void UpdateOutlineButtons();

    // A drop from a tree (the outline or the toolbox) at a point of the outline (the tree's
    // viewport), or onto a given node. The dragged node is the source tree's current node.
    void DropOnOutline(QObject* source, QPoint at, std::optional<OutlinePos> target = std::nullopt);
    // Stores the selected node's element in the toolbox.
    void AddElementToToolbox();

    void ElementRename();
    void ElementDelete();
    void ElementCopy();
    void ElementProperties();
    void ElementShow(const std::string& name);
    void MoveOutlineElementUp();
    void MoveOutlineElementDown();
    // What a typed name does once the edit ends.
    void afterLabelEdit(const QString& text);

    const Outline& outline() const { return m_outline; }
    ElementTree* tree() const { return m_tree; }
    QMenu* elementMenu() const { return m_menu; }
    // The point of a node's row that a drop onto it hits.
    QPoint dropPointOf(const std::string& name) const;

signals:
    void labelEditStarted();
    void labelEditEnded();
    void showToolboxRequested();

private:
    // Rebuilds the tree from the outline and selects the outline's selected node.
    void showOutline();
    QTreeWidgetItem* itemAt(OutlinePos pos) const;
    // A name taken in the report: a node of the outline or a row the outline does not show.
    bool nameTaken(const std::string& name);
    void command(const std::function<void()>& body);

    DesignContext& m_context;
    std::string m_report;
    Outline m_outline;
    std::string m_renameOldName;

    ElementTree* m_tree;
    QPushButton* m_cmdProperties;
    QPushButton* m_cmdCopy;
    QPushButton* m_cmdRename;
    QPushButton* m_cmdRemove;
    QPushButton* m_cmdShow;
    QToolButton* m_tlbDirection[2];
    QMenu* m_menu;
};

}  // namespace sestral::designer
