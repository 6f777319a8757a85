#include "serve_options.h"

#include "profile_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

const char* const kServeUsage =
    "usage: tvnserve [--address ADDR] [--port N] --root DIR [--user NAME=PASSWORD]... [--guests]\n"
    "       tvnserve PROFILE.ftp";

namespace {

std::string DefaultRootFolder() {
    const char* home = std::getenv("HOME");
    return DefaultRootFolderIn(std::string(home ? home : "") + "/Desktop");
}

std::optional<int> ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    int port = std::atoi(text.c_str());
    return port <= 65535 ? std::optional(port) : std::nullopt;
}

ParsedCommandLine FromProfile(const std::string& path) {
    // A profile that cannot be read gives the defaults, which would serve the desktop's site
    // folder to guests: a mistyped name is an error instead.
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || access(path.c_str(), R_OK) != 0)
        return {std::nullopt, "cannot read the profile '" + path + "': " + strerror(errno)};
    if (S_ISDIR(info.st_mode))
        return {std::nullopt, "cannot read the profile '" + path + "': " + strerror(EISDIR)};
    ProfileSettings profile = ReadProfileFile(path, DefaultRootFolder());
    ServeOptions options;
    // Without a window there is no one address to guess: dynamic addressing listens on all.
    options.address = profile.DynamicAddressing() ? "" : profile.LocalAddress();
    options.port = profile.LocalPort();
    options.rootFolder = profile.RootFolder();
    options.users = profile.Passwords();
    options.allowGuests = profile.AllowGuests();
    return {options, {}};
}

} // namespace

ParsedCommandLine ParseServeCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && arguments[0].rfind("--", 0) != 0)
        return FromProfile(arguments[0]);
    ServeOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--guests") {
            options.allowGuests = true;
            continue;
        }
        if (option != "--address" && option != "--port" && option != "--root" && option != "--user")
            return {std::nullopt, "unknown argument '" + option + "'"};
        if (i + 1 == arguments.size())
            return {std::nullopt, option + " needs a value"};
        const std::string& value = arguments[++i];
        if (option == "--address") {
            options.address = value;
        } else if (option == "--port") {
            auto port = ParsePort(value);
            if (!port)
                return {std::nullopt, "--port needs a number from 0 to 65535"};
            options.port = *port;
        } else if (option == "--root") {
            options.rootFolder = value;
        } else {
            size_t eq = value.find('=');
            if (eq == 0 || eq == std::string::npos || eq + 1 == value.size())
                return {std::nullopt, "--user needs NAME=PASSWORD"};
            options.users.SetPasswordFor(value.substr(0, eq), value.substr(eq + 1));
        }
    }
    if (options.rootFolder.empty())
        return {std::nullopt, "--root is required"};
    return {options, {}};
}

} // namespace tvn
