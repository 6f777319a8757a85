// SPDX-License-Identifier: MIT
// Replacing a file's whole contents in one step: a failure at any point leaves the old file as
// it was, and a success is on the disk before it is reported.
#pragma once

#include <string>
#include <string_view>

namespace tvn {

// What a symbolic link at the path means to the writer.
enum class LinkAtPath {
    kWriteTarget, // the file it names is replaced (a profile kept in a dotfiles folder)
    kRefuse,      // refused: the program's own secrets are never written through a link
};

// Writes data as the new contents of path, readable and writable by its owner only. The data
// goes to a new temporary file beside the target, which is synced, renamed over the target, and
// then the folder is synced. Returns false and fills error (when given) with "call: reason" of
// the call that failed; the old file is then untouched and no temporary file is left.
bool WriteFileAtomically(const std::string& path, std::string_view data,
                         std::string* error = nullptr, LinkAtPath links = LinkAtPath::kWriteTarget);

} // namespace tvn
