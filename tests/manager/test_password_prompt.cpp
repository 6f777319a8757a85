// SPDX-License-Identifier: MIT
// The passwords of --user NAME, read a line each from a real pipe.
#include "password_prompt.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace tvn;

// Both names are asked for in one call, so the first line of input belongs to bob and the second
// to carol. A carriage return before the newline is dropped, a blank inside a password is kept,
// and the last line may lack its newline.
TEST(PasswordPrompt, OneLinePerNameInOrder) {
    struct Case {
        std::string input;
        std::vector<std::string> lines; // empty: refused
        std::string error;
    } cases[] = {
        {"pw1\r\npw 2\n", {"bob=pw1", "carol=pw 2"}, ""},
        {"pw1\npw2", {"bob=pw1", "carol=pw2"}, ""},
        {"pw1\n", {}, "the password of --user carol: none given"},
        {"\npw2\n", {}, "the password of --user bob: none given"},
        {std::string(1024, 'p') + "\n",
         {},
         "the password of --user bob: longer than 1023 characters"},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], c.input.data(), c.input.size()), ssize_t(c.input.size()));
        // The write end must be closed before the read: with one line for two names, the reader
        // would otherwise wait for carol's line instead of meeting the end of input.
        close(ends[1]);
        PasswordList users;
        std::string error;
        bool read = ReadPasswordsFor({"bob", "carol"}, ends[0], users, error);
        close(ends[0]);
        EXPECT_EQ(read, !c.lines.empty()) << error;
        EXPECT_EQ(error, c.error);
        if (read) {
            EXPECT_EQ(users.Lines(), c.lines);
        }
    }
}
