// The help viewer's window: the designer's help pages in a text browser with Contents,
// Back and Forward. The viewer program shows one of these and takes further pages, one
// path per line, from its standard input; the end of that input closes it.
#pragma once

#include <QMainWindow>
#include <QString>

class QSocketNotifier;
class QTextBrowser;

namespace sestral::designer {

class HelpWindow : public QMainWindow {
    Q_OBJECT
public:
    // indexPage: the contents page the Contents button shows.
    explicit HelpWindow(QString indexPage, QWidget* parent = nullptr);

    // Shows the page (a file path) and brings the window to the front.
    void showPage(const QString& path);
    // Reads page requests from a file descriptor until it ends, then closes the window.
    void followInput(int fd);

    QTextBrowser* browser() const { return m_browser; }

private:
    void readInput();

    QString m_indexPage;
    QTextBrowser* m_browser;
    QSocketNotifier* m_input = nullptr;
    QByteArray m_pending;
};

}  // namespace sestral::designer
