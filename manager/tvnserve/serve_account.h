// SPDX-License-Identifier: MIT
// The account tvnserve serves as. Started as root (the one way to port 21 without
// capabilities), it binds first and then gives root up, since as root every full user could
// overwrite files the operator made read-only.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tvn {

struct ServeAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // the supplementary groups, as a login would have them
};

// The account named by --run-as (a name or a number); without one, the owner of the root
// folder when the process runs as root, else the process's own account. Nothing, with the
// reason in error, when there is no such account.
std::optional<ServeAccount> ChooseServeAccount(const std::string& runAs,
                                               const std::string& rootFolder, std::string& error);

// Whether the process must change its ids to serve as the account.
bool NeedsSwitchTo(const ServeAccount& account);

// setgroups, setgid, setuid for every thread, each checked, then that root cannot be taken
// back. False with the step that failed in error: the caller must then not serve.
bool SwitchTo(const ServeAccount& account, std::string& error);

// "NAME (uid U, gid G)", for the line that says whom the server serves as.
std::string DescribeAccount(const ServeAccount& account);

} // namespace tvn
