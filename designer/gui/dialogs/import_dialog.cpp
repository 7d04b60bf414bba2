/*
 * Lets the user copy reports and toolbox elements from a source report database into the session's
 * working one. The constructor builds two trees in a stacked widget, switched by a tab bar, fills
 * both once and shows the reports. SetView switches the view and refills a list only when m_stale
 * marks it, which only the "Only show" check box does. EnableStuff keeps the two import buttons in
 * step with the current view, and the user's actions run through command, which turns engine and
 * standard exceptions into a message box.
 */
#include "dialogs/import_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "widgets/dialog_helpers.h"
#include "widgets/icons.h"
#include "orvasta/engine_error.h"
#include "reportdb/report_catalogue.h"
#include "reportdb/report_database.h"
#include "vbformat.h"

namespace sestral::designer {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// An absent date gives an empty cell; a present one is formatted with the "Medium Date" format.
QString mediumDate(const std::optional<orvasta::DateTime>& date) {
    return date ? qt(vbFormat(orvasta::Value(*date), "Medium Date")) : QString();
}

}  // namespace

ImportDialog::ImportDialog(DesignerServices& services, std::unique_ptr<ReportDatabase> source, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_services(services),
      m_source(std::move(source)),
      m_tabs(new QTabBar(this)),
      m_chkImportAll(
          new QCheckBox("&Only show Reports and Report Elements that don't exist in the current report database", this)),
      m_views(new QStackedWidget(this)),
      m_reports(new QTreeWidget(m_views)),
      m_elements(new QTreeWidget(m_views)),
      m_cmdImportSelected(new QPushButton("Import &Selected", this)),
      m_cmdImportAll(new QPushButton("Import &All", this)),
      m_cmdDone(new QPushButton("&Done", this)),
      m_cmdHelp(new QPushButton("Help", this)) {
    setObjectName("frmImport");
    setWindowTitle("Import");
    m_tabs->setObjectName("TabStrip1");
    m_tabs->addTab("Reports");
    m_tabs->addTab("Report Elements");
    m_chkImportAll->setObjectName("chkImportAll");
    m_reports->setObjectName("lstViewReports");
    m_reports->setHeaderLabels({"Report Name", "Description", "Last Modified", "Date Created"});
    m_reports->setRootIsDecorated(false);
    m_reports->setColumnWidth(0, 150);
    m_reports->setColumnWidth(1, 200);
    m_elements->setObjectName("treElements");
    m_elements->setHeaderHidden(true);
    m_cmdImportSelected->setObjectName("cmdImportSelected");
    m_cmdImportAll->setObjectName("cmdImportAll");
    m_cmdDone->setObjectName("cmdDone");
    m_cmdHelp->setObjectName("cmdHelp");
    // Import Selected is the default button, so Enter imports; the other buttons have autoDefault
    // off so focusing them does not take Enter over. Both import buttons stay off until
    // EnableStuff runs at the end of construction.
    m_cmdImportSelected->setDefault(true);
    m_cmdImportSelected->setEnabled(false);
    m_cmdImportAll->setEnabled(false);
    for (QPushButton* b : {m_cmdImportAll, m_cmdDone, m_cmdHelp}) b->setAutoDefault(false);

    m_views->setObjectName("views");
    m_views->addWidget(m_reports);
    m_views->addWidget(m_elements);
    auto* left = new QVBoxLayout;
    left->addWidget(m_chkImportAll);
    left->addWidget(m_tabs);
    left->addWidget(m_views, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_cmdImportSelected, m_cmdImportAll, m_cmdDone, m_cmdHelp}) buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    resize(640, 400);

    // tabBarClicked passes -1 for a click off the tabs, which is ignored; tab index 0 or 1 becomes
    // view 1 or 2, and the check box decides whether a stale list is refilled with only new items.
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0) command([this, index] { SetView(index + 1, m_chkImportAll->isChecked()); });
    });
    connect(m_chkImportAll, &QCheckBox::clicked, this, [this] {
        command([this] {
            FormBusy busy(*this);
            // Both lists are marked stale, but only the current view is refilled now; the other is
            // refilled with the check box's state at the time it is next shown.
            m_stale[0] = m_stale[1] = true;
            SetView(m_view, m_chkImportAll->isChecked());
        });
    });
    // The report list is watched for selection changes and clicks, the element tree for
    // current-item changes, expanding and collapsing, since each can change what the buttons
    // allow.
    connect(m_reports, &QTreeWidget::itemSelectionChanged, this, &ImportDialog::EnableStuff);
    connect(m_reports, &QTreeWidget::itemClicked, this, &ImportDialog::EnableStuff);
    connect(m_elements, &QTreeWidget::currentItemChanged, this, &ImportDialog::EnableStuff);
    connect(m_elements, &QTreeWidget::itemExpanded, this, &ImportDialog::EnableStuff);
    connect(m_elements, &QTreeWidget::itemCollapsed, this, &ImportDialog::EnableStuff);
    for (QTreeWidget* view : {m_reports, m_elements})
        connect(view, &QTreeWidget::itemDoubleClicked, this, [this] {
            // A double click imports only when Import Selected is enabled, so double-clicking a
            // category row or with nothing selected does nothing.
            if (m_cmdImportSelected->isEnabled()) command([this] { importSelected(); });
        });
    connect(m_cmdImportSelected, &QPushButton::clicked, this, [this] { command([this] { importSelected(); }); });
    connect(m_cmdImportAll, &QPushButton::clicked, this, [this] { command([this] { importAll(); }); });
    connect(m_cmdDone, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cmdHelp, &QPushButton::clicked, this, [this] { m_services.help.ShowHelpTopic("Import"); });

    // Both lists are filled with every item at the start, which leaves m_stale false, so
    // SetView(1, false) does not fill the reports a second time.
    fillReports(false);
    fillElements(false);
    SetView(1, false);
}

