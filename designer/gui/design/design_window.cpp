#include "design/design_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "widgets/dialog_helpers.h"
#include "toolbox/element_tree.h"
#include "design/format_page.h"
#include "design/outline_page.h"
#include "design/settings_pages.h"
#include "toolbox/toolbox_window.h"

namespace sestral::designer {

namespace {

const char* const kTabNames[] = {"Outline", "Format", "Filter", "Output", "Options", "Log File", "Database"};

}  // namespace

DesignWindow::DesignWindow(DesignContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_context(context),
      m_lblInfo(new QLabel(this)),
      m_tabs(new QTabBar(this)),
      m_pages(new QStackedWidget(this)),
      m_cmdOK(new QPushButton("OK", this)),
      m_cmdCancel(new QPushButton("Cancel", this)),
      m_cmdHelp(new QPushButton("Help", this)) {
    setObjectName("frmReports");
    setModal(false);
    SetWait(true);
    m_lblInfo->setObjectName("lblInfo");
    m_lblInfo->setWordWrap(true);
    m_lblInfo->setText(
        "Create a report by dragging elements from the toolbox to the Outline.  Modify them by clicking Properties.  "
        "Customize the look of the report with the Format tab.  Set advanced options with the other tabs.");
    m_tabs->setObjectName("TabStrip1");
    for (const char* name : kTabNames) m_tabs->addTab(name);
    m_cmdOK->setObjectName("cmdOK");
    m_cmdCancel->setObjectName("cmdCancel");
    m_cmdHelp->setObjectName("cmdHelp");
    m_cmdHelp->setAutoDefault(false);
    setDefaultButtons(true);

    m_settings = new SettingsPages(context, m_pages);
    m_outline = new OutlinePage(context, m_settings->outlineSettings(), m_pages);
    m_format = new FormatPage(context, m_pages);
    for (QWidget* page : {static_cast<QWidget*>(m_outline), static_cast<QWidget*>(m_format), m_settings->filterPage(),
                          m_settings->outputPage(), m_settings->optionsPage(), m_settings->logFilePage(),
                          m_settings->databasePage()})
        m_pages->addWidget(page);

    auto* tabbed = new QVBoxLayout;
    tabbed->setSpacing(0);
    tabbed->addWidget(m_tabs);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_pages);
    tabbed->addWidget(frame, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_cmdOK, m_cmdCancel, m_cmdHelp}) buttons->addWidget(b);
    buttons->addStretch();
    auto* body = new QHBoxLayout;
    body->addLayout(tabbed, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblInfo);
    layout->addLayout(body, 1);
    // As large as the pages want it, at least the size they were laid out for; the user may
    // make it larger, or smaller down to what the pages need.
    setSizeGripEnabled(true);
    resize(QSize(720, 600).expandedTo(minimumSizeHint()));
    FitToScreen(*this);

    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0) SetTab(index + 1);
    });
    connect(m_cmdOK, &QPushButton::clicked, this, [this] { m_context.run([this] { ok(); }); });
    connect(m_cmdCancel, &QPushButton::clicked, this, &DesignWindow::cancel);
    connect(m_cmdHelp, &QPushButton::clicked, this,
            [this] { m_context.services.help.ShowHelpTopic("Design " + std::to_string(m_currentTab)); });
    connect(m_outline, &OutlinePage::labelEditStarted, this, [this] { setDefaultButtons(false); });
    connect(m_outline, &OutlinePage::labelEditEnded, this, [this] { setDefaultButtons(true); });
    connect(m_outline, &OutlinePage::showToolboxRequested, this, [this] { m_context.run([this] { showToolbox(); }); });

    CenterForm(*this);
    SetTab(1);
    SetWait(false);
}

DesignWindow::~DesignWindow() { delete m_context.toolbox; }

void DesignWindow::SetWait(bool on) { setHourglass(on); }

void DesignWindow::setTag(const std::string& report) { m_tag = report; }

