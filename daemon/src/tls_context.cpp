// SPDX-License-Identifier: MIT
#include "tls_context.h"

#include "openssl_error.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <stdexcept>

namespace tvn {

namespace {

// A daemon has no one to ask: an encrypted key is refused instead of prompting on a terminal.
int RefusePassphrase(char*, int, int, void*) {
    return -1;
}

template <typename Read> bool FileHolds(const std::string& path, Read read) {
    BIO* in = BIO_new_file(path.c_str(), "r");
    bool holds = false;
    if (in) {
        holds = read(in);
        BIO_free(in);
    }
    ERR_clear_error();
    return holds;
}

} // namespace

bool HoldsCertificate(const std::string& path) {
    return FileHolds(path, [](BIO* in) {
        X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
        X509_free(certificate);
        return certificate != nullptr;
    });
}

bool HoldsPrivateKey(const std::string& path) {
    return FileHolds(path, [](BIO* in) {
        EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, RefusePassphrase, nullptr);
        EVP_PKEY_free(key);
        return key != nullptr;
    });
}

std::string NewSessionContext() {
    unsigned char bytes[SSL_MAX_SID_CTX_LENGTH];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::shared_ptr<TlsContext> TlsContext::Load(const std::string& certificateFile,
                                             const std::string& keyFile, std::string& error,
                                             bool kernelTls) {
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context) {
        error = TakeOpenSslError("SSL_CTX_new");
        return nullptr;
    }
    std::shared_ptr<TlsContext> loaded(new TlsContext(context));
    SSL_CTX_set_default_passwd_cb(context, RefusePassphrase);
    if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
        error = TakeOpenSslError("SSL_CTX_use_certificate_chain_file");
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = TakeOpenSslError("SSL_CTX_use_PrivateKey_file");
        return nullptr;
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        error = TakeOpenSslError("SSL_CTX_check_private_key");
        return nullptr;
    }
    // SECURITY: older protocol versions have known breaks.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Replies and data move through non-blocking sockets: a write that could not finish is
    // retried with the rest, possibly from another buffer.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A peer that closes without saying goodbye ends its stream as in clear: clients differ in
    // whether they say it, and a clear connection can be cut just the same.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Where the kernel has its tls module, it encrypts what sendfile sends; elsewhere OpenSSL
    // quietly keeps the work.
    if (kernelTls)
        SSL_CTX_set_options(context, SSL_OP_ENABLE_KTLS);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_SERVER);
    return loaded;
}

TlsContext::~TlsContext() {
    SSL_CTX_free(context_);
}

} // namespace tvn
