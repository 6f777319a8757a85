// SPDX-License-Identifier: MIT
// Profile files as the operator writes them by hand, read and saved on real files.
#include "file_trust.h"
#include "login_decision.h"
#include "profile_settings.h"
#include "temp_folder.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iostream>
#include <pwd.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tvn;
using tvn::test::ReadText;
using tvn::test::TempFolder;
using tvn::test::WriteText;

namespace {
// Reads and saves profiles on real files: a test writes text into a TempFolder, reads it into a
// ProfileSettings, and checks the settings, the notes that come with them, or the bytes
// WriteProfile leaves. The constant is the root folder a profile falls back to when it names none.
// The failure and trust tests change limits, modes, groups or mounts, and skip a case the running
// user may not set up. Two tests count file operations with inotify, so their watch must begin
// after the file is prepared and before the call under test. Others check number and port range
// parsing and the option values made for the daemon.
const std::string kRoot = "/home/op/Desktop/TVNRoot";

// Returns the settings without the notes, for tests that look at values only. A missing file gives
// the defaults here, not an error.
ProfileSettings ReadFrom(const std::string& path) {
    return ReadProfileFile(path, kRoot);
}
} // namespace

TEST(ProfileInteger, FollowsTheProfileRules) {
    // A leading blank and a sign are accepted, anything after the digits is not. Both $ and 0x
    // mark hexadecimal, with the sign in front: $15 is 16 + 5 = 21 and -$10 is -16. Hexadecimal
    // may fill all 32 bits, so $FFFFFFFF is -1, while $100000000 needs a 33rd bit and falls back.
    // Decimal stops at the limits of int32_t.
    struct Case {
        const char* text;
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
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // 99 is the fallback, and no valid row has that value, so a rejected text cannot pass for
        // a parsed one.
        EXPECT_EQ(ParseProfileInteger(c.text, 99), c.expected);
    }
}

TEST(ProfileSettings, SettersKeepTheirRules) {
    ProfileSettings s(kRoot);
    s.SetLocalAddress("10.0.0.1");
    s.SetDynamicAddressing(false);
    EXPECT_EQ(s.LocalAddress(), "10.0.0.1");
    // Switching to dynamic addressing makes the address read as empty, although one was set
    // before.
    s.SetDynamicAddressing(true);
    EXPECT_EQ(s.LocalAddress(), "");
    s.SetRootFolder("/srv/ftp");
    EXPECT_EQ(s.RootFolder(), "/srv/ftp");
    // An empty folder means the default one given to the constructor.
    s.SetRootFolder("");
    EXPECT_EQ(s.RootFolder(), kRoot);
    s.SetLocalPort(70000);
    // The setter does not limit the number to 65535, so code that reads LocalPort may meet a value
    // that is no port.
    EXPECT_EQ(s.LocalPort(), 70000);
    EXPECT_EQ(DefaultRootFolderIn("/home/op/Desktop"), kRoot);
    // A slash at the end of the folder must not end up doubled in the result.
    EXPECT_EQ(DefaultRootFolderIn("/home/op/Desktop/"), kRoot);
}

TEST(ProfileSettings, ClearingGivesTheDefaults) {
    ProfileSettings s(kRoot);
    s.SetLocalAddress("1.2.3.4");
    s.Passwords().SetLines({"a=b"});
    // Clearing resets the password list along with the settings, but the root folder given to the
    // constructor remains the default.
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
    // None of the three has a Settings section. The second holds a LocalPort in another section,
    // which must not be picked up.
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
    EXPECT_EQ(ReadFrom(dir.File("missing.ftp")).LocalPort(), 21);
}

TEST(ProfileSettings, ReadsEachSettingByTheIntegerRules) {
    // Each row sets one key, and the other settings must keep their defaults. For flags, no, off
    // and false mean 0, yes, on and true mean 1, and a number other than 0 is on, as AutoListen=2
    // shows. An unknown word gives that key's own default, so nope leaves guests allowed while
    // maybe leaves AutoListen off. LocalPort=0 is a proper number and is kept, unlike an empty
    // value.
    struct Case {
        const char* line;
        int32_t port;
        bool dynamic;
        bool guests;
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
        {"DynamicAddressing=no", 21, false, true, false},
        {"AllowGuests=0x0", 21, true, false, false},
        {"AllowGuests=no", 21, true, false, false},
        {"AllowGuests=False", 21, true, false, false},
        {"AllowGuests=OFF", 21, true, false, false},
        {"AllowGuests=nope", 21, true, true, false},
        {"AutoListen=yes", 21, true, true, true},
        {"AutoListen=True", 21, true, true, true},
        {"AutoListen=on", 21, true, true, true},
        {"AutoListen=maybe", 21, true, true, false},
        {"AutoListen=2", 21, true, true, true},
        {"autolisten = \"1\"", 21, true, true, true},
    };
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // WriteText truncates the file, so the row before leaves nothing behind.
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
    // RootFolder stands here with an empty value, which must count as not given. The address is in
    // the file too, but is hidden while DynamicAddressing is 1.
    WriteText(path, "[Settings]\nLocalAddress=10.1.1.1\nDynamicAddressing=1\nRootFolder=\n");
    ProfileSettings s = ReadFrom(path);
    EXPECT_EQ(s.LocalAddress(), "");
    EXPECT_EQ(s.RootFolder(), kRoot);
    WriteText(path, "[Settings]\nLocalAddress=10.1.1.1\nDynamicAddressing=0\nRootFolder=/srv\n");
    s = ReadFrom(path);
    EXPECT_EQ(s.LocalAddress(), "10.1.1.1");
    EXPECT_EQ(s.RootFolder(), "/srv");
}