void DesignWindow::setDefaultButtons(bool on) {
    m_cmdOK->setDefault(on);
    m_cmdOK->setAutoDefault(on);
    m_cmdCancel->setAutoDefault(false);
}

void DesignWindow::SetTab(int tab) {
    if (tab < 1 || tab > m_tabs->count()) return;
    SetWait(true);
    QCoreApplication::processEvents();
    if (tab != m_currentTab) {
        if (m_tabs->currentIndex() != tab - 1) m_tabs->setCurrentIndex(tab - 1);
        m_pages->setCurrentIndex(tab - 1);
        if (tab == 4) m_settings->applyEnablingRules();
        m_currentTab = tab;
    }
    if (m_context.toolboxShown && m_context.toolbox) {
        if (tab == 1) {
            raise();
            QCoreApplication::processEvents();
            m_context.toolbox->setTopmost(true);
        } else {
            m_context.toolbox->setTopmost(false);
        }
    }
    SetWait(false);
    raise();
}

// ---- Loading and saving ----------------------------------------------------------------------

void DesignWindow::LoadReportOutline(const std::string& report) { m_outline->LoadReportOutline(report); }

void DesignWindow::LoadReportForm(const std::string& report) {
    ReportSettings settings;
    if (!LoadReportSettings(m_context.reports, report, settings)) return;
    m_settings->load(settings);
    m_format->load(report, settings);
}

void DesignWindow::SaveReportForm(const std::string& report) {
    ReportSettings settings = m_settings->read();
    settings.GraphBackColor = m_format->graphBackColor();
    SaveReportSettings(m_context.reports, report, settings);
}

std::string DesignWindow::description() const { return m_settings->description(); }

// ---- Ending the visit -------------------------------------------------------------------------

void DesignWindow::ok() {
    SetWait(true);
    if (m_settings->textFileNameMissing()) {
        SetWait(false);
        m_context.ask("You must enter a file name to create an ASCII or a Word document.", Icon::Critical);
        return;
    }
    m_format->save();
    SaveReportForm(m_tag);
    m_outline->SaveOutlineOrder();
    SetWait(false);
    m_designOpen = false;
    emit designClosed();
}

void DesignWindow::cancel() {
    m_tag.clear();
    m_designOpen = false;
    emit designClosed();
}

void DesignWindow::reject() { cancel(); }

void DesignWindow::closeEvent(QCloseEvent* event) {
    if (m_unloading) {
        event->accept();
        return;
    }
    event->ignore();
    switch (m_context.ask("Save changes?", Icon::Question, Buttons::YesNoCancel, Answer::Yes)) {
        case Answer::Yes: m_context.run([this] { ok(); }); break;
        case Answer::No: cancel(); break;
        default: break;
    }
}

void DesignWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        m_context.services.help.ShowHelpTopic("Design " + std::to_string(m_currentTab));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DesignWindow::showToolbox() {
    if (!m_context.toolbox) {
        auto* toolbox = new ToolboxWindow(m_context, this);
        m_context.toolbox = toolbox;
        connect(toolbox, &ToolboxWindow::addToReportRequested, this, [this, toolbox] {
            m_context.run([this, toolbox] {
                const OutlinePos selected = m_outline->outline().selected();
                m_outline->DropOnOutline(toolbox->tree(), QPoint(38, 2),
                                         selected.valid() ? std::optional(selected) : std::nullopt);
            });
        });
        connect(toolbox, &ToolboxWindow::outlineNodeDropped, this,
                [this] { m_context.run([this] { m_outline->AddElementToToolbox(); }); });
    }
    m_context.toolbox->showBeside(*this);
    if (m_currentTab != 1) m_context.toolbox->setTopmost(false);
}

ToolboxWindow* DesignWindow::toolbox() const { return m_context.toolbox; }

void DesignWindow::unload() {
    m_unloading = true;
    if (m_context.toolbox) {
        delete m_context.toolbox;
        m_context.toolboxShown = false;
    }
    close();
}

}  // namespace sestral::designer
