// SPDX-License-Identifier: MIT
#include "tls_harness.h"

#include "tls_certificate.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace tvn::test {

// Supplies the TLS parts of the test harness: one certificate shared by the tests, the daemon
// settings that use it, and the client's end of a connection. SwitchTlsOn fetches the certificate
// itself, so the first call creates the files and later calls reuse them.
const TestCertificate& SharedTestCertificate() {
    // Declared before the certificate so that the folder exists when the files are written into
    // it.
    static TempFolder folder;
    static TestCertificate certificate = [] {
        TlsIdentity identity =
            EnsureSelfSignedCertificate(folder.Path() + "/tls", {"localhost", {"127.0.0.1"}});
        EXPECT_EQ(identity.error, "");
        return TestCertificate{identity.certificateFile, identity.keyFile};
    }();
    return certificate;
}

// The chain stops at the first refused option, leaving the earlier ones set.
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

// The result is never null, even after a failed handshake, so callers must ask Connected().
std::unique_ptr<ftp::TlsEnd> ClientTls(TestHost& host, int fd, SSL_SESSION* resume) {
    // Bounds the handshake and each write; reads are bounded by their callers.
    constexpr int kWaitMillis = 10000;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return std::make_unique<ftp::TlsEnd>(fd, resume, host.Waiter(), kWaitMillis);
}

} // namespace tvn::test
