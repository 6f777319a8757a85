// SPDX-License-Identifier: MIT
// Explicit TLS: AUTH TLS on the control connection, PBSZ and PROT, protected data connections
// and the refusals of required mode, against real sockets and a real TLS client.
#include "data_connection.h"
#include "ftp_harness.h"
#include "tls_certificate.h"
#include "tls_harness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tvn::test;
using tvn::EnsureSelfSignedCertificate;
using tvn::TlsIdentity;

namespace {

// Runs FTP sessions against a daemon in the test's own process and checks the replies word for
// word. A test switches TLS on, which also connects a client, then secures the control connection,
// logs in and asks for PROT P before it uses the protected transfer helpers. Replies are read
// strictly in order, so one left unread would be taken for the answer to the next command. The
// client and data ends are declared after the host and so are destroyed before it.
struct Tls : ::testing::Test {
    TempFolder root;
    TestHost host{root.Path()};
    std::unique_ptr<Client> client;
    std::unique_ptr<DataEnd> data;
    bool passive = false;

    // A client that has read the greeting.
    void Connect() {
        // The greeting has to be taken off the connection here, or the first command would read it
        // as its own reply.
        client = std::make_unique<Client>(host);
        client->ReadLine();
    }
    // The options are set before the client connects, so its session begins with them in force.
    void SwitchOn(bool required = false, bool reuseRequired = false) {
        ASSERT_TRUE(SwitchTlsOn(host, required, reuseRequired));
        Connect();
    }
    // The 234 still comes in clear and must be read before the handshake starts. A failed ASSERT
    // in these helpers leaves only the helper, so the test itself carries on.
    void Secure() {
        ASSERT_EQ(client->Command("AUTH TLS"), "234 AUTH TLS OK");
        ASSERT_TRUE(client->StartTls());
    }
    void LogIn() {
        client->Command("USER bob");
        ASSERT_EQ(client->Command("PASS pw"), "230 Login OK");
    }
    // PORT toward a fresh listener, or PASV and a connection to its port, then the command;
    // the reply to the command.
    std::string Start(const std::string& command) {
        // In passive mode the data connection is made before the command is sent. In active mode
        // the listener must exist before PORT can name its port.
        if (passive) {
            data = std::make_unique<PassiveData>(host, PassivePortOf(client->Command("PASV")));
        } else {
            auto listener = std::make_unique<DataListener>(host);
            client->Command(listener->PortCommand());
            data = std::move(listener);
        }
        // May be a refusal such as 521 instead of a 150, in which case no transfer follows.
        return client->Command(command);
    }
    // The handshake on the data connection begins only after a 150. Any other reply returns false,
    // with that reply already consumed. With resume off the session is null, which makes the
    // handshake a fresh one.
    bool StartProtected(const std::string& command, bool resume = true) {
        if (Start(command).rfind("150 ", 0) != 0)
            return false;
        return data->StartTls(resume ? client->Tls()->Session() : nullptr);
    }
    // Reads the data to its end before it reads the final reply. The checks are EXPECT because
    // ASSERT works only in functions that return void.
    std::string Retrieve(const std::string& type, const std::string& name) {
        client->Command("TYPE " + type);
        EXPECT_TRUE(StartProtected("RETR " + name));
        std::string bytes = data->ReadAll();
        EXPECT_EQ(client->ReadLine(), "226 Transfer complete") << name;
        return bytes;
    }
    void Store(const std::string& type, const std::string& name, const std::string& bytes) {
        client->Command("TYPE " + type);
        ASSERT_TRUE(StartProtected("STOR " + name));
        data->SendAll(bytes);
        // Closing the data connection is what marks the end of the file in FTP's stream mode. The
        // 226 can come only after that.
        data->CloseData();
        EXPECT_EQ(client->ReadLine(), "226 Transfer complete") << name;
    }
};

} // namespace

