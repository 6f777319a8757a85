// SPDX-License-Identifier: MIT
#include "tls_certificate.h"

#include "atomic_file.h"
#include "file_trust.h"
#include "openssl_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

namespace {

// Provides the certificate and key the server shows in TLS, and the fingerprint a user compares.
// For the site's own pair, the folders are made and examined, then the files; a pair that matches
// is kept, and a missing or mismatched one is replaced by a newly signed one. The fingerprint is
// then read back from the file on disk. An operator's pair uses only the key check and the
// fingerprint. The checks return their reason as text, empty when there is nothing to refuse, and
// each step runs only if the one before gave none.
constexpr long kValidDays = 3653; // ten years, leap days included
const char* const kCertificateName = "certificate.pem";
const char* const kKeyName = "key.pem";

// Makes an OpenSSL free function part of the deleter's type, so the pointers below carry no
// function pointer and cannot be paired with the wrong one at run time.
template <auto Free> struct Freer {
    template <typename T> void operator()(T* object) const { Free(object); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, Freer<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO_free_all>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Freer<GENERAL_NAMES_free>>;

// Null both when the file cannot be opened and when it holds no PEM certificate. The cause stays
// in OpenSSL's error queue, which the caller has to take or clear. Only the first certificate in
// the file is read, so in a chain file the server's own must come first.
CertificatePtr ReadCertificate(const std::string& path) {
    BioPtr in(BIO_new_file(path.c_str(), "r"));
    return CertificatePtr(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

KeyPtr ReadKey(const std::string& path) {
    BioPtr in(BIO_new_file(path.c_str(), "r"));
    return KeyPtr(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Runs the writer against a memory BIO and returns what it wrote, or an empty string when it
// fails. The void pointer lets one function serve both keys and certificates.
std::string PemOf(int (*write)(BIO*, void*), void* object) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || write(out.get(), object) != 1)
        return {};
    char* data = nullptr;
    long length = BIO_get_mem_data(out.get(), &data);
    // The bytes belong to the BIO, so they are copied before it is freed on return.
    return std::string(data, size_t(length));
}

// Builds an extension from OpenSSL's configuration syntax, such as "critical,CA:FALSE". The
// certificate is given as both issuer and subject because it signs itself; "hash" takes the
// subject's public key from this context, so the key must be set beforehand.
bool AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed whether or not it was added; null is
    // accepted.
    X509_EXTENSION_free(extension);
    return added;
}

// Lists the host name and addresses as subject alternative names, where TLS clients look for the
// name they connected to. One value that OpenSSL cannot convert fails the whole certificate.
bool AddAlternativeNames(X509* certificate, const CertificateNames& names) {
    NamesPtr list(GENERAL_NAMES_new());
    auto add = [&](int type, const std::string& value) {
        GENERAL_NAME* name = a2i_GENERAL_NAME(nullptr, nullptr, nullptr, type, value.c_str(), 0);
        // A successful push hands the name to the list, which frees it later; after a failed one
        // it is still ours to free.
        if (name && sk_GENERAL_NAME_push(list.get(), name) > 0)
            return true;
        GENERAL_NAME_free(name);
        return false;
    };
    if (!names.hostName.empty() && !add(GEN_DNS, names.hostName))
        return false;
    for (const std::string& address : names.addresses)
        if (!add(GEN_IPADD, address))
            return false;
    // With no names at all the extension is left out and this still counts as success. Otherwise
    // the list is encoded into the certificate and stays owned here.
    return sk_GENERAL_NAME_num(list.get()) == 0 ||
           X509_add1_ext_i2d(certificate, NID_subject_alt_name, list.get(), 0, 0) == 1;
}

bool SetRandomSerial(X509* certificate) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // Clearing the top bit turns a first byte of 0xFF into 0x7F, leaving 127 random bits.
    bytes[0] &= 0x7f; // a serial number is positive
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    bool set = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
    BN_free(number);
    return set;
}

// Builds and signs the certificate in one chain of steps, where the first failure gives null and
// leaves its cause in OpenSSL's queue for MakeIdentity. Subject and issuer are the same name, as
// in any self-signed certificate. The public key comes before the extensions, since the key
// identifier is computed from it, and signing comes last because the signature covers all the
// rest.
CertificatePtr MakeCertificate(EVP_PKEY* key, const CertificateNames& names) {
    CertificatePtr certificate(X509_new());
    X509_NAME* subject = certificate ? X509_get_subject_name(certificate.get()) : nullptr;
    const std::string common = names.hostName.empty() ? "Tolvane" : names.hostName;
    if (!subject || X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
        !SetRandomSerial(certificate.get()) ||
        !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) ||
        !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), kValidDays, 0, nullptr) ||
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common.c_str()), -1, -1,
                                   0) != 1 ||
        X509_set_issuer_name(certificate.get(), subject) != 1 ||
        X509_set_pubkey(certificate.get(), key) != 1 ||
        !AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(certificate.get(), NID_ext_key_usage, "serverAuth") ||
        !AddExtension(certificate.get(), NID_subject_key_identifier, "hash") ||
        !AddAlternativeNames(certificate.get(), names) ||
        X509_sign(certificate.get(), key, EVP_sha256()) == 0)
        return nullptr;
    return certificate;
}

