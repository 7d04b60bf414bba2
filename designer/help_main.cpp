// vorrel-help, the help viewer: shows the page given on its command line (the contents
// when none is), then each page named on a line of its standard input; the end of that
// input closes it.
#include <QApplication>
#include <unistd.h>

#include "shell/help_topics.h"
#include "dialogs/help_window.h"
#include "paths.h"
#include "text_helpers.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("vorrel-help");
    const std::string folder = sestral::JoinPath(sestral::paths::shareFolder(), sestral::designer::kHelpFolder);
    const QString index = QString::fromStdString(sestral::JoinPath(folder, sestral::designer::kHelpIndexPage));
    sestral::designer::HelpWindow window(index);
    window.showPage(argc > 1 ? QString::fromLocal8Bit(argv[1]) : index);
    if (!::isatty(STDIN_FILENO)) window.followInput(STDIN_FILENO);
    return QApplication::exec();
}