// An option call answers 1 when it takes the value and 0 when it refuses. Each file is checked on
// its own when it is set, but whether the two belong together is checked only when TLS is switched
// on. That is why the stranger's key is accepted at first and TLS then refuses to start until the
// right key replaces it.
TEST_F(Tls, SwitchingOnNeedsACertificateAndTheKeyThatBelongsToIt) {
    const TestCertificate& files = SharedTestCertificate();
    TempFolder other;
    std::string notPem = other.Write("plain.txt", "not a certificate");
    FtpDaemonHandle daemon = host.Daemon();
    EXPECT_EQ(TVNSetDaemonOption(daemon, TVN_OPTION_TLS, 1), 0) << "no certificate yet";
    EXPECT_EQ(TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_CERTIFICATE_FILE, notPem.c_str()), 0);
    EXPECT_EQ(TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_KEY_FILE, "/nonexistent/key.pem"), 0);
    EXPECT_EQ(TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_KEY_FILE, nullptr), 0);
    // 99 stands for an option number the daemon does not know.
    EXPECT_EQ(TVNSetDaemonTextOption(daemon, 99, files.keyFile.c_str()), 0);
    EXPECT_EQ(TVNSetDaemonTextOption(nullptr, TVN_TEXT_OPTION_KEY_FILE, files.keyFile.c_str()), 0);
    // A key file is not a certificate, nor the other way round.
    EXPECT_EQ(
        TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_CERTIFICATE_FILE, files.keyFile.c_str()), 0);
    EXPECT_EQ(
        TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_KEY_FILE, files.certificateFile.c_str()), 0);

    // Another site's key does not belong to this certificate.
    TlsIdentity stranger = EnsureSelfSignedCertificate(other.Path() + "/tls", {"elsewhere", {}});
    ASSERT_EQ(stranger.error, "");
    EXPECT_EQ(TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_CERTIFICATE_FILE,
                                     files.certificateFile.c_str()),
              1);
    EXPECT_EQ(TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_KEY_FILE, stranger.keyFile.c_str()),
              1);
    EXPECT_EQ(TVNSetDaemonOption(daemon, TVN_OPTION_TLS, 1), 0) << "a key of another certificate";
    EXPECT_EQ(TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_KEY_FILE, files.keyFile.c_str()), 1);
    EXPECT_EQ(TVNSetDaemonOption(daemon, TVN_OPTION_TLS, 1), 1);
    // Switches take on or off, so 2 is refused even though the certificate and key are now in
    // order.
    EXPECT_EQ(TVNSetDaemonOption(daemon, TVN_OPTION_TLS, 2), 0);
    EXPECT_EQ(TVNSetDaemonOption(daemon, TVN_OPTION_TLS_REQUIRED, 1), 1);
    EXPECT_EQ(TVNSetDaemonOption(daemon, TVN_OPTION_TLS_SESSION_REUSE_REQUIRED, 1), 1);
}

// Before login the check for a login comes first and hides whether the command is known. The 500
// reply quotes the command with its space removed, hence 'AUTHTLS'.
TEST_F(Tls, WhileOffTheSecurityCommandsAreUnknown) {
    Connect();
    EXPECT_EQ(client->Command("AUTH TLS"), "530 Not logged in");
    LogIn();
    EXPECT_EQ(client->Command("AUTH TLS"), "500 Command not recognized: 'AUTHTLS'");
    EXPECT_EQ(client->Command("PBSZ 0"), "500 Command not recognized: 'PBSZ0'");
}

