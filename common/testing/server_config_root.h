// Test support of the search of the installed web servers' configuration: a machine's files
// under a temporary root, the root that the search, the engine's update, the designer's log
// settings and the main job are pointed at (General\ServerConfigRoot).
#pragma once

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace sestral::test {

class ServerConfigRoot {
public:
    const std::string& path() const { return m_dir.path(); }
    // Where a path of the machine ("/var/log/nginx/access.log") lies under the root.
    std::string file(const std::string& machinePath) const { return m_dir.path() + machinePath; }

    // Writes a file of the machine, making its folders.
    void write(const std::string& machinePath, const std::string& text) const;

    // Debian 12's configurations of apache2 and nginx as their packages install them: Apache
    // writes /var/log/apache2/access.log (combined) and other_vhosts_access.log
    // (vhost_combined), nginx /var/log/nginx/access.log (combined).
    void copyDebianDefaults() const;
    // Two sites on each server, added to Debian's defaults: Apache's shop.example.com
    // (${APACHE_LOG_DIR}/shop-access.log, combined) and blog.example.com (through a Define,
    // /srv/www/logs/blog-access.log, a format of its own: combined with %D), with Debian's
    // default-ssl site enabled too (it names access.log again); nginx's shop.example.com
    // (/var/log/nginx/shop.access.log, a JSON format, gzip) and blog.example.com (its static
    // files' logging switched off).
    void addTwoSites() const;

    // The lines with the root taken out of every path, so that they read as the machine's own.
    std::vector<std::string> withoutRoot(std::vector<std::string> lines) const;

private:
    TempDir m_dir;
};

}  // namespace sestral::test
