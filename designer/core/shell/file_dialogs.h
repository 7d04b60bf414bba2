// The designer's file dialogs as requests (what each dialog starts with) and the rules
// that turn their filters and answers into what the windows use. The dialogs themselves go
// through Prompts.
#pragma once

#include <string>
#include <vector>

#include "shell/prompts.h"

namespace sestral::designer {

inline constexpr const char* kAllFilesFilter = "All Files (*.*)|*.*";
// Web server logs and their rotated copies of every name: access.log, access_log,
// access.log.1, access.log-20260301 (dateext) and the compressed days (access.log.2.gz, and
// bzip2, xz or zstd files).
inline constexpr const char* kLogFileFilter = "Log Files|*.log;*.log.*;*_log;*_log.*;*.log-*;*.gz;*.bz2;*.xz;*.zst";

// ShowOpenDialog: title "Open" unless given; the caller's filter and "All Files".
FileRequest openDialogRequest(const std::string& filter, const std::string& extension, const std::string& title = "",
                              const std::string& fileName = "", bool mayNotExist = false);
// ShowSaveDialog: title "Save As" unless given; without a file name it offers "*." + the
// extension.
FileRequest saveDialogRequest(const std::string& filter, const std::string& extension, const std::string& title = "",
                              const std::string* fileName = nullptr);

// "Description|pattern;pattern|..." as name filters of this system's dialogs:
// "Description (p1 p2)". File names here tell letter case apart, so each pattern is offered
// in its lower and upper case ("*.qxd *.QXD"); "*.*" is every file ("*"); a description's
// own "(...)" is replaced by the patterns.
std::vector<std::string> nameFilters(const std::string& filter);

// BrowseIntoTextBox's request: a Save dialog with the save flag, else an Open dialog, or a
// folder chooser when the extension is empty (the caller wants a folder).
FileRequest browseRequest(const std::string& filter, const std::string& extension, const std::string& title,
                          bool save, bool mayNotExist);

// What BrowseIntoTextBox puts into its box for a chosen path: nothing ("" means keep the
// box) on Cancel; for a folder request the folder of a chosen file (a chosen folder as it
// is); otherwise the path.
std::string browseResult(const std::string& chosen, const std::string& extension);

}  // namespace sestral::designer
