// SPDX-License-Identifier: MIT
// The command interpreter and the login dialogue, over a real control connection.
#include "ftp_harness.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

using namespace tvn::test;

namespace {

// One step of a dialogue. The expected reply is compared as the whole line, so a change of wording
// fails a test just as a change of the code number does.
struct Reply {
    std::string line;
    std::string expected;
};

// Each test gets its own folder, daemon and connection. The members are built in the order they
// are declared, which matters: the host needs the folder's path and the client needs a listening
// host.
struct Interpreter : ::testing::Test {
    TempFolder root;
    TestHost host{root.Path()};
    Client client{host};
    // Takes the greeting off the connection. Left unread, it would be returned as the answer to
    // the first command, and each later reply would be compared one step late.
    void SetUp() override { client.ReadLine(); }
    // Works on a connection that is already logged in too, because USER starts the dialogue
    // afresh; several tests call it twice for that. A failed assertion leaves just this helper, so
    // the calling test still runs on.
    void LogIn() {
        ASSERT_EQ(client.Command("USER bob"), "331 Need password");
        ASSERT_EQ(client.Command("PASS pw"), "230 Login OK");
    }
    // Runs the cases in order on the one connection, so a row inherits the login, folder and
    // settings left by the rows above it. A mismatch is reported with its line and the remaining
    // rows still run.
    void ExpectReplies(const std::vector<Reply>& cases) {
        for (const Reply& each : cases)
            EXPECT_EQ(client.Command(each.line), each.expected) << each.line;
    }
    // Counts from the last time a test cleared host.events, so tests clear the list before the
    // part they measure.
    size_t Count(int32_t event) const {
        return size_t(std::count(host.events.begin(), host.events.end(), event));
    }
};

} // namespace

// An unknown word gets the same 530 as a known command, so nothing tells them apart before login.
// USERX shows that the word is compared whole and not by its first letters. PASS gets through the
// gate but fails with 503, since no name has been given yet.
TEST_F(Interpreter, BeforeLoginOnlyUserPassAndNoopPassTheGate) {
    ExpectReplies({
        {"NOOP", "200 OK"},
        {"noop ignored", "200 OK"},
        {"QUIT", "530 Not logged in"},
        {"HELP", "530 Not logged in"},
        {"LIST", "530 Not logged in"},
        {"XYZ abc", "530 Not logged in"},
        {"USERX bob", "530 Not logged in"},
        {"PASS pw", "503 Need user name first"},
        {"NOOP", "200 OK"}, // still connected after all of it
    });
}

// One space ends the word and belongs to neither side, and the 500 reply puts word and argument
// together without it. "xYz  a b " splits into "xYz" and " a b ", which gives 'xYz a b '. Leading
// spaces are skipped but a tab is not: it becomes part of the word, so "\tNOOP" is unknown.
TEST_F(Interpreter, CommandWordsIgnoreLetterCaseAndEndAtASpace) {
    ExpectReplies({
        {"user bob", "331 Need password"},
        {"PaSs pw", "230 Login OK"},
        {"   NOOP", "200 OK"},
        {"\tNOOP", "500 Command not recognized: '\tNOOP'"},
        {"XYZ abc", "500 Command not recognized: 'XYZabc'"},
        {"XYZ", "500 Command not recognized: 'XYZ'"},
        {"xYz  a b ", "500 Command not recognized: 'xYz a b '"},
    });
}

