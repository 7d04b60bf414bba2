#include "run/ftp_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "net/transfer.h"
#include "run/progress.h"
#include "run/remote_name.h"
#include "run/run_record.h"
#include "text_helpers.h"
#include "vbformat.h"

namespace orvasta {

namespace {

constexpr int kCopyAttempts = 4;
constexpr int kPassiveAttempts = 2;

enum class FtpWork { Download, Upload, Listing };

std::int32_t port(const FtpTransfer& t) { return t.Port > 0 ? t.Port : 21; }

std::string describeTransfer(const FtpTransfer& t, const std::string& folder) {
    return quoteRemoteName("ftp://" + (t.UserName.empty() ? std::string() : t.UserName + "@") + t.Host + ":" +
                           std::to_string(port(t)) + "/" + folder + t.RemoteFile);
}

std::string minutes(std::int64_t ms) { return std::to_string(ms / 60000) + " minutes"; }

void noteFailure(FtpTransfer& t, const net::TransferResult& r, FtpWork work) {
    t.Result = r.responseCode > 0 ? static_cast<std::int32_t>(r.responseCode)
                                  : (r.curlCode != 0 ? r.curlCode : -1);
    t.ResultText = r.text;
    if (r.loginRefused())
        t.ResultText = "the server refused the login of " + (t.UserName.empty() ? std::string("anonymous") : t.UserName) +
                       " (" + r.text + ")";
    else if (r.end == net::TransferEnd::TimedOut && r.tooSlow)
        t.ResultText = std::string(work == FtpWork::Upload ? "the server took" : "the server sent") +
                       " less than 1 KB a second over " + minutes(kFtpPaceWindowMs);
    else if (r.end == net::TransferEnd::TimedOut)
        t.ResultText = "the listing took longer than " + minutes(kFtpListingLimitMs);
}

// One connection: log in, change to the folder, move the file or list the folder.
void prepare(RunRecord& run, net::Transfer& transfer, const FtpTransfer& t, const std::string& url, bool active,
             FtpWork work) {
    transfer.setUrl(url);
    if (!t.UserName.empty()) transfer.setLogin(t.UserName, t.Password);
    transfer.setFtpActive(active);
    transfer.setFtpAscii(false);
    net::TransferWatch watch;
    watch.clock = &clockOf(run);
    watch.cancelled = [&run] { return cancelRequested(run); };
    watch.yield = [&run] { processHostEvents(run); };
    if (work != FtpWork::Listing) {
        const std::string name = t.RemoteFile;
        watch.progress = [&run, name](std::int64_t done, std::int64_t total) { ShowCopyProgress(run, name, done, total); };
    }
    watch.paceWindowMs = kFtpPaceWindowMs;
    watch.minBytesPerSecond = kFtpMinBytesPerSecond;
    if (work == FtpWork::Listing) watch.limitMs = kFtpListingLimitMs;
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
    prepare(run, transfer, t, url, active, FtpWork::Download);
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
    prepare(run, transfer, t, url, active, FtpWork::Upload);
    transfer.sendFile(t.LocalFile);
    return transfer.perform();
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
            noteFailure(t, r, direction == FtpDirection::Download ? FtpWork::Download : FtpWork::Upload);
            if (r.folderRefused()) {
                if (++folder < folders.size()) continue;
                diagnose(run, "FTPFileCopy, ChDir failed: " + quoteRemoteName(given) + " (" +
                                  describeTransfer(t, given) + ": " + t.ResultText + ")");
                return false;
            }
            // Another attempt, in another mode, answers a refused connection; a server that
            // answered but too slowly would only be waited for again.
            if (r.loginRefused() || r.end == net::TransferEnd::Cancelled || r.end == net::TransferEnd::TimedOut) break;
            ++attempt;
        }
    } catch (const std::exception& e) {
        t.Result = t.Result != 0 ? t.Result : -1;
        t.ResultText = e.what();
        diagnose(run, "FTPFileCopy in form: " + std::string(e.what()));
        return false;
    }
    diagnose(run, "FTP form copy error = " + std::to_string(t.Result) + " " + quoteRemoteName(folders[folder]) + " (" +
                      describeTransfer(t, folders[folder]) + ": " + t.ResultText + ")");
    return false;
}

FtpListing listFtpFolder(RunRecord& run, FtpTransfer& t, const std::string& folder,
                         const std::function<void(std::string_view line)>& onLine) {
    FtpListing listing;
    // The lines are handed over as they arrive, so a long listing is never held whole; a
    // line that a piece cuts waits in `partial` for the rest.
    std::string partial;
    auto lines = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find_first_of("\r\n");
            if (end == std::string_view::npos) {
                partial.append(bytes);
                return;
            }
            if (partial.empty()) {
                if (end > 0) onLine(bytes.substr(0, end));
            } else {
                partial.append(bytes.substr(0, end));
                onLine(partial);
                partial.clear();
            }
            bytes.remove_prefix(end + 1);
        }
    };
    std::size_t received = 0;
    net::Transfer transfer;
    prepare(run, transfer, t, ftpUrl(t, folder, ""), false, FtpWork::Listing);
    transfer.receiveInto([&](std::string_view bytes) {
        received += bytes.size();
        if (received > kFtpListingMaxBytes) return false;
        lines(bytes);
        return true;
    });
    const net::TransferResult r = transfer.perform();
    if (r.ok() && received > kFtpListingMaxBytes) {
        t.Result = -1;
        t.ResultText = "the listing is longer than " + std::to_string(kFtpListingMaxBytes / (1024 * 1024)) + " MB";
        return listing;
    }
    if (!r.ok()) {
        noteFailure(t, r, FtpWork::Listing);
        listing.folderRefused = r.folderRefused();
        listing.cancelled = r.end == net::TransferEnd::Cancelled;
        return listing;
    }
    if (!partial.empty()) onLine(partial);
    t.Result = 0;
    t.ResultText.clear();
    listing.listed = true;
    return listing;
}

void ShowCopyProgress(RunRecord& run, const std::string& remoteFile, std::int64_t copied, std::int64_t total) {
    const std::string done = sestral::vbFormatNumber(copied, "#,##0");
    run.StatusText = "Copying " + quoteRemoteName(remoteFile) + " (" + done +
                     (total > 0 ? " of " + sestral::vbFormatNumber(total, "#,##0") + " bytes copied)"
                                : std::string(" bytes copied so far)"));
    ShowStatus(run);
}

}  // namespace orvasta
