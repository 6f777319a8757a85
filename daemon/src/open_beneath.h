// SPDX-License-Identifier: MIT
// Opening a path beneath a folder descriptor so that nothing outside the folder is ever
// reached, whatever links lie on the way or are swapped in meanwhile.
#pragma once

#include "unique_fd.h"

#include <string>
#include <string_view>
#include <vector>

namespace tvn {

// Opens relative ('/'-separated, no leading '/'; empty for the folder itself) beneath folder
// with flags (O_CLOEXEC is added; O_CREAT is not for here). Symbolic links are followed while
// they stay beneath the folder; an absolute link counts as beneath when its text begins with
// one of folderNames (the folder's absolute names, without a trailing '/'). A link that leads
// out, and the kernel's magic links, make it fail (EXDEV, ELOOP). One openat2 call where the
// kernel has it; else, and for absolute links, a walk one component at a time with O_NOFOLLOW,
// each link read and resolved by the walk itself. followedLinks tells whether a link on the way
// was followed (when true, perhaps none was).
UniqueFd OpenBeneath(int folder, std::string_view relative, int flags,
                     const std::vector<std::string>& folderNames, bool& followedLinks);

// Takes the walk even where openat2 exists, so that tests prove both ways.
void AlwaysWalkBeneath(bool always);

} // namespace tvn
