// SPDX-License-Identifier: MIT
#include "serve_account.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

namespace {

// The account with that passwd entry; its groups as initgroups would give them.
ServeAccount FromEntry(const passwd& entry) {
    ServeAccount account{entry.pw_name, entry.pw_uid, entry.pw_gid, {}};
    int count = 16;
    for (int round = 0; round < 8; ++round) { // the count grows to the true one at the first retry
        account.groups.resize(size_t(count));
        int found = count;
        // When the array is too small, getgrouplist returns -1 and leaves the needed count in
        // found. For 40 groups the first round fails with 16, the next asks for 40 and fits.
        if (getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &found) >= 0) {
            account.groups.resize(size_t(found));
            return account;
        }
        // Doubling makes the array grow even if found did not.
        count = std::max(found, count * 2);
    }
    // After eight failed rounds the account keeps its primary group alone, which is fewer rights
    // and not an error.
    account.groups = {entry.pw_gid};
    return account;
}

// Serves getpwnam_r and getpwuid_r, which differ only in the key. The strings in entry point into
// buffer, so FromEntry has to copy them before this returns.
template <typename Key, typename Lookup>
std::optional<ServeAccount> LookUp(Key key, Lookup lookup, std::string& error) {
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    int failed = lookup(key, &entry, buffer.data(), buffer.size(), &found);
    if (found)
        return FromEntry(entry);
    // An account that does not exist is no failure to these calls: they return 0 and leave found
    // null.
    error = failed ? strerror(failed) : "no such account";
    return std::nullopt;
}

// The name is tried first, so an account whose name is all digits wins over the uid. At most nine
// digits are taken as a number, which keeps the value within uid_t.
std::optional<ServeAccount> AccountNamed(const std::string& name, std::string& error) {
    if (auto account = LookUp(name.c_str(), getpwnam_r, error))
        return account;
    // A number names the account with that uid, as chown reads it.
    if (!name.empty() && name.find_first_not_of("0123456789") == name.npos && name.size() < 10)
        return LookUp(uid_t(std::stoul(name)), getpwuid_r, error);
    return std::nullopt;
}

// The owner of the folder; an owner without an account name serves with the folder's group.
std::optional<ServeAccount> OwnerOf(const std::string& folder, std::string& error) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        error = std::string("stat: ") + strerror(errno);
        return std::nullopt;
    }
    // The reason is dropped, since an owner without an entry is an accepted case here.
    std::string unused;
    if (auto account = LookUp(info.st_uid, getpwuid_r, unused))
        return account;
    return ServeAccount{std::to_string(info.st_uid), info.st_uid, info.st_gid, {info.st_gid}};
}

} // namespace

// An account asked for comes first, then the root folder's owner when running as root, then the
// current user. This only looks the account up; whether the process may become it shows in
// SwitchTo.
std::optional<ServeAccount> ChooseServeAccount(const std::string& runAs,
                                               const std::string& rootFolder, std::string& error) {
    std::optional<ServeAccount> account;
    if (!runAs.empty()) {
        account = AccountNamed(runAs, error);
        if (!account)
            error = "--run-as " + runAs + ": " + error;
        return account;
    }
    if (geteuid() == 0) {
        account = OwnerOf(rootFolder, error);
        if (!account)
            error = "the owner of '" + rootFolder + "': " + error;
        return account;
    }
    account = LookUp(geteuid(), getpwuid_r, error);
    if (!account)
        account = ServeAccount{std::to_string(geteuid()), geteuid(), getegid(), {}};
    return account;
}

// Real and effective ids must both match; a process that differs in just one of them still has to
// switch.
bool NeedsSwitchTo(const ServeAccount& account) {
    return account.uid != geteuid() || account.uid != getuid() || account.gid != getegid() ||
           account.gid != getgid();
}

// The order matters: groups, then gid, then uid. Leaving uid 0 gives up the right to change the
// other two. A failure part way leaves the earlier steps done, so the caller must not go on
// serving.
bool SwitchTo(const ServeAccount& account, std::string& error) {
    auto failed = [&error](const char* step) {
        error = std::string(step) + ": " + strerror(errno);
        return false;
    };
    // glibc applies each of these to every thread of the process, the daemon's as well.
    if (setgroups(account.groups.size(), account.groups.data()) != 0)
        return failed("setgroups");
    if (setgid(account.gid) != 0)
        return failed("setgid");
    if (setuid(account.uid) != 0)
        return failed("setuid");
    if (getuid() != account.uid || geteuid() != account.uid || getgid() != account.gid ||
        getegid() != account.gid) {
        error = "the ids did not change";
        return false;
    }
    // Tries to become root again, which must fail once the saved uid is gone too. For uid 0 the
    // call would succeed and prove nothing, so it is skipped.
    if (account.uid != 0 && setuid(0) == 0) {
        error = "root could be taken back";
        return false;
    }
    return true;
}

std::string DescribeAccount(const ServeAccount& account) {
    return account.name + " (uid " + std::to_string(account.uid) + ", gid " +
           std::to_string(account.gid) + ")";
}

} // namespace tvn
