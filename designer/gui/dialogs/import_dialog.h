// The import dialog: the reports and toolbox elements of another report database, one tab
// each, copied into the open report database on request under names that do not clash. The
// source is opened when the dialog loads and closed when it goes. The lists show the source
// as it was when they were last filled: an import does not refill them, so an imported item
// stays listed until "Only show ..." is clicked. Imported reports are kept to the data folder
// (reportdb/imported_report.h); one message at the end of an import tells which were changed and how.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "reportdb/imported_report.h"
#include "widgets/services.h"

class QCheckBox;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace sestral::designer {

class ReportDatabase;

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    ImportDialog(DesignerServices& services, std::unique_ptr<ReportDatabase> source, QWidget* parent = nullptr);
    ~ImportDialog() override;

    // Opens the source and shows the dialog modally; a source that cannot be opened is told
    // with its path and nothing is shown.
    static void run(DesignerServices& services, const std::string& path, QWidget* parent);

    // 1 reports, 2 report elements.
    void SetView(int view, bool onlyNew);
    void EnableStuff();
    // The first selected report of the list, or nothing.
    QTreeWidgetItem* GetSelectedItem() const;
    void importSelected();
    void importAll();

    QTreeWidget* reportList() const { return m_reports; }
    QTreeWidget* elementTree() const { return m_elements; }
    int view() const { return m_view; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillReports(bool onlyNew);
    void fillElements(bool onlyNew);
    void command(const std::function<void()>& body);
    void tellChanges(const std::vector<ImportedReport>& imported);

    DesignerServices& m_services;
    std::unique_ptr<ReportDatabase> m_source;
    bool m_stale[2] = {false, false};
    int m_view = 1;

    QTabBar* m_tabs;
    QCheckBox* m_chkImportAll;
    QStackedWidget* m_views;
    QTreeWidget* m_reports;
    QTreeWidget* m_elements;
    QPushButton* m_cmdImportSelected;
    QPushButton* m_cmdImportAll;
    QPushButton* m_cmdDone;
    QPushButton* m_cmdHelp;
};

}  // namespace sestral::designer
