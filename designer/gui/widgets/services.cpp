/*
 * Fills each empty hook of the later windows with a placeholder that tells the user, through the
 * prompts, that the window is not available; hooks already set are kept.
 */
#include "widgets/services.h"

namespace sestral::designer {

namespace {

std::string notAvailable(const char* window) {
    return std::string("The ") + window + " is not available in this version of Sestral.";
}

}  // namespace

LaterWindows withPlaceholders(LaterWindows w, Prompts& prompts) {
    // say builds one message callback per window name, and hooks that take an argument ignore it.
    // The callbacks keep prompts by reference, so the prompts must outlive the returned hooks.
    const auto say = [&prompts](const char* window) {
        return [&prompts, window] { prompts.message(notAvailable(window), Icon::Information); };
    };
    if (!w.designReport) w.designReport = [s = say("Design window")](const std::string&) { s(); };
    if (!w.openEventScheduler) w.openEventScheduler = say("Event Scheduler");
    if (!w.openDatabaseManager) w.openDatabaseManager = say("Database Manager");
    if (!w.openOptions) w.openOptions = [s = say("Options dialog")](int) { s(); };
    if (!w.importReports) w.importReports = [s = say("Import dialog")](const std::string&) { s(); };
    if (!w.schedulerTick) w.schedulerTick = [] {};
    if (!w.optionsDialogActive) w.optionsDialogActive = [] { return false; };
    return w;
}

}  // namespace sestral::designer
