// The main window's report list: one model shown in four ways (large icons, small icons,
// list, details) that share their selection, with in-place renaming of a report's name.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "reportdb/report_catalogue.h"

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;

namespace sestral::designer {

class ReportList : public QWidget {
    Q_OBJECT
public:
    enum View { LargeIcons = 0, SmallIcons = 1, List = 2, Details = 3 };

    explicit ReportList(QWidget* parent = nullptr);

    // The reports with their description and dates; nothing is selected afterwards.
    void setReports(const std::vector<ReportListItem>& reports);
    int count() const;
    std::string nameAt(int row) const;
    std::string descriptionAt(int row) const;
    void setDescriptionAt(int row, const std::string& description);
    // The first selected row in list order, -1 when none is.
    int selectedRow() const;
    // Selects the first report of that name (without case), makes it current, scrolls to it
    // and deselects every other; nothing on an empty list.
    void selectName(const std::string& name);
    void selectRow(int row);

    void setView(View view);
    View view() const { return m_view; }
    QAbstractItemView* activeView() const;
    QListView* iconView() const { return m_icons; }
    QTreeView* detailView() const { return m_details; }
    QStandardItemModel* model() const { return m_model; }

    // Starts editing the name of the row in place; a new list of reports ends the edit.
    void startRename(int row);
    // Whether a view has a name's editor open.
    bool editing() const;

    // Decides a rename: gets the row and the typed text (which it may change, trimmed);
    // true keeps the text, false cancels the edit.
    std::function<bool(int row, QString& text)> renameHandler;

signals:
    void runRequested();        // Enter or a double click on a report
    void deleteReleased();      // the Delete key let go
    void contextMenuWanted(const QPoint& globalPosition);
    void selectionChanged();
    void editingStarted();
    void editingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStandardItemModel* m_model;
    QItemSelectionModel* m_selection;
    QStackedWidget* m_stack;
    QListView* m_icons;
    QTreeView* m_details;
    View m_view = LargeIcons;
};

}  // namespace sestral::designer
