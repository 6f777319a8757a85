// SPDX-License-Identifier: MIT
// The passwords of `--user NAME`: read from standard input, so that they never stand in the
// process's arguments, and asked for without echo when that input is a terminal.
#pragma once

#include "password_list.h"

#include <string>
#include <vector>

namespace tvn {

// One line per name from fd, in order; at a terminal each after a prompt on standard error,
// with echo off until the line is in. False, with the reason in error, when a password is
// missing, empty or longer than a profile holds.
bool ReadPasswordsFor(const std::vector<std::string>& names, int fd, PasswordList& users,
                      std::string& error);

} // namespace tvn