TEST(ProfileSettings, Ipv6AddressesAreReadAndWrittenAsTheyStand) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    // These texts hold colons and, in one, a percent sign, none of which may be taken for a
    // separator or rewritten in shorter form.
    for (const char* address : {"::", "2001:db8::21", "fe80::1%eth0", "::ffff:192.0.2.1"}) {
        SCOPED_TRACE(address);
        WriteText(path, std::string("[Settings]\nLocalAddress=") + address +
                            "\nDynamicAddressing=0\nRootFolder=/srv\n");
        ProfileSettings s = ReadFrom(path);
        EXPECT_EQ(s.LocalAddress(), address);
        WriteProfile(path, s);
        // The file's text is checked as well as the value read back, since a reader and a writer
        // that are wrong in the same way would still agree with each other.
        EXPECT_NE(ReadText(path).find(std::string("LocalAddress=") + address + "\n"),
                  std::string::npos);
        EXPECT_EQ(ReadFrom(path).LocalAddress(), address);
    }
}

TEST(ProfileSettings, PasswordsReadDropEmptyAndMergeNamesOfOtherCase) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    // The password "two" is never reached, because a lookup of BOB stops at the first key of that
    // name. carol's line splits at its first equals sign only, so a=b=c survives.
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
    // These lines test the writer. Bob is the same name as bob, so only the first is written.
    // noequals has neither name nor password and comes out as a bare equals sign; reading the file
    // back drops that line and the one with an empty password.
    s.Passwords().SetLines({"bob=pa=ss", "Bob=second", "noequals", "empty=", "carol=c"});
    WriteProfile(path, s);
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
    // The comment, Banner and the Club section mean nothing to the manager and must survive a
    // save. Passwords is different: the list in memory replaces the whole section, so a user
    // missing from the list must be gone from the file.
    WriteText(path, "; site of the club\n"
                    "[Settings]\n"
                    "LocalPort=21\n"
                    "Banner=hello\n"
                    "[Passwords]\n"
                    "old=gone\n"
                    "[Club]\n"
                    "members=12\n");
    ProfileSettings s = ReadFrom(path);
    s.Passwords().SetLines({"new=pw"});
    WriteProfile(path, s);
    std::string text = ReadText(path);
    EXPECT_NE(text.find("; site of the club\n"), std::string::npos);
    EXPECT_NE(text.find("Banner=hello\n"), std::string::npos);
    // Header and entry are looked for as one text, so nothing may have been put between them.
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
    // The address is now both in the settings and in the old file. The save must write the key
    // with no value instead of keeping the old one.
    s.SetDynamicAddressing(true);
    WriteProfile(path, s);
    EXPECT_NE(ReadText(path).find("LocalAddress=\n"), std::string::npos);
}

TEST(ProfileSettings, AFailedWriteThrows) {
    TempFolder dir;
    ProfileSettings s(kRoot);
    ClearProfile(s);
    // The folders do not exist, so no file can be made there, and the caller learns of it through
    // an exception.
    EXPECT_THROW(WriteProfile(dir.File("no/folder/p.ftp"), s), ProfileWriteError);
}

namespace {
// Builds default settings with users user0=password-0 and upward. All names differ, so none are
// merged and a save writes exactly count password lines.
ProfileSettings WithUsers(int count) {
    ProfileSettings s(kRoot);
    ClearProfile(s);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back("user" + std::to_string(i) + "=password-" + std::to_string(i));
    s.Passwords().SetLines(lines);
    return s;
}

// Sorts the names because a directory_iterator promises no order, and the callers compare two
// lists entry by entry.
std::vector<std::string> FileNamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file system of 256 KiB of its own, in a mount namespace of this test's process, so that
// nothing is left mounted however the test ends. Only root may make one.
bool MountSmallFileSystem(const std::string& folder) {
    // The order matters. unshare first gives the process its own mount namespace, then MS_PRIVATE
    // stops mounts made here from spreading to the namespace it came from, and only then is the
    // small file system mounted. A failure ends the chain and returns false.
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tvn-test", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
}

// Fills the small file system that holds folder until it takes no more.
void FillUp(const std::string& folder) {
    int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // ASSERT_GE leaves this function only, not the calling test, and needs the function to return
    // void.
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    // Writes whole blocks until one is refused. The bound of 1024 blocks, 4 MiB, is far above the
    // 256 KiB to fill and ends the loop even if the folder lies on a larger file system.
    for (int i = 0; i < 1024 && write(fd, block.data(), block.size()) > 0; ++i) {
    }
    // Single bytes then use up what is left where a whole block no longer fitted, at most one more
    // block of 4096.
    for (int i = 0; i < 4096 && write(fd, block.data(), 1) > 0; ++i) {
    }
    close(fd);
}
} // namespace

