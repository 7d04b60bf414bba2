/*
 * Shows the reports in two stacked views, a list view for the large-icon, small-icon and list
 * layouts and a tree view for details, both on one four-column QStandardItemModel and one
 * selection model, so a selection survives a change of view. Each view has its own RenameDelegate
 * on the name column; it reports edits through the list and stores a typed name only when
 * renameHandler is unset or accepts it. An event filter on both views turns Enter and a released
 * Delete into signals while no editor is open. setReports rebuilds every row and closes any open
 * editor first.
 */
#include "main/report_list.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include "widgets/icons.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

// The name column's editor: the list decides whether a typed name is kept.
class RenameDelegate : public QStyledItemDelegate {
public:
    explicit RenameDelegate(ReportList& list) : QStyledItemDelegate(&list), m_list(list) {}

    // Emits editingStarted before the editor exists, then keeps the editor so endEdit can find it
    // later.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        emit m_list.editingStarted();
        m_editor = QStyledItemDelegate::createEditor(parent, option, index);
        return m_editor;
    }

    // The editor open in the view, if any.
    QWidget* editor() const { return m_editor; }

    // Editors other than a line edit store nothing. The handler gets the text by reference, so
    // what is stored is the text as the handler left it; when it returns false the model keeps the
    // old name.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        QString text = line->text();
        if (!m_list.renameHandler || m_list.renameHandler(index.row(), text)) model->setData(index, text);
    }

private:
    ReportList& m_list;
    // Mutable because createEditor is const; the QPointer turns null when the view deletes the
    // editor, so editor() never hands back a destroyed widget.
    mutable QPointer<QWidget> m_editor;
};

// A view of the list that tells whether it is editing a name and can end that edit.
template <class Base>
class ReportView : public Base {
public:
    using Base::Base;

    bool editing() const { return this->state() == QAbstractItemView::EditingState; }

    // Closes the open editor without keeping its text, as Escape does; those who follow the
    // delegate's editors hear of it as of any other close.
    void endEdit() {
        // The static_cast relies on the constructor giving both views a RenameDelegate for column
        // 0.
        auto* delegate = static_cast<RenameDelegate*>(this->itemDelegateForColumn(0));
        if (QWidget* editor = delegate->editor(); editor && editing())
            emit delegate->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
};

using IconView = ReportView<QListView>;
using DetailView = ReportView<QTreeView>;

// A missing date gives an empty cell rather than a formatted value.
QString mediumDate(const std::optional<orvasta::DateTime>& date) {
    return date ? QString::fromStdString(vbFormat(orvasta::Value(*date), "Medium Date")) : QString();
}

}  // namespace

ReportList::ReportList(QWidget* parent)
    : QWidget(parent),
      m_model(new QStandardItemModel(0, 4, this)),
      m_selection(new QItemSelectionModel(m_model, this)),
      m_stack(new QStackedWidget(this)),
      m_icons(new IconView(m_stack)),
      m_details(new DetailView(m_stack)) {
    setObjectName("lstViewReports");
    m_model->setHorizontalHeaderLabels({"Report Name", "Description", "Last Modified", "Date Created"});

    m_icons->setObjectName("lstViewReportsIcons");
    m_details->setObjectName("lstViewReportsDetails");
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_icons), static_cast<QAbstractItemView*>(m_details)}) {
        view->setModel(m_model);
        view->setSelectionModel(m_selection);
        // One delegate per view: a view takes the commits and closes of its delegate's editors.
        auto* delegate = new RenameDelegate(*this);
        view->setItemDelegateForColumn(0, delegate);
        // Every close, whether it commits or reverts, reaches editingFinished.
        connect(delegate, &QAbstractItemDelegate::closeEditor, this, &ReportList::editingFinished);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        // A report is a row of the model: the one-column views select it as a whole too, so
        // a click or an arrow key selects the report whatever the view.
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // A double click is not an edit trigger, which leaves it free to ask for a run.
        view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // The filter sees the views' key events before the views handle them.
        view->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
            // A double click on empty space gives an invalid index and runs nothing.
            if (index.isValid()) emit runRequested();
        });
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& at) { emit contextMenuWanted(view->viewport()->mapToGlobal(at)); });
        m_stack->addWidget(view);
    }
    m_details->setRootIsDecorated(false);
    m_details->setUniformRowHeights(true);
    m_details->setAllColumnsShowFocus(true);
    // The last column keeps the width setReports gives it instead of filling the rest.
    m_details->header()->setStretchLastSection(false);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setMovement(QListView::Static);
    m_icons->setWrapping(true);
    // The signal carries no arguments; listeners read selectedRow.
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, &ReportList::selectionChanged);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    setFocusProxy(m_icons);
    // Applies the large-icon layout and points the focus proxy at the shown view.
    setView(LargeIcons);
}

