// SPDX-License-Identifier: MIT
#include "user_status.h"

#include <cstring>

namespace tvn {

// Words a user's state from its UserInfo; connected is tested first, so a record that still names
// a transfer reads "disconnected" once the user has gone.
std::string StatusWord(const UserInfo& info) {
    if (info.connected == 0)
        return "disconnected";
    std::string file(info.transferFile, strnlen(info.transferFile, sizeof info.transferFile));
    if (info.transferState == 1)
        return "downloading '" + file + "'";
    if (info.transferState == 2)
        return "uploading '" + file + "'";
    return info.loggedIn != 0 ? "browsing" : "logging on";
}

} // namespace tvn
