// SPDX-License-Identifier: MIT
// Text a client chose (user names, paths, origins), made safe to show to the operator.
#pragma once

#include <string>
#include <string_view>

namespace tvn {

// text with every byte below 0x20 and 0x7F written as "\x1b" (two lower-case hex digits), so
// that no escape sequence a client sent clears the operator's screen or forges a line.
std::string Printable(std::string_view text);

} // namespace tvn
