// The main job run by ./run.sh. Until the report run is complete it sets up the data
// folder and shows where the system keeps its files.
#include <cstdio>
#include <exception>

#include "paths.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    try {
        std::string data = sestral::paths::dataFolder();
        std::printf("Data folder:        %s\n", data.c_str());
        std::printf("Shared-data folder: %s\n", sestral::paths::shareFolder().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sestral-job: %s\n", e.what());
        return 1;
    }
}
