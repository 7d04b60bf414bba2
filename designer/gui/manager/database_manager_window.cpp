/*
 * A Qt dialog over m_manager, which holds the Database Manager's logic. Widget signals are
 * forwarded to the manager's methods, and the manager calls back into the window, given to it as
 * *this, to ask for names and import tables, mark itself busy, process events, show its lists and
 * close. Closing goes through QueryUnload unless the window is already ending, and the dialog ends
 * Accepted only when the manager's tag is kManagerOk. The two tabs map to help pages 3 and 8.
 */
#include "manager/database_manager_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

#include "widgets/dialog_helpers.h"
#include "manager/manager_import_dialog.h"
#include "dialogs/name_dialog.h"
#include "ui_database_manager_window.h"

namespace sestral::designer {

namespace {

// The help topic (and page) number of each tab, from 1.
constexpr int kTabPages[] = {3, 8};

// Signals are blocked so that clearing and refilling the list sends no currentRowChanged back to
// the manager. A current of -1 leaves no row current and nothing selected.
void fill(QListWidget& list, const std::vector<std::string>& items, int current) {
    const QSignalBlocker loading(list);
    list.clear();
    for (const std::string& item : items) list.addItem(QString::fromStdString(item));
    list.setCurrentRow(current);
    if (current < 0) list.clearSelection();
}

}  // namespace

DatabaseManagerWindow::DatabaseManagerWindow(DesignerServices& services, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::DatabaseManagerWindow>()),
      m_services(services),
      m_manager(services.session, services.prompts, services.makeEngine, *this),
      m_progress(*this, [this] { m_manager.pollProgress(); }, nullptr) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    m_ui->lblInfo2_2->setText(
        "Note:  Use the standard wildcard characters * and ? to match site name patterns.  For example, a site name "
        "pattern of *.example.com groups all the servers of the example.com domain.");
    m_ui->imgWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));

    connect(m_ui->lstGroup_2, &QListWidget::currentRowChanged, this, [this](int row) {
        // A row of -1, meaning no current row, is not passed as a group, while the member list
        // passes it on as it is.
        if (row >= 0) m_manager.SelectGroup(row);
    });
    connect(m_ui->lstURL_2, &QListWidget::currentRowChanged, this, [this](int row) { m_manager.SelectMember(row); });
    connect(m_ui->cmdNewGroup_2, &QPushButton::clicked, this, [this] { m_manager.NewGroup(); });
    connect(m_ui->cmdChangeGroup_2, &QPushButton::clicked, this, [this] { m_manager.ChangeGroup(); });
    connect(m_ui->cmdDeleteGroup_2, &QPushButton::clicked, this, [this] { m_manager.DeleteGroup(); });
    connect(m_ui->cmdNewURL_2, &QPushButton::clicked, this, [this] { m_manager.NewMember(); });
    connect(m_ui->cmdChangeURL_2, &QPushButton::clicked, this, [this] { m_manager.ChangeMember(); });
    connect(m_ui->cmdDeleteURL_2, &QPushButton::clicked, this, [this] { m_manager.DeleteMember(); });

    auto* options = new QButtonGroup(this);
    QRadioButton* const buttons[] = {m_ui->optTools_0, m_ui->optTools_1, m_ui->optTools_2,
                                     m_ui->optTools_3, m_ui->optTools_4, m_ui->optTools_5};
    // The button ids 0 to 5 are the indices that toolChosen receives.
    for (int i = 0; i < 6; ++i) options->addButton(buttons[i], i);
    connect(options, &QButtonGroup::idClicked, this, &DatabaseManagerWindow::toolChosen);
    connect(m_ui->cmdDelete, &QPushButton::clicked, this, &DatabaseManagerWindow::doIt);

    // Tab indices start at 0 and manager tabs start at 1, so index 1 shows tab 2.
    connect(m_ui->tabStrip, &QTabWidget::currentChanged, this, [this](int index) { ShowManagerTab(index + 1); });
    connect(m_ui->cmdImport, &QPushButton::clicked, this, [this] { m_manager.ImportClicked(); });
    connect(m_ui->cmdOK, &QPushButton::clicked, this, [this] { m_manager.Ok(); });
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, [this] { m_manager.Cancel(); });
    connect(m_ui->cmdHelp, &QPushButton::clicked, this, &DatabaseManagerWindow::showHelp);
}

DatabaseManagerWindow::~DatabaseManagerWindow() = default;

void DatabaseManagerWindow::run(DesignerServices& services, QWidget* parent) {
    DatabaseManagerWindow window(services, parent);
    if (window.load()) window.exec();
}

bool DatabaseManagerWindow::load() {
    if (!m_manager.Load()) return false;
    // Resetting m_tab makes sure ShowManagerTab(1) is not skipped as already shown, even when tab
    // 1 was shown before.
    m_tab = -1;
    ShowManagerTab(1);
    return true;
}

void DatabaseManagerWindow::ShowManagerTab(int tab) {
    // Only tabs 1 and 2 exist, and a request for the tab already shown does nothing. Signals are
    // blocked so that setting the index does not call back in through currentChanged.
    if (tab < 1 || tab > 2 || tab == m_tab) return;
    m_tab = tab;
    const QSignalBlocker quiet(m_ui->tabStrip);
    m_ui->tabStrip->setCurrentIndex(tab - 1);
}

