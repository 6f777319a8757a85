// SPDX-License-Identifier: MIT
// The client's end of TLS for the harness: a control connection after AUTH TLS and protected
// data connections, over non-blocking sockets while the host keeps serving. The server's
// certificate is made once per test run, as a host would make it.
#pragma once

#include "ftp_harness.h"

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

namespace tvn::test {

struct TestCertificate {
    std::string certificateFile;
    std::string keyFile;
};
// A self-signed certificate for localhost and 127.0.0.1, and its key.
const TestCertificate& SharedTestCertificate();

// Gives the daemon the test certificate and switches TLS on; false when it refuses.
bool SwitchTlsOn(TestHost& host, bool required = false, bool reuseRequired = false);

// One TLS client connection on a socket the caller owns.
class TlsClientEnd {
public:
    // Handshakes at once, offering resume for resumption when it is not null.
    TlsClientEnd(TestHost& host, int fd, SSL_SESSION* resume = nullptr);
    ~TlsClientEnd();
    TlsClientEnd(const TlsClientEnd&) = delete;
    TlsClientEnd& operator=(const TlsClientEnd&) = delete;

    bool Connected() const { return connected_; }
    bool Resumed() const;
    // The session to offer on a data connection; owned by this end.
    SSL_SESSION* Session();
    // >0 bytes, 0 when nothing came in time, -1 once the server ended the stream.
    ssize_t Read(char* buffer, size_t capacity, int millis);
    bool Write(const std::string& bytes);
    // Says goodbye and waits for nothing.
    void Shutdown();

private:
    // Repeats step until it succeeds, waiting for the socket in between.
    template <typename Step> bool Drive(Step step, int millis);

    TestHost& host_;
    int fd_;
    SSL* ssl_ = nullptr;
    SSL_SESSION* session_ = nullptr;
    bool connected_ = false;
};

} // namespace tvn::test
