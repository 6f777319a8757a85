// SPDX-License-Identifier: MIT
// The fixed-size text fields of the public records: cut to fit, always NUL-terminated.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tvn {

template <size_t N> void CopyField(char (&field)[N], std::string_view text) {
    size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace tvn