// PBSZ and PROT depend on a finished AUTH, while CCC is refused at any time. None of these
// commands needs a login, which comes last here. The lower-case "prot p" shows that the case of
// letters does not matter.
TEST_F(Tls, SecurityCommandsAnswerBeforeAndAfterAuth) {
    SwitchOn();
    const std::pair<std::string, std::string> before[] = {
        {"PBSZ 0", "503 Security data exchange not completed"},
        {"PROT P", "503 Security data exchange not completed"},
        {"CCC", "534 Request denied for policy reasons"},
        {"AUTH SSL", "504 Security mechanism not understood"},
        {"AUTH", "504 Security mechanism not understood"},
    };
    for (const auto& [command, reply] : before)
        EXPECT_EQ(client->Command(command), reply) << command;
    Secure();
    const std::pair<std::string, std::string> after[] = {
        {"PBSZ 0", "200 PBSZ=0"},
        {"prot p", "200 Protection level set to 'Private'"},
        {"PROT C", "200 Protection level set to 'Clear'"},
        {"PROT S", "504 Protection level not supported"},
        {"PROT E", "504 Protection level not supported"},
        {"PROT", "504 Protection level not supported"},
        {"CCC", "534 Request denied for policy reasons"},
        {"AUTH TLS", "503 TLS already active"},
        {"NOOP", "200 OK"},
    };
    for (const auto& [command, reply] : after)
        EXPECT_EQ(client->Command(command), reply) << command;
    LogIn();
}

TEST_F(Tls, CommandsSentInClearBehindAuthAreDropped) {
    SwitchOn();
    // All three commands go out in one piece, so USER and PASS can already be waiting in the
    // server's buffer when it answers AUTH.
    client->Send("AUTH TLS\r\nUSER mallory\r\nPASS x\r\n");
    ASSERT_EQ(client->ReadLine(), "234 AUTH TLS OK");
    ASSERT_TRUE(client->StartTls());
    // Had the early USER survived the handshake, this PASS would have found a name to go with it.
    EXPECT_EQ(client->Command("PASS pw"), "503 Need user name first");
    EXPECT_TRUE(host.loginNames.empty());
}

// The refused USER leaves no name behind, so PASS gets a 503. Securing the control connection does
// not protect data by itself: transfers stay refused with 521 until PROT P. The session survives
// all the refusals, and the last download works.
TEST_F(Tls, RequiredModeRefusesLoginAndDataInClear) {
    SwitchOn(true);
    EXPECT_EQ(client->Command("USER bob"), "530 Login requires encryption");
    EXPECT_EQ(client->Command("PASS pw"), "503 Need user name first");
    Secure();
    LogIn();
    root.Write("f.txt", "x\n");
    EXPECT_EQ(client->Command("PROT C"), "534 Request denied for policy reasons");
    EXPECT_EQ(Start("RETR f.txt"), "521 Data connections must be encrypted");
    EXPECT_EQ(Start("LIST"), "521 Data connections must be encrypted");
    EXPECT_EQ(Start("STOR g.txt"), "521 Data connections must be encrypted");
    EXPECT_EQ(client->Command("PBSZ 0"), "200 PBSZ=0");
    EXPECT_EQ(client->Command("PROT P"), "200 Protection level set to 'Private'");
    EXPECT_EQ(Retrieve("A", "f.txt"), "x\r\n");
}

TEST_F(Tls, ProtectedTransfersAreExactBothWaysInBothTypesAndModes) {
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_MODE, 1), 1);
    SwitchOn();
    Secure();
    LogIn();
    client->Command("PBSZ 0");
    client->Command("PROT P");
    for (bool mode : {false, true}) {
        passive = mode;
        // The sizes cover an empty file, a single byte, three bytes more than the 16384 a TLS
        // record can hold, and 3145735 bytes that need many records. The size is also the seed, so
        // a failure repeats with the same bytes.
        for (size_t size : {size_t(0), size_t(1), size_t(16384 + 3), size_t(3 << 20) + 7}) {
            std::string bytes = RandomBytes(size, unsigned(size));
            root.Write("f.bin", bytes);
            EXPECT_EQ(Retrieve("I", "f.bin"), bytes) << size << (passive ? " passive" : "");
            Store("I", "up.bin", bytes);
            EXPECT_EQ(root.Read("up.bin"), bytes) << size << (passive ? " passive" : "");
        }
        // In type A a bare line feed gains a carriage return, an existing pair is not doubled, and
        // a last line without an ending is given one. The upload below turns every pair back into
        // a single line feed and leaves the bare one alone.
        root.Write("t.txt", "a\nb\r\nc");
        EXPECT_EQ(Retrieve("A", "t.txt"), "a\r\nb\r\nc\r\n");
        Store("A", "u.txt", "a\r\nb\nc\r\n");
        EXPECT_EQ(root.Read("u.txt"), "a\nb\nc\n");
        ASSERT_TRUE(StartProtected("LIST"));
        EXPECT_NE(data->ReadAll().find("t.txt\r\n"), std::string::npos);
        EXPECT_EQ(client->ReadLine(), "226 List complete");
    }
}

