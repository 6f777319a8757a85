// SPDX-License-Identifier: MIT
// The extended commands over real sockets: facts about files, resuming both ways, name and
// fact listings, and the multi-line answers; and the seed's answers while no option is on.
#include "extensions_fixture.h"
#include "user_session.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

using namespace tvn::test;

namespace {

using ExtendedCommands = ExtensionsSession;

// 2021-02-03 04:05:06 UTC.
constexpr time_t kKnownTime = 1612325106;

// Sets the access and the modification time to the same whole second, since utimensat takes both.
// Tests that compare a modify fact or an MDTM reply exactly need a time that doesn't depend on
// when they run.
void SetModified(const std::string& path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace

TEST(ExtensionsOff, TheSeedAnswersAsBefore) {
    TempFolder root;
    TestHost host(root.Path());
    Client client(host);
    client.ReadLine();
    EXPECT_EQ(client.Command("FEAT"), "530 Not logged in");
    client.Command("USER bob");
    client.Command("PASS pw");
    // There are two kinds of refusal: 502 for words the daemon knows but doesn't carry out, 500
    // for words it doesn't know. The 500 reply repeats the line without its blanks, so "SIZE f"
    // comes back as 'SIZEf'.
    const std::pair<const char*, const char*> cases[] = {
        {"FEAT", "500 Command not recognized: 'FEAT'"},
        {"SIZE f", "500 Command not recognized: 'SIZEf'"},
        {"SYST", "502 Command not implemented"},
        {"REST 5", "502 Command not implemented"},
        {"NLST", "502 Command not implemented"},
        {"HELP", "502 Command not implemented"},
        {"STAT", "502 Command not implemented"},
        {"PASV", "502 Command not implemented"},
        {"EPSV", "500 Command not recognized: 'EPSV'"},
        {"EPRT |1|127.0.0.1|5000|", "500 Command not recognized: 'EPRT|1|127.0.0.1|5000|'"},
        {"MKD x", "502 Command not implemented"},
        {"DELE x", "502 Command not implemented"},
        {"APPE x", "502 Command not implemented"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(client.Command(line), reply) << line;
}

TEST_F(ExtendedCommands, FeaturesAreListedBeforeLoginToo) {
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_EXTENDED_COMMANDS, 1), 1);
    Client early(host);
    early.ReadLine();
    // The answer has several lines, and Command would return just the first, leaving the rest to
    // be taken for later replies.
    early.Send("FEAT\r\n");
    std::vector<std::string> lines;
    for (std::string line = early.ReadLine(); !line.empty(); line = early.ReadLine()) {
        lines.push_back(line);
        // Only the last line has a blank after the code; the first has "211-" and those between
        // begin with a blank. Should the last line never come, the empty string from ReadLine ends
        // the loop.
        if (line.substr(0, 4) == "211 ")
            break;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"211-Features:", " CLNT", " MDTM",
                                               " MLST type*;size*;modify*;perm*;", " REST STREAM",
                                               " SIZE", " UTF8", "211 End"}));
    Start();
    // The 8 lines above plus MFMT, EPRT and EPSV make 11.
    EXPECT_EQ(Lines("FEAT").size(), 11u) << "MFMT with file management, EPRT and EPSV with "
                                            "passive mode on";
}