// A save that cannot finish leaves the old profile byte for byte as it was, says why, and leaves
// no temporary file behind: on a nearly full disk, past the size a process may write, and with
// a value that a profile cannot store.
TEST(ProfileSettings, ASaveThatFailsLeavesTheOldFileAsItWas) {
    // Static, so that the lambdas of arm and disarm can share the old limit without capturing
    // anything.
    static rlimit sizeLimit;
    // The functions run in the order setUp, arm, edit, the save, disarm. An empty one is skipped;
    // setUp may return false to skip the case.
    struct Case {
        const char* name;
        const char* reason;
        std::function<bool(const std::string& folder)> setUp; // false: not possible here
        std::function<void(const std::string& folder, size_t oldSize)> arm;
        std::function<void(const std::string& folder)> disarm;
        std::function<void(ProfileSettings&)> edit;
    } cases[] = {
        {"a nearly full file system",
         "No space left on device",
         MountSmallFileSystem,
         [](const std::string& folder, size_t) { FillUp(folder); },
         [](const std::string& folder) { umount2(folder.c_str(), MNT_DETACH); },
         {}},
        {"a write past the size the process may write",
         "File too large",
         {},
         [](const std::string&, size_t oldSize) {
             getrlimit(RLIMIT_FSIZE, &sizeLimit);
             rlimit small = sizeLimit;
             // Only the soft limit is lowered, so disarm may raise it again without being root.
             // The old file's size plus 512 bytes is too little for the larger profile saved
             // below.
             small.rlim_cur = oldSize + 512;
             setrlimit(RLIMIT_FSIZE, &small);
             signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the test
         },
         [](const std::string&) {
             setrlimit(RLIMIT_FSIZE, &sizeLimit);
             signal(SIGXFSZ, SIG_DFL);
         },
         {}},
        {"a root folder with a line break",
         "RootFolder holds a line break",
         {},
         {},
         {},
         [](ProfileSettings& s) { s.SetRootFolder("/srv/ftp\n[Passwords]\neve=x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        // A folder inside the temporary one serves as the mount point, so the small file system
        // can be mounted over it and detached again before the TempFolder is removed.
        const std::string folder = dir.File("site");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        if (c.setUp && !c.setUp(folder)) {
            std::cout << c.name << ": needs root to mount a file system, not tried\n";
            continue;
        }
        const std::string path = folder + "/site.ftp";
        // The old profile is saved while writing still works. arm comes after it, or there would
        // be no old file to compare with.
        WriteProfile(path, WithUsers(1000));
        const std::string before = ReadText(path);
        if (c.arm)
            c.arm(folder, before.size());
        // The names are taken after arming because FillUp leaves its filler file in the folder.
        // Any difference later comes from the save.
        const std::vector<std::string> namesBefore = FileNamesIn(folder);
        // The 200 extra users, user1000=password-1000 and on, take 23 bytes each with the line
        // end. The new file is thus 4600 bytes longer, well past the 512 bytes that the size limit
        // leaves.
        ProfileSettings s = WithUsers(1200);
        s.SetAllowGuests(false);
        // In the last case the root folder carries a line break followed by a Passwords header and
        // a user. Written as it stands, it would add a login to the file.
        if (c.edit)
            c.edit(s);
        // If nothing is thrown this stays empty, and the search for the reason below fails the
        // test.
        std::string error;
        try {
            WriteProfile(path, s);
        } catch (const ProfileWriteError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Comparing inside EXPECT_TRUE keeps a failure from printing two files of a thousand
        // lines.
        EXPECT_TRUE(ReadText(path) == before) << "the old profile changed";
        EXPECT_EQ(FileNamesIn(folder), namesBefore);
        // The checks above are EXPECT and not ASSERT, so a failed one still gets here and the
        // limit or mount is undone before the next case.
        if (c.disarm)
            c.disarm(folder);
    }
}

// The whole save is one read of the old file and one new file renamed over it, whatever the
// number of users, counted by inotify on the folder.
TEST(ProfileSettings, ASaveReadsTheFileOnceAndReplacesItOnce) {
    TempFolder dir;
    const std::string path = dir.File("p.ftp");
    WriteProfile(path, WithUsers(10));
    // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting
    // for more events.
    int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // The folder is watched and not the file, because the rename puts a different file under the
    // name, and a watch on the old one would not see it arrive. The first save was made before
    // this, so it is not counted.
    ASSERT_GE(inotify_add_watch(watcher, dir.Path().c_str(), IN_OPEN | IN_CREATE | IN_MOVED_TO), 0);
    WriteProfile(path, WithUsers(1000));
    int opens = 0, creations = 0, renames = 0;
    // The buffer is read through inotify_event pointers and must be aligned for them.
    alignas(inotify_event) char events[16384];
    for (ssize_t got; (got = read(watcher, events, sizeof events)) > 0;)
        for (char* at = events; at < events + got;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            std::string name = event->len ? event->name : "";
            // Opens are counted under the profile's own name only. The new file is made under
            // another name, so it counts as a creation and then as a move to p.ftp.
            opens += (event->mask & IN_OPEN) && name == "p.ftp";
            creations += (event->mask & IN_CREATE) != 0;
            renames += (event->mask & IN_MOVED_TO) && name == "p.ftp";
            // An event is followed by len bytes of name, padding included, so the next one starts
            // after both.
            at += sizeof(inotify_event) + event->len;
        }
    close(watcher);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(creations, 1);
    EXPECT_EQ(renames, 1);
    // This read opens the file again, but the watch is closed by now and the counts are already
    // checked.
    EXPECT_EQ(ReadFrom(path).Passwords().Lines().size(), 1000u);
}

TEST(ProfileSettings, ReadProfileDecidesLoginsLikeTheManager) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    WriteText(path, "[Settings]\nAllowGuests=0\n[Passwords]\nbob=Secret=1\n");
    ProfileSettings s = ReadFrom(path);
    // The request is zeroed and then filled with the other case of both name and password, which
    // must still match the line read from the file.
    LoginRequest r{};
    snprintf(r.user, sizeof r.user, "BOB");
    snprintf(r.password, sizeof r.password, "sECRET=1");
    DecideLogin(r, s.AllowGuests(), s.Passwords());
    EXPECT_EQ(r.accepted, 1);
    EXPECT_EQ(r.fullAccess, 1);
    LoginRequest g{};
    snprintf(g.user, sizeof g.user, "anonymous");
    snprintf(g.password, sizeof g.password, "me@");
    // AllowGuests=0 comes from the file here, so the refusal shows that the setting reaches the
    // decision.
    DecideLogin(g, s.AllowGuests(), s.Passwords());
    EXPECT_EQ(g.accepted, 0);
}

// DownloadPasswords follows the rules of Passwords; it is written only once it has users or
// the file had it, and a name in both lists is reported.
TEST(ProfileSettings, DownloadPasswordsAreReadWrittenAndReported) {
    TempFolder dir;
    const std::string path = dir.File("p.ftp");
    WriteText(path, "[Settings]\nAllowGuests=0\n[Passwords]\nbob=full\n");
    ProfileSettings s = ReadFrom(path);
    EXPECT_TRUE(s.DownloadPasswords().Lines().empty());
    WriteProfile(path, s);
    EXPECT_EQ(ReadText(path).find("DownloadPasswords"), std::string::npos);
    // DORA repeats dora, and the first password, read, is the one found later. Bob is kept
    // although Passwords has bob: a name in both lists is reported, not removed.
    s.DownloadPasswords().SetLines({"dora=read", "Bob=other", "DORA=second"});
    WriteProfile(path, s);
    EXPECT_NE(ReadText(path).find("[DownloadPasswords]\ndora=read\nBob=other\n"), std::string::npos)
        << ReadText(path);
    ProfileNotes notes;
    ProfileSettings back = ReadProfileFile(path, kRoot, &notes);
    EXPECT_EQ(back.DownloadPasswords().PasswordFor("DORA"), "read");
    EXPECT_EQ(back.Passwords().PasswordFor("bob"), "full");
    EXPECT_EQ(BothListsWarnings(back.Passwords(), back.DownloadPasswords()),
              std::vector<std::string>{
                  "bob may log in both with full access and download-only: full access is given"});
    // Emptied, the section stays, empty, so that the file says the list is gone.
    back.DownloadPasswords().Clear();
    WriteProfile(path, back);
    EXPECT_TRUE(ReadFrom(path).DownloadPasswords().Lines().empty());
}

TEST(ProfileChanges, ARestartIsPendingOnlyWhileChangesAreUnsaved) {
    ProfileChanges changes;
    // The mark set here survives any number of SetModified(true) calls and is dropped by
    // SetModified(false). An edit that needs a restart must therefore call NeedReset again after a
    // save.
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

namespace {
// Fills the caller's settings and returns only the notes. A ProfileReadError from the reader
// passes through, which the tests of unreadable files rely on.
ProfileNotes NotesOf(const std::string& path, ProfileSettings& s) {
    return ReadProfile(path, s);
}
} // namespace

// Files saved by editors of other systems keep their settings: a byte-order mark, CR LF or CR
// alone as line ends.
TEST(ProfileSettings, ReadsAByteOrderMarkAndEveryLineEnd) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    // Three line ends with and without the mark make six files, each read, then saved over itself.
    for (std::string eol : {"\n", "\r\n", "\r"}) {
        for (std::string mark : {"", "\xEF\xBB\xBF"}) {
            SCOPED_TRACE(testing::PrintToString(mark + eol));
            WriteText(path, mark + "[Settings]" + eol + "LocalPort=2121" + eol + "AllowGuests=0" +
                                eol + "[Passwords]" + eol + "bob=pw" + eol);
            ProfileSettings s(kRoot);
            ProfileNotes notes = NotesOf(path, s);
            EXPECT_FALSE(notes.heldNoSettings);
            EXPECT_EQ(s.LocalPort(), 2121);
            EXPECT_FALSE(s.AllowGuests());
            EXPECT_EQ(s.Passwords().Lines(), std::vector<std::string>{"bob=pw"});
            // A save keeps the mark and the file's own line ends.
            WriteProfile(path, s);
            // rfind from position 0 accepts a match at the start only. With an empty mark this
            // also shows that the save adds none of its own.
            EXPECT_EQ(ReadText(path).rfind(mark + "[Settings]" + eol + "LocalPort=2121" + eol, 0),
                      0u);
        }
    }
}

// What is not a profile is told apart from one without settings, and from one too large.
TEST(ProfileSettings, FilesThatAreNoProfilesAreNamed) {
    TempFolder dir;
    // heldNoSettings is set for a file that has content but no Settings section. An empty file or
    // one of blank lines counts as a profile with defaults. The garbage row gives its length, 16,
    // because the text holds NUL bytes that would otherwise end it early.
    struct Case {
        const char* name;
        std::string text;
        bool heldNoSettings;
    } cases[] = {
        {"empty", "", false},
        {"blank lines", "\n  \r\n", false},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
        {"other sections only", "[Passwords]\nbob=pw\n", true},
        {"a settings section", "; note\n[settings]\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("p.ftp");
        WriteText(path, c.text);
        ProfileSettings s(kRoot);
        ProfileNotes notes = NotesOf(path, s);
        EXPECT_TRUE(notes.existed);
        EXPECT_EQ(notes.heldNoSettings, c.heldNoSettings);
        EXPECT_EQ(s.LocalPort(), 21);
    }
    ProfileSettings s(kRoot);
    // A missing file is no error: it only shows in existed.
    EXPECT_FALSE(NotesOf(dir.File("missing.ftp"), s).existed);
    // This device can be opened but has no end, so reading until the end would never finish.
    EXPECT_THROW(NotesOf("/dev/zero", s), ProfileReadError);
    std::string big = dir.File("big.ftp");
    // 5 << 20 adds 5 MiB of semicolons, which form a single comment line. The settings above it
    // are valid, so only the size can be the reason for the refusal.
    WriteText(big, "[Settings]\nLocalPort=2121\n" + std::string(5 << 20, ';'));
    EXPECT_THROW(NotesOf(big, s), ProfileReadError);
}

// Flags written as words are read by their meaning, other words by the integer rules (often
// the default), and a warning names what was used.
TEST(ProfileSettings, NumbersWrittenAsTextAreReported) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    WriteText(path, "[Settings]\nAllowGuests=no\nAutoListen=false\nLocalPort=2121\n"
                    "LoginDelay=-5\nLoginFailures=many\n");
    ProfileSettings s(kRoot);
    ProfileNotes notes = NotesOf(path, s);
    EXPECT_FALSE(s.AllowGuests());
    EXPECT_FALSE(s.AutoListen());
    EXPECT_EQ(s.LocalPort(), 2121);
    // LoginDelay=-5 is a number but out of range, and LoginFailures=many is no number at all. Both
    // end at their key's default, 1000 and 3, but with different warnings.
    EXPECT_EQ(s.Limits().loginDelayMs, 1000);
    EXPECT_EQ(s.Limits().loginFailures, 3);
    // The whole list is compared, so the order counts, and LocalPort, a proper number, must not
    // add a line.
    EXPECT_EQ(notes.warnings, (std::vector<std::string>{
                                  "AllowGuests=no is not a number: read as 0",
                                  "AutoListen=false is not a number: read as 0",
                                  "LoginDelay=-5 is out of range: read as 1000",
                                  "LoginFailures=many is not a number: read as 3",
                              }));
}

TEST(ProfileSettings, ReadsTheLimitsWithTheHostsDefaults) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    // MaxConnections=0 is a value of its own and must not be replaced by the default.
    // IdleTimeout=$10 is hexadecimal for 16. LoginFailures is left out and so reads as 3.
    WriteText(path, "[Settings]\nMaxConnections=0\nMaxPerAddress=4\nLoginTimeout=30\n"
                    "IdleTimeout=$10\nLoginDelay=250\n");
    ProfileSettings s(kRoot);
    EXPECT_TRUE(NotesOf(path, s).warnings.empty());
    const ServerLimits& limits = s.Limits();
    EXPECT_EQ(limits.maxConnections, 0);
    EXPECT_EQ(limits.maxPerAddress, 4);
    EXPECT_EQ(limits.loginTimeoutSeconds, 30);
    EXPECT_EQ(limits.idleTimeoutSeconds, 16);
    EXPECT_EQ(limits.loginDelayMs, 250);
    EXPECT_EQ(limits.loginFailures, 3);
    // The default number of connections is compared with what the function answers, not with a
    // fixed number.
    EXPECT_EQ(ReadFrom(dir.File("missing.ftp")).Limits().maxConnections,
              DefaultServerLimits().maxConnections);
}

// Each admitted session can hold seven descriptors, and the host keeps 32 for itself.
TEST(ServerLimits, ConnectionsDefaultToWhatTheDescriptorsHoldAtMost512) {
    // (1024 - 32) / 7 is 141 after rounding down, and (256 - 32) / 7 is exactly 32. With 4
    // descriptors there are fewer than the 32 kept back, so the result is the minimum of 1 and
    // must not come from a subtraction that wraps around. Large limits stop at 512, which is
    // reached from 32 + 7 * 512 = 3616 descriptors.
    EXPECT_EQ(DefaultMaxConnections(1024), 141);
    EXPECT_EQ(DefaultMaxConnections(256), 32);
    EXPECT_EQ(DefaultMaxConnections(4), 1);
    EXPECT_EQ(DefaultMaxConnections(1048576), 512);
    EXPECT_EQ(DefaultMaxConnections(UINT64_MAX), 512);
}

// The passwords stand in the file in clear: a file others can read is pointed out. The
// reader's own group is trusted, as a system service's group reads its site.
TEST(ProfileSettings, PasswordsOthersCanReadAreReported) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    WriteText(path, "[Settings]\nLocalPort=21\n[Passwords]\nbob=pw\n");
    // Picks a group that differs from the test's own: 65534 when it runs as group 0, otherwise 0.
    const gid_t otherGroup = getegid() == 0 ? 65534 : 0;
    // Mode 0640 appears twice: with the reader's own group it gives no warning, with another group
    // it gives one. Mode 0604 lets everyone read and warns whatever the group.
    struct Case {
        mode_t mode;
        gid_t group;
        size_t warnings;
    } cases[] = {
        {0600, getegid(), 0}, {0640, getegid(), 0}, {0604, getegid(), 1}, {0640, otherGroup, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << " group " << std::dec << c.group);
        // uid_t(-1) leaves the owner as it is. An ordinary user may give a file only to a group of
        // their own, so the last row is skipped for them.
        if (chown(path.c_str(), uid_t(-1), c.group) != 0) {
            std::printf("only root may hand the profile to another group: case skipped\n");
            continue;
        }
        chmod(path.c_str(), c.mode);
        ProfileSettings s(kRoot);
        ProfileNotes notes = NotesOf(path, s);
        EXPECT_EQ(notes.warnings.size(), c.warnings);
    }
}

namespace {
// A group that is not the private group of the file's owner, when the test may give one to a
// file: any system group as root, else the test's own group when others share it.
std::optional<gid_t> SharedGroup() {
    if (geteuid() == 0) {
        // Systems differ in which of these groups they have, so the first one found is taken.
        for (const char* name : {"nogroup", "users", "daemon"})
            if (const group* entry = getgrnam(name))
                return entry->gr_gid;
        return std::nullopt;
    }
    // Without root, a file can go only to a group the user is in, and the test's own group serves
    // only if it is not private.
    if (!IsPrivateGroupOf(getegid(), geteuid()))
        return getegid();
    return std::nullopt;
}
} // namespace

// SECURITY: whoever may write the profile decides who logs in: a file that other users may
// write, or whose folder lets them replace it, is named with the reason; one they may only
// read is not refused (its passwords are warned of).
TEST(ProfileSettings, AProfileOthersMayChangeIsNamed) {
    TempFolder dir;
    const std::string path = dir.File("site/p.ftp");
    const std::string named = "the profile '" + path + "'";
    // An empty untrusted text means the profile is accepted. The percent sign stands for the name
    // of the shared group, known only when the test runs. With the sticky bit, mode 01777, users
    // cannot remove or rename each other's files, so a folder open to all is then accepted.
    struct Case {
        const char* name;
        mode_t mode;
        mode_t folderMode;
        bool sharedGroup;
        std::string untrusted;
    } cases[] = {
        {"owner only", 0600, 0700, false, ""},
        {"read by others", 0644, 0755, false, ""},
        {"written by others", 0602, 0700, false,
         named + " can be written by other users (mode 0602)"},
        {"written by a shared group", 0620, 0700, true,
         named + " can be written by the group '%' (mode 0620)"},
        {"in a folder open to all", 0600, 0777, false,
         named + " is in the folder '" + dir.File("site") +
             "', which other users can write (mode 0777, no sticky bit), so they can replace "
             "the file"},
        {"in a folder open to all with the sticky bit", 0600, 01777, false, ""},
    };
    ASSERT_EQ(mkdir(dir.File("site").c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(path, "[Settings]\nLocalPort=21\n");
        // The file stays from the row before with its old mode, so both modes are set anew for
        // each row. chmod also applies them exactly, which creating with a mode does not, because
        // of the umask.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(chmod(dir.File("site").c_str(), c.folderMode), 0);
        std::string expected = c.untrusted;
        if (c.sharedGroup) {
            std::optional<gid_t> shared = SharedGroup();
            if (!shared || chown(path.c_str(), uid_t(-1), *shared) != 0) {
                std::cout << c.name << ": no group to share here, not tried\n";
                continue;
            }
            // The warning names the group, so the name is looked up from the number that was
            // really given to the file.
            expected.replace(expected.find('%'), 1, getgrgid(*shared)->gr_name);
        }
        ProfileSettings s(kRoot);
        EXPECT_EQ(NotesOf(path, s).untrusted, expected);
    }
    // A link is judged where it points as well: a private link to a file others may replace.
    ASSERT_EQ(mkdir(dir.File("open").c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, which usually removes the write right for others that this
    // case needs.
    ASSERT_EQ(chmod(dir.File("open").c_str(), 0777), 0);
    // The link's own folder is private again, so the reason can only come from the folder the link
    // points into.
    ASSERT_EQ(chmod(dir.File("site").c_str(), 0700), 0);
    WriteText(dir.File("open/real.ftp"), "[Settings]\n");
    // The old profile has to go first, as a link cannot be made under a name that exists.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(dir.File("open/real.ftp"), path);
    ProfileSettings s(kRoot);
    EXPECT_NE(NotesOf(path, s).untrusted.find("is in the folder '" + dir.File("open") + "'"),
              std::string::npos);
}

// A group-writable file is trusted when its group is its owner's alone, as OpenSSH judges.
TEST(FileTrust, APrivateGroupIsTheOwnersPrimaryGroupWithNoOtherMember) {
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    // The group is used only if this system has it and it is not the user's own primary group, for
    // which the answer could differ.
    if (const group* shared = getgrnam("nogroup"); shared && shared->gr_gid != me->pw_gid) {
        EXPECT_FALSE(IsPrivateGroupOf(shared->gr_gid, geteuid()));
    }
    // The answer for the primary group follows the group database: no other user has it.
    bool sharedPrimary = false;
    // The expected answer is worked out from the databases themselves: first a search through all
    // users for another one with the same primary group, then through the group's list of members.
    setpwent();
    for (const passwd* other; (other = getpwent());)
        sharedPrimary |= other->pw_gid == me->pw_gid && other->pw_uid != geteuid();
    endpwent();
    const group* primary = getgrgid(me->pw_gid);
    bool otherMembers = false;
    // A group number without an entry gives a null pointer, and the loop is then skipped; the
    // expected answer below is false in that case. The owner may be listed as a member of the own
    // group without making it shared.
    for (char** member = primary ? primary->gr_mem : nullptr; member && *member; ++member)
        otherMembers |= std::string(*member) != me->pw_name;
    EXPECT_EQ(IsPrivateGroupOf(me->pw_gid, geteuid()), primary && !sharedPrimary && !otherMembers);
}

// The file is opened once per load however many keys it holds, counted by inotify.
TEST(ProfileSettings, AThousandKeyProfileIsOpenedOnce) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    // With a thousand keys and a long comment in front, a reader that opened the file per key or
    // per section would show clearly in the count.
    std::string text =
        "; " + std::string(100000, 'c') + "\n[Settings]\nLocalPort=2121\n[Passwords]\n";
    for (int i = 0; i < 1000; ++i)
        text += "user" + std::to_string(i) + "=pw\n";
    WriteText(path, text);
    chmod(path.c_str(), 0600);
    int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // The file itself can be watched here, since reading does not replace it. The watch starts
    // after WriteText, whose own open must not be counted.
    ASSERT_GE(inotify_add_watch(watcher, path.c_str(), IN_OPEN), 0);
    ProfileSettings s = ReadFrom(path);
    EXPECT_EQ(s.Passwords().Lines().size(), 1000u);
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watcher, events, sizeof events)) > 0;)
        for (char* at = events; at < events + got;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            // The watch is on a single file, so the mask is enough and no name has to be compared.
            opens += (event->mask & IN_OPEN) != 0;
            at += sizeof(inotify_event) + event->len;
        }
    close(watcher);
    EXPECT_EQ(opens, 1);
}

