// SPDX-License-Identifier: MIT
// The account tvnserve serves as: named by --run-as, else the root folder's owner under root.
#include "serve_account.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

using namespace tvn;

// Checks how ChooseServeAccount turns a run-as text and a root folder into an account, and when
// NeedsSwitchTo says the process has to change to it. A run-as text is looked up as a name or as a
// number; without one, a root process takes the owner of the folder and another process stays what
// it is. The outcome depends on the effective uid, so the last two tests skip themselves in
// opposite cases: a run as root and a run as another user cover different halves.
TEST(ServeAccount, RunAsNamesAnAccountByNameOrNumber) {
    struct Case {
        std::string runAs;
        std::optional<uid_t> uid; // nothing: refused
        std::string error;
    } cases[] = {
        {"root", 0, ""},
        {"0", 0, ""},
        {"nobody", getpwnam("nobody") ? std::optional(getpwnam("nobody")->pw_uid) : std::nullopt,
         getpwnam("nobody") ? "" : "--run-as nobody: no such account"},
        {"tvn-no-such-account", std::nullopt, "--run-as tvn-no-such-account: no such account"},
        {"4294967296", std::nullopt, "--run-as 4294967296: no such account"},
    };
    // The number 4294967296 is 2 to the power of 32, one more than a 32-bit uid can hold. Cut to
    // 32 bits it would become 0, which is root, so it has to be refused and not wrapped.
    for (const Case& c : cases) {
        std::string error;
        std::optional<ServeAccount> account = ChooseServeAccount(c.runAs, "/", error);
        ASSERT_EQ(account.has_value(), c.uid.has_value()) << c.runAs << ": " << error;
        if (account)
            EXPECT_EQ(account->uid, *c.uid) << c.runAs;
        else
            EXPECT_EQ(error, c.error);
    }
}

TEST(ServeAccount, AnAccountHasTheGroupsOfALogin) {
    std::string error;
    std::optional<ServeAccount> root = ChooseServeAccount("root", "/", error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->name, "root");
    EXPECT_EQ(root->gid, 0u);
    // The primary group has to stand in the list of groups itself, beside its own field.
    EXPECT_NE(std::find(root->groups.begin(), root->groups.end(), 0u), root->groups.end());
    EXPECT_EQ(DescribeAccount(*root), "root (uid 0, gid 0)");
}

TEST(ServeAccount, WithoutRunAsRootServesAsTheRootFolderOwner) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the account nobody";
    test::TempFolder folder;
    ASSERT_EQ(chown(folder.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    std::string error;
    std::optional<ServeAccount> owner = ChooseServeAccount("", folder.Path().string(), error);
    ASSERT_TRUE(owner) << error;
    EXPECT_EQ(owner->uid, nobody->pw_uid);
    EXPECT_TRUE(NeedsSwitchTo(*owner));
    std::optional<ServeAccount> root = ChooseServeAccount("", "/", error);
    ASSERT_TRUE(root) << error;
    EXPECT_FALSE(NeedsSwitchTo(*root));
    EXPECT_FALSE(ChooseServeAccount("", folder.File("missing"), error));
    // A match by rfind at position 0 tests for a prefix: the system's own reason after "stat: " is
    // left open.
    EXPECT_EQ(error.rfind("the owner of '" + folder.File("missing") + "': stat: ", 0), 0u) << error;
}

TEST(ServeAccount, WithoutRunAsOthersServeAsThemselves) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root serves as the root folder's owner";
    std::string error;
    std::optional<ServeAccount> account = ChooseServeAccount("", "/", error);
    ASSERT_TRUE(account) << error;
    EXPECT_EQ(account->uid, geteuid());
    EXPECT_FALSE(NeedsSwitchTo(*account));
}
