// SPDX-License-Identifier: MIT
// Explicit TLS as the operator chooses it: off, allowed or required, with the certificate and
// key to use, or the site's own self-signed certificate when none is given.
#pragma once

#include "switch_field.h"
#include "tls_certificate.h"
#include "tvnsrv.h"

#include <string>

namespace tvn {

enum class Encryption { kOff = 0, kAllowed = 1, kRequired = 2 };

struct ServerEncryption {
    Encryption mode = Encryption::kOff;
    std::string certificateFile; // both empty: the site's own certificate
    std::string keyFile;
    // SECURITY: a protected data connection must resume the control connection's TLS session,
    // so that another program at the client's address cannot take the client's transfer.
    bool sessionReuse = true;
    bool operator==(const ServerEncryption&) const = default;
};

inline constexpr SwitchField<ServerEncryption> kEncryptionSwitches[] = {
    {"TlsSessionReuse", "tls-no-session-reuse",
     "let protected data connections go without resuming the control connection's TLS session, "
     "for clients that cannot (Python's plain ftplib.FTP_TLS); anyone at the client's address "
     "may then take its transfers",
     &ServerEncryption::sessionReuse, TVN_OPTION_TLS_SESSION_REUSE_REQUIRED},
};

// The certificate and key to serve with, and the fingerprint a user compares with what the
// client shows; the site's own pair is made on first use in DefaultTlsFolder(). A key that
// others than servingUser (or root) may know is refused with the reason, as ssh refuses one.
TlsIdentity IdentityFor(const ServerEncryption& encryption, uid_t servingUser);

// Hands the identity, the mode and the switches to the daemon; false with error filled when it
// refuses them.
bool ApplyEncryption(FtpDaemonHandle daemon, const ServerEncryption& encryption,
                     const TlsIdentity& identity, std::string& error);

} // namespace tvn
