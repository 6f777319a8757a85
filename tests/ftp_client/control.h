// SPDX-License-Identifier: MIT
// The control connection of an FTP client. Every wait is bounded and goes through the waiter,
// which a caller serving on the same thread replaces; the fault hooks (raw bytes, a reset
// instead of a close) let a test misbehave as a broken client would.
#pragma once

#include "socket_io.h"
#include "tls_end.h"

#include <memory>
#include <string>
#include <string_view>

namespace tvn::ftp {

struct Reply {
    int code = 0; // 0: the connection ended or timed out
    std::string text;
    bool Ok() const { return code >= 100 && code < 400; }
};

// Why the last receive or send on a connection did not complete.
enum class Failure { kNone, kClosed, kTimedOut };

class Control {
public:
    // With a waiter, the socket does not block and every wait goes through it.
    explicit Control(int waitSeconds = kDefaultWaitSeconds, Waiter wait = {})
        : waitSeconds_(waitSeconds), wait_(std::move(wait)) {}
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // From source when one is given (see ConnectTo); false with errno set when the connection
    // could not be made.
    bool Connect(const std::string& host, int port, const std::string& source = {});
    // Reads one whole reply, multi-line replies included.
    Reply Read();
    // One line without its CR LF, waiting up to millis (the connection's bound when negative);
    // false when none came in time or the connection ended.
    bool ReadLine(std::string& line, int millis = -1);
    // Sends the line and its CR LF.
    bool Send(std::string_view line);
    // Sends exactly these bytes: garbage, floods, lines without an end.
    bool SendRaw(std::string_view bytes);
    Reply Command(std::string_view line);
    // Greeting, USER and PASS; on refusal `why` tells the reply that refused.
    bool Login(const std::string& user, const std::string& password, std::string* why = nullptr);
    // USER and PASS after the greeting.
    bool SendCredentials(const std::string& user, const std::string& password,
                         std::string* why = nullptr);
    // After 234 to AUTH TLS: the handshake; from then on every line goes through TLS.
    bool StartTls();
    // Greeting, AUTH TLS and the handshake, USER and PASS, then PBSZ 0 and PROT P: every
    // data connection after it is encrypted too.
    bool LoginEncrypted(const std::string& user, const std::string& password,
                        std::string* why = nullptr);
    // With TLS's goodbye (close_notify) unless told otherwise, then an orderly end.
    void Close(bool goodbye = true);
    // Ends the connection with a reset, as a client that crashed.
    void Reset();
    // True once the server ends the connection within millis; what it sends meanwhile is
    // dropped.
    bool AwaitClose(int millis);
    // Nothing arrives within millis, and nothing received is left unread.
    bool Silent(int millis);

    int Fd() const { return fd_; }
    int WaitSeconds() const { return waitSeconds_; }
    // The control connection's TLS end once encrypted, which data connections resume; null
    // in clear.
    const TlsEnd* Tls() const { return tls_.get(); }
    // This end's "address:port", which names the connection on the server's side.
    const std::string& Origin() const { return origin_; }
    Failure LastFailure() const { return failure_; }
    // A whole line already received and not yet read.
    bool HasLine() const { return input_.find("\r\n") != std::string::npos; }
    // Receives what the connection has now, waiting up to millis (the connection's bound when
    // negative) for at least one byte.
    bool Fill(int millis = -1);

private:
    bool Authenticate(Reply reply, const std::string& user, const std::string& password,
                      std::string* why);
    void NoteFailure();

    int waitSeconds_;
    Waiter wait_;
    int fd_ = -1;
    std::string origin_;
    std::string input_;
    std::unique_ptr<TlsEnd> tls_;
    Failure failure_ = Failure::kNone;
};

} // namespace tvn::ftp
