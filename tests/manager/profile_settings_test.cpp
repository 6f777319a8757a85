// Profile files as the operator writes them by hand, read and saved on real files.
#include "login_decision.h"
#include "profile_settings.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

using namespace tvn;
using tvn::test::ReadText;
using tvn::test::TempFolder;
using tvn::test::WriteText;

namespace {
// Works up from single integers to whole files: number parsing, the setters of ProfileSettings,
// then profiles read and written on disk, and last the flags of ProfileChanges. File tests write
// text into a TempFolder of their own, read it through ReadFrom and compare the settings, or save
// with WriteProfile and compare the text that results. No test relies on another's objects or
// files, so they can run in any order.
const std::string kRoot = "/home/op/Desktop/TVNRoot";

// kRoot goes in as the fallback, so a profile with no RootFolder, or an empty one, must come back
// with exactly that folder.
ProfileSettings ReadFrom(const std::string& path) {
    return ReadProfileFile(path, kRoot);
}
} // namespace

// The second argument, 99, is the fallback, and no valid case yields it, so 99 in the table means
// the text was rejected as a whole. A leading blank is accepted and a trailing one is not: " 2121"
// gives 2121, "2 " gives 99.
TEST(ProfileInteger, FollowsTheProfileRules) {
    struct Case {
        const char* text;
        // Decimal text must fit int32_t, so 2147483648 falls back. Hex may fill all 32 bits and is
        // taken as their signed value: $FFFFFFFF is -1, while $100000000 needs a 33rd bit and
        // falls back. A sign goes before the prefix, as in -$10 for -16.
        int32_t expected;
    } cases[] = {
        {"21", 21},
        {"0x15", 21},
        {"0X15", 21},
        {"$15", 21},
        {" 2121", 2121},
        {"+7", 7},
        {"-7", -7},
        {"-$10", -16},
        {"21a", 99},
        {"0x", 99},
        {"", 99},
        {"yes", 99},
        {"2 ", 99},
        {"$", 99},
        {"-", 99},
        {"0x0x1", 99},
        {"00", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", 99},
        {"$FFFFFFFF", -1},
        {"$100000000", 99},
        {"1.5", 99},
        {"$1g", 99},
    };
    for (const Case& c : cases) {
        // The quotes make the empty text and leading or trailing blanks visible in a failure
        // message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(ParseProfileInteger(c.text, 99), c.expected);
    }
}

TEST(ProfileSettings, SettersKeepTheirRules) {
    ProfileSettings s(kRoot);
    s.SetLocalAddress("10.0.0.1");
    s.SetDynamicAddressing(false);
    EXPECT_EQ(s.LocalAddress(), "10.0.0.1");
    // The address set above must read as empty once dynamic addressing is on, without a call to
    // clear it.
    s.SetDynamicAddressing(true);
    EXPECT_EQ(s.LocalAddress(), "");
    s.SetRootFolder("/srv/ftp");
    EXPECT_EQ(s.RootFolder(), "/srv/ftp");
    // An empty folder means the one given to the constructor, not an empty path.
    s.SetRootFolder("");
    EXPECT_EQ(s.RootFolder(), kRoot);
    // The setter does not check the range: 70000 is above the highest port, 65535, and is still
    // kept unchanged.
    s.SetLocalPort(70000);
    EXPECT_EQ(s.LocalPort(), 70000);
    EXPECT_EQ(DefaultRootFolderIn("/home/op/Desktop"), kRoot);
    // A trailing slash on the desktop folder must not double the separator in the result.
    EXPECT_EQ(DefaultRootFolderIn("/home/op/Desktop/"), kRoot);
}

TEST(ProfileSettings, ClearingGivesTheDefaults) {
    ProfileSettings s(kRoot);
    // An address and a password line are set first, so that clearing has something to undo. The
    // root folder goes back to the constructor's.
    s.SetLocalAddress("1.2.3.4");
    s.Passwords().SetLines({"a=b"});
    ClearProfile(s);
    EXPECT_EQ(s.LocalAddress(), "");
    EXPECT_EQ(s.LocalPort(), 21);
    EXPECT_TRUE(s.DynamicAddressing());
    EXPECT_EQ(s.RootFolder(), kRoot);
    EXPECT_TRUE(s.AllowGuests());
    EXPECT_FALSE(s.AutoListen());
    EXPECT_TRUE(s.Passwords().Lines().empty());
}

TEST(ProfileSettings, AFileWithoutSettingsReadsAsDefaults) {
    TempFolder dir;
    // The second text has a LocalPort under another section; a reader that ignored section names
    // would return 99 instead of 21.
    for (const char* text : {"", "[Other]\nLocalPort=99\n", "garbage without sections\n"}) {
        SCOPED_TRACE(text);
        std::string path = dir.File("p.ftp");
        WriteText(path, text);
        ProfileSettings s = ReadFrom(path);
        EXPECT_EQ(s.LocalAddress(), "");
        EXPECT_EQ(s.LocalPort(), 21);
        EXPECT_TRUE(s.DynamicAddressing());
        EXPECT_EQ(s.RootFolder(), kRoot);
        EXPECT_TRUE(s.AllowGuests());
        EXPECT_FALSE(s.AutoListen());
    }
    // This file was never created: reading it gives the defaults and no error, so a caller that
    // must tell the two apart has to check for the file itself.
    EXPECT_EQ(ReadFrom(dir.File("missing.ftp")).LocalPort(), 21);
}

// Each case is the only setting in its file, so the other columns must show the defaults: port 21,
// dynamic addressing on, guests allowed, no automatic listening.
TEST(ProfileSettings, ReadsEachSettingByTheIntegerRules) {
    struct Case {
        const char* line;
        int32_t port;
        bool dynamic;
        bool guests;
        // Switches are read as integers, where anything but zero is on, so AutoListen=2 turns it
        // on. "yes" is no number and leaves the default, which is on for DynamicAddressing but off
        // for AutoListen. LocalPort=0 is a valid number and stays 0. The last case shows that the
        // key's case, blanks around "=" and quotes around the value do not matter.
        bool autoListen;
    } cases[] = {
        {"LocalPort=0x15", 21, true, true, false},
        {"LocalPort=$15", 21, true, true, false},
        {"LocalPort= 2121", 2121, true, true, false},
        {"LocalPort=21a", 21, true, true, false},
        {"LocalPort=0x", 21, true, true, false},
        {"LocalPort=", 21, true, true, false},
        {"LocalPort=0", 0, true, true, false},
        {"DynamicAddressing=yes", 21, true, true, false},
        {"DynamicAddressing=0", 21, false, true, false},
        {"AllowGuests=0x0", 21, true, false, false},
        {"AutoListen=yes", 21, true, true, false},
        {"AutoListen=2", 21, true, true, true},
        {"autolisten = \"1\"", 21, true, true, true},
    };
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteText(path, std::string("[Settings]\n") + c.line + "\n");
        ProfileSettings s = ReadFrom(path);
        EXPECT_EQ(s.LocalPort(), c.port);
        EXPECT_EQ(s.DynamicAddressing(), c.dynamic);
        EXPECT_EQ(s.AllowGuests(), c.guests);
        EXPECT_EQ(s.AutoListen(), c.autoListen);
    }
}