void ReportList::setReports(const std::vector<ReportListItem>& reports) {
    // The rows go, and an editor on one of them with it: the edit ends here, not later.
    static_cast<IconView*>(m_icons)->endEdit();
    static_cast<DetailView*>(m_details)->endEdit();
    m_model->removeRows(0, m_model->rowCount());
    // One icon is built and shared by every row.
    const QIcon icon = reportIcon();
    for (const ReportListItem& report : reports) {
        auto* name = new QStandardItem(icon, QString::fromStdString(report.name));
        auto* description = new QStandardItem(QString::fromStdString(report.description));
        auto* modified = new QStandardItem(mediumDate(report.lastModified));
        auto* created = new QStandardItem(mediumDate(report.created));
        // Only the name cell stays editable, so only renames can start.
        for (QStandardItem* item : {description, modified, created}) item->setEditable(false);
        // The tooltip mirrors the description; setDescriptionAt keeps the two equal.
        name->setToolTip(QString::fromStdString(report.description));
        m_model->appendRow({name, description, modified, created});
    }
    // Clears both the selection and the current index, so no stale row stays current.
    m_selection->clear();
    m_details->resizeColumnToContents(0);
    // Descriptions can be long, so that column gets a fixed 220 pixels while the others fit their
    // content.
    m_details->setColumnWidth(1, 220);
    m_details->resizeColumnToContents(2);
    m_details->resizeColumnToContents(3);
}

int ReportList::count() const { return m_model->rowCount(); }

std::string ReportList::nameAt(int row) const {
    // A row out of range gives an empty string, not an error.
    if (row < 0 || row >= count()) return "";
    return m_model->item(row, 0)->text().toStdString();
}

std::string ReportList::descriptionAt(int row) const {
    if (row < 0 || row >= count()) return "";
    return m_model->item(row, 1)->text().toStdString();
}

void ReportList::setDescriptionAt(int row, const std::string& description) {
    if (row < 0 || row >= count()) return;
    m_model->item(row, 1)->setText(QString::fromStdString(description));
    m_model->item(row, 0)->setToolTip(QString::fromStdString(description));
}

// Single selection means at most one row can match; the scan costs one check per row.
int ReportList::selectedRow() const {
    for (int row = 0; row < count(); ++row)
        if (m_selection->isSelected(m_model->index(row, 0))) return row;
    return -1;
}

void ReportList::selectName(const std::string& name) {
    const QString wanted = QString::fromStdString(name);
    for (int row = 0; row < count(); ++row) {
        // Case-insensitive, so "sales" selects a report named "Sales".
        if (m_model->item(row, 0)->text().compare(wanted, Qt::CaseInsensitive) == 0) {
            selectRow(row);
            return;
        }
    }
    // With no match the selection goes but the current index stays.
    m_selection->clearSelection();
}

void ReportList::selectRow(int row) {
    if (row < 0 || row >= count()) return;
    const QModelIndex index = m_model->index(row, 0);
    // Rows selects all four cells of the report and makes its name current; both views share this,
    // but only the shown one is scrolled.
    m_selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    activeView()->scrollTo(index);
}

QAbstractItemView* ReportList::activeView() const {
    // The three non-detail layouts all use the list view.
    return m_view == Details ? static_cast<QAbstractItemView*>(m_details) : static_cast<QAbstractItemView*>(m_icons);
}

void ReportList::setView(View view) {
    m_view = view;
    switch (view) {
        case LargeIcons:
            m_icons->setViewMode(QListView::IconMode);
            m_icons->setFlow(QListView::LeftToRight);
            m_icons->setIconSize(QSize(32, 32));
            // A 104 by 76 cell holds a 32-pixel icon with its wrapped name beneath.
            m_icons->setGridSize(QSize(104, 76));
            m_icons->setSpacing(0);
            break;
        case SmallIcons:
        case List:
            // One line per name and no grid: each name takes the width it needs (in the List
            // view each column is as wide as its widest name), so long names never run into
            // their neighbours.
            m_icons->setViewMode(QListView::ListMode);
            // In the List view names run down and wrap into columns; in SmallIcons they run across
            // and wrap into rows.
            m_icons->setFlow(view == List ? QListView::TopToBottom : QListView::LeftToRight);
            m_icons->setIconSize(QSize(16, 16));
            // An empty size removes the grid.
            m_icons->setGridSize(QSize());
            m_icons->setSpacing(2);
            break;
        // Details leaves the list view with its last layout, since it is hidden.
        case Details: break;
    }
    m_icons->setWordWrap(view == LargeIcons);
    // QListView::setViewMode resets wrapping and movement, so both are set again after it.
    m_icons->setWrapping(true);
    m_icons->setMovement(QListView::Static);
    m_stack->setCurrentWidget(activeView());
    // Focus given to the list goes to the view on show.
    setFocusProxy(activeView());
    // Keeps the current report in sight after the switch.
    if (m_selection->currentIndex().isValid()) activeView()->scrollTo(m_selection->currentIndex());
}

void ReportList::startRename(int row) {
    if (row < 0 || row >= count()) return;
    QAbstractItemView* view = activeView();
    // The view gets focus first so the editor opens in the view the user sees.
    view->setFocus();
    const QModelIndex index = m_model->index(row, 0);
    m_selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->edit(index);
}

bool ReportList::editing() const {
    return static_cast<const IconView*>(m_icons)->editing() || static_cast<const DetailView*>(m_details)->editing();
}

// Returning true swallows the key so the view does not act on it too; while an editor is open
// Enter passes on to commit the name.
bool ReportList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_icons && watched != m_details) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !editing()) {
            emit runRequested();
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Acting on release and skipping auto-repeat means holding Delete asks only once.
        if (key->key() == Qt::Key_Delete && !key->isAutoRepeat() && !editing()) {
            emit deleteReleased();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace sestral::designer
