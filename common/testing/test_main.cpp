// Entry point of every test program: each run gets its own temporary data folder, so no
// test reads or writes the user's settings or databases, and times are pinned to UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "temp_dir.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    sestral::test::TempDir home;
    ::setenv("SESTRAL_HOME", home.path().c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    return RUN_ALL_TESTS();
}
