/*
 * Reads a server's configuration files through RootedFiles and hands each text to the caller's
 * parse callback. That callback may call readIncluded again, so reading recurses. Problems go to
 * FoundServerLogs with the file as the user sees it. Three guards bound the recursion: a count of
 * files read, past whose limit nothing more is read and one problem is reported; a stack of open
 * files and folders whose size limits nesting; and each open file's device and inode, which catch
 * a file including itself.
 */
#include "server_logs/config_reader.h"

#include <algorithm>

namespace sestral::serverlogs {

ConfigReader::ConfigReader(const RootedFiles& files, Server server, FoundServerLogs& out)
    : m_files(files), m_server(server), m_out(out) {}

void ConfigReader::problem(const std::string& path, const ConfigPlace& namedAt, const std::string& why) {
    m_out.problem({m_server, m_files.seenFromHere(path), namedAt, why});
}

bool ConfigReader::readMain(const std::string& path, const Parse& parse) {
    // Only a missing main file gives false; one reported as unreadable or not read past a limit
    // still gives true.
    return readOne(path, {}, parse) != Outcome::Missing;
}

void ConfigReader::readIncluded(const std::string& pattern, const ConfigPlace& namedAt, const IncludeRule& rule,
                                const Parse& parse) {
    const bool wildcard = hasWildcard(pattern);
    const RootedFiles::Matches matches = m_files.expand(pattern);
    for (const auto& [folder, why] : matches.unlisted) problem(folder, namedAt, why);
    if (matches.paths.empty()) {
        // If a folder could not be listed, that problem already explains the lack of matches.
        // Otherwise the rule decides whether an unmatched wildcard or a missing plain path is
        // reported.
        if (matches.unlisted.empty() && (wildcard ? rule.noMatchIsProblem : rule.missingIsProblem))
            problem(pattern, namedAt, wildcard ? "it matches no file" : "it is not there");
        return;
    }
    for (const std::string& path : matches.paths) {
        if (rule.foldersWhole && m_files.kind(path) == RootedFiles::Kind::Folder)
            readFolder(path, namedAt, parse);
        else
            readOne(path, namedAt, parse);
    }
}

void ConfigReader::readFolder(const std::string& folder, const ConfigPlace& namedAt, const Parse& parse) {
    // Folders count towards the depth as files do, so a link to a folder above ends too.
    if (m_open.size() >= kMaxDepth) {
        problem(folder, namedAt, "includes nest more than " + std::to_string(kMaxDepth) + " deep here");
        return;
    }
    // A listing problem is reported, but the names the listing did return are still read.
    const RootedFiles::Listing listing = m_files.list(folder);
    if (!listing.why.empty()) problem(folder, namedAt, listing.why);
    // A placeholder identity that only counts this folder toward the depth.
    m_open.emplace_back(0, 0);
    for (const std::string& name : listing.names) {
        const std::string path = folder + "/" + name;
        if (m_files.kind(path) == RootedFiles::Kind::Folder)
            readFolder(path, namedAt, parse);
        else
            readOne(path, namedAt, parse);
    }
    m_open.pop_back();
}

ConfigReader::Outcome ConfigReader::readOne(const std::string& path, const ConfigPlace& namedAt, const Parse& parse) {
    // Once the file limit has been passed, every later read stops here, so its problem is reported
    // once.
    if (m_tooMany) return Outcome::NotRead;
    if (m_filesRead >= kMaxFiles) {
        m_tooMany = true;
        problem(path, namedAt,
                "more than " + std::to_string(kMaxFiles) + " configuration files are included: the rest were not read");
        return Outcome::NotRead;
    }
    if (m_open.size() >= kMaxDepth) {
        problem(path, namedAt, "includes nest more than " + std::to_string(kMaxDepth) + " deep here");
        return Outcome::NotRead;
    }
    const RootedFiles::Text file = m_files.read(path, kMaxBytes);
    // A missing file is not reported here; readMain and readIncluded decide what it means.
    if (file.missing) return Outcome::Missing;
    if (!file.ok) {
        problem(path, namedAt, file.why);
        return Outcome::NotRead;
    }
    const std::pair<std::uint64_t, std::uint64_t> identity{file.device, file.inode};
    // Comparing device and inode catches the same file reached through another path or a link.
    if (std::find(m_open.begin(), m_open.end(), identity) != m_open.end()) {
        problem(path, namedAt, "it includes itself");
        return Outcome::NotRead;
    }
    ++m_filesRead;
    m_open.push_back(identity);
    // Leave pops the identity when parse returns or throws, so the stack always matches the files
    // being parsed.
    struct Leave {
        std::vector<std::pair<std::uint64_t, std::uint64_t>>& open;
        ~Leave() { open.pop_back(); }
    } leave{m_open};
    parse(path, file.text);
    return Outcome::Read;
}

}  // namespace sestral::serverlogs
