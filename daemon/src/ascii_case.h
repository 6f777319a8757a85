// SPDX-License-Identifier: MIT
// Letter case of ASCII letters only: command words and list patterns ignore it whatever the
// process's locale says, and leave every other byte alone.
#pragma once

namespace tvn {

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace tvn
