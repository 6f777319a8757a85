// SPDX-License-Identifier: MIT
// The client's end of TLS on a blocking socket: the control connection after AUTH TLS and the
// data connections under PROT P. The socket's timeouts bound every wait. The server's
// certificate is not checked: the client measures and tests servers, it trusts none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

namespace tvn::ftp {

class TlsEnd {
public:
    // Handshakes on fd at once, offering resume for resumption when it is not null.
    TlsEnd(int fd, SSL_SESSION* resume);
    ~TlsEnd();
    TlsEnd(const TlsEnd&) = delete;
    TlsEnd& operator=(const TlsEnd&) = delete;

    bool Connected() const { return connected_; }
    // The session a data connection offers; owned by this end, valid while it lives.
    SSL_SESSION* Session() const;
    // >0 bytes, 0 at the end of the stream, -1 on an error.
    ssize_t Read(char* buffer, size_t capacity);
    bool WriteAll(std::string_view bytes);
    // Says goodbye (close_notify) without waiting for the server's.
    void Shutdown();

private:
    SSL* ssl_ = nullptr;
    bool connected_ = false;
};

} // namespace tvn::ftp