// Makes a new key and a certificate for it and writes both; returns the reason on failure, empty
// on success.
std::string MakeIdentity(const std::string& certificateFile, const std::string& keyFile,
                         const CertificateNames& names) {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        return TakeOpenSslError("EVP_EC_gen");
    CertificatePtr certificate = MakeCertificate(key.get(), names);
    if (!certificate)
        return TakeOpenSslError("X509_sign");
    // Without captures the lambda converts to the plain function pointer PemOf takes. No cipher is
    // passed, so the key is written unencrypted and loads without a passphrase.
    auto writeKey = [](BIO* out, void* object) {
        return PEM_write_bio_PrivateKey(out, static_cast<EVP_PKEY*>(object), nullptr, nullptr, 0,
                                        nullptr, nullptr);
    };
    auto writeCertificate = [](BIO* out, void* object) {
        return PEM_write_bio_X509(out, static_cast<X509*>(object));
    };
    // SECURITY: the key lets anyone pose as this server; only its owner may read it (the
    // writer makes every file so).
    std::string error;
    // The certificate is written only once the key is in place. If that second write fails, the
    // new key does not match whatever certificate is there, so BelongTogether refuses the pair on
    // the next start and both are made again.
    if (WriteFileAtomically(keyFile, PemOf(writeKey, key.get()), &error, LinkAtPath::kRefuse))
        WriteFileAtomically(certificateFile, PemOf(writeCertificate, certificate.get()), &error,
                            LinkAtPath::kRefuse);
    return error;
}

// Makes every missing folder of path, each its owner's alone; the reason names the folder.
std::string MakeFolders(const std::string& path) {
    // The search starts at 1 to step over a leading slash: "/a/b" makes "/a", then "/a/b", where
    // no further slash is found and the loop ends. A folder that exists already is accepted with
    // the mode it has, which is why WhyOwnFoldersAreOpen runs afterwards.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            return "cannot make the folder '" + part + "': " + std::strerror(errno);
        if (slash == std::string::npos)
            return {};
    }
}

// SECURITY: whoever may change the folder of the site's own key, or the folder above it
// ($XDG_CONFIG_HOME/tolvane for the default one), may plant a key or a link in it.
std::string WhyOwnFoldersAreOpen(const std::string& folder, uid_t servingUser) {
    // For "/home/u/.config/tolvane/tls" the parent is "/home/u/.config/tolvane". A folder directly
    // under the root, or a relative name without a slash, has no parent to examine and the loop
    // skips the empty one.
    const size_t slash = folder.rfind('/');
    const std::string parent =
        slash == std::string::npos || slash == 0 ? std::string() : folder.substr(0, slash);
    for (const std::string& each : {parent, folder}) {
        struct stat status;
        if (each.empty())
            continue;
        if (stat(each.c_str(), &status) != 0)
            return "the folder '" + each + "': " + std::strerror(errno);
        if (std::string why = WhyFolderIsOpen("the folder '" + each + "'", status, servingUser);
            !why.empty())
            return why;
    }
    return {};
}

// SECURITY: the site's own files are never links, so that a planted one cannot turn a read
// or the making of a key toward a file of someone else's choosing; a key found must still be
// private.
std::string WhyOwnFilesAreUnsafe(const std::string& certificateFile, const std::string& keyFile,
                                 uid_t servingUser) {
    for (const auto& [what, path] :
         {std::pair{"the certificate", &certificateFile}, std::pair{"the key", &keyFile}}) {
        const std::string named = std::string(what) + " '" + *path + "'";
        struct stat status;
        // lstat looks at the link itself, where stat would report its target. A file that is not
        // there yet is normal on first use, so a failure here is passed over.
        if (lstat(path->c_str(), &status) != 0)
            continue;
        if (S_ISLNK(status.st_mode))
            return named + " is a symbolic link, which the site's own files never are";
        // Compares addresses, not text: only the key entry is checked for exposure, since a
        // certificate is public.
        if (path == &keyFile)
            if (std::string why = WhyKeyIsExposed(named, status, servingUser); !why.empty())
                return why;
    }
    return {};
}

