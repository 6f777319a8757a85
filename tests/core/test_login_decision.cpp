// SPDX-License-Identifier: MIT
// The password list and the login decision that tvnmgr and tvnserve share.
#include "login_decision.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace tvn;

// Checks how name=password lines are looked up and edited, and how DecideLogin judges a request by
// one or two such lists. The request is both input and output: a test fills in user and password,
// and reads accepted and, in the tables, fullAccess after the call. Names compare without regard
// to the case of ASCII letters, and a name found in the full-access list is judged by that list
// alone.
TEST(PasswordList, SplitsEachLineAtItsFirstEquals) {
    PasswordList list;
    list.SetLines({"bob=pw", "carol=a=b", "=nameless", "no equals", " spaced = x ", "BOB=second"});
    // A line without an equals sign has an empty name, and blanks around a name belong to it.
    const char* names[] = {"bob", "carol", "", "", " spaced ", "BOB"};
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(list.NameOf(i), names[i]) << i;
    // An index past the last line gives an empty name instead of an error.
    EXPECT_EQ(list.NameOf(99), "");
    EXPECT_EQ(list.PasswordFor("Bob"), "pw"); // the first line of that name
    EXPECT_EQ(list.PasswordFor("carol"), "a=b");
    EXPECT_EQ(list.PasswordFor(" spaced "), " x ");
    EXPECT_EQ(list.PasswordFor("spaced"), "");
    EXPECT_EQ(list.PasswordFor("eve"), "");
    EXPECT_EQ(list.PasswordFor(""), "nameless");
}

TEST(PasswordList, SettingAPasswordReplacesAppendsOrRemovesTheFirstLine) {
    PasswordList list;
    list.SetLines({"bob=1", "carol=2", "BOB=3"});
    // The line keeps its place but takes the caller's spelling, Bob for bob. The later BOB=3
    // stays, hidden behind the first line of that name.
    list.SetPasswordFor("Bob", "new");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"Bob=new", "carol=2", "BOB=3"}));
    list.SetPasswordFor("dave", "4");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"Bob=new", "carol=2", "BOB=3", "dave=4"}));
    // An empty password removes the first matching line only, so BOB=3 is now the line that counts
    // for bob.
    list.SetPasswordFor("bob", "");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"carol=2", "BOB=3", "dave=4"}));
    list.SetPasswordFor("eve", "");
    EXPECT_EQ(list.Lines().size(), 3u);
}

namespace {

LoginRequest Request(const std::string& user, const std::string& password) {
    LoginRequest request{};
    // At most one byte less than the field is copied, and the zeroed request supplies the closing
    // NUL.
    strncpy(request.user, user.c_str(), sizeof request.user - 1);
    strncpy(request.password, password.c_str(), sizeof request.password - 1);
    request.accepted = 7; // whatever the daemon left there: the decision sets it
    return request;
}

} // namespace

TEST(LoginDecision, GuestsAndListedUsers) {
    PasswordList passwords;
    passwords.SetLines({"bob=Secret=1", "guest=listed", "\xc3\x84rger=pw"});
    // Passwords ignore the case of ASCII letters too: sECRET=1 matches Secret=1. A guest name
    // needs guests to be allowed and a password that is not empty; its own line in the list does
    // not help when guests are off.
    struct Case {
        const char* user;
        const char* password;
        bool allowGuests;
        int accepted;
        int fullAccess; // -1: left as it was
    } cases[] = {
        {"anonymous", "me@", true, 1, 0},   {"ANONYMOUS", "x", true, 1, 0},
        {"Guest", "listed", true, 1, 0}, // the list never gives a guest name uploads
        {"guest", "", true, 0, -1},         {"anonymous", "me@", false, 0, -1},
        {"guest", "listed", false, 0, -1},  {"BOB", "sECRET=1", false, 1, 1},
        {"bob", "Secret=2", true, 0, -1},   {"bob", "", true, 0, -1},
        {"", "Secret=1", true, 0, -1},      {"eve", "Secret=1", true, 0, -1},
        {"\xc3\x84rger", "PW", true, 1, 1}, {"\xc3\xa4rger", "pw", true, 0, -1}, // only a to z fold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        LoginRequest request = Request(c.user, c.password);
        // 5 is neither of the two values a decision sets, so a refusal that leaves the field alone
        // can be told from one that writes 0.
        request.fullAccess = 5;
        DecideLogin(request, c.allowGuests, passwords);
        EXPECT_EQ(request.accepted, c.accepted);
        EXPECT_EQ(request.fullAccess, c.fullAccess < 0 ? 5 : c.fullAccess);
    }
}

// Download-only users get in without uploads; a name in both lists is judged by the full list.
TEST(LoginDecision, DownloadOnlyUsers) {
    PasswordList passwords;
    passwords.SetLines({"bob=full", "both=full"});
    PasswordList downloaders;
    // BOTH and both are one name. Its download password, read, is refused because the full list
    // already has that name with another password.
    downloaders.SetLines({"dora=read", "BOTH=read", "guest=x"});
    struct Case {
        const char* user;
        const char* password;
        int accepted;
        int fullAccess; // -1: left as it was
    } cases[] = {
        {"dora", "read", 1, 0},  {"DORA", "READ", 1, 0}, {"dora", "full", 0, -1},
        {"bob", "full", 1, 1},   {"bob", "read", 0, -1}, {"both", "full", 1, 1},
        {"both", "read", 0, -1}, {"guest", "x", 1, 0},   {"eve", "read", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        LoginRequest request = Request(c.user, c.password);
        request.fullAccess = 5;
        DecideLogin(request, true, passwords, downloaders);
        EXPECT_EQ(request.accepted, c.accepted);
        EXPECT_EQ(request.fullAccess, c.fullAccess < 0 ? 5 : c.fullAccess);
    }
    // The name is reported as the first list spells it.
    EXPECT_EQ(NamesInBoth(passwords, downloaders), std::vector<std::string>{"both"});
}

// The daemon cuts names at 255 characters; a field without its NUL is read to its end only.
TEST(LoginDecision, ReadsFullFieldsWithinTheirWidth) {
    PasswordList passwords;
    // Name and password fill their fields to the last byte, leaving no room for a NUL. Reading
    // past the field would give a longer name, which is not in the list.
    passwords.SetLines({std::string(256, 'u') + "=" + std::string(256, 'p')});
    LoginRequest request{};
    memset(request.user, 'u', sizeof request.user);
    memset(request.password, 'p', sizeof request.password);
    DecideLogin(request, false, passwords);
    EXPECT_EQ(request.accepted, 1);
}
