// nginx's access logs, read from its configuration as the server reads it: access_log in every
// context, through include with its wildcards, with the log_format each log names (its quoted
// parts joined, its escape= kept), and the server's default log for a server that no
// access_log reaches. The logs of the stream module hold TCP and UDP sessions, not web
// requests, and are passed over with a word.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "server_logs/config_reader.h"

namespace sestral::serverlogs {

class NginxConfig {
public:
    struct Layout {
        std::string mainFile;    // its folder is where relative includes are taken from
        std::string prefix;      // where relative log paths are taken from
        std::string defaultLog;  // written in the combined format where no access_log applies
    };
    // Debian's build of the server.
    static const Layout& debianLayout();

    // Borrows files and out for its whole life.
    NginxConfig(const RootedFiles& files, const Layout& layout, FoundServerLogs& out);
    // Adds what the configuration names; nothing when its main file is not there.
    void search();

private:
    struct Block {
        std::string name;
        ConfigPlace place;
        bool logged = false;  // an access_log of its own (off included)
        int servers = 0, serversUnlogged = 0;
    };
    struct Format {
        std::string text;
        std::string escape = "default";
    };
    struct Log {
        std::string target;
        std::string format;
        bool gzip = false;
        bool serverDefault = false;
        ConfigPlace place;
        std::string why;  // set when it is known at once to be no file to read
    };

    const RootedFiles& files() const { return m_reader.files(); }
    void parse(const std::string& path, const std::string& text);
    void directive(const std::vector<std::string>& words, const ConfigPlace& place);
    void accessLog(const std::vector<std::string>& words, const ConfigPlace& place);
    void closeBlock();
    void resolve(const Log& log);

    ConfigReader m_reader;
    const Layout& m_layout;
    FoundServerLogs& m_out;
    std::vector<Block> m_blocks;
    std::map<std::string, Format> m_formats;
    std::vector<Log> m_logs;
};

}  // namespace sestral::serverlogs
