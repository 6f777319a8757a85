// SPDX-License-Identifier: MIT
#include "ftp_harness.h"

#include "tls_harness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace tvn::test {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the client's sends and its handshake.
constexpr int kClientWaitSeconds = 10;

// The loopback address of source's family.
const char* LoopbackLike(const char* source) {
    // Only IPv6 addresses contain a colon. The source must not be null here, which is why Client
    // tests it before calling.
    return std::strchr(source, ':') ? "::1" : "127.0.0.1";
}

int Connect(const char* address, int port, const char* source = nullptr) {
    return ftp::ConnectTo(address, port, ftp::kDefaultWaitSeconds, 0, source ? source : "");
}

} // namespace

std::string RandomBytes(size_t size, unsigned seed) {
    // The generator's sequence is fixed by the C++ standard, so the same size and seed give the
    // same bytes on each run.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

TempFolder::TempFolder() {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char pattern[] = "/tmp/tvn-test-XXXXXX";
    path_ = mkdtemp(pattern);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // A test may have taken rights away from the folder, and without them its entries could not be
    // removed. Errors go into a variable, since a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& relative, const std::string& bytes) const {
    std::string path = path_ + "/" + relative;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned. Parent folders are not made here.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string TempFolder::MakeFolder(const std::string& relative) const {
    std::string path = path_ + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
}

std::string TempFolder::Read(const std::string& relative) const {
    std::ifstream in(path_ + "/" + relative, std::ios::binary);
    std::stringstream bytes;
    // A missing file and an empty one both give an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

TestHost* TestHost::current_ = nullptr;

TestHost::TestHost(const std::string& root, const char* address) {
    loginPolicy = [](LoginRequest& request) {
        request.accepted = 1;
        request.fullAccess = 1;
    };
    // Notify is a plain callback with no argument for its host and finds it here, so this is set
    // before the daemon is created. Only one host can be current at a time.
    current_ = this;
    // Clients of a daemon on every interface come over the loopback of its family.
    const std::string listening = address ? address : "";
    connectAddress_ = listening == "::" ? "::1" : listening.empty() ? "127.0.0.1" : listening;
    daemon_ = TVNCreateDaemon(address, 0, root.c_str(), &TestHost::Notify);
    char text[32];
    // The daemon is created with port 0, and the port it really listens on is read back here. If
    // creation fails, port_ is not set from it.
    int32_t port = 0;
    if (daemon_ && TVNGetSocketInfo(daemon_, text, sizeof text, &port))
        port_ = port;
}

TestHost::~TestHost() {
    DestroyDaemon();
    // Let workers that were told to stop deliver their last events to nobody.
    Pump();
    // Cleared last, as the calls above may still raise events; one that comes later finds no host
    // and is dropped.
    current_ = nullptr;
}

void TestHost::Notify(int32_t event, LoginRequest* request) {
    TestHost* host = current_;
    if (!host)
        return;
    host->events.push_back(event);
    // The policy runs inside the callback and writes its answer into the request. onEvent comes
    // after it, so a test's hook already sees the new login name.
    if (event == LoginCheck && request) {
        host->loginNames.emplace_back(request->user);
        host->loginPolicy(*request);
    }
    if (host->onEvent)
        host->onEvent(event);
}

void TestHost::DestroyDaemon() {
    if (daemon_)
        TVNDestroyDaemon(daemon_);
    // Makes a second call harmless, such as the destructor's after a test has destroyed the daemon
    // itself.
    daemon_ = nullptr;
}

void TestHost::Pump() {
    TVNProcessEvents();
}

// Waits for the client's descriptor while serving the daemon's events on the same thread; a plain
// blocking wait would leave those events unprocessed. True can also mean an error or hang-up on
// the descriptor, since poll reports these unasked. The descriptor is looked at once even when
// millis is 0.
bool TestHost::WaitServing(int fd, short wanted, int millis) {
    auto giveUp = Clock::now() + std::chrono::milliseconds(millis);
    for (;;) {
        Pump();
        pollfd watched[2] = {{fd, wanted, 0}, {TVNGetEventFd(), POLLIN, 0}};
        poll(watched, 2, 10);
        if (watched[0].revents)
            return true;
        if (Clock::now() >= giveUp)
            return false;
    }
}

ftp::Waiter TestHost::Waiter() {
    // The waiter keeps a pointer to this host, so the host must outlive every client that uses it.
    return [this](int fd, short wanted, int millis) { return WaitServing(fd, wanted, millis); };
}

bool TestHost::WaitUntil(const std::function<bool()>& done, int millis) {
    auto giveUp = Clock::now() + std::chrono::milliseconds(millis);
    // The condition is tested before the clock, so one that already holds, or that the last Pump
    // made true, counts even when time is up.
    while (!done()) {
        if (Clock::now() >= giveUp)
            return false;
        pollfd watched{TVNGetEventFd(), POLLIN, 0};
        poll(&watched, 1, 5);
        Pump();
    }
    return true;
}

std::vector<UserInfo> TestHost::Users() const {
    std::vector<UserInfo> users;
    UserInfo info;
    // A null handle ends the walk. The same info is refilled for each user, and push_back stores a
    // copy.
    for (UserHandle user = TVNGetFirstUser(daemon_, &info); user;
         user = TVNGetNextUser(daemon_, user, &info))
        users.push_back(info);
    return users;
}

std::vector<UserHandle> TestHost::UserHandles() const {
    std::vector<UserHandle> users;
    for (UserHandle user = TVNGetFirstUser(daemon_, nullptr); user;
         user = TVNGetNextUser(daemon_, user, nullptr))
        users.push_back(user);
    return users;
}

Client::Client(TestHost& host, int port, const char* source)
    : host_(host), control_(kClientWaitSeconds, host.Waiter()) {
    const std::string address = source ? LoopbackLike(source) : host.ConnectAddress();
    // An expectation and not an assertion, because an assertion returns from its function, which a
    // constructor does not allow.
    EXPECT_TRUE(control_.Connect(address, port, source ? source : ""))
        << "cannot connect to port " << port;
    host_.Pump();
}

void Client::Send(const std::string& bytes) {
    ASSERT_TRUE(control_.SendRaw(bytes));
    host_.Pump();
}

std::string Client::ReadLine(int millis) {
    std::string line;
    // A timeout and an empty line both come back as an empty string.
    return control_.ReadLine(line, millis) ? line : std::string();
}

std::string Client::Login(const std::string& user, const std::string& password) {
    // Takes the greeting off the connection first, or it would be read as the reply to USER and
    // each later reply would be one behind.
    ReadLine();
    Command("USER " + user);
    return Command("PASS " + password);
}

DataEnd::DataEnd(TestHost& host) : host_(host) {}

DataEnd::~DataEnd() {
    CloseData();
}

// Reads until the peer closes, an error occurs or the time is up, and returns what came in each
// case. Waits are cut to 50 ms so that the deadline is checked between them.
std::string DataEnd::ReadAll(int millis) {
    std::string bytes;
    if (!Open(millis))
        return bytes;
    auto giveUp = Clock::now() + std::chrono::milliseconds(millis);
    char chunk[65536];
    while (Clock::now() < giveUp) {
        ssize_t got;
        if (tls_) {
            got = tls_->Read(chunk, sizeof chunk, 50);
            // EAGAIN means that nothing has arrived yet; other failures end the reading below.
            if (got < 0 && errno == EAGAIN)
                continue;
        } else {
            if (!host_.WaitServing(data_, POLLIN, 50))
                continue;
            got = recv(data_, chunk, sizeof chunk, 0);
        }
        if (got <= 0)
            break;
        bytes.append(chunk, size_t(got));
    }
    return bytes;
}

void DataEnd::SendAll(const std::string& bytes) {
    ASSERT_TRUE(Open(5000));
    if (tls_) {
        ASSERT_TRUE(tls_->WriteAll(bytes));
        return;
    }
    // MSG_NOSIGNAL turns a connection closed by the peer into an error that the test reports,
    // where SIGPIPE would end the whole program.
    ASSERT_EQ(send(data_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

bool DataEnd::StartTls(SSL_SESSION* resume) {
    if (!Open(5000))
        return false;
    // Stays set even when the handshake fails, so later reads and writes do not fall back to plain
    // text.
    tls_ = ClientTls(host_, data_, resume);
    return tls_->Connected();
}

// The TLS goodbye needs the socket, so it goes out before the close. The reset members make a
// repeated call do nothing, which the destructor relies on.
void DataEnd::CloseData() {
    if (tls_)
        tls_->Shutdown();
    tls_.reset();
    if (data_ >= 0)
        close(data_);
    data_ = -1;
}

void DataEnd::ResetData() {
    tls_.reset(); // a cut connection says no goodbye
    // Lingering switched on with zero seconds makes close send a reset in place of the normal end
    // of the connection.
    linger hard{1, 0};
    setsockopt(data_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    CloseData();
}

DataListener::DataListener(TestHost& host, Shape shape) : DataEnd(host) {
    // Only the pointer is kept, so the address text must outlive the listener.
    address_ = shape.address;
    listen_ =
        socket(std::strchr(shape.address, ':') ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listening: accepted connections inherit them, and the segment size is
    // announced in the handshake.
    if (shape.segmentSize > 0)
        setsockopt(listen_, IPPROTO_TCP, TCP_MAXSEG, &shape.segmentSize, sizeof shape.segmentSize);
    if (shape.receiveBuffer > 0)
        setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &shape.receiveBuffer,
                   sizeof shape.receiveBuffer);
    socklen_t length = 0;
    // Port 0 lets the system choose a free one, which getsockname reads back below.
    sockaddr_storage address = ftp::AnyAddressOf(shape.address, 0, length);
    bind(listen_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listen_, shape.backlog);
    // On input this is the room in the buffer, so it is set back from the bound address's length
    // to the full size.
    length = sizeof address;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = address.ss_family == AF_INET6
                ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

DataListener::~DataListener() {
    EmptyQueue();
    close(listen_);
}

void DataListener::FillQueue() {
    // The system completes this connection without an accept, so it holds a place in the backlog
    // until EmptyQueue runs.
    queued_ = Connect(address_, port_);
}

void DataListener::EmptyQueue() {
    if (queued_ < 0)
        return;
    // Takes the waiting connection out of the backlog and closes it. The accept would block if
    // nothing were waiting, which is why queued_ is tested first.
    close(accept(listen_, nullptr, nullptr));
    close(queued_);
    queued_ = -1;
}

std::string DataListener::PortCommand() const {
    // The port goes out as its high and low byte: 50123 becomes 195,203, as 195 * 256 + 203 =
    // 50123.
    return "PORT 127,0,0,1," + std::to_string(port_ >> 8) + "," + std::to_string(port_ & 255);
}

std::string DataListener::ExtendedPortCommand() const {
    const bool ipv6 = std::strchr(address_, ':') != nullptr;
    return std::string("EPRT |") + (ipv6 ? "2" : "1") + "|" + address_ + "|" +
           std::to_string(port_) + "|";
}

bool DataListener::Accept(int millis) {
    if (!host_.WaitServing(listen_, POLLIN, millis))
        return false;
    data_ = accept(listen_, nullptr, nullptr);
    return data_ >= 0;
}

PassiveData::PassiveData(TestHost& host, int port, const char* source) : DataEnd(host) {
    data_ = Connect(LoopbackLike(source), port, source);
}

NameSwapper::NameSwapper(const std::string& folder,
                         std::vector<std::pair<std::string, std::string>> pairs)
    : pairs_(std::move(pairs)) {
    // The swapping ends with the test's rounds; the count only bounds it should they hang.
    constexpr long kMaxSwaps = 50'000'000;
    // Holding the folder itself and not its path keeps the swaps in it even if it is renamed.
    folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Started last, as the thread uses the folder and the pairs at once. The list must not be
    // empty, since its size is the divisor below.
    thread_ = std::thread([this] {
        for (long swaps = 0; !stop_ && swaps < kMaxSwaps; ++swaps) {
            const auto& [a, b] = pairs_[size_t(swaps) % pairs_.size()];
            // The exchange is atomic: both names exist at each moment and only what they stand for
            // changes.
            renameat2(folder_, a.c_str(), folder_, b.c_str(), RENAME_EXCHANGE);
        }
    });
}

NameSwapper::~NameSwapper() {
    stop_ = true;
    // The thread must have ended before the folder is closed, or it could use a closed descriptor
    // or one given out again.
    thread_.join();
    close(folder_);
}

int PassivePortOf(const std::string& reply) {
    unsigned h1, h2, h3, h4, p1, p2, port;
    // Counts only if all six numbers were read. The last two are the port's bytes: 195,203 gives
    // 195 << 8 | 203 = 50123. Other replies fall through to 0.
    if (std::sscanf(reply.c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3,
                    &h4, &p1, &p2) == 6)
        return int(p1 << 8 | p2);
    if (std::sscanf(reply.c_str(), "229 Entering Extended Passive Mode (|||%u|)", &port) == 1)
        return int(port);
    return 0;
}

// Collects the inode numbers of this process's sockets, then looks for a listening row with the
// port and one of them, so another program's listener does not count. The table read holds IPv4
// sockets only.
bool ThisProcessListensOn(int port) {
    std::set<std::string> sockets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // With an error code, a descriptor that has been closed meanwhile gives an empty target
        // and no exception.
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0)
            sockets.insert(target.substr(8, target.size() - 9));
    }
    // Lines of "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...", addresses and
    // ports in hexadecimal; state 0A is LISTEN.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Skips the row of headings, whose words are not numbers.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // The port follows the colon in hexadecimal: "0100007F:0015" gives 21.
        int localPort = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
        if (state == "0A" && localPort == port && sockets.count(inode))
            return true;
    }
    return false;
}

} // namespace tvn::test
