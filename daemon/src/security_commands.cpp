// SPDX-License-Identifier: MIT
// AUTH TLS, PBSZ and PROT: the control connection turns to TLS, and data connections follow
// when the client asks for protection.
#include "equals_ignoring_ascii_case.h"
#include "tls_stream.h"
#include "user_session.h"

namespace tvn {

bool UserSession::NeedsEncryptionFirst() const {
    return options_->tls && options_->tlsRequired && !UsesTls();
}

std::shared_ptr<TlsContext> UserSession::DataTlsContext() const {
    return protectData_ ? tlsContext_ : nullptr;
}

void UserSession::HandleAuth(std::string_view argument) {
    if (UsesTls()) {
        Reply(reply::kTlsAlreadyActive);
        return;
    }
    if (!EqualsIgnoringAsciiCase(argument, "tls") && !EqualsIgnoringAsciiCase(argument, "tls-c")) {
        Reply(reply::kSecurityMechanismUnsupported);
        return;
    }
    // A worker's replies would go out in clear in the middle of the handshake.
    if (TransferBusy()) {
        Reply(reply::kTransferInProgress);
        return;
    }
    std::shared_ptr<TlsContext> context = options_->tlsContext;
    std::string sessionContext = NewSessionContext();
    std::unique_ptr<TlsStream> stream =
        context
            ? TlsStream::Accept(context, Descriptor(), sessionContext, TlsStream::Tickets::kIssue)
            : nullptr;
    if (!stream) {
        Reply(reply::kTlsUnavailable);
        return;
    }
    if (!Reply(reply::kAuthTlsOk))
        return;
    StartTls(std::move(stream));
    tlsContext_ = std::move(context);
    tlsSessionContext_ = std::move(sessionContext);
    protectData_ = false;
}

void UserSession::HandleProtectionBufferSize() {
    // A stream protocol has no buffer to size: any size asked for is answered with 0.
    Reply(UsesTls() ? reply::kProtectionBufferSize : reply::kSecurityExchangeIncomplete);
}

void UserSession::HandleProtection(std::string_view argument) {
    if (!UsesTls()) {
        Reply(reply::kSecurityExchangeIncomplete);
        return;
    }
    if (EqualsIgnoringAsciiCase(argument, "p")) {
        protectData_ = true;
        Reply(reply::kProtectionPrivate);
    } else if (EqualsIgnoringAsciiCase(argument, "c") && options_->tlsRequired) {
        Reply(reply::kPolicyDenied);
    } else if (EqualsIgnoringAsciiCase(argument, "c")) {
        protectData_ = false;
        Reply(reply::kProtectionClear);
    } else {
        Reply(reply::kProtectionLevelUnsupported);
    }
}

} // namespace tvn
