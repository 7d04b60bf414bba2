// The private copies of remote logs that an update reads: files named "remote-log-XXXXXX" in
// the data folder, readable by their owner alone, each locked (flock) by its update for as
// long as the update uses it and removed when it is done. A copy whose update was killed stays
// behind, unlocked, with what it had fetched of the log; the next update removes it.
#pragma once

#include <string>

namespace orvasta {

inline constexpr const char* kRemoteLogCopyPrefix = "remote-log-";

// One copy, made in the folder and locked; removed when the object goes.
class RemoteLogCopy {
public:
    explicit RemoteLogCopy(const std::string& folder);
    ~RemoteLogCopy();
    RemoteLogCopy(const RemoteLogCopy&) = delete;
    RemoteLogCopy& operator=(const RemoteLogCopy&) = delete;

    // Whether the file was made; error() is the errno when it was not.
    bool made() const { return m_fd >= 0; }
    int error() const { return m_error; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
};

// Removes the copies in the folder that no update holds any more and that hold something;
// returns how many went. A copy that is still empty may be one that was made a moment ago and
// is not locked yet: it holds nothing and stays.
int RemoveLeftoverRemoteLogCopies(const std::string& folder);

}  // namespace orvasta