// The argument is compared whole, apart from letter case. "I " with a trailing space, "A N" with a
// second parameter and a missing argument are therefore all refused, and none of them is read as
// its first letter.
TEST_F(Interpreter, TransferParametersAcceptOnlyTheirOneLetter) {
    LogIn();
    ExpectReplies({
        {"TYPE I", "200 Type set to 'IMAGE'"},
        {"type a", "200 Type set to 'ASCII'"},
        {"TYPE i", "200 Type set to 'IMAGE'"},
        {"TYPE L 8", "504 Type is unsupported"},
        {"TYPE A N", "504 Type is unsupported"},
        {"TYPE", "504 Type is unsupported"},
        {"TYPE I ", "504 Type is unsupported"},
        {"MODE S", "200 Mode set to 'STREAM'"},
        {"mode s", "200 Mode set to 'STREAM'"},
        {"MODE B", "504 Mode is unsupported"},
        {"STRU F", "200 Structure set to 'FILE'"},
        {"STRU R", "504 Structure is unsupported"},
        {"ABOR", "226 No transfer in progress"},
        {"NOOP anything", "200 OK"},
    });
}

// These words are known, so they get 502 and not the 500 of an unrecognized word. PASV and STAT
// are among them because this fixture switches no daemon options on; the IPv6 tests, which do, get
// real answers to both.
TEST_F(Interpreter, StandardCommandsWithoutHandlersAreNotImplemented) {
    LogIn();
    for (const char* word : {"PASV", "ACCT", "SMNT", "STOU", "APPE", "ALLO", "REST", "RNFR", "RNTO",
                             "DELE", "RMD", "MKD", "NLST", "SITE", "SYST", "STAT", "help"})
        EXPECT_EQ(client.Command(std::string(word) + " x"), "502 Command not implemented") << word;
}

TEST_F(Interpreter, EveryLineIsReportedToTheHostAndALoginOnceMore) {
    // The event for the connection itself must be in before the list is cleared, or it could
    // arrive later and be counted as one of the three lines.
    host.WaitUntil([&] { return Count(UsersChanged) > 0; });
    host.events.clear();
    client.Command("NOOP");
    // A lone carriage return has to count as a line of its own: NOOP, this empty line and XYZ make
    // the three events awaited below. It is sent without reading an answer.
    client.Send("\r");
    client.Command("XYZ");
    EXPECT_TRUE(host.WaitUntil([&] { return Count(UsersChanged) == 3; }));
    host.events.clear();
    LogIn();
    // USER and PASS lines, then the login itself.
    EXPECT_EQ(host.events,
              (std::vector<int32_t>{UsersChanged, UsersChanged, LoginCheck, UsersChanged}));
}

// The single space after the word is dropped and the rest is kept, spaces included: "USER  bob"
// yields " bob" and "PASS  p w " yields " p w ". Text longer than the field is cut to 255
// characters, and the login still goes on.
TEST_F(Interpreter, TheHostSeesTheNameAndPasswordExactlyAndCutToTheirFields) {
    std::vector<std::string> passwords;
    host.loginPolicy = [&](LoginRequest& request) {
        // Both answers arrive as 0, so a policy that sets nothing refuses the login and grants no
        // full access.
        EXPECT_EQ(request.accepted, 0);
        EXPECT_EQ(request.fullAccess, 0);
        passwords.emplace_back(request.password);
        request.accepted = 1;
    };
    ExpectReplies({{"USER  bob", "331 Need password"}, {"PASS  p w ", "230 Login OK"}});
    const std::string longName(300, 'n'), longPassword(300, 'p');
    // This second dialogue runs on a connection that is already logged in, so it also shows that
    // USER may follow a completed login.
    ExpectReplies(
        {{"USER " + longName, "331 Need password"}, {"PASS " + longPassword, "230 Login OK"}});
    EXPECT_EQ(host.loginNames, (std::vector<std::string>{" bob", longName.substr(0, 255)}));
    EXPECT_EQ(passwords, (std::vector<std::string>{" p w ", longPassword.substr(0, 255)}));
}

