// SPDX-License-Identifier: MIT
// Who may log in, and with what rights: the one rule shared by tvnmgr and tvnserve.
#pragma once

#include "password_list.h"
#include "tvnsrv.h"

namespace tvn {

// Answers a LoginCheck: the guest names log in without uploads when guests are allowed;
// any other name needs its password from the list and then gets full access.
void DecideLogin(LoginRequest& request, bool allowGuests, const PasswordList& passwords);

// "anonymous" or "guest", in any letter case.
bool IsGuestName(std::string_view user);

} // namespace tvn
