// Apache's access logs, read from its configuration as the server reads it: CustomLog,
// TransferLog and GlobalLog in every context (virtual hosts and conditional sections alike:
// the conditions are not judged), through Include and IncludeOptional with their wildcards,
// with the variables of Define and of the envvars file, and the LogFormat each log uses.
// ErrorLog is no access log and is passed over.
//
// The envvars file is a shell script: its "export NAME=value" lines are read, never run. A
// value made by a command is left undefined, and a variable the script sets otherwise (such as
// the suffix of a second instance) expands to nothing, as it does for the main instance.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "server_logs/config_reader.h"

namespace sestral::serverlogs {

class ApacheConfig {
public:
    struct Layout {
        std::string mainFile;
        std::string serverRoot;  // the compiled-in ServerRoot, until the configuration sets one
        std::string envvars;     // "" when the layout has none
    };
    // Debian's (/etc/apache2) and the other distributions' (/etc/httpd).
    static const std::vector<Layout>& layouts();

    // Borrows files and out for its whole life.
    ApacheConfig(const RootedFiles& files, const Layout& layout, FoundServerLogs& out);
    // Adds what the layout's configuration names; nothing when its main file is not there.
    void search();

private:
    struct Log {
        std::string target;
        std::string format;  // nickname or format text as written; "" for the default format
        int scope = 0;       // 0 for the main server, else the virtual host's number
        bool inMacro = false;
        ConfigPlace place;
    };
    struct Section {
        std::string name;
        int scope = 0;
    };

    const RootedFiles& files() const { return m_reader.files(); }
    void parse(const std::string& path, const std::string& text);
    void directive(const std::string& name, const std::vector<std::string>& args, const ConfigPlace& place);
    int scope() const;  // of the section being read
    void openSection(const std::string& name);
    void closeSection(const std::string& name);
    std::string substitute(const std::string& line) const;
    std::string formatOf(const Log& log) const;
    void resolve(const Log& log);

    ConfigReader m_reader;
    const Layout& m_layout;
    FoundServerLogs& m_out;
    std::string m_serverRoot;
    std::map<std::string, std::string> m_variables;
    std::vector<Section> m_sections;
    int m_scopes = 0;
    std::map<int, std::map<std::string, std::string>> m_formats;  // scope -> nickname -> text
    std::map<int, std::string> m_defaultFormats;                  // scope -> LogFormat without nickname
    std::vector<Log> m_logs;
};

// The variables that "export NAME=value" lines of a shell script set, read without running
// anything: quotes, backslashes and $NAME or ${NAME} of earlier exports are taken as a shell
// takes them, an unknown variable as nothing; a value made by a command ($(...), `...`) is
// not set.
std::map<std::string, std::string> exportedVariables(const std::string& script);

}  // namespace sestral::serverlogs
