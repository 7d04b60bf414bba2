// The Database Manager window (frmGroup): the tabs "Site Name Groups" and "Tools", the
// Import button, OK, Cancel and Help, over the manager's logic (manager/database_manager.h), which it
// shows and to which it passes the user's clicks. The main window opens it modally.
//
// Closing: OK and Cancel (also Esc) go through the logic; the close box asks "Save
// changes?" and stays open on Cancel.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/database_manager.h"
#include "dialogs/progress_host.h"
#include "widgets/services.h"

namespace Ui {
class DatabaseManagerWindow;
}

namespace sestral::designer {

class DatabaseManagerWindow : public QDialog, private ManagerWindow {
    Q_OBJECT
public:
    // The services must outlive the window.
    explicit DatabaseManagerWindow(DesignerServices& services, QWidget* parent = nullptr);
    ~DatabaseManagerWindow() override;

    // The main window's command: the window, modal, when a database could be opened.
    static void run(DesignerServices& services, QWidget* parent);

    // Window load: chooses and opens the database and shows the first tab. False when none
    // was opened; the window is then not shown.
    bool load();

    DatabaseManager& manager() { return m_manager; }
    // The progress window of a long tool, while one runs.
    StatusWindow* statusWindow() const { return m_progress.window(); }
    // 1 "Site Name Groups", 2 "Tools".
    void ShowManagerTab(int tab);
    // The page of the tab shown, which is also its help topic's number: 3 or 8.
    int currentPage() const;
    ToolOperation toolOperation() const { return m_tool; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Esc: as Cancel.
    void reject() override;

private:
    std::string askName(const std::string& kind, const std::string& caption, const std::string& text) override;
    std::optional<ImportTables> askImportTables() override;
    void setBusy(bool busy) override;
    void processEvents() override;
    ProgressWindow& progress() override { return m_progress; }
    void showLists() override;
    void closeWindow() override;

    void toolChosen(int index);
    void doIt();
    void showHelp();

    std::unique_ptr<Ui::DatabaseManagerWindow> m_ui;
    DesignerServices& m_services;
    DatabaseManager m_manager;
    ProgressHost m_progress;
    std::vector<QPointer<QWidget>> m_busyControls;  // disabled while a tool runs
    int m_tab = -1;
    ToolOperation m_tool = ToolOperation::None;
    bool m_closing = false;
};

}  // namespace sestral::designer
