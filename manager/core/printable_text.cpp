// SPDX-License-Identifier: MIT
#include "printable_text.h"

namespace tvn {

// Escapes control bytes by their two four-bit halves, so a newline becomes "\x0a"; UTF-8 bytes
// pass unchanged.
std::string Printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes above 0x7F would otherwise compare below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
            continue;
        }
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 15];
    }
    return shown;
}

} // namespace tvn
