#include "output/ftp_delivery.h"

#include <exception>

#include "output/output_frame.h"
#include "run/diagnostics.h"
#include "run/engine_services.h"
#include "ftp_address.h"
#include "run/ftp_copy.h"
#include "run/helpers.h"
#include "run/progress.h"
#include "run/substitute.h"
#include "text_helpers.h"

namespace orvasta {

namespace {

constexpr const char* kDefaultPage = "output.htm";

// The local name of the page: the target's file name, unless it is none or could lead
// elsewhere.
std::string localPageName(const std::string& path) {
    std::string name = UrlTailLevels(path);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\') c = '_';
    if (name.empty() || name == "." || name == "..") name = kDefaultPage;
    return name;
}

}  // namespace

bool GetLocalFileName(OutputRun& run, const std::string& target) {
    std::string local;
    try {
        const std::optional<sestral::FtpAddress> address = sestral::parseFtpAddress(target);
        run.FtpHost.clear();
        run.FtpUser.clear();
        run.FtpPassword.clear();
        run.FtpRemoteName.clear();
        run.FtpRemoteFolder.clear();
        run.FtpPort = 0;
        if (address) {
            run.FtpHost = address->host;
            run.FtpPort = address->port.value_or(21);
            run.FtpUser = address->user;
            run.FtpPassword = address->password;
            maskTakenPassword(run, address->password);
            run.FtpRemoteName = UrlTailLevels(address->path);
            run.FtpRemoteFolder = UrlFolderLevels(address->path);
        }
        local = run.services().inDataFolder(localPageName(address ? address->path : std::string()));
        run.FtpLocalFile = local;
        run.OutputHTMLFile = local;
        return true;
    } catch (const std::exception& e) {
        diagnose(run, "GetLocalFileName " + std::string(e.what()) + " " + target + " " + local);
        return false;
    }
}

void takeFtpTarget(OutputRun& run, bool substitute) {
    if (!IsFTPPath(run.OutputHTMLFile)) return;
    const std::string target = substitute ? SubstituteFileNameFields(run, run.OutputHTMLFile) : run.OutputHTMLFile;
    if (GetLocalFileName(run, target)) {
        run.HtmlToFtp = true;
    } else {
        run.HtmlToFtp = false;
        run.OutputHTMLFile.clear();
    }
}

void FTPTheOutput(OutputRun& run) {
    std::string local, picture;
    std::string where;  // the target, without its password, for the user
    // An upload that failed is the user's to hear of after the run (which itself ran); one
    // that the user cancelled is not.
    auto notUploaded = [&](const std::string& what, const std::string& why) {
        if (!cancelRequested(run)) warnHost(run, what + " could not be uploaded to " + where + ": " + why + ".");
    };
    try {
        sestral::FtpAddress target;
        target.host = run.FtpHost;
        if (run.FtpPort != 21) target.port = run.FtpPort;
        target.path = run.FtpRemoteFolder;
        target.user = run.FtpUser;
        where = sestral::describeFtpAddress(target);
        local = outputFilePath(run, run.OutputHTMLFile);
        const std::string remote = run.FtpRemoteName.empty() ? UrlTailLevels(local) : run.FtpRemoteName;
        std::string why;
        if (!SplitFTPTarget(run, local, remote, true, &why)) {
            notUploaded("The report page " + remote, why);
            return;
        }
        std::string pictures, firstWhy;
        for (const OutputRun::PagePicture& p : run.pagePictures()) {
            picture = p.pageName;
            if (SplitFTPTarget(run, p.localFile, p.pageName, false, &why)) continue;
            pictures += (pictures.empty() ? "" : ", ") + p.pageName;
            if (firstWhy.empty()) firstWhy = why;
        }
        if (!pictures.empty()) notUploaded("The report's pictures " + pictures, firstWhy);
    } catch (const std::exception& e) {
        diagnose(run, "FTPTheOutput: " + std::string(e.what()) + " " + local + " " + picture);
        notUploaded("The report page", e.what());
    }
}

bool SplitFTPTarget(OutputRun& run, const std::string& local, const std::string& remote, bool, std::string* why) {
    FtpTransfer transfer;
    transfer.Host = run.FtpHost;
    transfer.Port = run.FtpPort;
    transfer.UserName = run.FtpUser;
    transfer.Password = run.FtpPassword;
    transfer.RemoteFile = UrlTailLevels(remote);
    transfer.LocalFile = local;
    const std::string part = UrlFolderLevels(remote);
    if (part.empty()) {
        transfer.Folder = run.FtpRemoteFolder;
    } else if (part.front() != '/' && !run.FtpRemoteFolder.empty()) {
        transfer.Folder = run.FtpRemoteFolder + (run.FtpRemoteFolder.back() == '/' ? "" : "/") + part;
    } else {
        transfer.Folder = part;
    }
    if (transfer.Host.empty()) {
        diagnose(run, "SplitFTPTarget: the FTP target of " + local + " names no server");
        if (why) *why = "the target names no server";
        return false;
    }
    if (FTPFileCopy(run, transfer, FtpDirection::Upload)) return true;
    if (why) *why = transfer.ResultText.empty() ? "the server did not take it" : transfer.ResultText;
    return false;
}

}  // namespace orvasta
