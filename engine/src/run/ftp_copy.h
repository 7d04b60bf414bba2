// The engine's FTP transfers, shared by the fetch of remote logs and the upload of a report:
// the record that describes one transfer, the copy routine with its change of folder and its
// retries, the listing of a remote folder and the progress of a copy.
//
// Every transfer is its own connection (net/transfer.h): the login is given apart from the
// address, files are moved whole and in binary, and the run's Cancel and the host's events
// are served while it waits. Failures go to the silent diagnostics with the password masked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvasta {

struct RunRecord;

// A transfer (a listing too) that moves less than 1 KB a second on average over 2 minutes on
// the engine's clock has failed, and so has a listing that has not ended 5 minutes after it
// began: a server that drips its bytes must not hold an update, and its lock, for ever.
inline constexpr std::int64_t kFtpPaceWindowMs = 120000;
inline constexpr std::int64_t kFtpMinBytesPerSecond = 1024;
inline constexpr std::int64_t kFtpListingLimitMs = 300000;
// A listing longer than this fails too: no log folder's is, and its names are kept in memory.
inline constexpr std::size_t kFtpListingMaxBytes = 64 * 1024 * 1024;

struct FtpTransfer {
    std::string Host;
    std::int32_t Port = 21;  // 0 stands for 21
    std::string UserName, Password;
    // The remote folder to change to: relative to the login folder, or absolute with a
    // leading "/"; "" stays in the login folder.
    std::string Folder;
    std::string RemoteFile;  // a name in that folder
    std::string LocalFile;   // the local file; nothing is copied when it is empty
    // 0 when the last transfer succeeded; else the server's reply code, or the transfer's
    // own error number when the server gave none.
    std::int32_t Result = 0;
    std::string ResultText;  // what went wrong, "" when nothing did
};

enum class FtpDirection { Download, Upload };

// Copies RemoteFile into LocalFile (download) or LocalFile to RemoteFile (upload); true when
// it arrived whole (Result 0). The folder is tried as it is, then with "/" in front; when
// neither can be entered the copy fails ("FTPFileCopy, ChDir failed: "). The transfer itself
// is tried up to four times, twice in passive and twice in active mode, and then reported
// ("FTP form copy error = "); a refused login, a transfer too slow and a Cancel end it at once.
// A download writes LocalFile afresh on each attempt.
bool FTPFileCopy(RunRecord& run, FtpTransfer& transfer, FtpDirection direction);

// Lists the folder (LIST), handing each line, without its line end and not empty, to onLine as
// it arrives; listed when the server listed it whole. Otherwise ResultText says why (a folder
// that cannot be entered: folderRefused), and the lines handed over are no whole listing.
struct FtpListing {
    bool listed = false;
    bool folderRefused = false;
    bool cancelled = false;  // the run's Cancel stopped it
};
FtpListing listFtpFolder(RunRecord& run, FtpTransfer& transfer, const std::string& folder,
                         const std::function<void(std::string_view line)>& onLine);

// The progress of a copy in the run's progress text: "Copying <name> (<copied> of <total>
// bytes copied)", or "(<copied> bytes copied so far)" when the total is not known.
void ShowCopyProgress(RunRecord& run, const std::string& remoteFile, std::int64_t copied, std::int64_t total);

// The address of a folder or a file on the server, without a login: every segment escaped,
// a folder beginning with "/" taken from the server's root.
std::string ftpUrl(const FtpTransfer& transfer, const std::string& folder, const std::string& file);

}  // namespace orvasta
