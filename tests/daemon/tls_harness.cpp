// SPDX-License-Identifier: MIT
#include "tls_harness.h"

#include "tls_certificate.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

namespace tvn::test {

namespace {

using Clock = std::chrono::steady_clock;

SSL_CTX* ClientContext() {
    static SSL_CTX* context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        // The test reads the server's certificate by its fingerprint elsewhere; here it
        // only needs the channel.
        SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_CLIENT);
        return made;
    }();
    return context;
}

} // namespace

const TestCertificate& SharedTestCertificate() {
    static TempFolder folder;
    static TestCertificate certificate = [] {
        TlsIdentity identity =
            EnsureSelfSignedCertificate(folder.Path() + "/tls", {"localhost", {"127.0.0.1"}});
        EXPECT_EQ(identity.error, "");
        return TestCertificate{identity.certificateFile, identity.keyFile};
    }();
    return certificate;
}

bool SwitchTlsOn(TestHost& host, bool required, bool reuseRequired) {
    const TestCertificate& files = SharedTestCertificate();
    return TVNSetDaemonTextOption(host.Daemon(), TVN_TEXT_OPTION_CERTIFICATE_FILE,
                                  files.certificateFile.c_str()) == 1 &&
           TVNSetDaemonTextOption(host.Daemon(), TVN_TEXT_OPTION_KEY_FILE, files.keyFile.c_str()) ==
               1 &&
           TVNSetDaemonOption(host.Daemon(), TVN_OPTION_TLS, 1) == 1 &&
           TVNSetDaemonOption(host.Daemon(), TVN_OPTION_TLS_REQUIRED, required) == 1 &&
           TVNSetDaemonOption(host.Daemon(), TVN_OPTION_TLS_SESSION_REUSE_REQUIRED,
                              reuseRequired) == 1;
}

TlsClientEnd::TlsClientEnd(TestHost& host, int fd, SSL_SESSION* resume) : host_(host), fd_(fd) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    ssl_ = SSL_new(ClientContext());
    SSL_set_fd(ssl_, fd_);
    if (resume)
        SSL_set_session(ssl_, resume);
    connected_ = Drive([&] { return SSL_connect(ssl_); }, 5000);
}

TlsClientEnd::~TlsClientEnd() {
    SSL_SESSION_free(session_);
    SSL_free(ssl_);
}

template <typename Step> bool TlsClientEnd::Drive(Step step, int millis) {
    auto giveUp = Clock::now() + std::chrono::milliseconds(millis);
    for (;;) {
        ERR_clear_error();
        int result = step();
        if (result > 0)
            return true;
        int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false;
        if (Clock::now() >= giveUp)
            return false;
        host_.Pump();
        pollfd watched[2] = {{fd_, short(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0},
                             {TVNGetEventFd(), POLLIN, 0}};
        poll(watched, 2, 10);
    }
}

bool TlsClientEnd::Resumed() const {
    return SSL_session_reused(ssl_) == 1;
}

SSL_SESSION* TlsClientEnd::Session() {
    SSL_SESSION_free(session_);
    session_ = SSL_get1_session(ssl_);
    return session_;
}

ssize_t TlsClientEnd::Read(char* buffer, size_t capacity, int millis) {
    size_t got = 0;
    bool closed = false;
    bool read = Drive(
        [&] {
            int result = SSL_read_ex(ssl_, buffer, capacity, &got);
            closed = result != 1 && SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ &&
                     SSL_get_error(ssl_, result) != SSL_ERROR_WANT_WRITE;
            return result;
        },
        millis);
    if (read)
        return ssize_t(got);
    return closed ? -1 : 0;
}

bool TlsClientEnd::Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        size_t written = 0;
        if (!Drive(
                [&] {
                    return SSL_write_ex(ssl_, bytes.data() + done, bytes.size() - done, &written);
                },
                10000))
            return false;
        done += written;
    }
    return true;
}

void TlsClientEnd::Shutdown() {
    SSL_shutdown(ssl_);
}

} // namespace tvn::test
