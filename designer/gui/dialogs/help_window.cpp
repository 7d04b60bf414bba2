/*
 * Shows the designer's help pages in a text browser window and follows a file descriptor of page
 * requests. The constructor builds the browser and a toolbar whose Back and Forward track the
 * browser's history, and keeps the window title in step with each page. showPage loads a local
 * file and brings the window forward. followInput hangs a socket notifier on the descriptor;
 * readInput collects its bytes in m_pending, shows each complete line as a page and closes the
 * window when the input ends.
 */
#include "dialogs/help_window.h"

#include <QAction>
#include <QSocketNotifier>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <unistd.h>

#include "settings_keys.h"

namespace sestral::designer {

HelpWindow::HelpWindow(QString indexPage, QWidget* parent)
    : QMainWindow(parent), m_indexPage(std::move(indexPage)), m_browser(new QTextBrowser(this)) {
    setObjectName("frmHelp");
    m_browser->setObjectName("helpBrowser");
    m_browser->setOpenExternalLinks(true);
    setCentralWidget(m_browser);

    QToolBar* bar = addToolBar("Help");
    bar->setObjectName("helpToolBar");
    bar->setMovable(false);
    QAction* contents = bar->addAction("&Contents", this, [this] { showPage(m_indexPage); });
    contents->setObjectName("helpContents");
    QAction* back = bar->addAction("&Back", m_browser, &QTextBrowser::backward);
    back->setObjectName("helpBack");
    QAction* forward = bar->addAction("&Forward", m_browser, &QTextBrowser::forward);
    forward->setObjectName("helpForward");
    // Both start disabled, because the browser only reports backward and forward availability when
    // its history changes.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    // After each page change the title becomes "<page title> - <program title> Help", or only the
    // program part when the page has no title.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = m_browser->documentTitle();
        const QString program = QString::fromStdString(keys::kProgramTitle) + " Help";
        setWindowTitle(title.isEmpty() ? program : title + " - " + program);
    });
    resize(640, 560);
}

void HelpWindow::showPage(const QString& path) {
    m_browser->setSource(QUrl::fromLocalFile(path));
    show();
    raise();
    activateWindow();
}

void HelpWindow::followInput(int fd) {
    m_input = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &HelpWindow::readInput);
}

void HelpWindow::readInput() {
    char buffer[4096];
    const ssize_t n = ::read(static_cast<int>(m_input->socket()), buffer, sizeof buffer);
    // Zero means the writer closed its end and a negative count a read error; the notifier is
    // disabled so it stops firing for a descriptor that stays readable.
    if (n <= 0) {
        m_input->setEnabled(false);
        close();
        return;
    }
    m_pending.append(buffer, static_cast<int>(n));
    // Only lines ended by a newline are shown, and a partial line waits in m_pending for the rest:
    // reading "a.html\nb.ht" shows a.html and keeps "b.ht". Trimming drops spaces and a carriage
    // return, and blank lines are skipped.
    for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0;) {
        const QString page = QString::fromUtf8(m_pending.left(end)).trimmed();
        m_pending.remove(0, end + 1);
        if (!page.isEmpty()) showPage(page);
    }
}

}  // namespace sestral::designer
