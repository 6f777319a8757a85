// SPDX-License-Identifier: MIT
// What the operator sees of text a client chose.
#include "printable_text.h"

#include <gtest/gtest.h>

using namespace tvn;

TEST(PrintableText, ControlBytesAreWrittenOutAndTheRestIsKept) {
    const std::pair<std::string, std::string> cases[] = {
        {"bob", "bob"},
        {"", ""},
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"line\r\nforged", "line\\x0d\\x0aforged"},
        {"tab\there", "tab\\x09here"},
        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9 ~", "caf\xc3\xa9 ~"}, // UTF-8 and the last printable ASCII byte stay
        {"\x1f\x20", "\\x1f "},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(Printable(text), shown) << testing::PrintToString(text);
}