TEST(ProfileSettings, ExtensionsAreOffUnlessTheirKeysSwitchThemOn) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    // An empty PassivePorts is a proper way to name no range and gives no warning. A reversed
    // range, 60000-50000, or a single port, 21, warns and leaves the range empty. Flags written as
    // words warn too: yes still switches on, off stays off, and the unknown word sure gives the
    // default, off. The last two rows therefore have two warnings each.
    struct Case {
        const char* keys;
        ServerExtensions read;
        size_t warnings;
    } cases[] = {
        {"LocalPort=21\n", {}, 0},
        {"PassiveMode=1\nExtendedCommands=1\nFileManagement=1\nPassivePorts=50000-50100\n",
         {true, true, true, {50000, 50100}},
         0},
        {"PassiveMode=1\nPassivePorts=\n", {true, false, false, {}}, 0},
        {"ExtendedCommands=$1\nPassivePorts=60000-50000\n", {false, true, false, {}}, 1},
        {"FileManagement=yes\nPassivePorts=21\n", {false, false, true, {}}, 2},
        {"PassiveMode=off\nFileManagement=sure\n", {}, 2},
    };
    for (const Case& c : cases) {
        WriteText(path, std::string("[Settings]\n") + c.keys);
        ProfileSettings s(kRoot);
        EXPECT_EQ(NotesOf(path, s).warnings.size(), c.warnings) << c.keys;
        EXPECT_TRUE(s.Extensions() == c.read) << c.keys;
    }
}

