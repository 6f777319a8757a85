// SPDX-License-Identifier: MIT
// The site's own TLS certificate: made once, self-signed, for the names and addresses of this
// machine, and kept with its key for every later start. Shared by tvnmgr and tvnserve.
#pragma once

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tvn {

// What a certificate is made for: the host name (also its common name) and the addresses.
struct CertificateNames {
    std::string hostName;
    std::vector<std::string> addresses; // numeric IPv4 or IPv6 texts
};

// This machine's host name and the addresses of its interfaces, loopback included.
CertificateNames MachineCertificateNames();

// $XDG_CONFIG_HOME/tolvane/tls, or ~/.config/tolvane/tls without XDG_CONFIG_HOME.
std::string DefaultTlsFolder();

struct TlsIdentity {
    std::string certificateFile;
    std::string keyFile;
    std::string fingerprint; // SHA-256 of the certificate, "AB:CD:..."
    std::string error; // "call: reason" when nothing usable could be had; then the rest is empty
    bool made = false; // made now rather than found
};

// The certificate and key in folder (certificate.pem, key.pem), made there when either is
// missing or they do not belong together: an EC P-256 key, mode 0600, and a certificate valid
// ten years with every name and address as a subject alternative name. The folder is made
// owner-only; it and the folder above it must belong to the serving user (or root) and be
// writable by no one else, the two files must not be links, and a key found must be private
// (WhyKeyFileIsUnsafe); else the error says which file or folder and why, and nothing is made.
// The new key is written as a new file renamed into place, never through a link.
TlsIdentity EnsureSelfSignedCertificate(const std::string& folder, const CertificateNames& names,
                                        uid_t servingUser = geteuid());

// Why a key file the operator named may be known to others than the serving user, or "": its
// final target (links followed) must be a regular file of that user or root that other users
// cannot read (WhyKeyIsExposed). The reason names the file: "the key '/k.pem' can be read by
// other users (mode 0644)".
std::string WhyKeyFileIsUnsafe(const std::string& keyFile, uid_t servingUser);

// The SHA-256 fingerprint of the first certificate in a PEM file; "" with error filled when it
// cannot be read.
std::string CertificateFingerprint(const std::string& certificateFile,
                                   std::string* error = nullptr);

} // namespace tvn
