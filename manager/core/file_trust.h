// SPDX-License-Identifier: MIT
// Who else may change or read the files the server trusts, judged as OpenSSH judges its own
// files: a profile or users file decides who logs in, a private key whom clients believe.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace tvn {

// The group is the private group of the user: that user's primary group, nobody else's, and
// with no member besides the user.
bool IsPrivateGroupOf(gid_t group, uid_t user);

// Each reason begins with named ("the profile '/home/op/site.ftp'"), which the caller makes.

// Why users other than the file's owner may change the file at path (status: what was opened
// there), or "": its mode lets others write it, or its group when that group is not the owner's
// private group, or its folder lets others write without the sticky bit (so the file can be
// replaced). A path that is a link is judged in the link's folder and in the target's.
std::string WhyOthersMayChange(const std::string& named, const std::string& path,
                               const struct stat& status);

// Why a private key (status: its final target, links followed) may be known to other users
// than the serving user, or "": it must be a regular file owned by that user or root, readable
// by no other user, and by its group only when that is the serving user's primary group or
// ssl-cert (Debian's group of the programs that may read keys).
std::string WhyKeyIsExposed(const std::string& named, const struct stat& status, uid_t servingUser);

// Why a folder of the program's own files may be changed by someone other than the serving
// user, or "": it must be owned by that user or root and writable by neither group nor others.
std::string WhyFolderIsOpen(const std::string& named, const struct stat& status, uid_t servingUser);

// "0644": the permission bits of a mode, as chmod takes them.
std::string ModeText(mode_t mode);

} // namespace tvn