// False for a missing or unreadable file as well as for a mismatch; in each case the caller makes
// a new pair.
bool BelongTogether(const std::string& certificateFile, const std::string& keyFile) {
    CertificatePtr certificate = ReadCertificate(certificateFile);
    KeyPtr key = ReadKey(keyFile);
    bool match = certificate && key && X509_check_private_key(certificate.get(), key.get()) == 1;
    // Missing files are expected here, so their errors are dropped before they can show up in the
    // message of a later OpenSSL failure.
    ERR_clear_error();
    return match;
}

} // namespace

// Gathers what it can: a failed lookup leaves that part empty instead of failing, and
// AddAlternativeNames copes with either part missing.
CertificateNames MachineCertificateNames() {
    CertificateNames names;
    char host[256] = {};
    // One byte is held back so that a name cut to fit still ends in the zero the array began with.
    if (gethostname(host, sizeof host - 1) == 0)
        names.hostName = host;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return names;
    for (ifaddrs* each = interfaces; each; each = each->ifa_next) {
        // An interface may be listed without an address. Families other than IPv4 and IPv6 leave
        // address null below and are skipped as well.
        if (!each->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        int family = each->ifa_addr->sa_family;
        const void* address = nullptr;
        if (family == AF_INET)
            address = &reinterpret_cast<sockaddr_in*>(each->ifa_addr)->sin_addr;
        else if (family == AF_INET6)
            address = &reinterpret_cast<sockaddr_in6*>(each->ifa_addr)->sin6_addr;
        if (address && inet_ntop(family, address, text, sizeof text))
            names.addresses.emplace_back(text);
    }
    freeifaddrs(interfaces);
    return names;
}

std::string DefaultTlsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CONFIG_HOME counts as unset. With HOME=/home/u the result is
    // "/home/u/.config/tolvane/tls".
    std::string base = config && *config ? config : std::string(home ? home : "") + "/.config";
    return base + "/tolvane/tls";
}

TlsIdentity EnsureSelfSignedCertificate(const std::string& folder, const CertificateNames& names,
                                        uid_t servingUser) {
    TlsIdentity identity;
    std::string certificateFile = folder + "/" + kCertificateName;
    std::string keyFile = folder + "/" + kKeyName;
    identity.error = MakeFolders(folder);
    if (identity.error.empty())
        identity.error = WhyOwnFoldersAreOpen(folder, servingUser);
    if (identity.error.empty())
        identity.error = WhyOwnFilesAreUnsafe(certificateFile, keyFile, servingUser);
    if (!identity.error.empty())
        return identity;
    // The names matter only when a pair is made; a matching pair is kept even if the machine's
    // name or addresses have changed, so the fingerprint users know stays the same.
    if (!BelongTogether(certificateFile, keyFile)) {
        identity.error = MakeIdentity(certificateFile, keyFile, names);
        if (!identity.error.empty())
            return identity;
        identity.made = true;
    }
    std::string fingerprint = CertificateFingerprint(certificateFile, &identity.error);
    if (fingerprint.empty())
        return identity;
    // Filled only after the fingerprint was read, so the paths never accompany an error from the
    // steps above.
    identity.certificateFile = certificateFile;
    identity.keyFile = keyFile;
    identity.fingerprint = fingerprint;
    return identity;
}

std::string WhyKeyFileIsUnsafe(const std::string& keyFile, uid_t servingUser) {
    const std::string named = "the key '" + keyFile + "'";
    struct stat status;
    // Followed to its target: certbot's live/ files are links into its archive.
    if (stat(keyFile.c_str(), &status) != 0)
        return named + ": " + std::strerror(errno);
    return WhyKeyIsExposed(named, status, servingUser);
}

// SHA-256 over the certificate's DER form, as upper-case hex pairs joined by colons: 32 bytes give
// 95 characters. Empty on failure, with the reason in error unless that is null.
std::string CertificateFingerprint(const std::string& certificateFile, std::string* error) {
    CertificatePtr certificate = ReadCertificate(certificateFile);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate.get(), EVP_sha256(), digest, &length) != 1) {
        if (error)
            *error = TakeOpenSslError("PEM_read_bio_X509");
        return {};
    }
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // Room for a colon, two digits and the terminating zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

} // namespace tvn
