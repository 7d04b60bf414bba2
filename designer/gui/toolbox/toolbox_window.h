// The toolbox: a small tool window beside the design window that lists the report elements
// kept for reuse (the report database's _sysBaseElements) under five category nodes. An
// element dragged onto the outline (or "Add to Report") goes into the report; an outline
// element dropped here is stored in the toolbox. New elements are made, copied, renamed,
// deleted and edited here; built-in elements can only be looked at and copied.
//
// Everything it writes goes through the design visit's transaction, so Cancel in the design
// window undoes it too.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "toolbox/design_context.h"

class QMenu;
class QPushButton;
class QTreeWidgetItem;

namespace sestral::designer {

class ElementTree;

class ToolboxWindow : public QWidget {
    Q_OBJECT
public:
    // A tool window over `designWindow`; the context must outlive it.
    ToolboxWindow(DesignContext& context, QWidget* designWindow);
    ~ToolboxWindow() override;

    // The table the tree shows.
    static const std::string& table();

    // Shows the window at the design window's top left, then on top of it.
    void showBeside(const QWidget& designWindow);
    bool isTopmost() const { return m_topmost; }
    void setTopmost(bool on);

    void LoadToolboxTree();
    void UpdateToolboxButtons();
    // New element, its type option chosen (0 Section .. 4 Combined) when given.
    void ElementNew(std::optional<int> defaultType = std::nullopt);
    void ElementProperties();
    void ElementCopy();
    void ElementRename();
    void ElementDelete();
    void ElementShow(const std::string& name);
    // What a typed name does once the edit ends.
    void afterLabelEdit(const QString& text);

    ElementTree* tree() const { return m_tree; }
    QMenu* elementMenu() const { return m_menu; }
    // The selected node's text and picture; "" and 0 when none is selected.
    std::string selectedText() const;
    int selectedPicture() const;
    bool builtInWarningShown() const { return m_builtInWarningShown; }

signals:
    // "Add to Report" was chosen.
    void addToReportRequested();
    // A node of the outline was dropped on the tree.
    void outlineNodeDropped();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The enabled button whose mnemonic the key is (Alt and its letter), if any.
    QPushButton* buttonForMnemonic(const QKeyEvent& key) const;
    bool selectedIsElement() const;
    QTreeWidgetItem* categoryItem(int picture) const;
    void command(const std::function<void()>& body);

    DesignContext& m_context;
    ElementTree* m_tree;
    QPushButton* m_cmdAdd;
    QPushButton* m_cmdElementNew;
    QPushButton* m_cmdGlobalProperties;
    QPushButton* m_cmdCopy;
    QMenu* m_menu;
    std::string m_renameOldName;
    bool m_builtInWarningShown = false;
    bool m_topmost = false;
};

}  // namespace sestral::designer
