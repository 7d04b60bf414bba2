/*
 * Builds the found-logs dialog in code (heading, list and three buttons) and searches at once.
 * search takes the configuration root from the settings, finds the servers' logs and lists the
 * description lines. The rows past the count of found logs are disabled entries. The Use button
 * and row activation take the current row only when it indexes a found log. chooseInto runs the
 * dialog modally and writes the chosen log into the caller's two boxes.
 */
#include "dialogs/found_logs_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "server_logs/server_log_search.h"
#include "text_helpers.h"

namespace sestral::designer {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // No button is auto-default, so Enter goes only to the one made default below (Use).
    b->setAutoDefault(false);
    return b;
}

}  // namespace

FoundLogsDialog::FoundLogsDialog(const orvasta::SettingsStore& settings, QWidget* parent)
    : SmallDialog(parent), m_settings(settings) {
    setObjectName("frmFoundLogs");
    setWindowTitle("Logs of the Web Servers Installed Here");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_heading = new QLabel(this);
    m_heading->setObjectName("lblFoundLogs");
    m_heading->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName("lstFoundLogs");
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSpacing(2);
    // The "&l" mnemonic in the heading text moves focus to the list through this buddy.
    m_heading->setBuddy(m_list);
    m_use = button(this, "cmdUseFoundLog", "&Use this log");
    m_use->setDefault(true);
    QPushButton* again = button(this, "cmdFindLogs", "&Search again");
    QPushButton* cancel = button(this, "cmdCancel", "Cancel");

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_heading, 0, 0, 1, 2);
    // The list spans rows 1 to 4 beside the buttons; row 4 takes the stretch, so the buttons stay
    // at the top.
    layout->addWidget(m_list, 1, 0, 4, 1);
    layout->addWidget(m_use, 1, 1);
    layout->addWidget(again, 2, 1);
    layout->addWidget(cancel, 3, 1);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(4, 1);
    resize(720, 360);

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Rows after the logs are excluded here as well as by their disabled flags.
        m_use->setEnabled(row >= 0 && row < static_cast<int>(m_found.logs.size()));
    });
    connect(m_list, &QListWidget::itemActivated, this, &FoundLogsDialog::useChosen);
    connect(m_use, &QPushButton::clicked, this, &FoundLogsDialog::useChosen);
    connect(again, &QPushButton::clicked, this, &FoundLogsDialog::search);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    search();
}

void FoundLogsDialog::search() {
    const std::string root = serverlogs::serverConfigRoot(m_settings);
    m_found = serverlogs::findServerLogs(root);
    m_heading->setText(
        qt("The &logs that the web servers installed " +
           (root == "/" ? std::string("here") : "under " + escapeForDisplay(root)) +
           " write, as their configuration names them, and what it names that cannot be read.  With the log "
           "file name left empty, an update reads all of these logs, each in its own format."));
    m_list->clear();
    const std::vector<std::string> lines = serverlogs::describeServerLogs(m_found);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto* item = new QListWidgetItem(qt(lines[i]), m_list);
        // What was passed over, and what could not be read, cannot be taken.
        if (i >= m_found.logs.size()) item->setFlags(Qt::NoItemFlags);
    }
    // When nothing at all is described, a single disabled row says so.
    if (lines.empty()) {
        auto* none = new QListWidgetItem("No web server's configuration was found (Apache's in /etc/apache2 or "
                                         "/etc/httpd, nginx's in /etc/nginx).",
                                         m_list);
        none->setFlags(Qt::NoItemFlags);
    }
    // The logs come first, so row 0 is a found log whenever any exist; otherwise no row is current
    // and Use stays off.
    m_list->setCurrentRow(m_found.logs.empty() ? -1 : 0);
    m_use->setEnabled(!m_found.logs.empty());
}

void FoundLogsDialog::useChosen() {
    const int row = m_list->currentRow();
    // With no current row, or one after the logs, nothing is taken and the dialog stays open.
    if (row < 0 || row >= static_cast<int>(m_found.logs.size())) return;
    m_chosen = m_found.logs[static_cast<std::size_t>(row)];
    accept();
}

void FoundLogsDialog::chooseInto(const orvasta::SettingsStore& settings, QLineEdit& logFile, QLineEdit& lineFormat,
                                 QWidget* parent) {
    FoundLogsDialog dialog(settings, parent);
    // A dialog closed any other way than Use leaves both boxes as they were.
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen()) return;
    logFile.setText(qt(dialog.chosen()->siblings));
    lineFormat.setText(qt(serverlogs::formatLineSetting(*dialog.chosen())));
}

}  // namespace sestral::designer
