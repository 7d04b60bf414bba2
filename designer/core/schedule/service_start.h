// The scheduler service's start type. On this system the service is a systemd user unit,
// kStartUnit, that runs this program with "/Service" on the offscreen platform; its
// template ships in the shared-data folder.
//
// Starting when the system boots: the unit is written into the user's unit folder with the
// program's absolute path and its data and shared-data folders filled in, the user's
// service manager reloads it and enables it, and the user's services are let run without a
// login (linger). Otherwise the unit is disabled (the file stays, linger is left alone).
// Every step runs systemctl or loginctl with a fixed argument vector, never a shell. Where
// systemd does not run the system, starting at boot cannot be set up (and not starting at
// boot needs nothing). What could not be done goes to the diagnostics and back to the
// caller, which tells the user.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sestral::designer {

inline constexpr const char* kStartUnit = "BrellickSestral.service";

struct ServiceSetup {
    std::string program;      // absolute path of this program
    std::string dataFolder;
    std::string shareFolder;  // holds the unit's template
    std::string unitFolder;   // the user's unit folder (userUnitFolder()); nothing is done unless absolute
    std::string userName;     // whose services may run without a login
};

// $XDG_CONFIG_HOME/systemd/user, else $HOME/.config/systemd/user, each only when the
// variable names an absolute folder; "" when neither does.
std::string userUnitFolder();

// The template with the setup's program and folders filled in, each quoted as a unit file
// quotes; nothing when one holds a character that a unit file cannot carry (a control
// character).
std::optional<std::string> startUnitText(const std::string& templateText, const ServiceSetup& setup);

// What setting the start type reaches the system through; tests replace the parts.
struct ServiceHost {
    // Runs a program (found on PATH) with the argument vector and waits; its exit code, -1
    // when it could not be started or did not end normally.
    std::function<int(const std::vector<std::string>&)> run;
    // Whether systemd runs the system.
    std::function<bool()> systemdRunning;
    std::function<void(const std::string&)> diagnostics;
};

// The host of this machine: programs run with their output discarded; systemd runs when its
// run-time folder exists.
ServiceHost systemServiceHost(std::function<void(const std::string&)> diagnostics);

// Sets the start type; true when every step succeeded. Otherwise `reason` (when given) says
// what could not be done, as one sentence; the steps after a failed one are not taken.
bool SetServiceStartType(bool startAtBoot, const ServiceSetup& setup, const ServiceHost& host,
                         std::string* reason = nullptr);

// The message for the user when the start type could not be set, with that reason.
std::string serviceSetUpFailedMessage(const std::string& reason);

// Where the scheduler instance's messages (written to its standard error, `fd`) can be read:
// the command that shows the service's journal when the service manager connected it there
// (`journalStream`, the device and inode "dev:ino" it announces for that connection), else
// the file or terminal that the descriptor writes to, else "standard error".
std::string schedulerLogPlace(int fd, const char* journalStream);

// The scheduler instance's window title: it is the scheduler, and where its messages go.
std::string schedulerWindowTitle(const std::string& logPlace);

}  // namespace sestral::designer
