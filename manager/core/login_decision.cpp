// SPDX-License-Identifier: MIT
#include "login_decision.h"

#include <cstring>

namespace tvn {

bool IsGuestName(std::string_view user) {
    return EqualsIgnoringAsciiCase(user, "anonymous") || EqualsIgnoringAsciiCase(user, "guest");
}

void DecideLogin(LoginRequest& request, bool allowGuests, const PasswordList& passwords,
                 const PasswordList& downloaders) {
    std::string_view user(request.user, strnlen(request.user, sizeof request.user));
    std::string_view password(request.password, strnlen(request.password, sizeof request.password));
    request.accepted = 0;
    if (user.empty() || password.empty())
        return;
    if (IsGuestName(user)) {
        // The list is not consulted for guests: an entry named "guest" never grants uploads.
        if (allowGuests) {
            request.accepted = 1;
            request.fullAccess = 0;
        }
        return;
    }
    // A name in the full list is judged by it alone: its download-only line cannot lower it,
    // nor a second password open it.
    const std::string full = passwords.PasswordFor(user);
    if (!full.empty()) {
        if (EqualsIgnoringAsciiCase(full, password)) {
            request.accepted = 1;
            request.fullAccess = 1;
        }
        return;
    }
    if (EqualsIgnoringAsciiCase(downloaders.PasswordFor(user), password)) {
        request.accepted = 1;
        request.fullAccess = 0;
    }
}

} // namespace tvn