// The rows follow the name and login state through one connection. USER without a name is answered
// with 331 but leaves no name, so PASS then fails. A PASS after a completed login is refused and
// also ends that login, as the 530 for LIST shows. REIN does the same with a 220 reply.
TEST_F(Interpreter, RefusedAndRepeatedLoginsLogTheUserOut) {
    // Accepts names beginning with b, so "bob" gets in and "eve" is refused.
    host.loginPolicy = [](LoginRequest& request) { request.accepted = request.user[0] == 'b'; };
    ExpectReplies({
        {"USER eve", "331 Need password"},
        {"PASS x", "530 User name and password not permitted"},
        {"PASS x", "503 Need user name first"}, // the refusal forgot the name
        {"USER", "331 Need password"},
        {"PASS x", "503 Need user name first"},
        {"USER bob", "331 Need password"},
        {"PASS pw", "230 Login OK"},
        {"PASS pw", "503 Already logged in"},
        {"LIST", "530 Not logged in"},
        {"USER bob", "331 Need password"},
        {"PASS pw", "230 Login OK"},
        {"REIN", "220 User logged out, ready for new login"},
        {"PWD", "530 Not logged in"},
    });
}

// With no callback there is nobody to set the accepted flag, so the login dialogue runs its normal
// course and ends in the ordinary refusal.
TEST_F(Interpreter, WithoutAHostCallbackNobodyLogsIn) {
    FtpDaemonHandle silent = TVNCreateDaemon("127.0.0.1", 0, root.Path().c_str(), nullptr);
    ASSERT_NE(silent, nullptr);
    char address[32];
    int32_t port = 0;
    // Port 0 lets the system choose a free port, so the number has to be asked for before a client
    // can connect.
    TVNGetSocketInfo(silent, address, sizeof address, &port);
    {
        // This daemon has no TestHost of its own, so the client borrows the fixture's host to keep
        // events moving. The block closes the client before the daemon is destroyed.
        Client other(host, port);
        EXPECT_EQ(other.ReadLine().substr(0, 4), "220 ");
        EXPECT_EQ(other.Command("USER bob"), "331 Need password");
        EXPECT_EQ(other.Command("PASS pw"), "530 User name and password not permitted");
    }
    TVNDestroyDaemon(silent);
}

// The flag is compared with 1 and not merely tested for being nonzero: 2 and -1 are refused just
// like 0.
TEST_F(Interpreter, UploadsNeedFullAccessOfExactlyOne) {
    for (int32_t access : {0, 2, -1}) {
        // The value is copied into the lambda because the policy stays installed after the loop
        // variable it came from is gone.
        host.loginPolicy = [=](LoginRequest& request) {
            request.accepted = 1;
            request.fullAccess = access;
        };
        LogIn();
        // A plain name, a path that climbs out of the root and one in a folder that was never made
        // get the same reply, so the refusal gives away nothing about the path.
        for (const char* path : {"new.txt", "../x", "/sub/y"})
            EXPECT_EQ(client.Command(std::string("STOR ") + path), "550 Uploads not permitted")
                << access << " " << path;
    }
    // A refused upload must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "/new.txt"));
}

TEST_F(Interpreter, EveryLoginStartsInTheRootFolder) {
    root.MakeFolder("sub");
    LogIn();
    ExpectReplies({{"CWD sub", "250 Directory changed to 'sub'"},
                   {"PWD", "257 \"/sub\" is now the current directory"}});
    // The second login is on the same connection, where the current folder is still /sub; it has
    // to be set back to the root.
    LogIn();
    EXPECT_EQ(client.Command("PWD"), "257 \"/\" is now the current directory");
}

