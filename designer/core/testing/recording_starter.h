// Test support: a program starter that only records the argument vectors it is given and
// says whether starting them worked as told.
#pragma once

#include <string>
#include <vector>

#include "browser.h"

namespace sestral::designer::test {

class RecordingStarter : public ProgramStarter {
public:
    bool start(const std::vector<std::string>& arguments) override {
        started.push_back(arguments);
        return succeeds;
    }
    std::vector<std::vector<std::string>> started;
    bool succeeds = true;
};

}  // namespace sestral::designer::test
