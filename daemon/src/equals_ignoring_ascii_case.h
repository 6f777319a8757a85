// SPDX-License-Identifier: MIT
// Comparison of command words, profile keys and user names: letters a to z without regard to
// case, every other byte exactly, whatever the process's locale says.
#pragma once

#include "ascii_case.h"

#include <string_view>

namespace tvn {

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

} // namespace tvn