ImportDialog::~ImportDialog() = default;

void ImportDialog::run(DesignerServices& services, const std::string& path, QWidget* parent) {
    std::unique_ptr<ReportDatabase> source;
    if (!OpenImportDatabase(path, services.session.reportServices(), source)) {
        services.prompts.message(path + " could not be opened.", Icon::Critical);
        return;
    }
    ImportDialog dialog(services, std::move(source), parent);
    CenterForm(dialog);
    dialog.exec();
}

// The hourglass is cleared before the message box is shown; exceptions of any other kind pass on
// to the caller.
void ImportDialog::command(const std::function<void()>& body) {
    try {
        body();
    } catch (const orvasta::EngineError& e) {
        setHourglass(false);
        m_services.prompts.message(e.text(), Icon::Critical);
    } catch (const std::exception& e) {
        setHourglass(false);
        m_services.prompts.message(e.what(), Icon::Critical);
    }
}

void ImportDialog::keyPressEvent(QKeyEvent* event) {
    // F1 passes the same "Import" topic as the Help button; every other key, Esc included, keeps
    // QDialog's handling.
    if (event->key() == Qt::Key_F1) {
        m_services.help.ShowHelpTopic("Import");
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- The lists ------------------------------------------------------------------------------

void ImportDialog::fillReports(bool onlyNew) {
    m_reports->clear();
    const QIcon icon = reportIcon();
    for (const ReportListItem& report : LoadImportReportList(*m_services.session.reports, *m_source, onlyNew)) {
        auto* item = new QTreeWidgetItem(m_reports, {qt(report.name), qt(report.description),
                                                     mediumDate(report.lastModified), mediumDate(report.created)});
        item->setIcon(0, icon);
    }
}

void ImportDialog::fillElements(bool onlyNew) {
    m_elements->clear();
    // A top-level row is made for each toolbox category, with its key kept in UserRole; each
    // source element is then hung under the category whose key matches its own, and an element
    // with no matching category is not shown.
    for (const ToolboxCategory& category : kToolboxCategories) {
        auto* node = new QTreeWidgetItem(m_elements, {category.text});
        node->setIcon(0, elementIcon(category.image));
        node->setData(0, Qt::UserRole, QString(category.key));
    }
    for (const ToolboxEntry& entry : LoadImportElementTree(*m_services.session.reports, *m_source, onlyNew)) {
        for (int i = 0; i < m_elements->topLevelItemCount(); ++i) {
            QTreeWidgetItem* category = m_elements->topLevelItem(i);
            if (category->data(0, Qt::UserRole).toString() != qt(entry.category)) continue;
            auto* node = new QTreeWidgetItem(category, {qt(entry.name)});
            node->setIcon(0, elementIcon(entry.image));
        }
    }
    m_elements->expandAll();
}

void ImportDialog::SetView(int view, bool onlyNew) {
    FormBusy busy(*this);
    const bool reports = view == 1;
    m_views->setCurrentIndex(view - 1);
    m_reports->setEnabled(reports);
    m_elements->setEnabled(!reports);
    // The tab is set only when it differs, because SetView is also called from a tab click whose
    // tab already matches.
    if (m_tabs->currentIndex() != view - 1) m_tabs->setCurrentIndex(view - 1);
    // Example: the check box clicked on the reports view leaves m_stale at {false, true} once the
    // reports are refilled; choosing Report Elements then refills the elements with the check
    // box's current state and clears m_stale[1].
    if (m_stale[view - 1]) {
        if (reports)
            fillReports(onlyNew);
        else
            fillElements(onlyNew);
        m_stale[view - 1] = false;
    }
    m_view = view;
    EnableStuff();
}

QTreeWidgetItem* ImportDialog::GetSelectedItem() const {
    for (int i = 0; i < m_reports->topLevelItemCount(); ++i)
        if (m_reports->topLevelItem(i)->isSelected()) return m_reports->topLevelItem(i);
    return nullptr;
}

void ImportDialog::EnableStuff() {
    // In the element view Import Selected needs a current element row, one with a parent; a
    // category row does not count.
    if (m_view == 2) {
        const QTreeWidgetItem* node = m_elements->currentItem();
        m_cmdImportSelected->setEnabled(node && node->parent());
        int nodes = 0;
        for (QTreeWidgetItemIterator it(m_elements); *it; ++it) ++nodes;
        // Import All counts every row, category rows included, and is enabled only past five.
        m_cmdImportAll->setEnabled(nodes > 5);
        return;
    }
    // In the report view Import All needs at least one report and Import Selected a selected one.
    m_cmdImportAll->setEnabled(m_reports->topLevelItemCount() >= 1);
    m_cmdImportSelected->setEnabled(GetSelectedItem() != nullptr);
}

// ---- Importing ------------------------------------------------------------------------------

// One message at the end of an import: the reports whose files or addresses were changed.
void ImportDialog::tellChanges(const std::vector<ImportedReport>& imported) {
    // An empty message means no imported report was changed, and nothing is shown.
    const std::string message = importChangesMessage(imported);
    if (!message.empty()) m_services.prompts.message(message, Icon::Information);
}

void ImportDialog::importSelected() {
    ReportDatabase& working = *m_services.session.reports;
    std::vector<ImportedReport> imported;
    {
        // The block ends the FormBusy before tellChanges shows its message; element imports add
        // nothing to imported, so only a report import can lead to a message.
        FormBusy busy(*this);
        if (m_view == 1) {
            if (QTreeWidgetItem* item = GetSelectedItem())
                imported.push_back(ImportReport(working, *m_source, item->text(0).toStdString()));
        } else if (QTreeWidgetItem* node = m_elements->currentItem(); node && node->parent()) {
            ImportToolboxElement(working, *m_source, node->text(0).toStdString());
        }
    }
    tellChanges(imported);
}

void ImportDialog::importAll() {
    ReportDatabase& working = *m_services.session.reports;
    if (m_view == 1) {
        const int n = m_reports->topLevelItemCount();
        // Only more than one report asks for confirmation; the question's default is Yes, and any
        // other answer imports nothing.
        if (n > 1 && m_services.prompts.message("Are you sure you want to import these " + std::to_string(n) +
                                                    " reports?  This may take a few minutes.",
                                                Icon::Question, Buttons::YesNo, Answer::Yes) != Answer::Yes)
            return;
        std::vector<ImportedReport> imported;
        // FormBusy sits inside the try so it has ended before either call of tellChanges.
        try {
            FormBusy busy(*this);
            for (int i = 0; i < n; ++i)
                imported.push_back(ImportReport(working, *m_source, m_reports->topLevelItem(i)->text(0).toStdString()));
        } catch (...) {
            // The reports imported before the failure are told of as well.
            tellChanges(imported);
            // When importAll runs through command, the rethrown exception reaches command's
            // handlers, so the error message follows the changes message.
            throw;
        }
        tellChanges(imported);
        return;
    }
    std::vector<std::string> elements;
    int nodes = 0;
    // Every row is counted, but only rows with a parent, the elements, are collected for import.
    for (QTreeWidgetItemIterator it(m_elements); *it; ++it) {
        ++nodes;
        if ((*it)->parent()) elements.push_back((*it)->text(0).toStdString());
    }
    // The question is asked only past six rows and gives nodes - 5 as the count; any answer but
    // Yes imports nothing.
    if (nodes > 6 && m_services.prompts.message("Are you sure you want to import these " + std::to_string(nodes - 5) +
                                                    " report elements?  This may take a few minutes.",
                                                Icon::Question, Buttons::YesNo, Answer::Yes) != Answer::Yes)
        return;
    FormBusy busy(*this);
    // Elements are imported one after another in tree order; a throw stops the rest, and no
    // changes message is shown for elements.
    for (const std::string& name : elements) ImportToolboxElement(working, *m_source, name);
}

}  // namespace sestral::designer