// Under TLS a worker's replies are sent by the host's thread: ABOR's own replies must still come
// after the 150 the worker gave first, and the transfer's 426 before ABOR's 226.
TEST_F(Tls, AnAbortKeepsTheOrderOfTheRepliesWhileTheWorkerWaits) {
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_MODE, 1), 1);
    SwitchOn();
    Secure();
    LogIn();
    client->Command("PBSZ 0");
    client->Command("PROT P");
    root.Write("f.txt", "text\n");
    // Which of the two gets ahead is a matter of timing, so several rounds give both orders a
    // chance. Nobody connects to the passive port, so the transfer cannot finish before the abort.
    for (int round = 0; round < 10; ++round) {
        const int port = PassivePortOf(client->Command("PASV"));
        ASSERT_NE(port, 0);
        // Sent together, so that ABOR may come before or after the worker's 150.
        client->Send("RETR f.txt\r\nABOR\r\n");
        std::string first = client->ReadLine();
        // The 150 may be missing if ABOR won. Whatever the timing, 426 and then 226 must follow.
        if (first.rfind("150 ", 0) == 0)
            first = client->ReadLine();
        EXPECT_EQ(first, "426 Connection closed; transfer aborted") << round;
        EXPECT_EQ(client->ReadLine(), "226 Attempting abort") << round;
        // Waits for this round's listener to be gone before the next PASV opens another.
        EXPECT_TRUE(host.WaitUntil([&] { return !ThisProcessListensOn(port); })) << round;
    }
    // A reply too many, from any of the rounds, would turn up here or in place of the answer to
    // NOOP.
    EXPECT_TRUE(client->Silent(100));
    EXPECT_EQ(client->Command("NOOP"), "200 OK");
}

// Without PROT P the data connection is clear even after AUTH. Start is used instead of
// StartProtected, so the file is read with no handshake.
TEST_F(Tls, ClearDataStaysClearOnAProtectedControlConnection) {
    SwitchOn();
    Secure();
    LogIn();
    root.Write("f.bin", "clear bytes");
    client->Command("TYPE I");
    ASSERT_EQ(Start("RETR f.bin").substr(0, 4), "150 ");
    EXPECT_EQ(data->ReadAll(), "clear bytes");
    EXPECT_EQ(client->ReadLine(), "226 Transfer complete");
}

// The client's own handshake succeeds both times, and the refusal comes after it, as a connection
// closed without data and a 522. The control connection stays usable, so the second RETR needs no
// new PROT or TYPE.
TEST_F(Tls, ADataConnectionThatMustResumeButDoesNotIsRefused) {
    SwitchOn(false, true);
    Secure();
    LogIn();
    client->Command("PROT P");
    root.Write("f.bin", "secret");
    client->Command("TYPE I");
    // A fresh handshake: the server closes the connection without a byte of the file.
    ASSERT_TRUE(StartProtected("RETR f.bin", false));
    EXPECT_EQ(data->ReadAll(), "");
    EXPECT_EQ(client->ReadLine(), "522 Data connection must reuse the control session");
    // The control connection's session resumed: the file comes.
    ASSERT_TRUE(StartProtected("RETR f.bin"));
    EXPECT_TRUE(data->Tls()->Resumed());
    EXPECT_EQ(data->ReadAll(), "secret");
    EXPECT_EQ(client->ReadLine(), "226 Transfer complete");
}

