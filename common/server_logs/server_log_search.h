// Finds the access logs of the web servers installed on a machine from the servers' own
// configuration: Apache's (Debian's /etc/apache2, else /etc/httpd) and nginx's (/etc/nginx).
// Nothing is run and nothing is written: the configuration files are read as text, and the
// log paths they name are data, never handed to a shell.
#pragma once

#include <string>

#include "orvasta/host.h"
#include "server_logs/found_logs.h"

namespace sestral::serverlogs {

// The logs that the configuration under root names ("/" for the machine itself; a folder
// holding a copy of a machine's files otherwise, whose paths are then found under it).
FoundServerLogs findServerLogs(const std::string& root);

// The root the settings name for the search (the engine's General\ServerConfigRoot): "/" when
// none is set. The engine's update, the designer's log settings and the main job read the same
// value, so a test (or a user reading a container's files) points all of them at one folder.
std::string serverConfigRoot(const orvasta::SettingsStore& settings);

}  // namespace sestral::serverlogs