TEST_F(ExtendedCommands, FactsOfFilesAndTheirRefusals) {
    root.Write("f.txt", "hello\n");
    root.Write(".hidden", "h");
    root.MakeFolder("sub");
    SetModified(root.Path() + "/f.txt", kKnownTime);
    Start();
    // A hidden file, a missing one, a folder and a path out of the site all get the same reply, so
    // it doesn't tell a client which it was. SIZE gives the 6 bytes on disk, not the 7 that
    // "hello\r\n" would take in an ASCII transfer.
    const std::pair<const char*, const char*> cases[] = {
        {"SYST", "215 UNIX Type: L8"},
        {"SIZE f.txt", "213 6"},
        {"SIZE /f.txt", "213 6"},
        {"MDTM f.txt", "213 20210203040506"},
        {"SIZE sub", "550 File unavailable"},
        {"SIZE missing", "550 File unavailable"},
        {"SIZE .hidden", "550 File unavailable"},
        {"MDTM ../f.txt", "550 File unavailable"}, // out of the site
        {"REST 12", "350 Restarting at 12. Send STORE or RETRIEVE to initiate transfer"},
        {"REST -1", "501 Illegal REST argument"},
        {"REST 1x", "501 Illegal REST argument"},
        {"REST", "501 Illegal REST argument"},
        {"OPTS UTF8 ON", "200 UTF8 mode on"},
        {"OPTS MLST type;size;", "200 MLST OPTS type;size;"},
        {"OPTS MODE Z", "501 Option not understood"},
        {"STAT f.txt", "504 STAT takes no argument"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(Command(line), reply) << line;
}

TEST_F(ExtendedCommands, RestartOffsetsHoldForOneTransferInEitherDirection) {
    root.Write("digits", "0123456789");
    Start();
    // Offsets are accepted in IMAGE type only; in ASCII the transfers below would be refused.
    Command("TYPE I");
    Command("REST 4");
    EXPECT_EQ(Receive("RETR digits"),
              std::make_pair(std::string("456789"), std::string("226 Transfer complete")));
    EXPECT_EQ(Receive("RETR digits").first, "0123456789") << "used once";
    Command("REST 20");
    EXPECT_EQ(Receive("RETR digits").first, "") << "beyond the end";

    // Bytes 4 and 5 are overwritten by "ab" and the rest stays: "0123" + "ab" + "6789".
    Command("REST 4");
    EXPECT_EQ(Send("STOR digits", "ab"), "226 Transfer complete");
    EXPECT_EQ(root.Read("digits"), "0123ab6789") << "written from the offset, not emptied";
    // No REST came before this one, so the file is emptied first and just "ab" is left; the offset
    // of the upload above was used up too.
    EXPECT_EQ(Send("STOR digits", "ab"), "226 Transfer complete");
    EXPECT_EQ(root.Read("digits"), "ab");
}

TEST_F(ExtendedCommands, ResumingInAsciiTypeIsRefusedBeforeAnyConnection) {
    root.Write("digits", "0123456789");
    Start();
    // REST is sent again for each command so that both have an offset pending. Command is enough
    // here, without a data connection, because the refusal is the first reply.
    for (const char* command : {"RETR digits", "STOR digits"}) {
        Command("REST 3");
        EXPECT_EQ(Command(command), "550 Resume needs IMAGE type") << command;
    }
    // The refused STOR must not have emptied or changed the file.
    EXPECT_EQ(root.Read("digits"), "0123456789");
    Command("REST 0");
    // The final CR LF is not in the file: the ASCII conversion ends the last line.
    EXPECT_EQ(Receive("RETR digits").first, "0123456789\r\n") << "offset 0 is no resume";
}

TEST_F(ExtendedCommands, NameListsShowWhatListShows) {
    root.Write("a.txt", "a");
    root.Write("b.bin", "b");
    root.Write(".hidden", "h");
    root.MakeFolder("sub");
    root.Write("sub/inner.txt", "i");
    Start();
    // Fetches a listing over a data connection and returns its names. They are sorted because a
    // folder's entries come in no fixed order.
    auto names = [&](const std::string& command) {
        auto [bytes, reply] = Receive(command);
        EXPECT_EQ(reply, "226 List complete") << command;
        std::vector<std::string> lines;
        // Each name runs up to the next CR LF, and at then skips those 2 bytes: in
        // "a.txt\r\nsub\r\n" the names start at 0 and 7, and the search from 12 ends the loop.
        for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(bytes.substr(at, end - at));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("NLST"), (Names{"a.txt", "b.bin", "sub"}));
    // An argument starting with '-' is taken as ls-style options, not as a name to look for.
    EXPECT_EQ(names("NLST -la"), (Names{"a.txt", "b.bin", "sub"}));
    EXPECT_EQ(names("NLST *.txt"), (Names{"a.txt"}));
    EXPECT_EQ(names("NLST sub"), (Names{"inner.txt"}));
    Command("CWD sub");
    EXPECT_EQ(names("NLST"), (Names{"inner.txt"})) << "no \"..\" among the names";
}

TEST_F(ExtendedCommands, MachineListingsGiveTheFactsOfEachEntry) {
    root.Write("f.txt", "hello");
    root.MakeFolder("sub");
    root.Write("ro.txt", "r");
    // Without write permission the file's perm fact shrinks from rwadf to r.
    chmod((root.Path() + "/ro.txt").c_str(), 0444);
    SetModified(root.Path() + "/f.txt", kKnownTime);
    Start();
    auto [bytes, reply] = Receive("MLSD");
    EXPECT_EQ(reply, "226 List complete");
    EXPECT_NE(bytes.find("type=file;size=5;modify=20210203040506;perm=rwadf; f.txt\r\n"),
              std::string::npos)
        << bytes;
    // The search starts at the perm fact because this file's time was not set and so can't be
    // known here.
    EXPECT_NE(bytes.find(";perm=r; ro.txt\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(";perm=elcmfp; sub\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(Receive("MLSD f.txt").second, "550 File unavailable");
    // MLST answers on the control connection, with a blank before the facts; MLSD sends its lines
    // over the data connection without one.
    EXPECT_EQ(Lines("MLST f.txt"),
              (std::vector<std::string>{"250-Listing f.txt",
                                        " type=file;size=5;modify=20210203040506;perm=rwadf; f.txt",
                                        "250 End"}));
    EXPECT_EQ(Command("MLST missing"), "550 File unavailable");
}

// A name from the disk never forges a listing line: one holding CR or LF is left out of every
// listing, and LIST, which people read, shows other control characters as '?'.
TEST_F(ExtendedCommands, NamesWithLineEndsOrControlCharactersForgeNoLines) {
    // Looks like a line of LIST: sent as it is, the CR LF in the file name would make a client see
    // a second file.
    const std::string forged = "-rw-rw-rw- 1 user user 0 Jan 01 00:00 forged";
    root.Write("evil\r\n" + forged, "e");
    root.Write("lf\nforged", "e");
    root.Write("esc\x1b[2Jname", "x");
    root.Write("plain", "p");
    Start();
    struct Case {
        const char* command;
        std::vector<std::string> ends; // how each line ends, in sorted order
    } cases[] = {
        {"LIST", {" esc?[2Jname", " plain"}},
        {"NLST", {"esc\x1b[2Jname", "plain"}},
        {"MLSD", {"; esc\x1b[2Jname", "; plain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto [bytes, reply] = Receive(c.command);
        EXPECT_EQ(reply, "226 List complete");
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(bytes.substr(at, end - at));
        // The name with the blank before it, or the whole line when there is no blank, as in NLST.
        // This works because neither name expected in a listing contains a blank.
        auto nameOf = [](const std::string& line) {
            const size_t space = line.rfind(' ');
            return line.substr(space == std::string::npos ? 0 : space);
        };
        // Sorting whole lines would order them by the columns or facts in front, such as size and
        // time, rather than by name.
        std::sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
            return nameOf(a) < nameOf(b);
        });
        // Four files were written and two are left out. The loop below uses i for both lists, so a
        // different count has to stop the test here.
        ASSERT_EQ(lines.size(), c.ends.size()) << bytes;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].ends_with(c.ends[i])) << lines[i];
        EXPECT_EQ(bytes.find("forged"), std::string::npos);
    }
}

// With the same kinds of entries a user with full access gets rwadf for the file and elcmfp for
// the folder; here just r and el remain.
TEST_F(ExtendedCommands, GuestsSeeOnlyTheRightToRead) {
    root.Write("f.txt", "hello");
    root.MakeFolder("sub");
    Start(false);
    auto [bytes, reply] = Receive("MLSD");
    EXPECT_NE(bytes.find(";perm=r; f.txt\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find(";perm=el; sub\r\n"), std::string::npos) << bytes;
}

TEST_F(ExtendedCommands, HelpAndStatusAnswerInSeveralLines) {
    Start();
    std::vector<std::string> help = Lines("HELP");
    // Stops the test if a line is missing, since the checks below index the answer.
    ASSERT_EQ(help.size(), 3u);
    EXPECT_EQ(help[0], "214-The following commands are recognized:");
    EXPECT_NE(help[1].find(" USER PASS NOOP FEAT TYPE"), std::string::npos) << help[1];
    EXPECT_NE(help[1].find(" MLSD"), std::string::npos) << help[1];
    EXPECT_EQ(help[1].find(" ACCT"), std::string::npos) << "words without a handler are left out";
    EXPECT_EQ(help[2], "214 Help OK");

    // No PORT or EPSV has been sent, so STAT shows the default: active, to the client's own
    // address and port 20.
    EXPECT_EQ(Lines("STAT"), (std::vector<std::string>{"211-Tolvane FTP server status:",
                                                       " Logged in as bob", " TYPE: ASCII",
                                                       " Data connection: active, to "
                                                       "127.0.0.1:20",
                                                       "211 End of status"}));
    int port = PassivePortOf(Command("EPSV"));
    EXPECT_EQ(Lines("STAT")[3],
              " Data connection: passive, waiting on port " + std::to_string(port));
}

TEST_F(ExtendedCommands, OptsMlstChoosesTheFactsOfBothListings) {
    root.Write("f.txt", "hello");
    SetModified(root.Path() + "/f.txt", kKnownTime);
    Start();
    struct Row {
        const char* options;
        const char* reply;
        const char* feature;
        const char* facts;
    };
    // Each row replaces the choice of the row before it in the same session. Case, order and
    // unknown facts in the request don't matter: "PERM;Type;unknown;" becomes "type;perm;", in the
    // fixed order type, size, modify, perm. Naming no facts turns all of them off.
    const Row rows[] = {
        {"OPTS MLST size;modify;", "200 MLST OPTS size;modify;", " MLST type;size*;modify*;perm;",
         "size=5;modify=20210203040506; f.txt"},
        {"opts mlst PERM;Type;unknown;", "200 MLST OPTS type;perm;",
         " MLST type*;size;modify;perm*;", "type=file;perm=rwadf; f.txt"},
        {"OPTS MLST", "200 MLST OPTS", " MLST type;size;modify;perm;", " f.txt"},
        {"OPTS MLST type;size;modify;perm;", "200 MLST OPTS type;size;modify;perm;",
         " MLST type*;size*;modify*;perm*;",
         "type=file;size=5;modify=20210203040506;perm=rwadf; f.txt"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Command(row.options), row.reply);
        std::vector<std::string> features = Lines("FEAT");
        // FEAT lists all four facts whatever was chosen and marks the chosen ones with '*'.
        EXPECT_NE(std::find(features.begin(), features.end(), row.feature), features.end())
            << row.options;
        // Index 1 is the line between heading and end. With no facts chosen it is two blanks and
        // the name: one that MLST puts before every entry and one that parts facts from name.
        EXPECT_EQ(Lines("MLST f.txt").at(1), std::string(" ") + row.facts) << row.options;
        // f.txt is the only entry in the folder, so the whole listing is this one line.
        EXPECT_EQ(Receive("MLSD").first, std::string(row.facts) + "\r\n") << row.options;
    }
}

TEST_F(ExtendedCommands, ClientNamesAreKeptPerSessionWithinABound) {
    // Connects before Start(), which is why its session is looked for first in the list below.
    Client early(host);
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_EXTENDED_COMMANDS, 1), 1);
    early.ReadLine();
    EXPECT_EQ(early.Command("CLNT lftp/4.9.2"), "200 OK") << "before login too";
    Start();
    // A name that is too long is cut rather than refused, so the reply doesn't show it; the test
    // has to look into the session.
    EXPECT_EQ(Command("CLNT " + std::string(1000, 'x')), "200 OK");
    auto sessions = host.UserHandles();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(static_cast<tvn::UserSession*>(sessions[0])->ClientName(), "lftp/4.9.2");
    // Of the 1000 bytes sent the first 255 are kept, and the other session's name is unaffected.
    EXPECT_EQ(static_cast<tvn::UserSession*>(sessions[1])->ClientName(), std::string(255, 'x'));
}
