// SPDX-License-Identifier: MIT
#include "tls_stream.h"

#include "openssl_error.h"
#include "sigpipe_guard.h"

#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tvn {

// Wraps the server side of one OpenSSL connection so that each call makes a single attempt and
// reports what it needs next. Accept ties the socket, session context and server role together,
// and Handshake then drives the connection to kDone. Handshake, Read, Write and SendFile share one
// pattern: hold a SigpipeGuard, empty the error queue, try, and let StepOf translate anything but
// success. StepOf also stores the text that Error() returns.
std::unique_ptr<TlsStream> TlsStream::Accept(const std::shared_ptr<TlsContext>& context, int fd,
                                             std::string_view sessionContext, Tickets tickets) {
    SSL* ssl = SSL_new(context->Native());
    if (!ssl)
        return nullptr;
    // The stream owns ssl from here, so the early return below frees it.
    std::unique_ptr<TlsStream> stream(new TlsStream(ssl));
    if (SSL_set_fd(ssl, fd) != 1 ||
        SSL_set_session_id_context(ssl,
                                   reinterpret_cast<const unsigned char*>(sessionContext.data()),
                                   unsigned(sessionContext.size())) != 1)
        return nullptr;
    if (tickets == Tickets::kNone)
        SSL_set_num_tickets(ssl, 0);
    SSL_set_accept_state(ssl);
    return stream;
}

TlsStream::~TlsStream() {
    SSL_free(ssl_);
}

TlsStream::Step TlsStream::StepOf(int result, const char* call) {
    // Saved first, because the calls that follow may overwrite errno before the syscall case
    // reports it.
    int saved = errno;
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
        return Step::kWantRead;
    case SSL_ERROR_WANT_WRITE:
        return Step::kWantWrite;
    // An end without close_notify also arrives here, because the context sets
    // SSL_OP_IGNORE_UNEXPECTED_EOF.
    case SSL_ERROR_ZERO_RETURN:
        return Step::kClosed;
    case SSL_ERROR_SYSCALL:
        error_ = std::string(call) + ": " + (saved ? strerror(saved) : "unexpected end of stream");
        ERR_clear_error();
        return Step::kFailed;
    default:
        error_ = TakeOpenSslError(call);
        return Step::kFailed;
    }
}

TlsStream::Step TlsStream::Handshake() {
    SigpipeGuard quiet;
    // SSL_get_error also looks at this thread's error queue: an entry left by an earlier call
    // would make a mere wait look like a failure.
    ERR_clear_error();
    int result = SSL_do_handshake(ssl_);
    return result == 1 ? Step::kDone : StepOf(result, "SSL_do_handshake");
}

TlsStream::Step TlsStream::Read(char* buffer, size_t capacity, size_t& got) {
    SigpipeGuard quiet;
    got = 0;
    ERR_clear_error();
    if (SSL_read_ex(ssl_, buffer, capacity, &got) == 1)
        return Step::kDone;
    return StepOf(0, "SSL_read");
}

TlsStream::Step TlsStream::Write(const char* data, size_t length, size_t& written) {
    SigpipeGuard quiet;
    written = 0;
    ERR_clear_error();
    if (SSL_write_ex(ssl_, data, length, &written) == 1)
        return Step::kDone;
    return StepOf(0, "SSL_write");
}

TlsStream::Step TlsStream::SendFile(int file, off_t offset, size_t count, size_t& sent) {
    SigpipeGuard quiet;
    sent = 0;
    ERR_clear_error();
    ossl_ssize_t result = SSL_sendfile(ssl_, file, offset, count, 0);
    if (result >= 0) {
        // A result of 0 is kDone too, with sent 0, so kDone alone does not prove progress.
        sent = size_t(result);
        return Step::kDone;
    }
    return StepOf(int(result), "SSL_sendfile");
}

void TlsStream::Shutdown() {
    SigpipeGuard quiet;
    ERR_clear_error();
    // A close_notify lets the client tell a complete download from a cut one.
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

bool TlsStream::SessionReused() const {
    return SSL_session_reused(ssl_) == 1;
}

bool TlsStream::KernelSends() const {
    return BIO_get_ktls_send(SSL_get_wbio(ssl_)) == 1;
}

} // namespace tvn