// Under PROT P with reuse required, processes at the client's own address that reach the
// passive port first get nothing: one stays silent, one makes a handshake of its own, one
// resumes the session of its own control connection. The client's connection, which resumes
// its control connection's session, gets the file.
TEST_F(Tls, ThievesAtTheClientsAddressGetNothingAndTheClientItsFile) {
    SwitchOn(false, true);
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_PASSIVE_MODE, 1), 1);
    Secure();
    LogIn();
    client->Command("PROT P");
    client->Command("TYPE I");
    root.Write("f.bin", "secret");
    // A second control connection with TLS of its own, never logged in. It only supplies a genuine
    // session that belongs to somebody else.
    Client neighbour(host);
    neighbour.ReadLine();
    ASSERT_EQ(neighbour.Command("AUTH TLS"), "234 AUTH TLS OK");
    ASSERT_TRUE(neighbour.StartTls());

    const int port = PassivePortOf(client->Command("PASV"));
    // All three connect before RETR, so they are ahead of the client's own connection. The silent
    // one stays open to the end of the test, so the server must not let it hold up the others.
    PassiveData silent(host, port);
    PassiveData fresh(host, port);
    PassiveData foreign(host, port);
    ASSERT_EQ(client->Command("RETR f.bin").substr(0, 4), "150 ");
    // The result of the handshake is not checked. What counts is that not a byte of the file
    // arrives.
    fresh.StartTls();
    EXPECT_EQ(fresh.ReadAll(), "");
    foreign.StartTls(neighbour.Tls()->Session());
    EXPECT_EQ(foreign.ReadAll(), "");
    // Connects only after the others were turned away, so the server must still be accepting on
    // the port at that point.
    PassiveData real(host, port);
    ASSERT_TRUE(real.StartTls(client->Tls()->Session()));
    EXPECT_TRUE(real.Tls()->Resumed());
    EXPECT_EQ(real.ReadAll(), "secret");
    EXPECT_EQ(client->ReadLine(), "226 Transfer complete");
    EXPECT_EQ(client->Command("NOOP"), "200 OK");
}

// Where the server expects a handshake it gets plain text and 600 more bytes. It has to close this
// connection, and a new client must still be greeted and served.
TEST_F(Tls, GarbageInsteadOfAHelloEndsOnlyThatSession) {
    SwitchOn();
    ASSERT_EQ(client->Command("AUTH TLS"), "234 AUTH TLS OK");
    client->Send(std::string("GET / HTTP/1.0\r\n\r\n") + std::string(600, '\x16'));
    EXPECT_TRUE(client->WaitForClose());
    Client next(host);
    EXPECT_EQ(next.ReadLine().substr(0, 4), "220 ");
    EXPECT_EQ(next.Command("NOOP"), "200 OK");
}

TEST_F(Tls, AClientThatLeavesMidHandshakeEndsOnlyThatSession) {
    SwitchOn();
    ASSERT_EQ(client->Command("AUTH TLS"), "234 AUTH TLS OK");
    // The explicit length keeps the final zero byte. The header announces 0x0200, that is 512
    // bytes, which never come, so the server is left in the middle of its handshake.
    client->Send(std::string("\x16\x03\x01\x02\x00", 5)); // a hello's header, then nothing
    client->CloseNow();
    ASSERT_TRUE(host.WaitUntil([&] { return host.Users().at(0).connected == 0; }));
    Client next(host);
    EXPECT_EQ(next.ReadLine().substr(0, 4), "220 ");
}

