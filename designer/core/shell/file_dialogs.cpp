/*
 * Builds the requests that the open, save and folder dialogs start from, and turns the dialogs'
 * filter strings and answers into what the windows use. The open and save builders both append the
 * All Files pair through withAllFiles. browseRequest reuses those builders and turns the request
 * into a folder chooser when no extension is given; browseResult then cuts a chosen file back to
 * its folder. nameFilters stands apart: it parses the "description|patterns" pairs into the
 * system's filter form.
 */
#include "shell/file_dialogs.h"

#include <filesystem>

#include "text_helpers.h"

namespace sestral::designer {

namespace {

// With an empty filter only the All Files pair remains, so the result never starts with a bar.
std::string withAllFiles(const std::string& filter) {
    return filter.empty() ? kAllFilesFilter : filter + "|" + kAllFilesFilter;
}

// Keeps patterns unique in first-seen order, because a pattern already all lower or all upper case
// would otherwise be offered twice.
void addPattern(std::vector<std::string>& patterns, const std::string& pattern) {
    for (const std::string& p : patterns)
        if (p == pattern) return;
    patterns.push_back(pattern);
}

std::string asciiUpperText(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

FileRequest openDialogRequest(const std::string& filter, const std::string& extension, const std::string& title,
                              const std::string& fileName, bool mayNotExist) {
    FileRequest request;
    request.kind = FileRequest::Kind::Open;
    request.filter = withAllFiles(filter);
    request.extension = extension;
    request.title = title.empty() ? "Open" : title;
    request.fileName = fileName;
    request.mayNotExist = mayNotExist;
    return request;
}

FileRequest saveDialogRequest(const std::string& filter, const std::string& extension, const std::string& title,
                              const std::string* fileName) {
    FileRequest request;
    request.kind = FileRequest::Kind::Save;
    request.filter = withAllFiles(filter);
    request.extension = extension;
    request.title = title.empty() ? "Save As" : title;
    // Without a given name the dialog starts on a wildcard, such as "*.qxd" for the extension
    // "qxd".
    request.fileName = fileName ? *fileName : "*." + extension;
    return request;
}

std::vector<std::string> nameFilters(const std::string& filter) {
    std::vector<std::string> filters;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at every bar. A trailing odd part, a description with no patterns, is dropped by the
    // loop below, which takes the parts two at a time.
    for (std::size_t bar; (bar = filter.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(filter.substr(start, bar - start));
    parts.push_back(filter.substr(start));

    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description(trimBlanks(parts[i]));
        // Only a parenthesised group that ends the description is removed, so "Log Files (*.log)"
        // becomes "Log Files".
        const std::size_t open = description.rfind('(');
        if (open != std::string::npos && description.back() == ')')
            description = std::string(trimBlanks(std::string_view(description).substr(0, open)));
        std::vector<std::string> patterns;
        for (const std::string& pattern : SplitText(parts[i + 1], ';')) {
            if (pattern.empty()) continue;
            // Worked: "Reports|*.qxd;*.*" gives "Reports (*.qxd *.QXD *)".
            if (pattern == "*.*" || pattern == "*") {
                addPattern(patterns, "*");
                continue;
            }
            addPattern(patterns, asciiLowerText(pattern));
            addPattern(patterns, asciiUpperText(pattern));
        }
        std::string joined;
        for (const std::string& p : patterns) joined += (joined.empty() ? "" : " ") + p;
        filters.push_back(description + " (" + joined + ")");
    }
    return filters;
}

FileRequest browseRequest(const std::string& filter, const std::string& extension, const std::string& title,
                          bool save, bool mayNotExist) {
    FileRequest request =
        save ? saveDialogRequest(filter, extension, title) : openDialogRequest(filter, extension, title, "", mayNotExist);
    // The folder kind overrides Save or Open, and the title and filter already chosen stay.
    if (extension.empty()) request.kind = FileRequest::Kind::Folder;
    return request;
}

std::string browseResult(const std::string& chosen, const std::string& extension) {
    // Cancel ("") passes through unchanged, and so does any chosen path when an extension was
    // asked for.
    if (chosen.empty() || !extension.empty()) return chosen;
    std::error_code ec;
    // An error while checking counts as not a directory, so the path is then cut at its last
    // slash.
    if (std::filesystem::is_directory(chosen, ec)) return chosen;
    const std::size_t slash = chosen.rfind('/');
    // "/home/a/x.log" gives "/home/a" and "/x.log" gives "/". A path with no slash, or one that
    // ends in a slash, is kept as it is.
    if (slash != std::string::npos && slash + 1 < chosen.size()) return slash == 0 ? "/" : chosen.substr(0, slash);
    return chosen;
}

}  // namespace sestral::designer
