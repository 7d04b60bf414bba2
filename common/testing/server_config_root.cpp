/*
 * Fills a temporary root with a machine's configuration files, copied from the build's test data
 * folder or written one by one.
 */
#include "testing/server_config_root.h"

#include <filesystem>

namespace sestral::test {

namespace fs = std::filesystem;

namespace {

void copyTree(const std::string& name, const std::string& root) {
    // Links are copied as links and existing files are overwritten, so a later tree is laid over
    // an earlier one.
    fs::copy(fs::path(SESTRAL_SERVER_LOGS_TESTDATA) / name, root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
}

}  // namespace

void ServerConfigRoot::write(const std::string& machinePath, const std::string& text) const {
    fs::create_directories(fs::path(file(machinePath)).parent_path());
    writeFile(file(machinePath), text);
}

void ServerConfigRoot::copyDebianDefaults() const { copyTree("debian12", path()); }

void ServerConfigRoot::addTwoSites() const { copyTree("two-sites", path()); }

std::vector<std::string> ServerConfigRoot::withoutRoot(std::vector<std::string> lines) const {
    // Takes out every occurrence of the root. With root "/tmp/r", "/tmp/r/var/x and /tmp/r/y"
    // becomes "/var/x and /y".
    for (std::string& line : lines)
        for (std::size_t at; (at = line.find(path())) != std::string::npos;) line.erase(at, path().size());
    return lines;
}

}  // namespace sestral::test
