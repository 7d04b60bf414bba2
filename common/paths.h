// Where the system keeps its files.
//
// The data folder is the one writable folder: settings, secrets, databases, graphs and
// output named by relative paths all live there. The shared-data folder holds the read-only
// files shipped with the program. Nothing in the system changes the working directory; a
// relative path from a setting is anchored at the data folder with anchorPath().
#pragma once

#include <string>

namespace sestral::paths {

// $SESTRAL_HOME when set, else $XDG_DATA_HOME/sestral, else ~/.local/share/sestral.
// Created (mode 0700) when missing. Throws std::runtime_error when it cannot be created.
std::string dataFolder();

// $SESTRAL_SHARE when set; else <program folder>/../share/sestral when that exists (an
// installed copy); else the build tree's share folder.
std::string shareFolder();

// A path of a setting made absolute: an absolute path stays as it is, an empty path stays
// empty, anything else is taken relative to the given folder.
std::string anchorPath(const std::string& folder, const std::string& path);

// Creates every missing folder of an absolute or relative path (relative to the calling
// process's working directory only when the caller passes one). Existing folders count as
// success. New folders get the given mode.
bool makeFolders(const std::string& path, unsigned mode = 0777);

}  // namespace sestral::paths
