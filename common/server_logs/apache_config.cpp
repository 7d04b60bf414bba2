/*
 * Finds the access logs an Apache configuration names by reading it the way the server does.
 * search first takes the exported variables from the layout's envvars script, then reads the main
 * file through ConfigReader. ConfigReader's callback, parse, splits each file into logical lines,
 * expands ${NAME} variables, tracks open sections and the virtual host they belong to, and hands
 * directives to a table of handlers. The Include handlers call back into parse, so files nest.
 * Only after the whole configuration is read does search resolve each recorded log, so its path
 * uses the last ServerRoot set and its format any LogFormat in the files.
 */
#include "server_logs/apache_config.h"

#include <optional>
#include <string_view>
#include <utility>

#include "text_helpers.h"

namespace sestral::serverlogs {

namespace {

// What Apache logs with when neither the log nor its server names a format.
constexpr std::string_view kCompiledDefaultFormat = R"(%h %l %u %t "%r" %>s %b)";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool isNameChar(char c, bool first) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
}

// The words of a directive's arguments as Apache splits them: blanks separate; a word opened
// by a double or single quote runs to the same quote, inside which a backslash before that
// quote or before a backslash stands for the character; outside quotes, a doubled backslash
// is one.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && isBlank(s[i])) ++i;
        if (i == s.size()) break;
        // A quote opens a word only as its first character; a quote met later inside an unquoted
        // word stays an ordinary character.
        const char quote = s[i] == '"' || s[i] == '\'' ? s[i] : '\0';
        if (quote != '\0') ++i;
        std::string word;
        while (i < s.size() && (quote != '\0' ? s[i] != quote : !isBlank(s[i]))) {
            // The backslash is dropped and the next character kept: for the text "a \"b\" c" x\\y
            // the words are a "b" c and x\y. An unclosed quote runs to the end of the text.
            if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || (quote != '\0' && s[i + 1] == quote))) ++i;
            word += s[i++];
        }
        // Steps past the closing quote, so text right after it, as in "a"b, starts the next word.
        if (quote != '\0' && i < s.size()) ++i;
        out.push_back(std::move(word));
    }
    return out;
}

// A logical line with the number of its first physical line, which is the place a directive is
// reported at.
struct Line {
    std::string text;
    int number = 0;
};

// The logical lines of a file: a line ending in a backslash goes on in the next, and is
// numbered by its first. Blank lines and comments are left out.
std::vector<Line> logicalLines(const std::string& text) {
    std::vector<Line> out;
    std::string pending;
    int first = 0, number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (pending.empty()) first = number;
        if (!line.empty() && line.back() == '\\') {
            pending.append(line.substr(0, line.size() - 1));
            continue;
        }
        pending.append(line);
        const std::string_view whole = trimmed(pending);
        // The comment test is made on the joined, trimmed text, so a comment continued by a
        // backslash is dropped whole.
        if (!whole.empty() && whole.front() != '#') out.push_back({std::string(whole), first});
        pending.clear();
    }
    const std::string_view rest = trimmed(pending);
    if (!rest.empty() && rest.front() != '#') out.push_back({std::string(rest), first});
    return out;
}

