#include "run/ftp_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "net/transfer.h"
#include "run/progress.h"
#include "run/run_record.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

constexpr int kCopyAttempts = 4;
constexpr int kPassiveAttempts = 2;
// A listing longer than this is no log folder's; what came before it is kept.
constexpr std::size_t kListingLimit = 16 * 1024 * 1024;

std::int32_t port(const FtpTransfer& t) { return t.Port > 0 ? t.Port : 21; }

std::string describeTransfer(const FtpTransfer& t, const std::string& folder) {
    return "ftp://" + (t.UserName.empty() ? std::string() : t.UserName + "@") + t.Host + ":" +
           std::to_string(port(t)) + "/" + folder + t.RemoteFile;
}

void noteFailure(FtpTransfer& t, const net::TransferResult& r) {
    t.Result = r.responseCode > 0 ? static_cast<std::int32_t>(r.responseCode)
                                  : (r.curlCode != 0 ? r.curlCode : -1);
    t.ResultText = r.text;
    if (r.loginRefused())
        t.ResultText = "the server refused the login of " + (t.UserName.empty() ? std::string("anonymous") : t.UserName) +
                       " (" + r.text + ")";
}

// One connection: log in, change to the folder, move the file.
void prepare(RunRecord& run, net::Transfer& transfer, const FtpTransfer& t, const std::string& url, bool active) {
    transfer.setUrl(url);
    if (!t.UserName.empty()) transfer.setLogin(t.UserName, t.Password);
    transfer.setFtpActive(active);
    transfer.setFtpAscii(false);
    net::TransferWatch watch;
    watch.clock = &clockOf(run);
    watch.cancelled = [&run] { return cancelRequested(run); };
    watch.yield = [&run] { processHostEvents(run); };
    const std::string name = t.RemoteFile;
    watch.progress = [&run, name](std::int64_t done, std::int64_t total) { ShowCopyProgress(run, name, done, total); };
    // A server that stops answering must not hold a scheduled update or report for ever.
    watch.stallMs = kFtpStallMs;
    transfer.watch(std::move(watch));
}

// A download into the local file, written afresh; a write that fails ends the transfer and
// is reported as its failure.
net::TransferResult download(RunRecord& run, const FtpTransfer& t, const std::string& url, bool active) {
    const int fd = ::open(t.LocalFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        net::TransferResult r;
        r.curlCode = -1;
        r.text = "the local file could not be written: " + std::string(std::strerror(errno));
        return r;
    }
    int writeError = 0;
    net::Transfer transfer;
    prepare(run, transfer, t, url, active);
    transfer.receiveInto([&](std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeError = n < 0 ? errno : ENOSPC;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    });
    net::TransferResult r = transfer.perform();
    if (::close(fd) != 0 && writeError == 0) writeError = errno;
    if (writeError != 0) {
        r.end = net::TransferEnd::Failed;
        r.curlCode = -1;
        r.responseCode = 0;
        r.text = "the local file could not be written: " + std::string(std::strerror(writeError));
    }
    return r;
}

net::TransferResult upload(RunRecord& run, const FtpTransfer& t, const std::string& url, bool active) {
    net::Transfer transfer;
    prepare(run, transfer, t, url, active);
    transfer.sendFile(t.LocalFile);
    return transfer.perform();
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string ftpUrl(const FtpTransfer& t, const std::string& folder, const std::string& file) {
    std::string url = "ftp://" + t.Host + ":" + std::to_string(port(t)) + "/";
    std::string_view rest = sestral::trimBlanks(folder);
    if (!rest.empty() && rest.front() == '/') url += "%2F";
    // Empty segments ("a//b", a leading "/") change to no folder.
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) url += net::urlEscape(rest.substr(start, end - start), false) + "/";
        start = end + 1;
    }
    return url + net::urlEscape(file, false);
}

bool FTPFileCopy(RunRecord& run, FtpTransfer& t, FtpDirection direction) {
    t.Result = 0;
    t.ResultText.clear();
    if (t.LocalFile.empty()) return true;
    const std::string given(sestral::trimBlanks(t.Folder));
    std::vector<std::string> folders{given};
    if (!given.empty() && given.front() != '/') folders.push_back("/" + given);
    std::size_t folder = 0;

    try {
        for (int attempt = 1; attempt <= kCopyAttempts;) {
            const bool active = attempt > kPassiveAttempts;
            const std::string url = ftpUrl(t, folders[folder], t.RemoteFile);
            const net::TransferResult r = direction == FtpDirection::Download ? download(run, t, url, active)
                                                                              : upload(run, t, url, active);
            if (r.ok()) {
                t.Result = 0;
                t.ResultText.clear();
                return true;
            }
            noteFailure(t, r);
            if (r.folderRefused()) {
                if (++folder < folders.size()) continue;
                diagnose(run, "FTPFileCopy, ChDir failed: " + given + " (" + describeTransfer(t, given) + ": " +
                                  t.ResultText + ")");
                return false;
            }
            if (r.loginRefused() || r.end == net::TransferEnd::Cancelled) break;
            ++attempt;
        }
    } catch (const std::exception& e) {
        t.Result = t.Result != 0 ? t.Result : -1;
        t.ResultText = e.what();
        diagnose(run, "FTPFileCopy in form: " + std::string(e.what()));
        return false;
    }
    diagnose(run, "FTP form copy error = " + std::to_string(t.Result) + " " + folders[folder] + " (" +
                      describeTransfer(t, folders[folder]) + ": " + t.ResultText + ")");
    return false;
}

FtpListing listFtpFolder(RunRecord& run, FtpTransfer& t, const std::string& folder) {
    FtpListing listing;
    std::string text;
    net::Transfer transfer;
    std::string url = ftpUrl(t, folder, "");
    prepare(run, transfer, t, url, false);
    transfer.receiveInto([&](std::string_view bytes) {
        text.append(bytes.substr(0, kListingLimit - std::min(kListingLimit, text.size())));
        return text.size() < kListingLimit;
    });
    const net::TransferResult r = transfer.perform();
    if (!r.ok()) {
        noteFailure(t, r);
        listing.folderRefused = r.folderRefused();
        return listing;
    }
    t.Result = 0;
    t.ResultText.clear();
    listing.listed = true;
    listing.lines = splitLines(text);
    return listing;
}

void ShowCopyProgress(RunRecord& run, const std::string& remoteFile, std::int64_t copied, std::int64_t total) {
    const std::string done = sestral::vbFormatNumber(copied, "#,##0");
    run.StatusText = "Copying " + remoteFile + " (" + done +
                     (total > 0 ? " of " + sestral::vbFormatNumber(total, "#,##0") + " bytes copied)"
                                : std::string(" bytes copied so far)"));
    ShowStatus(run);
}

}  // namespace orvasta