TEST(ProfileSettings, EncryptionIsOffWithoutItsKeysAndRequiredWhenMisread) {
    TempFolder dir;
    std::string path = dir.File("p.ftp");
    // What a key that is present but cannot be understood gives: encryption required, with no
    // certificate or key file. A typing mistake thus does not switch encryption off. Only a
    // missing key or a 0 does that.
    const ServerEncryption required{Encryption::kRequired, "", ""};
    // $2 is read by the integer rules and is a plain 2, so it gives no warning. A number outside 0
    // to 2 and a text that is no number both read as 2, each with its own wording.
    struct Case {
        const char* keys;
        ServerEncryption read;
        const char* warning;
    } cases[] = {
        {"LocalPort=21\n", {}, nullptr},
        {"Encryption=0\n", {}, nullptr},
        {"Encryption=1\nCertificateFile=/etc/c.pem\nKeyFile=/etc/k.pem\n",
         {Encryption::kAllowed, "/etc/c.pem", "/etc/k.pem"},
         nullptr},
        {"Encryption=$2\n", required, nullptr},
        {"Encryption=\n", required, "Encryption= is not a number: read as 2"},
        {"Encryption=yes\n", required, "Encryption=yes is not a number: read as 2"},
        {"Encryption=3\n", required,
         "Encryption=3 is not 0 (off), 1 (allowed) or 2 (required): read as 2"},
        {"Encryption=-1\n", required,
         "Encryption=-1 is not 0 (off), 1 (allowed) or 2 (required): read as 2"},
    };
    for (const Case& c : cases) {
        WriteText(path, std::string("[Settings]\n") + c.keys);
        ProfileSettings s(kRoot);
        std::vector<std::string> warnings = NotesOf(path, s).warnings;
        // A null warning means the list must be empty, not merely that nothing is compared.
        EXPECT_EQ(warnings,
                  c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{})
            << c.keys;
        EXPECT_TRUE(s.Encryption() == c.read) << c.keys;
    }
}

