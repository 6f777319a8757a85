// SPDX-License-Identifier: MIT
#include "server_encryption.h"

namespace tvn {

// Settles which certificate and key the server presents, then hands them to the daemon along with
// the TLS mode and switches. With neither file named, the site's own pair is found or made;
// otherwise the operator's pair must pass the key check and yield a fingerprint. The resulting
// identity is what ApplyEncryption expects, so a caller looks at its error first.
TlsIdentity IdentityFor(const ServerEncryption& encryption, uid_t servingUser) {
    if (encryption.certificateFile.empty() && encryption.keyFile.empty())
        return EnsureSelfSignedCertificate(DefaultTlsFolder(), MachineCertificateNames(),
                                           servingUser);
    TlsIdentity identity;
    // Both empty was handled above, so this catches exactly one of the two being named.
    if (encryption.certificateFile.empty() || encryption.keyFile.empty()) {
        identity.error = "a certificate file needs its key file, and a key file its certificate";
        return identity;
    }
    identity.error = WhyKeyFileIsUnsafe(encryption.keyFile, servingUser);
    if (!identity.error.empty())
        return identity;
    std::string error;
    identity.fingerprint = CertificateFingerprint(encryption.certificateFile, &error);
    if (identity.fingerprint.empty())
        identity.error = "the certificate '" + encryption.certificateFile + "': " + error;
    // The paths are filled in only with a fingerprint, so a certificate that cannot be read leaves
    // just the reason.
    if (!identity.fingerprint.empty()) {
        identity.certificateFile = encryption.certificateFile;
        identity.keyFile = encryption.keyFile;
    }
    return identity;
}

bool ApplyEncryption(FtpDaemonHandle daemon, const ServerEncryption& encryption,
                     const TlsIdentity& identity, std::string& error) {
    const Encryption mode = encryption.mode;
    const bool on = mode != Encryption::kOff;
    // The files go in before TLS is switched on, and the first refusal stops the rest. With mode
    // kOff nothing here runs, so an empty identity is fine.
    if (on &&
        (TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_CERTIFICATE_FILE,
                                identity.certificateFile.c_str()) != 1 ||
         TVNSetDaemonTextOption(daemon, TVN_TEXT_OPTION_KEY_FILE, identity.keyFile.c_str()) != 1 ||
         TVNSetDaemonOption(daemon, TVN_OPTION_TLS, 1) != 1)) {
        error = "the certificate '" + identity.certificateFile + "' and the key '" +
                identity.keyFile + "' cannot be read or do not belong together";
        return false;
    }
    TVNSetDaemonOption(daemon, TVN_OPTION_TLS, on);
    // kAllowed gives 0 here and 1 for TVN_OPTION_TLS; kRequired gives 1 for both.
    TVNSetDaemonOption(daemon, TVN_OPTION_TLS_REQUIRED, mode == Encryption::kRequired);
    for (const auto& field : kEncryptionSwitches)
        TVNSetDaemonOption(daemon, field.option, encryption.*field.value);
    return true;
}

} // namespace tvn
