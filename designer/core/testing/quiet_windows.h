// Test support: run windows that show nothing and stay loaded, for runs of the real engine
// through the run driver; the pages it would open in the browser are kept.
#pragma once

#include <string>
#include <vector>

#include "run/run_driver.h"

namespace sestral::designer::test {

class QuietRunWindows : public RunWindows {
public:
    void setMainBusy(bool) override {}
    void processEvents() override {}
    void repaintMain() override {}
    void bringMainToFront() override {}
    void loadProgress() override {}
    void showProgress() override {}
    void unloadProgress() override {}
    bool progressLoaded() const override { return true; }
    void showProgressView(const ProgressView&) override {}
    void startProgressTimer() override {}
    void stopProgressTimer() override {}
    void openOptionsOnLogFileTab() override {}
    void openInBrowser(const std::string& target) override { opened.push_back(target); }

    std::vector<std::string> opened;
};

}  // namespace sestral::designer::test
