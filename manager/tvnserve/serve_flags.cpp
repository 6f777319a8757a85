// SPDX-License-Identifier: MIT
#include "serve_flags.h"

#include "listen_address.h"
#include "users_file.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace tvn {

namespace {

// Takes digits only, so a sign, a space or an empty text is refused. Five characters at most keep
// atoi within int, and the range is checked after it: "65536" passes the first test and fails the
// second, "00021" gives 21, and 0 is accepted.
std::optional<int> ParsePort(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    int port = std::atoi(text.c_str());
    return port <= 65535 ? std::optional(port) : std::nullopt;
}

// Returns an empty text for success or the reason for a refusal, as ServeFlag::apply requires. A
// refused address leaves options as they were.
std::string SetAddress(ServeOptions& options, char* value) {
    if (!IsListenAddress(value))
        return std::string("--address needs a numeric IPv4 or IPv6 address, not '") + value + "'";
    options.address = value;
    return {};
}

std::string SetPort(ServeOptions& options, char* value) {
    auto port = ParsePort(value);
    if (!port)
        return "--port needs a number from 0 to 65535";
    options.port = *port;
    return {};
}

std::string SetRoot(ServeOptions& options, char* value) {
    options.rootFolder = value;
    return {};
}

std::string SetRunAs(ServeOptions& options, char* value) {
    if (*value == '\0')
        return "--run-as needs a user name";
    options.runAs = value;
    return {};
}

// NAME alone has its password read later from standard input. NAME=PASSWORD is for tests:
// other local users can read a process's arguments, so the password is blanked once read.
std::string AddAccount(const char* flag, PasswordList& list, std::vector<std::string>& asked,
                       std::vector<std::string>& given, char* value) {
    // The first '=' splits name from password, so a password may itself hold one: "ann=a=b" gives
    // the name "ann" and the password "a=b".
    char* eq = std::strchr(value, '=');
    // Refuses an empty name ("=pw"), an empty value and an empty password ("ann="). With no '=' at
    // all eq is null, which is the valid NAME form handled next.
    if (eq == value || *value == '\0' || (eq && eq[1] == '\0'))
        return std::string(flag) + " needs NAME or NAME=PASSWORD";
    if (!eq) {
        asked.push_back(value);
        return {};
    }
    // The password has to be stored before the memset below, because eq + 1 points into the
    // argument itself and not into a copy.
    list.SetPasswordFor(std::string(value, eq), eq + 1);
    given.emplace_back(value, eq);
    // Overwrites the caller's argument in place. Only the characters before the terminator change,
    // so it remains a valid string of the same length.
    std::memset(eq + 1, 'x', std::strlen(eq + 1));
    return {};
}

std::string AddUser(ServeOptions& options, char* value) {
    return AddAccount("--user", options.users, options.usersAsked, options.usersGiven, value);
}

std::string AddDownloadUser(ServeOptions& options, char* value) {
    return AddAccount("--download-user", options.downloaders, options.downloadersAsked,
                      options.downloadersGiven, value);
}

std::string AddUsersFile(ServeOptions& options, char* value) {
    // One file can add to both lists, since its lines may name full users or download users; its
    // warnings join those shown to the operator before serving.
    std::string refused =
        ReadUsersFile(value, options.users, options.downloaders, options.warnings);
    if (!refused.empty())
        return "the users file '" + std::string(value) + "': " + refused;
    // Recorded only after a successful read, because a reload goes through this list again. The
    // flag may be repeated, and each file is kept in the order given.
    options.usersFiles.push_back(value);
    return {};
}

std::string AllowGuests(ServeOptions& options, char*) {
    options.allowGuests = true;
    return {};
}

std::string SetPassivePorts(ServeOptions& options, char* value) {
    // A range equal to a default-constructed PortRange is refused just like text that does not
    // parse; in both cases the range set before stays.
    auto range = ParsePortRange(value);
    if (!range || *range == PortRange{})
        return "--passive-ports needs FIRST-LAST, two ports from 1 to 65535 in order";
    options.extensions.passivePorts = *range;
    return {};
}

std::string AllowEncryption(ServeOptions& options, char*) {
    // Raises the mode from off only, so --tls never weakens --tls-required, whichever comes first,
    // nor a profile that already requires encryption.
    if (options.encryption.mode == Encryption::kOff)
        options.encryption.mode = Encryption::kAllowed;
    return {};
}

std::string RequireEncryption(ServeOptions& options, char*) {
    options.encryption.mode = Encryption::kRequired;
    return {};
}

// Only the path is kept; parsing neither opens the file nor checks that a key was named beside it.
std::string SetCertificateFile(ServeOptions& options, char* value) {
    options.encryption.certificateFile = value;
    return {};
}

std::string SetKeyFile(ServeOptions& options, char* value) {
    options.encryption.keyFile = value;
    return {};
}

// Writes the same field as --sandbox, so the later of the two flags wins: "--no-sandbox
// --sandbox=required" ends as required.
std::string SwitchOffSandbox(ServeOptions& options, char*) {
    options.sandbox = SandboxMode::kOff;
    return {};
}

std::string SetSandbox(ServeOptions& options, char* value) {
    if (std::strcmp(value, "required") != 0)
        return "--sandbox takes 'required'";
    options.sandbox = SandboxMode::kRequired;
    return {};
}

std::string SetTransferLog(ServeOptions& options, char* value) {
    if (*value == '\0')
        return "--transfer-log needs a file name";
    options.transferLog = value;
    return {};
}

std::string ShowQrCode(ServeOptions& options, char*) {
    options.showQr = true;
    return {};
}

// The value is null for a bare --announce. The name then becomes empty, which stands for the
// host's name and also replaces the name a profile had set.
std::string SwitchOnAnnouncement(ServeOptions& options, char* value) {
    options.announce = true;
    options.announceName = value ? value : "";
    return {};
}

std::string SetLimit(const LimitField& field, ServeOptions& options, const char* value) {
    const std::string text = value;
    // Nine digits at most keep atol from overflowing even where long has 32 bits, and 999999999
    // also fits the int32_t stored below, so the cast loses nothing.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos ||
        std::atol(value) > field.max)
        return std::string("--") + field.flag + " needs a number from 0 to " +
               std::to_string(field.max);
    options.limits.*field.value = int32_t(std::atol(value));
    return {};
}

