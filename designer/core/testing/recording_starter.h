// Test support: a program starter that only records the argument vectors it is given and
// says whether starting them worked as told; failSoon() reports the last started program
// as having failed soon after.
#pragma once

#include <string>
#include <vector>

#include "run/browser.h"

namespace sestral::designer::test {

class RecordingStarter : public ProgramStarter {
public:
    bool start(const std::vector<std::string>& arguments, std::function<void()> failedSoon = {}) override {
        started.push_back(arguments);
        m_failedSoon = std::move(failedSoon);
        return succeeds;
    }
    void failSoon() {
        if (m_failedSoon) m_failedSoon();
    }
    std::vector<std::vector<std::string>> started;
    bool succeeds = true;

private:
    std::function<void()> m_failedSoon;
};

}  // namespace sestral::designer::test
