// The status word of each user row, and the explanation of a failed listen.
#include "listen_failure.h"
#include "user_status.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tvn;

// Checks two functions that turn state into text for the user: StatusWord, from the fields of a
// UserInfo, and ExplainListenFailure, from an address and a port. The status cases run through one
// table whose rows set several fields at once, so they pin down which field wins. The listen cases
// set up a real obstacle, such as a port held by TakenPort, and then compare the start or the end
// of the message.
TEST(UserStatus, FirstRuleThatAppliesGivesTheWord) {
    struct Case {
        int connected, loggedIn, transferState;
        const char* file;
        const char* expected;
    } cases[] = {
        {0, 1, 1, "/srv/a.txt", "disconnected"},
        {0, 0, 0, "", "disconnected"},
        {1, 1, 1, "/srv/a.txt", "downloading '/srv/a.txt'"},
        {1, 1, 1, "", "downloading ''"},
        {1, 0, 2, "/srv/up.bin", "uploading '/srv/up.bin'"},
        {1, 1, 0, "/srv/a.txt", "browsing"},
        {1, 7, 0, "", "browsing"},
        {1, 0, 0, "", "logging on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        UserInfo info{};
        info.connected = c.connected;
        info.loggedIn = c.loggedIn;
        info.transferState = c.transferState;
        // The copy stops one byte short of the array, and info{} zeroed it, so the name stays
        // terminated even if cut.
        strncpy(info.transferFile, c.file, sizeof info.transferFile - 1);
        EXPECT_EQ(StatusWord(info), c.expected);
    }
}

namespace {

// A listening socket on 127.0.0.1 at a free port; closed with the object.
struct TakenPort {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    TakenPort() {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still 0 here, so the system picks a free port; getsockname below reads back
        // which one.
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(fd, 1);
        socklen_t len = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~TakenPort() { close(fd); }
};

// The size test must come first: with a tail longer than s the unsigned subtraction would wrap and
// compare would throw.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(ListenFailure, SaysWhereAndWhy) {
    TakenPort taken;
    std::string text = ExplainListenFailure("127.0.0.1", taken.port);
    // rfind from position 0 can match only at the start, so 0 means the text begins with this
    // sentence.
    EXPECT_EQ(
        text.rfind("Could not listen on 127.0.0.1 port " + std::to_string(taken.port) + ".", 0),
        0u);
    EXPECT_TRUE(EndsWith(text, "The port is already in use by another program.")) << text;

    text = ExplainListenFailure("192.0.2.1", 2121);
    EXPECT_TRUE(EndsWith(text, "The address 192.0.2.1 is not one of this machine's addresses."))
        << text;
    text = ExplainListenFailure("localhost", 2121);
    EXPECT_TRUE(EndsWith(text, "\"localhost\" is not a dotted IPv4 address.")) << text;
    EXPECT_EQ(
        ExplainListenFailure("", 2121).rfind("Could not listen on all addresses port 2121.", 0),
        0u);
}

TEST(ListenFailure, NamesTheRightToBindLowPorts) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may bind every port";
    std::string text = ExplainListenFailure("127.0.0.1", 21);
    EXPECT_NE(text.find("Ports below 1024"), std::string::npos) << text;
}
