// SPDX-License-Identifier: MIT
#include "users_file.h"

#include "file_trust.h"
#include "ini_file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace tvn {

namespace {

// Reads a password file into two lists, one of full users and one of users who may only download.
// ReadUsersFile checks the file, sorts its entries by what DownloaderName makes of each key, and
// has AddAll copy them to the caller. The entries are gathered in local lists first, so a refused
// file leaves the caller's lists unchanged.
constexpr std::string_view kDownloadWord = "download ";

// The name of a "download NAME" key, or nothing for an ordinary one.
std::optional<std::string> DownloaderName(const std::string& key) {
    // A key that is just the prefix, with no name after it, stays an ordinary one. "Download  bob"
    // gives "bob", since case is ignored and extra spaces are skipped.
    if (key.size() <= kDownloadWord.size() ||
        !EqualsIgnoringAsciiCase(std::string_view(key).substr(0, kDownloadWord.size()),
                                 kDownloadWord))
        return std::nullopt;
    const size_t start = key.find_first_not_of(' ', kDownloadWord.size());
    if (start == std::string::npos)
        return std::nullopt;
    return key.substr(start);
}

void AddAll(const PasswordList& read, PasswordList& to) {
    for (size_t i = 0; i < read.Lines().size(); ++i)
        to.SetPasswordFor(read.NameOf(i), read.PasswordFor(read.NameOf(i)));
}

} // namespace

std::string ReadUsersFile(const std::string& path, PasswordList& users, PasswordList& downloaders,
                          std::vector<std::string>& warnings) {
    ini::Document file;
    std::string error;
    if (!file.Load(path, &error))
        return error;
    // Load can succeed without a file, so a missing one is caught here and worded like a failed
    // open.
    if (!file.Existed())
        return std::string("open: ") + strerror(ENOENT);
    // SECURITY: whoever may change the file may add a user with full access.
    if (std::string why = WhyOthersMayChange("it", path, file.Status()); !why.empty())
        return why;
    PasswordList read;
    PasswordList readDownloaders;
    for (const auto& [key, password] : file.ReadEntriesBeforeSections()) {
        const std::optional<std::string> downloader = DownloaderName(key);
        PasswordList& list = downloader ? readDownloaders : read;
        const std::string& name = downloader ? *downloader : key;
        // With bob=a and then bob=b, the second line finds a password already set and is skipped.
        // The lists are checked separately, so "download bob" does not clash with "bob".
        if (list.PasswordFor(name).empty())
            list.SetPasswordFor(name, password);
    }
    if (read.Lines().empty() && readDownloaders.Lines().empty())
        return "it holds no NAME=PASSWORD line";
    AddAll(read, users);
    AddAll(readDownloaders, downloaders);
    // SECURITY: the passwords stand in the file in clear.
    if (file.Permissions() & (S_IRGRP | S_IROTH))
        warnings.push_back("other users of this computer can read the passwords of '" + path +
                           "' (chmod 600 makes it private)");
    return {};
}

} // namespace tvn
