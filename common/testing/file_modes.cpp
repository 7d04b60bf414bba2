#include "file_modes.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sestral::test {

namespace {

constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool read() { return ::syscall(SYS_capget, &header, data) == 0; }
    bool write() { return ::syscall(SYS_capset, &header, data) == 0; }
};

// Both overrides sit in the first word of the sets.
bool setEffective(bool on) {
    Capabilities caps;
    if (!caps.read()) return false;
    if (on)
        caps.data[0].effective |= caps.data[0].permitted & kOverrides;
    else
        caps.data[0].effective &= ~kOverrides;
    return caps.write();
}

}  // namespace

ModesBindRoot::ModesBindRoot() {
    Capabilities caps;
    m_dropped = caps.read() && (caps.data[0].effective & kOverrides) != 0 && setEffective(false);
}

ModesBindRoot::~ModesBindRoot() {
    if (m_dropped) setEffective(true);
}

void modesBindProgramsStartedHere() {
    // A program that root starts gets the bounding set as its capabilities.
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    setEffective(false);
}

}  // namespace sestral::test
