// Reads one server's configuration files as the server does: its main file, and the files its
// includes name, each handed to the server's own parser when its include is met (so that an
// included file is read in the context of the include). What cannot be read is put among the
// problems with why.
//
// Includes are bounded: a file is never read inside itself (an include loop), includes nest
// at most kMaxDepth deep, and at most kMaxFiles files are read in all; each bound reached is
// named once among the problems. A file larger than kMaxBytes is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "server_logs/found_logs.h"
#include "server_logs/rooted_files.h"

namespace sestral::serverlogs {

class ConfigReader {
public:
    static constexpr std::size_t kMaxDepth = 64;
    static constexpr std::size_t kMaxFiles = 4096;
    static constexpr std::size_t kMaxBytes = 8u << 20;

    // What an include does with what it names.
    struct IncludeRule {
        bool missingIsProblem = true;   // a name without wildcards that is not there
        bool noMatchIsProblem = false;  // a pattern that matches nothing
        bool foldersWhole = false;      // a folder named gives every file below it (else a folder cannot be read)
    };

    // Gets each file read: its path (as the server names it) and its text.
    using Parse = std::function<void(const std::string& path, const std::string& text)>;

    // Borrows files and out for its whole life.
    ConfigReader(const RootedFiles& files, Server server, FoundServerLogs& out);

    // Reads a server's main file. False when it is not there (the server is not installed):
    // that is no problem. Any other failure to read it is one.
    bool readMain(const std::string& path, const Parse& parse);
    // Reads every file an include names: a path, or a pattern with wildcards in any of its
    // components, whose matches are read in bytewise order.
    void readIncluded(const std::string& pattern, const ConfigPlace& namedAt, const IncludeRule& rule,
                      const Parse& parse);

    const RootedFiles& files() const { return m_files; }
    Server server() const { return m_server; }
    void problem(const std::string& path, const ConfigPlace& namedAt, const std::string& why);

private:
    enum class Outcome { Read, Missing, NotRead };
    Outcome readOne(const std::string& path, const ConfigPlace& namedAt, const Parse& parse);
    void readFolder(const std::string& folder, const ConfigPlace& namedAt, const Parse& parse);

    const RootedFiles& m_files;
    Server m_server;
    FoundServerLogs& m_out;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_open;  // device and inode of the files being read
    std::size_t m_filesRead = 0;
    bool m_tooMany = false;
};

}  // namespace sestral::serverlogs
