// Making engine objects: the defaults for what a host leaves out of its context.
#pragma once

#include "orvasta/host.h"

namespace orvasta {

// The context with every empty field defaulted: the data and shared-data folders of the paths
// module, the system clock, settings and secret stores, a no-op yield and a silent
// diagnostics sink. Throws std::runtime_error when the data folder cannot be made.
HostContext completeHostContext(const HostContext& given);

}  // namespace orvasta
