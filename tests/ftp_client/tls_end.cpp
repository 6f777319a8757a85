// SPDX-License-Identifier: MIT
#include "tls_end.h"

#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

namespace tvn::ftp {

namespace {

// Runs the client side of TLS over a socket the caller owns. All ends share one context, made on
// first use, which is what lets a data connection offer the control connection's session.
// Constructing an end performs the handshake, and Connected tells the outcome. Handshake, reads
// and writes pass through Drive, which retries an OpenSSL call until it completes, fails or runs
// out of time. Without a waiter, the socket's own timeouts set the bound.
SSL_CTX* ClientContext() {
    static SSL_CTX* context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
        SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_CLIENT);
        // Servers that close the data connection without close_notify still end the stream.
        SSL_CTX_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF);
        return made;
    }();
    return context;
}

} // namespace

TlsEnd::TlsEnd(int fd, SSL_SESSION* resume, Waiter wait, int millis)
    : ssl_(SSL_new(ClientContext())), fd_(fd), wait_(std::move(wait)), millis_(millis) {
    SSL_set_fd(ssl_, fd);
    if (resume)
        SSL_set_session(ssl_, resume);
    // Has to follow SSL_set_session, as a session can only be offered at the start of a handshake.
    connected_ = Drive([&] { return SSL_connect(ssl_); }, millis_) == 1;
}

TlsEnd::~TlsEnd() {
    SSL_free(ssl_);
}

template <typename Call> int TlsEnd::Drive(Call call, int millis) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier
        // call could make this result look like a failure.
        ERR_clear_error();
        const int result = call();
        if (result > 0)
            return result;
        const int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_SYSCALL && errno == EINTR)
            continue;
        const bool wantsSocket = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
        // Callers read EAGAIN as a timeout. An errno left over from before must not make a
        // protocol failure look like one.
        if (!wantsSocket && (errno == EAGAIN || errno == EWOULDBLOCK))
            errno = EPROTO; // failed, not late
        // A blocking socket wants more only once its timeout has passed.
        if (!wantsSocket || !wait_)
            return result;
        // TLS may need to read in order to write, and the reverse, so the direction comes from the
        // error and not from the operation. The waits share one deadline.
        if (!wait_(fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, MillisUntil(deadline))) {
            errno = EAGAIN;
            return result;
        }
    }
}

bool TlsEnd::Resumed() const {
    return SSL_session_reused(ssl_) == 1;
}

SSL_SESSION* TlsEnd::Session() const {
    return SSL_get0_session(ssl_);
}

ssize_t TlsEnd::Read(char* buffer, size_t capacity, int millis) {
    size_t got = 0;
    const int result = Drive([&] { return SSL_read_ex(ssl_, buffer, capacity, &got); },
                             millis < 0 ? millis_ : millis);
    if (result == 1)
        return ssize_t(got);
    // Zero stands for close_notify, or a bare end of stream, which the context's option has
    // OpenSSL report the same way.
    return SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool TlsEnd::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t written = 0;
        // OpenSSL wants a retried write to repeat the same arguments; bytes only moves on after
        // success, so Drive's repeats meet that.
        if (Drive([&] { return SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written); },
                  millis_) != 1)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

void TlsEnd::Shutdown() {
    // SSL_shutdown must not be called on a connection whose handshake failed.
    if (connected_)
        SSL_shutdown(ssl_);
}

} // namespace tvn::ftp