TEST(ProfileSettings, DynamicAddressingHidesTheStoredAddress) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    WriteText(path, "[Settings]\nLocalAddress=10.1.1.1\nDynamicAddressing=1\nRootFolder=\n");
    ProfileSettings s = ReadFrom(path);
    EXPECT_EQ(s.LocalAddress(), "");
    EXPECT_EQ(s.RootFolder(), kRoot);
    // The same address with the switch off is now visible, so it was the switch that hid it above.
    WriteText(path, "[Settings]\nLocalAddress=10.1.1.1\nDynamicAddressing=0\nRootFolder=/srv\n");
    s = ReadFrom(path);
    EXPECT_EQ(s.LocalAddress(), "10.1.1.1");
    EXPECT_EQ(s.RootFolder(), "/srv");
}

TEST(ProfileSettings, PasswordsReadDropEmptyAndMergeNamesOfOtherCase) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    // Only the first "=" separates name from password, so carol's password is a=b=c.
    WriteText(path, "[Passwords]\nbob=one\nalice=\nBOB=two\ncarol=a=b=c\n");
    ProfileSettings s = ReadFrom(path);
    // Keys match without regard to case, so BOB reads bob's value and takes over its line;
    // alice's empty password drops her.
    EXPECT_EQ(s.Passwords().Lines(), (std::vector<std::string>{"BOB=one", "carol=a=b=c"}));
}

TEST(ProfileSettings, WritesAndReadsBackTheSameProfile) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    ProfileSettings s(kRoot);
    ClearProfile(s);
    s.SetLocalAddress("127.0.0.1");
    s.SetLocalPort(2121);
    s.SetDynamicAddressing(false);
    s.SetRootFolder("/srv/ftp");
    s.SetAllowGuests(false);
    s.SetAutoListen(true);
    // Besides plain entries, the list holds a name repeated in other case, a line without "=" and
    // an empty password, to show what each becomes in the file.
    s.Passwords().SetLines({"bob=pa=ss", "Bob=second", "noequals", "empty=", "carol=c"});
    WriteProfile(path, s);
    // The whole text is compared, so the order of keys counts too. Bob=second gets no line of its
    // own because bob came first, noequals is written as a bare "=", and "empty=" is still
    // written; the last two vanish only on reading.
    EXPECT_EQ(ReadText(path), "[Settings]\n"
                              "LocalAddress=127.0.0.1\n"
                              "LocalPort=2121\n"
                              "DynamicAddressing=0\n"
                              "RootFolder=/srv/ftp\n"
                              "AllowGuests=0\n"
                              "AutoListen=1\n"
                              "\n"
                              "[Passwords]\n"
                              "bob=pa=ss\n"
                              "=\n"
                              "empty=\n"
                              "carol=c\n");
    ProfileSettings back = ReadFrom(path);
    EXPECT_EQ(back.LocalAddress(), "127.0.0.1");
    EXPECT_EQ(back.LocalPort(), 2121);
    EXPECT_FALSE(back.DynamicAddressing());
    EXPECT_EQ(back.RootFolder(), "/srv/ftp");
    EXPECT_FALSE(back.AllowGuests());
    EXPECT_TRUE(back.AutoListen());
    // Duplicate names become one line, "=" inside a password survives, empty entries are gone.
    EXPECT_EQ(back.Passwords().Lines(), (std::vector<std::string>{"bob=pa=ss", "carol=c"}));
}

