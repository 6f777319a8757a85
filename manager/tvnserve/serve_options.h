// The command line of tvnserve.
#pragma once

#include "password_list.h"

#include <optional>
#include <string>
#include <vector>

namespace tvn {

struct ServeOptions {
    std::string address; // empty: every interface
    int port = 21;
    std::string rootFolder;
    PasswordList users;
    bool allowGuests = false;
};

extern const char* const kServeUsage;

// Either options or a reason for the usage line. A single argument that is not an option is
// a profile file, read with the rules of the manager; it must exist and be readable.
struct ParsedCommandLine {
    std::optional<ServeOptions> options;
    std::string error;
};
ParsedCommandLine ParseServeCommandLine(const std::vector<std::string>& arguments);

} // namespace tvn
