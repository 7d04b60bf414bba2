// vorrel, the designer. Without a display it runs on the offscreen platform, so that the
// scheduler instance ("/Service") and a report run from the command line work on a server.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "shell/command_line.h"
#include "main/designer_app.h"

namespace {

// Without a display nobody reads the platform's chatter: only its serious messages are kept.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "vorrel: %s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    sestral::designer::DesignerOptions options;
    options.headless = platform && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0);
    if (options.headless) qInstallMessageHandler(quietMessages);

    QApplication application(argc, argv);
    QApplication::setApplicationName("vorrel");
    options.command = sestral::designer::parseCommandLine(sestral::designer::joinCommandLine(argc, argv));
    options.helpViewer = (QCoreApplication::applicationDirPath() + "/vorrel-help").toStdString();
    try {
        sestral::designer::DesignerApp designer(options);
        return designer.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorrel: %s\n", e.what());
    }
    return sestral::designer::kExitNotRun;
}