// The last two numbers are the high and low byte of the port: 16,1 is 16 * 256 + 1 = 4097, and
// 8,21 is 2069.
TEST_F(Interpreter, PortNamesATargetOnTheClientsOwnAddressOnly) {
    LogIn();
    // Commas and spaces both separate, and empty parts between them are skipped. Numbers after the
    // sixth are ignored, so 5,30,99 gives 5 * 256 + 30 = 1310. Leading zeros stay decimal. A part
    // above 255 is refused and not wrapped round: 383 is 127 + 256 and would otherwise pass as the
    // client's own 127.
    ExpectReplies({
        {"PORT 127,0,0,1,16,1", "200 Data port changed to '127.0.0.1:4097'"},
        {"PORT 127, 0, 0, 1, 16, 1", "200 Data port changed to '127.0.0.1:4097'"},
        {"PORT  ,127,,0 0,1,5,30,99", "200 Data port changed to '127.0.0.1:1310'"},
        {"PORT 0127,000,0,1,8,21", "200 Data port changed to '127.0.0.1:2069'"},
        // Each part is a byte in decimal digits; nothing else means an address or a port.
        {"PORT 127,0,0,1,-1,-1", "501 Illegal PORT command"},
        {"PORT 127,0,0,1,5,300", "501 Illegal PORT command"},
        {"PORT 127,+0,0,1,8,21", "501 Illegal PORT command"},
        {"PORT 127,0,0,1x,8,21", "501 Illegal PORT command"},
        {"PORT 127,0,0,1,99999999999999999999,1", "501 Illegal PORT command"},
        // Any other address would make this server connect wherever a client likes.
        {"PORT 10,0,0,5,16,1", "501 Illegal PORT command"},
        {"PORT 127,0,0,2,16,1", "501 Illegal PORT command"},
        {"PORT 383,0,0,1,16,1", "501 Illegal PORT command"},
        {"PORT 127,0,0,1,16", "501 Illegal PORT command"},
        {"PORT", "501 Illegal PORT command"},
    });
}

// A new target may be stored only after the whole command has been checked. The three refusals
// fail at different points (foreign address, too few numbers, parts that are no bytes), and the
// download must still reach the listener set before them.
TEST_F(Interpreter, ARefusedPortLeavesTheDataTargetAsItWas) {
    LogIn();
    root.Write("f.txt", "hello");
    DataListener data(host);
    // In ASCII type a file without a final line end arrives with one added, so the exact
    // comparison with "hello" needs image type.
    client.Command("TYPE I");
    ASSERT_EQ(client.Command(data.PortCommand()).substr(0, 4), "200 ");
    EXPECT_EQ(client.Command("PORT 10,0,0,5,0,21"), "501 Illegal PORT command");
    EXPECT_EQ(client.Command("PORT 127,0,0,1"), "501 Illegal PORT command");
    EXPECT_EQ(client.Command("PORT 127,0,0,1,-1,-1"), "501 Illegal PORT command");
    // Sent without waiting, because two replies belong to this command and the data is read
    // between them: 150 first, 226 once the data has gone through.
    client.Send("RETR f.txt\r\n");
    EXPECT_EQ(client.ReadLine(),
              "150 Opening data connection to '127.0.0.1:" + std::to_string(data.Port()) + "'");
    EXPECT_EQ(data.ReadAll(), "hello");
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
}

// REIN forgets the target set by PORT along with the login. Without that, the next user of the
// connection would send data to a port chosen by the previous one.
TEST_F(Interpreter, AResetSendsDataToPortTwentyOfTheClientAgain) {
    LogIn();
    root.Write("f.txt", "x");
    DataListener data(host);
    client.Command(data.PortCommand());
    client.Command("REIN");
    LogIn();
    client.Send("RETR f.txt\r\n");
    EXPECT_EQ(client.ReadLine(), "150 Opening data connection to '127.0.0.1:20'");
    // Nothing is expected to listen on port 20 here, so the attempt ends in 425.
    EXPECT_EQ(client.ReadLine().substr(0, 4), "425 ");
    // The old listener is still open, so a target that survived the reset would show up as a
    // connection to it.
    EXPECT_FALSE(data.Accept(100));
}