// On a kernel with its tls module the daemon lets the kernel encrypt what sendfile sends; this
// keeps the buffer way tested on every machine.
TEST(TlsDataConnection, WithoutTheKernelsTlsAFileGoesThroughABufferExactly) {
    // Uses the daemon's DataConnection directly. The test's main thread plays the client, and a
    // second thread plays the server, because a handshake needs both ends active at once.
    TempFolder root;
    TestHost host(root.Path());
    const TestCertificate& files = SharedTestCertificate();
    std::string error;
    auto context =
        tvn::TlsContext::Load(files.certificateFile, files.keyFile, error, /*kernelTls=*/false);
    ASSERT_TRUE(context) << error;
    const std::string bytes = RandomBytes((5 << 20) + 11, 5);
    std::string file = root.Write("big.bin", bytes);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the initialisation, so the system picks a free one, and getsockname
    // reads it back below. Listening starts before the thread does, so Connect finds an open port.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Nothing in this test writes to it, so it never becomes readable.
    int stop = eventfd(0, EFD_CLOEXEC);

    // Written by the server thread and read here only after join, so it needs no lock. It stays
    // false if connecting or the handshake fails.
    bool sent = false;
    std::thread server([&] {
        tvn::DataConnection data(stop, [] { return true; });
        int ignored = 0;
        if (data.Connect("127.0.0.1", ntohs(address.sin_port),
                         std::chrono::steady_clock::time_point::max(),
                         ignored) != tvn::DataConnection::Io::kDone ||
            data.StartTls(context, "test") != tvn::DataConnection::Io::kDone)
            return;
        // The loop below goes on while calls succeed with a piece above zero. A successful call
        // with a piece of 0 means the whole file has gone, and a failed one leaves sent false.
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        size_t piece = 0;
        do
            sent = data.SendFile(fd, 1 << 20, piece) == tvn::DataConnection::Io::kDone;
        while (sent && piece > 0);
        close(fd);
    });
    int accepted = accept(listener, nullptr, nullptr);
    std::string received;
    {
        auto end = ClientTls(host, accepted);
        EXPECT_TRUE(end->Connected());
        char chunk[65536];
        // Stops at the end of the data as well as on an error or a timeout. The comparisons after
        // join tell a complete file from one cut short.
        for (ssize_t got; (got = end->Read(chunk, sizeof chunk, 10000)) > 0;)
            received.append(chunk, size_t(got));
    }
    server.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(received.size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of random bytes.
    EXPECT_TRUE(received == bytes);
    close(accepted);
    close(listener);
    close(stop);
}

TEST_F(Tls, ADownloadCutByTheClientFailsAndTheHostLives) {
    SwitchOn();
    Secure();
    LogIn();
    client->Command("PROT P");
    client->Command("TYPE I");
    root.Write("big.bin", RandomBytes(8 << 20, 3));
    ASSERT_TRUE(StartProtected("RETR big.bin"));
    char some[1024];
    // Reading at least one byte proves that the transfer was under way before the connection is
    // reset. The server must then report 426 instead of 226 and keep the control connection.
    ASSERT_GT(data->Tls()->Read(some, sizeof some, 5000), 0);
    data->ResetData();
    EXPECT_EQ(client->ReadLine(), "426 Connection closed; transfer aborted");
    EXPECT_EQ(client->Command("NOOP"), "200 OK");
}

TEST_F(Tls, AClientThatLeavesRightAfterItsHandshakeEndsOnlyThatSession) {
    SwitchOn();
    Secure();
    // The server still writes its session tickets, with write(2), to a closed socket: without
    // care that raises SIGPIPE and ends the host's process.
    client->CloseNow();
    // The count drops to 0 only when the daemon has finished with the closed session, so the new
    // client connects after that and proves the process is still there.
    ASSERT_TRUE(host.WaitUntil([&] { return host.Users().at(0).connected == 0; }));
    Client next(host);
    EXPECT_EQ(next.ReadLine().substr(0, 4), "220 ");
}

TEST_F(Tls, FeaturesNameTheSecurityCommands) {
    ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), TVN_OPTION_EXTENDED_COMMANDS, 1), 1);
    SwitchOn();
    // Send is used instead of Command because the reply has several lines. The one starting with
    // "211 " is the last, and an empty line ends the loop too.
    client->Send("FEAT\r\n");
    std::vector<std::string> lines;
    for (std::string line = client->ReadLine(); !line.empty(); line = client->ReadLine()) {
        lines.push_back(line);
        if (line.rfind("211 ", 0) == 0)
            break;
    }
    // Each feature is compared as a whole line, including the space in front.
    for (const char* feature : {" AUTH TLS", " PBSZ", " PROT"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), feature), lines.end()) << feature;
}
