// SPDX-License-Identifier: MIT
// MFMT, SITE UTIME and SITE CHMOD over real sockets: times and permission bits set beneath the
// root for users with full access, and what they refuse; SITE's words and their options.
#include "extensions_fixture.h"

#include <sys/stat.h>

using namespace tvn::test;

namespace {

using FileAttributes = ExtensionsSession;

// The strings are literals, so a row owns nothing. Tables of these rows run from top to bottom on
// one connection, and a row may rely on what an earlier one changed.
struct Case {
    const char* line;
    const char* reply;
};

// Reads the disk directly, past the server, and follows links. The result of stat is not checked:
// for a missing path the zeroed struct comes back, so the mode and the times read as 0.
struct stat StatusOf(const TempFolder& root, const std::string& relative) {
    struct stat info {};
    stat((root.Path() + "/" + relative).c_str(), &info);
    return info;
}

} // namespace

// Times set through one command are read back through MDTM on the same session. The order of the
// rows matters: f.txt is set three times, and each MDTM has to show the latest value.
TEST_F(FileAttributes, ModificationTimesAreSetAsMdtmReadsThem) {
    root.Write("f.txt", "f");
    root.Write("with space.txt", "s");
    root.MakeFolder("sub");
    Start();
    // A fraction such as .5 is echoed in the MFMT reply, while MDTM answers in whole seconds.
    // Names with a blank stay whole, in the long SITE UTIME form too, where the times follow the
    // path.
    const Case cases[] = {
        {"MFMT 20210203040506 f.txt", "213 Modify=20210203040506; f.txt"},
        {"MDTM f.txt", "213 20210203040506"},
        {"MFMT 20200101000000.5 with space.txt", "213 Modify=20200101000000.5; with space.txt"},
        {"MDTM with space.txt", "213 20200101000000"},
        {"MFMT 19991231235959 sub", "213 Modify=19991231235959; sub"},
        {"SITE UTIME 20220304050607 f.txt", "200 Times changed"},
        {"MDTM f.txt", "213 20220304050607"},
        // lftp's other form: the path, then the access, modification and change times.
        {"SITE UTIME with space.txt 20230101000000 20230405060708 20230101000000 UTC",
         "200 Times changed"},
        {"MDTM with space.txt", "213 20230405060708"},
        {"site utime 20240101000000 /f.txt", "200 Times changed"},
        {"MDTM f.txt", "213 20240101000000"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(Command(line), reply) << line;
    // The long form carries three different roles: its first time must land in the access time,
    // while the second was read back by MDTM above. Mixing them up would give 5 April here.
    EXPECT_EQ(StatusOf(root, "with space.txt").st_atim.tv_sec, 1672531200) << "2023-01-01 UTC";
    // The folder has no MDTM row, so its time is read from disk: 946684799 is one second before
    // 2000-01-01 00:00:00 UTC, that is 19991231235959. A conversion in local time would miss it
    // wherever the zone is not UTC.
    EXPECT_EQ(StatusOf(root, "sub").st_mtim.tv_sec, 946684799);
}

// Two kinds of refusal are kept apart: 501 when the time or the path cannot be read from the line,
// 550 when the line is well formed but the item may not be changed.
TEST_F(FileAttributes, TimesAreRefusedWhereNoChangeIsAllowed) {
    root.Write("f.txt", "f");
    root.Write(".hidden", "h");
    root.Write("ro.txt", "r");
    // An owner may set the times of a file without having write permission on it, so the file
    // system alone would not refuse this; the daemon has to check the mode itself.
    chmod((root.Path() + "/ro.txt").c_str(), 0444);
    const time_t before = StatusOf(root, "ro.txt").st_mtim.tv_sec;
    Start();
    // The malformed times each break one rule: 30 February, 13 digits instead of 14, a letter
    // after the digits, and a fraction of ten digits. A time with no path after it is refused the
    // same way.
    const Case cases[] = {
        {"MFMT 20210230000000 f.txt", "501 Illegal time or path"}, // no such day
        {"MFMT 2021020304050 f.txt", "501 Illegal time or path"},
        {"MFMT 20210203040506x f.txt", "501 Illegal time or path"},
        {"MFMT 20210203040506.1234567890 f.txt", "501 Illegal time or path"},
        {"MFMT 20210203040506", "501 Illegal time or path"},
        {"MFMT 20210203040506 ro.txt", "550 File unavailable"},
        {"MFMT 20210203040506 .hidden", "550 File unavailable"},
        {"MFMT 20210203040506 missing", "550 File unavailable"},
        {"MFMT 20210203040506 ../f.txt", "550 File unavailable"}, // out of the site
        {"SITE UTIME 20210203040506", "501 Illegal time or path"},
        {"SITE UTIME ro.txt 20230101000000 20230405060708 20230101000000 UTC",
         "550 File unavailable"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(Command(line), reply) << line;
    // Both rows naming ro.txt carry valid times, in 2021 and 2023, so a change made in spite of
    // the 550 reply would show here.
    EXPECT_EQ(StatusOf(root, "ro.txt").st_mtim.tv_sec, before);
}

// Modes are read as octal and limited to the nine permission bits. The starting mode 0644 differs
// from the 0640 asked for, so the first row must really change something.
TEST_F(FileAttributes, ModesChangeOnlyInThePermissionBits) {
    root.Write("f.txt", "f");
    root.MakeFolder("sub");
    chmod((root.Path() + "/f.txt").c_str(), 0644);
    Start();
    // 4755, 2755 and 1777 carry the set-user-ID, set-group-ID and sticky bits and get 550. 8 is no
    // octal digit and -1 has a sign, so these get 501, as does a mode without a path.
    const Case cases[] = {
        {"SITE CHMOD 640 f.txt", "200 Mode changed"},
        {"SITE CHMOD 4755 f.txt", "550 Only permission bits may be set"},
        {"SITE CHMOD 2755 f.txt", "550 Only permission bits may be set"},
        {"SITE CHMOD 1777 sub", "550 Only permission bits may be set"},
        {"SITE CHMOD 755 sub", "200 Mode changed"},
        {"SITE CHMOD 8 f.txt", "501 Illegal mode or path"},
        {"SITE CHMOD -1 f.txt", "501 Illegal mode or path"},
        {"SITE CHMOD 640", "501 Illegal mode or path"},
        {"SITE CHMOD 640 missing", "550 File unavailable"},
        {"SITE CHMOD 640 ../f.txt", "550 File unavailable"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(Command(line), reply) << line;
    // The mask 07777 keeps the three special bits as well as the permission bits, so a refused
    // 4755 that was applied after all would not pass as 0640.
    EXPECT_EQ(StatusOf(root, "f.txt").st_mode & 07777, 0640u);
    EXPECT_EQ(StatusOf(root, "sub").st_mode & 07777, 0755u);
    // Made read-only, an item stays so: no change of the site touches read-only items.
    EXPECT_EQ(Command("SITE CHMOD 444 f.txt"), "200 Mode changed");
    // The owner could make the file writable again with a plain chmod; through the site this is a
    // one-way step, since the item is already read-only when the command arrives.
    EXPECT_EQ(Command("SITE CHMOD 644 f.txt"), "550 File unavailable");
    EXPECT_EQ(StatusOf(root, "f.txt").st_mode & 07777, 0444u);
}

// Start(false) opens the session without full access. The lines are well formed and name a
// writable file, so the missing right is the only reason left to refuse them.
TEST_F(FileAttributes, GuestsChangeNoAttribute) {
    root.Write("f.txt", "f");
    chmod((root.Path() + "/f.txt").c_str(), 0644);
    const time_t before = StatusOf(root, "f.txt").st_mtim.tv_sec;
    Start(false);
    for (const char* line :
         {"MFMT 20210203040506 f.txt", "SITE UTIME 20210203040506 f.txt", "SITE CHMOD 600 f.txt"})
        EXPECT_EQ(Command(line), "550 Permission denied") << line;
    EXPECT_EQ(StatusOf(root, "f.txt").st_mode & 07777, 0644u);
    EXPECT_EQ(StatusOf(root, "f.txt").st_mtim.tv_sec, before);
}

// Uses no fixture, because each row needs a host with its own pair of options.
TEST(SiteWords, EachComesWithItsOption) {
    struct Row {
        bool extended;
        bool managing;
        std::vector<Case> cases;
    };
    // CLNT follows the extended option and MFMT the managing one. SITE itself is known as soon as
    // either is on: with both off it gets 502, with one on an unavailable word gets 504. SITE HELP
    // belongs to the extended option, so it is 504 with managing alone.
    const Row rows[] = {
        {false,
         false,
         {{"SITE HELP", "502 Command not implemented"},
          {"MFMT 20210203040506 f.txt", "500 Command not recognized: 'MFMT20210203040506 f.txt'"},
          {"CLNT lftp", "500 Command not recognized: 'CLNTlftp'"}}},
        {true,
         false,
         {{"SITE CHMOD 600 f.txt", "504 SITE command not implemented"},
          {"SITE UTIME 20210203040506 f.txt", "504 SITE command not implemented"},
          {"SITE NOSUCH", "504 SITE command not implemented"},
          {"CLNT lftp", "200 OK"},
          {"MFMT 20210203040506 f.txt", "500 Command not recognized: 'MFMT20210203040506 f.txt'"}}},
        {false,
         true,
         {{"SITE HELP", "504 SITE command not implemented"},
          {"SITE CHMOD 600 f.txt", "200 Mode changed"},
          {"MFMT 20210203040506 f.txt", "213 Modify=20210203040506; f.txt"},
          {"CLNT lftp", "500 Command not recognized: 'CLNTlftp'"}}},
    };
    // Folder, host and client are made anew for each row, so a mode or time changed in one row
    // cannot reach the next. The options are set before the client connects.
    for (const Row& row : rows) {
        TempFolder root;
        root.Write("f.txt", "f");
        TestHost host(root.Path());
        TVNSetDaemonOption(host.Daemon(), TVN_OPTION_EXTENDED_COMMANDS, row.extended);
        TVNSetDaemonOption(host.Daemon(), TVN_OPTION_FILE_MANAGEMENT, row.managing);
        Client client(host);
        ASSERT_EQ(client.Login(), "230 Login OK");
        for (const Case& each : row.cases)
            EXPECT_EQ(client.Command(each.line), each.reply)
                << each.line << " extended " << row.extended << " managing " << row.managing;
    }
}

TEST_F(FileAttributes, SiteHelpListsTheWordsSwitchedOn) {
    Start();
    EXPECT_EQ(Command("SITE HELP"), "214-The following SITE commands are recognized:");
    // Command returned the first line of the reply only. The other two must be read here, or the
    // next command would take them for its own answer.
    EXPECT_EQ(client->ReadLine(), " CHMOD HELP UTIME");
    EXPECT_EQ(client->ReadLine(), "214 Help OK");
    std::vector<std::string> help = Lines("HELP");
    ASSERT_EQ(help.size(), 3u);
    // The leading blank ties the match to the start of a word in the list, which is the middle one
    // of the three lines.
    for (const char* word : {" SITE", " MFMT", " CLNT"})
        EXPECT_NE(help[1].find(word), std::string::npos) << word;
    // The first and the last match are at the same place only if there is a single one. Two failed
    // searches would be equal as well, so this relies on the loop above having found the word.
    EXPECT_EQ(help[1].find(" SITE"), help[1].rfind(" SITE")) << "listed once: " << help[1];
}
