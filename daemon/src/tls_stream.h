// SPDX-License-Identifier: MIT
// The server's end of one TLS connection over a non-blocking socket, for the control
// connection (driven by the reactor) and for data connections (driven by a worker). Every call
// returns at once; the caller waits for what the step asks for. An object is used by one
// thread at a time.
#pragma once

#include "tls_context.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <sys/types.h>

typedef struct ssl_st SSL;

namespace tvn {

class TlsStream {
public:
    enum class Step { kDone, kWantRead, kWantWrite, kClosed, kFailed };

    // Takes no ownership of fd. sessionContext binds resumption: only a connection with the
    // same context may resume a session made here. A stream that does not issue tickets sends
    // nothing once TLS 1.3 has read the client's last handshake message, so that a client
    // that sends its data and leaves at once is not answered with a failed handshake.
    enum class Tickets { kIssue, kNone };
    static std::unique_ptr<TlsStream> Accept(const std::shared_ptr<TlsContext>& context, int fd,
                                             std::string_view sessionContext, Tickets tickets);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    Step Handshake();
    // kDone with got > 0; kClosed once the peer has ended the stream.
    Step Read(char* buffer, size_t capacity, size_t& got);
    // kDone with written > 0 (possibly less than length).
    Step Write(const char* data, size_t length, size_t& written);
    // Sends up to count bytes of the file from offset through the kernel's TLS; kFailed when
    // the kernel does not do TLS for this connection.
    Step SendFile(int file, off_t offset, size_t count, size_t& sent);
    // Says goodbye without waiting for the peer's answer.
    void Shutdown();

    bool SessionReused() const;
    // The kernel encrypts what is sent: files can go out without passing through this process.
    bool KernelSends() const;
    // What failed, for a log or a test.
    const std::string& Error() const { return error_; }

private:
    explicit TlsStream(SSL* ssl) : ssl_(ssl) {}
    Step StepOf(int result, const char* call);

    SSL* ssl_;
    std::string error_;
};

} // namespace tvn
