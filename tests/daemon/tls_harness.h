// SPDX-License-Identifier: MIT
// TLS for the harness: the server's certificate, made once per test run as a host would make
// it, and the client's end of protected data connections while the host keeps serving.
#pragma once

#include "ftp_harness.h"
#include "tls_end.h"

#include <memory>
#include <string>

namespace tvn::test {

struct TestCertificate {
    std::string certificateFile;
    std::string keyFile;
};
// A self-signed certificate for localhost and 127.0.0.1, and its key.
const TestCertificate& SharedTestCertificate();

// Gives the daemon the test certificate and switches TLS on; false when it refuses.
bool SwitchTlsOn(TestHost& host, bool required = false, bool reuseRequired = false);

// The shared client's TLS on a socket the caller owns, made non-blocking so that the host keeps
// serving while the handshake and every read and write wait; offers resume when not null.
std::unique_ptr<ftp::TlsEnd> ClientTls(TestHost& host, int fd, SSL_SESSION* resume = nullptr);

} // namespace tvn::test