// A shell word of an export's value, with the variables known so far; nullopt when a command
// would make it.
std::optional<std::string> shellValue(std::string_view s, const std::map<std::string, std::string>& known) {
    std::string out;
    // Expands one variable from the "$" at i and leaves i just past it. ${NAME} runs to the next
    // "}" or to the end of the text, and $NAME takes the longest run of name characters. A "$"
    // followed by neither is kept as written, and an unknown name adds nothing.
    auto expand = [&](std::size_t& i) {  // at the "$"
        std::size_t begin = i + 1, end;
        if (begin < s.size() && s[begin] == '{') {
            end = s.find('}', begin);
            if (end == std::string_view::npos) end = s.size();
            const auto found = known.find(std::string(s.substr(begin + 1, end - begin - 1)));
            if (found != known.end()) out += found->second;
            i = end + 1;
            return;
        }
        end = begin;
        while (end < s.size() && isNameChar(s[end], end == begin)) ++end;
        if (end == begin) {
            out += '$';
            i = begin;
            return;
        }
        const auto found = known.find(std::string(s.substr(begin, end - begin)));
        if (found != known.end()) out += found->second;
        i = end;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // An unquoted blank or control operator ends the word, so a trailing comment or command is
        // ignored: QUOTED="x" # note gives x.
        if (isBlank(c) || c == ';' || c == '&' || c == '|') break;
        // Command substitution anywhere makes the whole value unknown instead of guessed; nothing
        // is ever run.
        if (c == '`' || (c == '$' && i + 1 < s.size() && s[i + 1] == '(')) return std::nullopt;
        if (c == '\'') {
            const std::size_t close = s.find('\'', i + 1);
            out.append(s.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
            i = close == std::string_view::npos ? s.size() : close + 1;
        } else if (c == '"') {
            ++i;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '`' || (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '(')) return std::nullopt;
                if (s[i] == '$') {
                    expand(i);
                } else if (s[i] == '\\' && i + 1 < s.size() &&
                           std::string_view("$`\"\\").find(s[i + 1]) != std::string_view::npos) {
                    out += s[i + 1];
                    i += 2;
                } else {
                    out += s[i++];
                }
            }
            // Steps past the closing quote; an unclosed double quote ends the value.
            ++i;
        } else if (c == '\\' && i + 1 < s.size()) {
            out += s[i + 1];
            i += 2;
        } else if (c == '$') {
            expand(i);
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> exportedVariables(const std::string& script) {
    std::map<std::string, std::string> vars;
    for (const Line& line : logicalLines(script)) {
        std::string_view s = line.text;
        // Only lines starting with "export" and a blank count, so a bare "export" is skipped.
        // Logical lines arrive trimmed and joined, so indented exports count too.
        if (s.substr(0, 6) != "export" || s.size() == 6 || !isBlank(s[6])) continue;
        s = trimmed(s.substr(6));
        std::size_t n = 0;
        while (n < s.size() && isNameChar(s[n], n == 0)) ++n;
        // A name without "=", as in export LANG, sets nothing.
        if (n == 0 || n == s.size() || s[n] != '=') continue;
        const std::string name(s.substr(0, n));
        // Only earlier exports are known while expanding, so order matters. A value made by a
        // command erases any earlier value of the name, so later uses expand to nothing:
        // USES_MADE=${MADE}x gives x.
        if (std::optional<std::string> value = shellValue(s.substr(n + 1), vars))
            vars[name] = std::move(*value);
        else
            vars.erase(name);
    }
    return vars;
}

const std::vector<ApacheConfig::Layout>& ApacheConfig::layouts() {
    static const std::vector<Layout> kLayouts = {
        {"/etc/apache2/apache2.conf", "/etc/apache2", "/etc/apache2/envvars"},
        {"/etc/httpd/conf/httpd.conf", "/etc/httpd", ""},
    };
    return kLayouts;
}

// m_serverRoot starts from the layout's compiled-in root and changes with each ServerRoot
// directive read.
ApacheConfig::ApacheConfig(const RootedFiles& files, const Layout& layout, FoundServerLogs& out)
    : m_reader(files, Server::Apache, out), m_layout(layout), m_out(out), m_serverRoot(layout.serverRoot) {}

void ApacheConfig::search() {
    // A layout whose main file is missing adds nothing, not even a problem.
    if (files().kind(m_layout.mainFile) == RootedFiles::Kind::Missing) return;
    // The envvars file is read before the configuration so its exports can fill ${NAME} in the
    // main file. A missing envvars file is silent and an unreadable one is reported.
    if (!m_layout.envvars.empty()) {
        const RootedFiles::Text envvars = files().read(m_layout.envvars, ConfigReader::kMaxBytes);
        if (envvars.ok)
            m_variables = exportedVariables(envvars.text);
        else if (!envvars.missing)
            m_reader.problem(m_layout.envvars, {}, envvars.why);
    }
    const bool read = m_reader.readMain(
        m_layout.mainFile, [this](const std::string& path, const std::string& text) { parse(path, text); });
    // readMain is false only when the main file is missing; an unreadable one has already been
    // reported.
    if (!read) return;
    // Logs are resolved only after every file is read, so each one uses the final ServerRoot and
    // any LogFormat defined later in the files.
    for (const Log& log : m_logs) resolve(log);
}

void ApacheConfig::parse(const std::string& path, const std::string& text) {
    // parse nests through Include, so each call truncates only the sections opened beyond the
    // count it started with.
    const std::size_t sectionsBefore = m_sections.size();
    const std::string file = files().seenFromHere(path);
    for (const Line& line : logicalLines(text)) {
        const std::string_view s = line.text;
        if (s.substr(0, 2) == "</") {
            const std::vector<std::string> w = words(s.substr(2, s.find('>') - 2));
            closeSection(w.empty() ? std::string() : w.front());
        } else if (s.front() == '<') {
            // Only the text between "<" and the last ">" is split. Its first word names the
            // section, and its conditions or host arguments are not judged.
            const std::vector<std::string> w = words(substitute(std::string(s.substr(1, s.rfind('>') - 1))));
            if (!w.empty()) openSection(w.front());
        } else {
            std::vector<std::string> w = words(substitute(line.text));
            if (w.empty()) continue;  // a line of variables that are all empty
            const std::string name = w.front();
            w.erase(w.begin());
            // The place holds the file as reported to the user and the first line number of the
            // logical line.
            directive(name, w, {file, line.number});
        }
    }
    // A section left open by an included file ends with it.
    m_sections.resize(std::min(m_sections.size(), sectionsBefore));
}

int ApacheConfig::scope() const { return m_sections.empty() ? 0 : m_sections.back().scope; }

void ApacheConfig::openSection(const std::string& name) {
    // Each VirtualHost gets the next number counting from 1. Any other section keeps the scope of
    // the one around it, which is 0 at top level.
    m_sections.push_back({name, equalsNoCase(name, "VirtualHost") ? ++m_scopes : scope()});
}

void ApacheConfig::closeSection(const std::string& name) {
    // Searches from the innermost section outwards and drops the match together with everything
    // opened inside it; a name with no open section changes nothing.
    for (std::size_t i = m_sections.size(); i > 0; --i) {
        if (equalsNoCase(m_sections[i - 1].name, name)) {
            m_sections.resize(i - 1);
            return;
        }
    }
}

std::string ApacheConfig::substitute(const std::string& line) const {
    // Undefined variables stay as written, as the server leaves them.
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        // With APACHE_LOG_DIR set to /var/log/apache2, "${APACHE_LOG_DIR}/x ${NONE}" becomes
        // "/var/log/apache2/x ${NONE}". A "${" with no "}" after it stops the expansion, and the
        // rest is copied as written.
        const std::size_t open = line.find("${", i);
        const std::size_t close = open == std::string::npos ? open : line.find('}', open);
        if (close == std::string::npos) break;
        out.append(line, i, open - i);
        const auto found = m_variables.find(line.substr(open + 2, close - open - 2));
        out += found != m_variables.end() ? found->second : line.substr(open, close - open + 1);
        i = close + 1;
    }
    out.append(line, i, std::string::npos);
    return out;
}

void ApacheConfig::directive(const std::string& name, const std::vector<std::string>& args, const ConfigPlace& place) {
    using Args = std::vector<std::string>;
    using Handle = void (*)(ApacheConfig&, const Args&, const ConfigPlace&);
    // A relative include path is taken from the ServerRoot current at this directive. The included
    // files are parsed at this point, before the rest of the including file.
    static const auto include = [](ApacheConfig& c, const Args& a, const ConfigPlace& at, bool optional) {
        const ConfigReader::IncludeRule rule{!optional, !optional, true};
        c.m_reader.readIncluded(normalPath(a[0], c.m_serverRoot), at, rule,
                                [&c](const std::string& path, const std::string& text) { c.parse(path, text); });
    };
    static const auto addLog = [](ApacheConfig& c, const std::string& format, const Args& a, const ConfigPlace& at) {
        bool inMacro = false;
        // A log inside a Macro at any depth is marked, since its name is only known where the
        // macro is used.
        for (const Section& s : c.m_sections) inMacro = inMacro || equalsNoCase(s.name, "Macro");
        c.m_logs.push_back({a[0], format, c.scope(), inMacro, at});
    };
    static const std::pair<std::string_view, Handle> kDirectives[] = {
        {"ServerRoot",
         [](ApacheConfig& c, const Args& a, const ConfigPlace&) { c.m_serverRoot = normalPath(a[0], c.m_serverRoot); }},
        {"Define",
         [](ApacheConfig& c, const Args& a, const ConfigPlace&) { c.m_variables[a[0]] = a.size() > 1 ? a[1] : ""; }},
        {"UnDefine", [](ApacheConfig& c, const Args& a, const ConfigPlace&) { c.m_variables.erase(a[0]); }},
        {"Include", [](ApacheConfig& c, const Args& a, const ConfigPlace& at) { include(c, a, at, false); }},
        {"IncludeOptional", [](ApacheConfig& c, const Args& a, const ConfigPlace& at) { include(c, a, at, true); }},
        {"LogFormat",
         [](ApacheConfig& c, const Args& a, const ConfigPlace&) {
             // With a nickname, the text is stored under this scope; a single argument sets the
             // scope's format for TransferLog. LogFormat "%h %u" short inside the second
             // VirtualHost is stored as m_formats[2]["short"].
             if (a.size() > 1)
                 c.m_formats[c.scope()][a[1]] = a[0];
             else
                 c.m_defaultFormats[c.scope()] = a[0];
         }},
        {"CustomLog",
         [](ApacheConfig& c, const Args& a, const ConfigPlace& at) { addLog(c, a.size() > 1 ? a[1] : "", a, at); }},
        {"GlobalLog",
         [](ApacheConfig& c, const Args& a, const ConfigPlace& at) { addLog(c, a.size() > 1 ? a[1] : "", a, at); }},
        {"TransferLog", [](ApacheConfig& c, const Args& a, const ConfigPlace& at) { addLog(c, "", a, at); }},
    };
    // A directive without arguments is ignored, so every handler may read a[0] without checking.
    if (args.empty()) return;
    for (const auto& [known, handle] : kDirectives) {
        // Names match without case; directives not in the table, ErrorLog among them, are passed
        // over.
        if (equalsNoCase(name, known)) {
            handle(*this, args, place);
            return;
        }
    }
}

std::string ApacheConfig::formatOf(const Log& log) const {
    auto nickname = [this](int scope, const std::string& name) -> const std::string* {
        // A nickname is looked up in the log's own scope, then in the main server's. CustomLog x
        // combined in virtual host 3 uses host 3's combined if it defines one, else the main
        // server's.
        for (const int s : {scope, 0}) {
            const auto formats = m_formats.find(s);
            if (formats == m_formats.end()) continue;
            const auto found = formats->second.find(name);
            if (found != formats->second.end()) return &found->second;
        }
        return nullptr;
    };
    if (log.format.empty()) {
        // TransferLog: the server's LogFormat without a nickname, which may itself be one.
        for (const int s : {log.scope, 0}) {
            const auto found = m_defaultFormats.find(s);
            if (found == m_defaultFormats.end()) continue;
            // A default without "%" is taken as a nickname; if no LogFormat defines that name, the
            // default text itself is returned.
            if (found->second.find('%') == std::string::npos)
                if (const std::string* named = nickname(log.scope, found->second)) return *named;
            return found->second;
        }
        return std::string(kCompiledDefaultFormat);
    }
    // Any "%" marks the text as a format written in place, not a nickname.
    if (log.format.find('%') != std::string::npos) return log.format;
    // A name no LogFormat defines is itself the format, as the server takes it.
    const std::string* named = nickname(log.scope, log.format);
    return named != nullptr ? *named : log.format;
}

void ApacheConfig::resolve(const Log& log) {
    const std::string path = normalPath(log.target, m_serverRoot);
    // The first reason found is kept, in this order: not a file, inside a Macro, an undefined
    // variable.
    std::string why = whyNotAFile(log.target, path);
    if (why.empty() && log.inMacro) why = "it is inside a <Macro>: its name is made where the macro is used";
    // A "${" left after substitute names a variable that was never defined, and the reason quotes
    // it, as in ${APACHE_LOG_DIR}.
    if (const std::size_t open = log.target.find("${"); why.empty() && open != std::string::npos)
        why = "it uses " + log.target.substr(open, log.target.find('}', open) + 1 - open) + ", which is not defined";
    if (!why.empty()) {
        m_out.skip({Server::Apache, log.target, log.place, why});
        return;
    }
    FoundLog found;
    found.server = Server::Apache;
    found.path = files().seenFromHere(path);
    found.namedAt = log.place;
    found.formatLine = formatOf(log);
    m_out.add(std::move(found));
}

}  // namespace sestral::serverlogs
