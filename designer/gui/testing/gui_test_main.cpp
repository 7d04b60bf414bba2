// Entry point of the designer's window tests: a private data folder, times in UTC, the
// offscreen platform unless another is asked for, then the QTest classes.
#include <QApplication>
#include <cstdlib>
#include <ctime>

#include "gui_test.h"
#include "testing/temp_dir.h"

int main(int argc, char** argv) {
    sestral::test::TempDir home;
    ::setenv("SESTRAL_HOME", home.path().c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    return sestral::designer::test::runGuiTests(argc, argv);
}
