// SPDX-License-Identifier: MIT
// The client's end of TLS: the control connection after AUTH TLS and the data connections
// under PROT P. Every wait is bounded: by the socket's timeouts, or through a waiter. The
// server's certificate is not checked: the client measures and tests servers, it trusts none
// of them.
#pragma once

#include "socket_io.h"
#include "waiter.h"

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
    // With a waiter, fd does not block and every wait, bounded by millis, goes through it.
    TlsEnd(int fd, SSL_SESSION* resume, Waiter wait = {}, int millis = kDefaultWaitSeconds * 1000);
    ~TlsEnd();
    TlsEnd(const TlsEnd&) = delete;
    TlsEnd& operator=(const TlsEnd&) = delete;

    bool Connected() const { return connected_; }
    // Whether the handshake resumed the session offered.
    bool Resumed() const;
    // The session a data connection offers; owned by this end, valid while it lives.
    SSL_SESSION* Session() const;
    // >0 bytes, 0 at the end of the stream, -1 on an error; errno EAGAIN when nothing came in
    // time (within millis through a waiter, the end's own bound when negative).
    ssize_t Read(char* buffer, size_t capacity, int millis = -1);
    bool WriteAll(std::string_view bytes);
    // Says goodbye (close_notify) without waiting for the server's.
    void Shutdown();

private:
    // Repeats call while it wants the socket, waiting for it in between; call's result.
    template <typename Call> int Drive(Call call, int millis);

    SSL* ssl_ = nullptr;
    int fd_;
    Waiter wait_;
    int millis_;
    bool connected_ = false;
};

} // namespace tvn::ftp
