// SPDX-License-Identifier: MIT
// A file of NAME=PASSWORD lines for tvnserve --users-file, read with the rules of a profile's
// Passwords section, so that no password has to stand on a command line; a line
// "download NAME=PASSWORD" names a user who may only download.
#pragma once

#include "password_list.h"

#include <string>
#include <vector>

namespace tvn {

// Adds the file's users to users and its download-only users to downloaders (the first line of
// a name counts, as in a profile). Returns why the file cannot serve ("open: ...", too large, no
// users, others may change it), or an empty text; a file that other users can read adds a
// warning.
std::string ReadUsersFile(const std::string& path, PasswordList& users, PasswordList& downloaders,
                          std::vector<std::string>& warnings);

} // namespace tvn
