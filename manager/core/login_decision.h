// SPDX-License-Identifier: MIT
// Who may log in, and with what rights: the one rule shared by tvnmgr and tvnserve.
#pragma once

#include "password_list.h"
#include "tvnsrv.h"

namespace tvn {

// Answers a LoginCheck: the guest names log in without uploads when guests are allowed;
// any other name needs its password from passwords, and then gets full access, or from
// downloaders, and then may only download. A name in both lists counts as in passwords.
void DecideLogin(LoginRequest& request, bool allowGuests, const PasswordList& passwords,
                 const PasswordList& downloaders = {});

// "anonymous" or "guest", in any letter case.
bool IsGuestName(std::string_view user);

} // namespace tvn
