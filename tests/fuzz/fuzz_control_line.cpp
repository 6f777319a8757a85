// SPDX-License-Identifier: MIT
// Arbitrary bytes on a control connection, cut into arbitrary pieces, reach a real session over a
// socket pair, with and without the extensions: it answers only in whole reply lines, holds no more
// than its line limit and never leaves its root, and once killed it lets go of everything.
#include "daemon_limits.h"
#include "daemon_options.h"
#include "fuzz_support.h"
#include "reactor.h"
#include "tls_certificate.h"
#include "user_session.h"
#include "virtual_path.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Site {
    std::string root = tvn::fuzz::ScratchFolder() + "/control/";
    Site() {
        for (const char* folder : {"", "pub", "pub/docs"})
            FUZZ_CHECK(mkdir((root + folder).c_str(), 0755) == 0);
        for (const char* file : {"readme.txt", "pub/data.bin", ".hidden"}) {
            int fd = open((root + file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            FUZZ_CHECK(fd >= 0 && write(fd, "x\n", 2) == 2);
            close(fd);
        }
        FUZZ_CHECK(symlink("..", (root + "pub/up").c_str()) == 0);
    }
};

// Anyone with a password gets in; its length picks the access, including one that is not 1.
void Notify(int32_t event, LoginRequest* request) {
    if (event != LoginCheck || !request)
        return;
    size_t length = strnlen(request->password, sizeof request->password);
    request->accepted = length > 0;
    request->fullAccess = int32_t(length % 3);
}

// What the client has read: complete reply lines are checked, a partial last one is kept for
// later. A line is "DDD text", or "DDD-text" opening a multi-line reply whose inner lines begin
// with a space.
struct Replies {
    std::string pending;
    bool inMultiline = false;

    void Check() {
        size_t start = 0;
        for (size_t end; (end = pending.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            std::string_view line(pending.data() + start, end - start);
            FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos);
            if (inMultiline && !line.empty() && line[0] == ' ')
                continue;
            FUZZ_CHECK(line.size() >= 4);
            FUZZ_CHECK(std::isdigit(uint8_t(line[0])) && std::isdigit(uint8_t(line[1])) &&
                       std::isdigit(uint8_t(line[2])) && (line[3] == ' ' || line[3] == '-'));
            inMultiline = line[3] == '-';
        }
        pending.erase(0, start);
    }
};

// The client's end of the control connection: the socket itself, or TLS over it once the
// session has answered AUTH TLS.
class ClientEnd {
public:
    explicit ClientEnd(int fd) : fd_(fd) {}
    ~ClientEnd() {
        SSL_free(ssl_);
        close(fd_);
    }
    ClientEnd(const ClientEnd&) = delete;
    ClientEnd& operator=(const ClientEnd&) = delete;

    // >0 bytes moved, 0 when the socket would block, -1 once the stream has ended.
    ssize_t Send(std::string_view bytes) {
        if (ssl_)
            return Result(SSL_write(ssl_, bytes.data(), int(bytes.size())));
        ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return sent >= 0 ? sent : errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    ssize_t Receive(char* buffer, size_t capacity) {
        if (ssl_)
            return Result(SSL_read(ssl_, buffer, int(capacity)));
        ssize_t got = recv(fd_, buffer, capacity, MSG_DONTWAIT);
        return got > 0 ? got : got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
    // Starts the client's handshake; Handshake() then steps it until it is done.
    void StartTls(SSL_CTX* context) {
        ssl_ = SSL_new(context);
        FUZZ_CHECK(ssl_ && SSL_set_fd(ssl_, fd_) == 1);
    }
    // 1 done, 0 in progress, -1 refused.
    int Handshake() { return SSL_is_init_finished(ssl_) ? 1 : int(Result(SSL_connect(ssl_))); }

private:
    ssize_t Result(int done) {
        if (done > 0)
            return done;
        int error = SSL_get_error(ssl_, done);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }

    int fd_;
    SSL* ssl_ = nullptr;
};

void Drain(ClientEnd& client, Replies& replies) {
    char chunk[65536];
    ssize_t got;
    while ((got = client.Receive(chunk, sizeof chunk)) > 0)
        replies.pending.append(chunk, size_t(got));
    replies.Check();
}

size_t Unread(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? size_t(count) : 0;
}

// False once the session has ended the stream.
bool SendAll(ClientEnd& client, std::string_view bytes, tvn::Reactor& reactor, Replies& replies) {
    while (!bytes.empty()) {
        ssize_t sent = client.Send(bytes);
        if (sent < 0)
            return false;
        bytes.remove_prefix(size_t(sent));
        if (sent == 0) {
            reactor.ProcessEvents();
            Drain(client, replies);
        }
    }
    return true;
}

// The control connection after the greeting, AUTH TLS and the handshake.
void UpgradeToTls(ClientEnd& client, tvn::UserSession& session, tvn::Reactor& reactor,
                  Replies& replies) {
    static SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
    FUZZ_CHECK(SendAll(client, "AUTH TLS\r\n", reactor, replies));
    // Nothing follows the 234 in clear, so the client reads no further than its line.
    const auto answered = [&] {
        size_t at = replies.pending.find("234 ");
        return at != std::string::npos && replies.pending.find("\r\n", at) != std::string::npos;
    };
    for (int pass = 0; pass < 1000 && !answered(); ++pass) {
        reactor.ProcessEvents();
        char byte;
        while (!answered() && client.Receive(&byte, 1) > 0)
            replies.pending += byte;
    }
    FUZZ_CHECK(answered());
    replies.Check();
    client.StartTls(context);
    int state = 0;
    for (int pass = 0; pass < 100000 && state == 0 && session.IsOpen(); ++pass) {
        state = client.Handshake();
        reactor.ProcessEvents();
    }
    FUZZ_CHECK(state == 1);
}

// One session over a socket pair with these options, fed the stream in pieces.
void Serve(const Site& site, const std::string& stream, size_t piece,
           std::shared_ptr<const tvn::DaemonOptions> options, bool overTls = false) {
    tvn::Reactor& reactor = *tvn::Reactor::ForThisThread();
    int pair[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) == 0);
    auto session = tvn::UserSession::Create(
        std::make_shared<const tvn::SiteRoot>(site.root), &Notify, std::move(options),
        std::make_shared<tvn::ClientAddresses>(), std::make_shared<uint64_t>(0));
    FUZZ_CHECK(session->AcceptConnection(pair[0], ""));
    session->connected = 1;
    ClientEnd client(pair[1]);
    Replies replies;
    if (overTls)
        UpgradeToTls(client, *session, reactor, replies);

    for (size_t offset = 0; offset < stream.size() && session->IsOpen(); offset += piece) {
        if (!SendAll(client, std::string_view(stream).substr(offset, piece), reactor, replies))
            break;
        // The session has taken a piece once nothing of it waits unread.
        for (int pass = 0; pass < 1000 && session->IsOpen() && Unread(session->Descriptor());
             ++pass) {
            reactor.ProcessEvents();
            Drain(client, replies);
        }
        Drain(client, replies);
        // SECURITY: what one connection can make the daemon hold, and where it may stand.
        FUZZ_CHECK(session->lineBuffer.size() <= tvn::kMaxCommandLine);
        FUZZ_CHECK(!session->currentFolder.empty() && session->currentFolder.back() == '/');
        FUZZ_CHECK(tvn::IsInsideRoot(site.root, session->currentFolder));
    }

    // A kill must free the session once its workers have seen it, within their poll period.
    session->Destroy();
    FUZZ_CHECK(!session->IsOpen());
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    while (session.use_count() > 1) {
        FUZZ_CHECK(Clock::now() < giveUp);
        reactor.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reactor.ProcessEvents();
    Drain(client, replies);
}

std::shared_ptr<const tvn::DaemonOptions> EveryExtension() {
    auto options = std::make_shared<tvn::DaemonOptions>();
    for (int32_t option :
         {TVN_OPTION_PASSIVE_MODE, TVN_OPTION_EXTENDED_COMMANDS, TVN_OPTION_FILE_MANAGEMENT})
        FUZZ_CHECK(options->Set(option, 1));
    return options;
}

// TLS on with a certificate made for the run, as a host makes the site's own.
std::shared_ptr<const tvn::DaemonOptions> EveryExtensionAndTls() {
    auto options = std::make_shared<tvn::DaemonOptions>(*EveryExtension());
    const tvn::TlsIdentity identity = tvn::EnsureSelfSignedCertificate(
        tvn::fuzz::ScratchFolder() + "/tls", {"localhost", {"127.0.0.1"}});
    FUZZ_CHECK(identity.error.empty());
    FUZZ_CHECK(options->SetText(TVN_TEXT_OPTION_CERTIFICATE_FILE, identity.certificateFile));
    FUZZ_CHECK(options->SetText(TVN_TEXT_OPTION_KEY_FILE, identity.keyFile));
    FUZZ_CHECK(options->Set(TVN_OPTION_TLS, 1));
    return options;
}

} // namespace

// Each input is served three times: as the daemon answers without options, with every extension
// on (whose changes to the site stay inside it), and so again after AUTH TLS and a handshake.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Site site;
    tvn::fuzz::InputReader input(data, size);
    const size_t piece = 1 + size_t(input.Byte()) * 4;
    const std::string stream = input.Rest();
    Serve(site, stream, piece, std::make_shared<const tvn::DaemonOptions>());
    Serve(site, stream, piece, EveryExtension());
    static const auto withTls = EveryExtensionAndTls();
    Serve(site, stream, piece, withTls, true);
    return 0;
}