TEST(ProfileSettings, SavingKeepsWhatTheManagerDoesNotKnow) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    WriteText(path, "; site of the club\n"
                    "[Settings]\n"
                    "LocalPort=21\n"
                    "Banner=hello\n"
                    "[Passwords]\n"
                    "old=gone\n"
                    "[Club]\n"
                    "members=12\n");
    ProfileSettings s = ReadFrom(path);
    // SetLines replaces the list that was read, so old is no longer among the passwords when the
    // profile is saved.
    s.Passwords().SetLines({"new=pw"});
    // Saving over an existing file updates it in place: the password section is replaced as a
    // whole, while comments, unknown keys and unknown sections stay.
    WriteProfile(path, s);
    std::string text = ReadText(path);
    EXPECT_NE(text.find("; site of the club\n"), std::string::npos);
    EXPECT_NE(text.find("Banner=hello\n"), std::string::npos);
    // Header and entry are searched as one text, which shows that the entry is still under its own
    // section.
    EXPECT_NE(text.find("[Club]\nmembers=12\n"), std::string::npos);
    EXPECT_EQ(text.find("old=gone"), std::string::npos);
    EXPECT_EQ(ReadFrom(path).Passwords().Lines(), (std::vector<std::string>{"new=pw"}));
}

TEST(ProfileSettings, DynamicAddressingWritesAnEmptyAddress) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    WriteText(path, "[Settings]\nLocalAddress=10.9.9.9\n");
    ProfileSettings s(kRoot);
    ClearProfile(s);
    s.SetLocalAddress("10.9.9.9");
    s.SetDynamicAddressing(true);
    WriteProfile(path, s);
    // The line break right after "=" matters: without it the search would also match a line that
    // still held 10.9.9.9.
    EXPECT_NE(ReadText(path).find("LocalAddress=\n"), std::string::npos);
}

TEST(ProfileSettings, AFailedWriteThrows) {
    TempFolder dir;
    ProfileSettings s(kRoot);
    ClearProfile(s);
    // The parent folders do not exist and WriteProfile does not create them, so the failure must
    // reach the caller as an exception.
    EXPECT_THROW(WriteProfile(dir.File("no/folder/p.ftp"), s), ProfileWriteError);
}

TEST(ProfileSettings, ReadProfileDecidesLoginsLikeTheManager) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    WriteText(path, "[Settings]\nAllowGuests=0\n[Passwords]\nbob=Secret=1\n");
    ProfileSettings s = ReadFrom(path);
    // Zeroed at the start, so the two values of 1 checked below must come from DecideLogin.
    LoginRequest r{};
    snprintf(r.user, sizeof r.user, "BOB");
    // Both name and password differ from the profile's line only in case, and the login must still
    // be accepted. The "=" inside the password must have survived the reading.
    snprintf(r.password, sizeof r.password, "sECRET=1");
    DecideLogin(r, s.AllowGuests(), s.Passwords());
    EXPECT_EQ(r.accepted, 1);
    EXPECT_EQ(r.fullAccess, 1);
    LoginRequest g{};
    snprintf(g.user, sizeof g.user, "anonymous");
    snprintf(g.password, sizeof g.password, "me@");
    DecideLogin(g, s.AllowGuests(), s.Passwords());
    EXPECT_EQ(g.accepted, 0);
}

// The steps build on each other. SetModified(true) leaves the restart flag as it is, and
// SetModified(false) clears both flags, so only a new NeedReset could make a restart pending
// again.
TEST(ProfileChanges, ARestartIsPendingOnlyWhileChangesAreUnsaved) {
    ProfileChanges changes;
    changes.NeedReset();
    changes.SetModified(true);
    EXPECT_TRUE(changes.SettingsModified());
    EXPECT_TRUE(changes.ResetNeeded());
    changes.SetModified(true); // a later edit of a login setting keeps the restart pending
    EXPECT_TRUE(changes.ResetNeeded());
    changes.SetModified(false); // saved
    EXPECT_FALSE(changes.SettingsModified());
    EXPECT_FALSE(changes.ResetNeeded());
    changes.SetModified(true); // an edit after the save needs no restart by itself
    EXPECT_FALSE(changes.ResetNeeded());
}