TEST_F(Interpreter, FolderChangesStayInsideTheRoot) {
    root.MakeFolder("pub/docs");
    root.MakeFolder("pub/say \"hi\"");
    root.MakeFolder(".secret");
    root.MakeFolder("ro");
    // Taking away the owner's write permission is what makes this folder read-only; the last part
    // of the test depends on it.
    std::filesystem::permissions(root.Path() + "/ro", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    root.Write("file.txt", "x");
    // The sibling's path begins with the root's whole path, so a check that merely compares the
    // beginnings of the two strings would wrongly let it through.
    std::filesystem::create_directory(root.Path() + "-sibling");
    // The name lies inside the root but leads outside it, so the check has to look at where the
    // link ends up.
    std::filesystem::create_directory_symlink("/tmp", root.Path() + "/out");
    const std::string refused = "550 Could not change to specified directory";
    const std::string sibling = std::filesystem::path(root.Path() + "-sibling").filename();
    // The folder is written as PWD shows it, with each quote inside the name doubled; the CWD
    // reply repeats its argument without doubling.
    struct Case {
        std::string line, reply, folder;
    };
    // Each row starts in the folder the row above left. A refused row must leave the folder
    // unchanged, CWD without an argument stays where it is, and a backslash separates folders just
    // like a slash.
    const Case cases[] = {
        {"CWD pub", "250 Directory changed to 'pub'", "/pub"},
        {"CWD docs", "250 Directory changed to 'docs'", "/pub/docs"},
        {"CDUP", "250 Directory changed to '..'", "/pub"},
        {"CWD", "250 Directory changed to ''", "/pub"},
        {"CWD /pub/docs", "250 Directory changed to '/pub/docs'", "/pub/docs"},
        {"CWD /", "250 Directory changed to '/'", "/"},
        {"CWD pub\\docs", "250 Directory changed to 'pub\\docs'", "/pub/docs"},
        {"CWD /pub/say \"hi\"", "250 Directory changed to '/pub/say \"hi\"'",
         "/pub/say \"\"hi\"\""},
        {"CWD /", "250 Directory changed to '/'", "/"},
        {"CWD ..", refused, "/"},
        {"CDUP", refused, "/"},
        {"CWD ../" + sibling, refused, "/"},
        {"CWD /../" + sibling, refused, "/"},
        {"CWD " + root.Path(), refused, "/"},
        {"CWD .secret", refused, "/"},
        {"CWD file.txt", refused, "/"},
        {"CWD out", refused, "/"},
        {"CWD PUB", refused, "/"}, // names are case-sensitive here
        {"CWD ro", "250 Directory changed to 'ro'", "/ro"},
    };
    LogIn();
    for (const Case& each : cases) {
        EXPECT_EQ(client.Command(each.line), each.reply) << each.line;
        EXPECT_EQ(client.Command("PWD"), "257 \"" + each.folder + "\" is now the current directory")
            << each.line;
    }
    // Without full access a read-only folder is out of sight.
    host.loginPolicy = [](LoginRequest& request) { request.accepted = 1; };
    // The new policy is asked at the next login, so the user has to log in again before the
    // missing full access takes effect.
    LogIn();
    EXPECT_EQ(client.Command("CWD ro"), refused);
    // It lies beside the root and not in it, so the test removes it itself.
    std::filesystem::remove_all(root.Path() + "-sibling");
}

TEST_F(Interpreter, ASecondTransferWaitsForTheFirstToEnd) {
    // At 8 MiB the file is meant to be far more than the connection's buffers hold, so the
    // transfer cannot finish while nobody reads.
    root.Write("big.bin", std::string(8 << 20, 'b'));
    LogIn();
    DataListener data(host);
    client.Command("TYPE I");
    client.Command(data.PortCommand());
    client.Send("RETR big.bin\r\n");
    EXPECT_EQ(client.ReadLine().substr(0, 4), "150 ");
    // The data connection must stand before the next commands are sent, so that they meet a
    // transfer that is really under way.
    ASSERT_TRUE(data.Accept());
    // Nobody reads the data, so the download is held up at its first pieces.
    ExpectReplies({
        {"RETR big.bin", "450 Transfer in progress"},
        {"STOR new.bin", "450 Transfer in progress"},
        {"LIST", "450 Transfer in progress"},
    });
    // Reading lets the held-up download go on. The full count shows that the refused commands
    // neither cut it short nor added to it.
    EXPECT_EQ(data.ReadAll().size(), size_t(8 << 20));
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete");
}