// Keys beyond the seed's stay out of a seed profile until switched on, and then stay in it.
TEST(ProfileSettings, OptionalKeysAreWrittenOnceOnAndKeptWhenOff) {
    // firstKey must not occur in a profile whose extras were never on. writtenOn and writtenOff
    // are runs of lines expected as they stand, and two of the writtenOn texts begin with
    // AutoListen=0 to show that the new keys follow directly after that line.
    struct Case {
        const char* firstKey;
        std::function<void(ProfileSettings&, bool on)> set;
        const char* writtenOn;
        const char* writtenOff;
        std::function<bool(const ProfileSettings&, const ProfileSettings&)> same;
    } cases[] = {
        {"Passive",
         [](ProfileSettings& s, bool on) {
             s.SetExtensions(on ? ServerExtensions{true, false, true, {50000, 50009}}
                                : ServerExtensions{});
         },
         "AutoListen=0\nPassiveMode=1\nExtendedCommands=0\nFileManagement=1\n"
         "PassivePorts=50000-50009\n",
         "PassiveMode=0\nExtendedCommands=0\nFileManagement=0\nPassivePorts=\n",
         [](const ProfileSettings& a, const ProfileSettings& b) {
             return a.Extensions() == b.Extensions();
         }},
        {"Encryption",
         [](ProfileSettings& s, bool on) {
             s.SetEncryption(
                 on ? ServerEncryption{Encryption::kRequired, "/etc/c.pem", "/etc/k.pem"}
                    : ServerEncryption{});
         },
         "AutoListen=0\nEncryption=2\nCertificateFile=/etc/c.pem\nKeyFile=/etc/k.pem\n",
         "Encryption=0\nCertificateFile=\nKeyFile=\n",
         [](const ProfileSettings& a, const ProfileSettings& b) {
             return a.Encryption() == b.Encryption();
         }},
        {"TransferLog",
         [](ProfileSettings& s, bool on) { s.SetTransferLog(on ? "/var/log/x fer.log" : ""); },
         "TransferLog=/var/log/x fer.log\n", "TransferLog=\n",
         [](const ProfileSettings& a, const ProfileSettings& b) {
             return a.TransferLog() == b.TransferLog();
         }},
        {"Announce", [](ProfileSettings& s, bool on) { s.SetAnnounce(on); }, "Announce=1\n",
         "Announce=0\n",
         [](const ProfileSettings& a, const ProfileSettings& b) {
             return a.Announce() == b.Announce();
         }},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        std::string path = dir.File("p.ftp");
        ProfileSettings s(kRoot);
        ClearProfile(s);
        WriteProfile(path, s);
        // Passive is the start of two key names, so one search covers both PassiveMode and
        // PassivePorts.
        EXPECT_EQ(ReadText(path).find(c.firstKey), std::string::npos)
            << c.firstKey << ": a seed profile stays one";
        // On must come before off: the keys are written with their off values only because the
        // first round has put them into the file.
        for (bool on : {true, false}) {
            c.set(s, on);
            WriteProfile(path, s);
            EXPECT_NE(ReadText(path).find(on ? c.writtenOn : c.writtenOff), std::string::npos)
                << ReadText(path);
            // The file is read afresh and compared with the settings that were saved, so the
            // values survive the round trip in both states.
            EXPECT_TRUE(c.same(ReadFrom(path), s)) << c.firstKey << (on ? " on" : " off");
        }
    }
}