// Builds the row of an on/off flag from two member pointers: record picks the part of
// ServeOptions, field.value the setting inside it. The lambda keeps a reference to field, so the
// field must outlive the returned row.
template <class Record>
ServeFlag SwitchFlag(const SwitchField<Record>& field, Record ServeOptions::*record) {
    return {field.flag, nullptr, field.help, DefaultOf(field) ? "on" : "off",
            [&field, record](ServeOptions& options, char*) {
                // Sets the opposite of the built-in default, not of the current value. Giving the
                // flag twice therefore does not flip it back, and a profile's value does not
                // change the result.
                options.*record.*field.value = !DefaultOf(field);
                return std::string();
            }};
}

// The order of the rows is the order of --help, and the parser finds a row by its index:
// getopt_long's value 256 is the first row, 257 the second.
std::vector<ServeFlag> MakeFlags() {
    std::vector<ServeFlag> flags = {
        {"address", "ADDR", "the IPv4 or IPv6 address to listen on, :: for both families",
         "every interface", SetAddress},
        {"port", "N", "the port to listen on; 0 picks a free one", "21", SetPort},
        {"root", "DIR", "the folder to serve (required)", "", SetRoot},
        {"run-as", "USER", "started as root, serve as USER once listening",
         "the owner of the root folder", SetRunAs},
        {"user", "NAME[=PASSWORD]",
         "let NAME log in with the password read from standard input, or asked for at a "
         "terminal; NAME=PASSWORD is for tests, since other users may see it; repeat for more "
         "users",
         "none", AddUser},
        {"download-user", "NAME[=PASSWORD]",
         "let NAME log in to download only, the password given as for --user (read after those "
         "of --user); repeat for more users",
         "none", AddDownloadUser},
        {"users-file", "FILE",
         "let the users of FILE log in, one NAME=PASSWORD line each, or download NAME=PASSWORD "
         "for one who may only download",
         "none", AddUsersFile},
        {"guests", nullptr, "let anonymous and guest log in, read-only", "off", AllowGuests},
    };
    for (const auto& field : kExtensionSwitches)
        flags.push_back(SwitchFlag(field, &ServeOptions::extensions));
    flags.insert(flags.end(),
                 {
                     {"passive-ports", "FIRST-LAST",
                      "listen for passive data connections on these ports only", "any free port",
                      SetPassivePorts},
                     {"tls", nullptr, "offer TLS (AUTH TLS) on the control and data connections",
                      "off", AllowEncryption},
                     {"tls-required", nullptr, "refuse logins and transfers without TLS", "off",
                      RequireEncryption},
                     {"tls-cert", "FILE", "the certificate (PEM) to serve with TLS",
                      "the site's own, made on first use", SetCertificateFile},
                     {"tls-key", "FILE", "the private key (PEM) of --tls-cert", "the site's own",
                      SetKeyFile},
                 });
    for (const auto& field : kEncryptionSwitches)
        flags.push_back(SwitchFlag(field, &ServeOptions::encryption));
    // Iterates by reference because the lambda captures field by reference; a copy made for each
    // pass would be gone by the time the flag is applied.
    for (const LimitField& field : kLimitFields)
        flags.push_back({field.flag, ValueNameOf(field), field.help, DefaultTextOf(field),
                         [&field](ServeOptions& options, char* value) {
                             return SetLimit(field, options, value);
                         }});
    flags.insert(
        flags.end(),
        {
            {"transfer-log", "FILE",
             "append a line per finished transfer to FILE in the xferlog format; "
             "reopened on SIGHUP",
             "none", SetTransferLog},
            {"qr", nullptr, "print a QR code of the site's URL for a phone to scan", "off",
             ShowQrCode},
            {"announce", "NAME",
             "announce the site on the local network (DNS-SD _ftp._tcp, through "
             "avahi-daemon) as NAME",
             "off; NAME: the host's name", SwitchOnAnnouncement, ServeAction::Serve, true},
            {"no-sandbox", nullptr,
             "serve without the kernel's confinement (Landlock and a system call "
             "filter)",
             "confined where the kernel allows it", SwitchOffSandbox},
            {"sandbox", "required",
             "refuse to serve (exit 1) where the kernel cannot confine the server", "", SetSandbox},
        });
    // A row without apply ends the parse as soon as it is reached. A bad flag before it is still
    // reported: "--port=x --help" gives the port's error, not the help.
    flags.push_back(
        {"help", nullptr, "show this help and exit", "", nullptr, ServeAction::ShowHelp});
    flags.push_back(
        {"version", nullptr, "show the version and exit", "", nullptr, ServeAction::ShowVersion});
    return flags;
}

} // namespace

std::span<const ServeFlag> ServeFlags() {
    // Built once, on the first call, and never changed. The parser holds pointers to rows and to
    // their names, which stay valid for that reason.
    static const std::vector<ServeFlag> flags = MakeFlags();
    return flags;
}

std::string FlagSyntax(const ServeFlag& flag) {
    std::string syntax = std::string("--") + flag.name;
    // An optional value is shown with its '=' inside the brackets, since it can only be attached
    // to the flag.
    if (flag.valueName)
        syntax += flag.valueOptional ? std::string("[=") + flag.valueName + "]"
                                     : std::string("=") + flag.valueName;
    return syntax;
}

} // namespace tvn