// For example, with the second tab current, index 1 gives page 8 and the help topic "Database
// Manager 8".
int DatabaseManagerWindow::currentPage() const { return kTabPages[m_ui->tabStrip->currentIndex()]; }

void DatabaseManagerWindow::showHelp() {
    m_services.help.ShowHelpTopic("Database Manager " + std::to_string(currentPage()));
}

void DatabaseManagerWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        event->accept();
        showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DatabaseManagerWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show made by the program centres the window; a spontaneous show from the window
    // system leaves it where it is.
    if (!event->spontaneous()) CenterForm(*this);
}

void DatabaseManagerWindow::closeEvent(QCloseEvent* event) {
    // Once the window is ending, QueryUnload is not asked again; while it refuses, the close is
    // ignored and the window stays open.
    if (!m_closing && !m_manager.QueryUnload()) {
        event->ignore();
        return;
    }
    event->accept();
    m_closing = true;
    QDialog::done(m_manager.tag() == kManagerOk ? QDialog::Accepted : QDialog::Rejected);
}

// Escape and other rejects go to the manager's Cancel instead of closing the dialog directly.
void DatabaseManagerWindow::reject() { m_manager.Cancel(); }

void DatabaseManagerWindow::closeWindow() {
    // m_closing marks the window as ending, so a later close skips QueryUnload.
    m_closing = true;
    QDialog::done(m_manager.tag() == kManagerOk ? QDialog::Accepted : QDialog::Rejected);
}

// ---- What the logic asks --------------------------------------------------------------------

std::string DatabaseManagerWindow::askName(const std::string& kind, const std::string& caption,
                                           const std::string& text) {
    return NameDialog::ask(m_services.prompts, this, kind, caption, text);
}

std::optional<ImportTables> DatabaseManagerWindow::askImportTables() { return ManagerImportDialog::ask(this); }

void DatabaseManagerWindow::setBusy(bool busy) {
    // The controls go, not the window: a disabled window would disable the progress window,
    // its child, and with it Cancel.
    if (busy) {
        m_busyControls.clear();
        for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Separate windows such as the progress window are skipped. Controls that are already
            // disabled are not recorded, so they are not enabled afterwards.
            if (control->isWindow() || !control->isEnabled()) continue;
            control->setEnabled(false);
            m_busyControls.push_back(control);
        }
    } else {
        // Only the controls this method disabled are enabled again.
        for (QWidget* control : m_busyControls)
            if (control) control->setEnabled(true);
        m_busyControls.clear();
    }
    setHourglass(busy);
}

void DatabaseManagerWindow::processEvents() { QCoreApplication::processEvents(); }

void DatabaseManagerWindow::showLists() {
    const ManagerLists& l = m_manager.lists();
    fill(*m_ui->lstGroup_2, l.groups, l.group);
    fill(*m_ui->lstURL_2, l.members, l.member);
    m_ui->cmdNewGroup_2->setEnabled(l.newGroup);
    m_ui->cmdChangeGroup_2->setEnabled(l.changeGroup);
    m_ui->cmdDeleteGroup_2->setEnabled(l.deleteGroup);
    m_ui->cmdNewURL_2->setEnabled(l.newMember);
    m_ui->cmdChangeURL_2->setEnabled(l.changeMember);
    m_ui->cmdDeleteURL_2->setEnabled(l.deleteMember);
    // The log file list is shown with no row selected.
    fill(*m_ui->lstLogFiles, l.logFiles, -1);
}

// ---- Tools ----------------------------------------------------------------------------------

void DatabaseManagerWindow::toolChosen(int index) {
    // The date range and server fields are used only by the first tool, and the log file list only
    // by the second.
    for (QWidget* w : std::initializer_list<QWidget*>{m_ui->lblDate, m_ui->lblDateFrom, m_ui->txtDateFrom,
                                                      m_ui->lblDateTo, m_ui->txtDateTo, m_ui->lblServerIPOrName,
                                                      m_ui->txtServerIPOrName})
        w->setEnabled(index == 0);
    m_ui->lstLogFiles->setEnabled(index == 1);
    // The operation is the button id plus one, so the first button gives operation 1.
    m_tool = static_cast<ToolOperation>(index + 1);
    m_ui->cmdDelete->setEnabled(true);
}

void DatabaseManagerWindow::doIt() {
    ToolRequest request;
    request.operation = m_tool;
    // Every field is read whatever the tool, and the manager decides which ones it uses.
    request.from = m_ui->txtDateFrom->text().toStdString();
    request.to = m_ui->txtDateTo->text().toStdString();
    request.server = m_ui->txtServerIPOrName->text().toStdString();
    for (const QModelIndex& index : m_ui->lstLogFiles->selectionModel()->selectedRows())
        request.logFiles.push_back(index.row());
    // Rows come in selection order and are sorted ascending; selecting row 4 and then row 1 gives
    // {1, 4}.
    std::sort(request.logFiles.begin(), request.logFiles.end());
    m_manager.DoIt(request);
}

}  // namespace sestral::designer
