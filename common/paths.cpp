#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#ifndef SESTRAL_BUILD_SHARE
#define SESTRAL_BUILD_SHARE ""
#endif

namespace sestral::paths {

namespace {

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string programFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

bool makeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    // Walk the path one level at a time; each level either exists as a folder or is made.
    size_t pos = 0;
    while (true) {
        pos = path.find('/', pos + 1);
        std::string part = pos == std::string::npos ? path : path.substr(0, pos);
        if (!part.empty() && part.back() != '/' && !isFolder(part)) {
            if (::mkdir(part.c_str(), mode) != 0 && !(errno == EEXIST && isFolder(part))) return false;
        }
        if (pos == std::string::npos) break;
    }
    return isFolder(path);
}

std::string dataFolder() {
    std::string folder = envText("SESTRAL_HOME");
    if (folder.empty()) {
        std::string xdg = envText("XDG_DATA_HOME");
        if (xdg.empty()) {
            std::string home = envText("HOME");
            if (home.empty()) throw std::runtime_error("Neither SESTRAL_HOME nor HOME is set.");
            xdg = home + "/.local/share";
        }
        folder = xdg + "/sestral";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!isFolder(folder) && !makeFolders(folder, 0700))
        throw std::runtime_error("The data folder " + folder + " cannot be created.");
    return folder;
}

std::string shareFolder() {
    std::string folder = envText("SESTRAL_SHARE");
    if (folder.empty()) {
        std::string installed = programFolder() + "/../share/sestral";
        folder = isFolder(installed) ? installed : std::string(SESTRAL_BUILD_SHARE);
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string anchorPath(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    if (folder.empty()) return path;
    return folder.back() == '/' ? folder + path : folder + "/" + path;
}

}  // namespace sestral::paths
