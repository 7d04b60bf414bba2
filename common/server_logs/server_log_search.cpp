/*
 * Searches a root's web-server configuration for access logs, and reads from the settings which
 * root to search. One RootedFiles over the root is shared by the search of each Apache layout in
 * turn and then by nginx's Debian layout, and each search adds to the same FoundServerLogs.
 */
#include "server_logs/server_log_search.h"

#include "server_logs/apache_config.h"
#include "server_logs/nginx_config.h"
#include "server_logs/rooted_files.h"
#include "settings_keys.h"
#include "text_helpers.h"

namespace sestral::serverlogs {

FoundServerLogs findServerLogs(const std::string& root) {
    FoundServerLogs found;
    const RootedFiles files(root);
    for (const ApacheConfig::Layout& layout : ApacheConfig::layouts()) ApacheConfig(files, layout, found).search();
    NginxConfig(files, NginxConfig::debianLayout(), found).search();
    return found;
}

std::string serverConfigRoot(const orvasta::SettingsStore& settings) {
    std::string root(trimBlanks(settings.read(keys::kEngineGeneralKey, keys::kServerConfigRootValue)));
    // After trimming, a blank or missing setting means the machine itself.
    return root.empty() ? std::string("/") : root;
}

}  // namespace sestral::serverlogs
