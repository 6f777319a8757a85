// SPDX-License-Identifier: MIT
#include "users_file.h"

#include "file_trust.h"
#include "ini_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tvn {

std::string ReadUsersFile(const std::string& path, PasswordList& users,
                          std::vector<std::string>& warnings) {
    ini::Document file;
    std::string error;
    if (!file.Load(path, &error))
        return error;
    if (!file.Existed())
        return std::string("open: ") + strerror(ENOENT);
    // SECURITY: whoever may change the file may add a user with full access.
    if (std::string why = WhyOthersMayChange("it", path, file.Status()); !why.empty())
        return why;
    PasswordList read;
    for (const auto& [name, password] : file.ReadEntriesBeforeSections())
        if (read.PasswordFor(name).empty())
            read.SetPasswordFor(name, password);
    if (read.Lines().empty())
        return "it holds no NAME=PASSWORD line";
    for (size_t i = 0; i < read.Lines().size(); ++i)
        users.SetPasswordFor(read.NameOf(i), read.PasswordFor(read.NameOf(i)));
    // SECURITY: the passwords stand in the file in clear.
    if (file.Permissions() & (S_IRGRP | S_IROTH))
        warnings.push_back("other users of this computer can read the passwords of '" + path +
                           "' (chmod 600 makes it private)");
    return {};
}

} // namespace tvn
