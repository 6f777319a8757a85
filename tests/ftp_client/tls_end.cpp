// SPDX-License-Identifier: MIT
#include "tls_end.h"

#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace tvn::ftp {

namespace {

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

// Retries a call that a signal interrupted; the socket's timeouts end the other waits.
template <typename Call> int Retried(SSL* ssl, Call call) {
    for (;;) {
        ERR_clear_error();
        const int result = call();
        if (result > 0 || SSL_get_error(ssl, result) != SSL_ERROR_SYSCALL || errno != EINTR)
            return result;
    }
}

} // namespace

TlsEnd::TlsEnd(int fd, SSL_SESSION* resume) : ssl_(SSL_new(ClientContext())) {
    SSL_set_fd(ssl_, fd);
    if (resume)
        SSL_set_session(ssl_, resume);
    connected_ = Retried(ssl_, [&] { return SSL_connect(ssl_); }) == 1;
}

TlsEnd::~TlsEnd() {
    SSL_free(ssl_);
}

SSL_SESSION* TlsEnd::Session() const {
    return SSL_get0_session(ssl_);
}

ssize_t TlsEnd::Read(char* buffer, size_t capacity) {
    size_t got = 0;
    const int result = Retried(ssl_, [&] { return SSL_read_ex(ssl_, buffer, capacity, &got); });
    if (result == 1)
        return ssize_t(got);
    return SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool TlsEnd::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t written = 0;
        if (Retried(ssl_,
                    [&] { return SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written); }) != 1)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

void TlsEnd::Shutdown() {
    if (connected_)
        SSL_shutdown(ssl_);
}

} // namespace tvn::ftp