TEST(ServerExtensions, PortRangesAreTwoPortsInOrderOrNothing) {
    // A nullopt marks a text that is refused, while the empty text is accepted and stands for no
    // range. Both ends must lie between 1 and 65535 and may be equal, as in 7-7. Blanks, a missing
    // end and a third number are refused.
    const std::pair<const char*, std::optional<PortRange>> cases[] = {
        {"", PortRange{}},
        {"50000-50100", PortRange{50000, 50100}},
        {"1-65535", PortRange{1, 65535}},
        {"7-7", PortRange{7, 7}},
        {"50100-50000", std::nullopt},
        {"0-10", std::nullopt},
        {"10-65536", std::nullopt},
        {"10", std::nullopt},
        {"10-", std::nullopt},
        {" 10-20", std::nullopt},
        {"10-20-30", std::nullopt},
    };
    for (const auto& [text, range] : cases) {
        EXPECT_EQ(ParsePortRange(text), range) << text;
        // An accepted text must come back unchanged from PortRangeText, and the empty range gives
        // the empty text again.
        if (range) {
            EXPECT_EQ(PortRangeText(*range), text);
        }
    }
}

TEST(ServerExtensions, EachIsHandedToTheDaemonByItsOptionNumber) {
    auto values = DaemonOptionsOf({true, false, true, {50000, 50100}});
    // A switch that is off is handed over as 0 and not left out, and the port range is split into
    // two options, first and last.
    const DaemonOptionValue expected[] = {
        {TVN_OPTION_PASSIVE_MODE, 1},          {TVN_OPTION_EXTENDED_COMMANDS, 0},
        {TVN_OPTION_FILE_MANAGEMENT, 1},       {TVN_OPTION_PASSIVE_PORT_FIRST, 50000},
        {TVN_OPTION_PASSIVE_PORT_LAST, 50100},
    };
    // This has to stop the test, since the loop uses the same index for both lists and would run
    // past the end of expected if there were more values.
    ASSERT_EQ(values.size(), std::size(expected));
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].option, expected[i].option);
        EXPECT_EQ(values[i].value, expected[i].value);
    }
}
