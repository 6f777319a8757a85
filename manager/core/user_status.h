// SPDX-License-Identifier: MIT
// The one status word the manager shows for a user of the daemon.
#pragma once

#include "tvnsrv.h"

#include <string>

namespace tvn {

// "disconnected", "downloading '<file>'", "uploading '<file>'", "browsing" or "logging on",
// the first that applies, in that order.
std::string StatusWord(const UserInfo& info);

} // namespace tvn
