// SPDX-License-Identifier: MIT
// Replacing a file's whole contents so that a failure never leaves a truncated file behind.
#pragma once

#include <string>
#include <string_view>

namespace tvn {

// Writes data as the new contents of path, readable and writable by its owner only. A symbolic
// link is written through, to the file it names. The data goes to a temporary file beside the
// target that is then renamed over it; where the folder takes no new file but the file itself
// is writable, the file is rewritten in place. Returns false and fills error (when given) with
// "call: reason" of the call that failed.
bool WriteFileAtomically(const std::string& path, std::string_view data,
                         std::string* error = nullptr);

} // namespace tvn
