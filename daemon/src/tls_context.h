// SPDX-License-Identifier: MIT
// The server's certificate and key, loaded once, and the TLS settings every connection of a
// daemon shares (TLS 1.2 and 1.3, the library's default ciphers, the kernel's TLS when it has
// it). One context serves every thread: OpenSSL allows that for a context no one changes.
#pragma once

#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace tvn {

class TlsContext {
public:
    // nullptr, with the reason in error, when a file cannot be read or the key does not belong
    // to the certificate.
    // kernelTls false keeps every byte in this process even where the kernel could encrypt.
    static std::shared_ptr<TlsContext> Load(const std::string& certificateFile,
                                            const std::string& keyFile, std::string& error,
                                            bool kernelTls = true);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* Native() const { return context_; }

private:
    explicit TlsContext(SSL_CTX* context) : context_(context) {}
    SSL_CTX* context_;
};

// The file holds a PEM certificate; a PEM private key that needs no passphrase.
bool HoldsCertificate(const std::string& path);
bool HoldsPrivateKey(const std::string& path);

// A fresh random value that binds TLS resumption to one control connection and its data
// connections.
std::string NewSessionContext();

} // namespace tvn
