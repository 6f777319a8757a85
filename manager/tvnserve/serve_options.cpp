// SPDX-License-Identifier: MIT
#include "serve_options.h"

#include "listen_address.h"
#include "profile_settings.h"
#include "serve_flags.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <getopt.h>
#include <string_view>
#include <vector>

namespace tvn {

namespace {

const char* const kUsageLines = "usage: tvnserve [OPTION]... --root DIR\n"
                                "       tvnserve PROFILE.ftp [OPTION]...\n";

} // namespace

const std::string kServeUsage =
    std::string(kUsageLines) + "Try 'tvnserve --help' for every option.";

namespace {

// getopt_long reports a long option by its value; these stay clear of every character.
constexpr int kFirstFlagValue = 256;

// --help fits a terminal of 80 columns: each flag's text starts in one column and its words
// wrap below it.
constexpr size_t kHelpWidth = 80;
constexpr size_t kHelpIndent = 26;

// One flag's entry of --help; a syntax too long for its column stands on a line of its own.
std::string HelpEntry(const std::string& syntax, const std::string& text) {
    std::string entry;
    std::string line = "  " + syntax;
    if (line.size() + 2 > kHelpIndent) {
        entry = line + "\n";
        line.clear();
    }
    line.resize(kHelpIndent, ' ');
    bool lineHasWords = false;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = std::string_view(text).substr(start, end - start);
        if (lineHasWords && line.size() + 1 + word.size() > kHelpWidth) {
            entry += line + "\n";
            line.assign(kHelpIndent, ' ');
            lineHasWords = false;
        }
        if (lineHasWords)
            line += ' ';
        line += word;
        lineHasWords = true;
        start = end + 1;
    }
    return entry + line + "\n";
}

std::string DefaultRootFolder() {
    const char* home = std::getenv("HOME");
    return DefaultRootFolderIn(std::string(home ? home : "") + "/Desktop");
}

// The settings of a profile file, as the manager reads them.
ParsedCommandLine FromProfile(const std::string& path) {
    // A server starts serving at once: a profile that does not say what to serve is an error
    // rather than the defaults, which would serve the desktop's site folder to guests.
    const std::string named = "the profile '" + path + "'";
    ProfileNotes notes;
    ProfileSettings profile;
    try {
        profile = ReadProfileFile(path, DefaultRootFolder(), &notes);
    } catch (const ProfileReadError& error) {
        return {std::nullopt, "cannot read " + named + ": " + error.what()};
    }
    if (!notes.existed)
        return {std::nullopt, "cannot read " + named + ": " + strerror(ENOENT)};
    if (notes.heldNoSettings)
        return {std::nullopt, named + " holds no [Settings] section"};
    // SECURITY: whoever may change the profile decides who logs in with which rights.
    if (!notes.untrusted.empty())
        return {std::nullopt, notes.untrusted + "; only its owner may be able to change it"};
    ServeOptions options;
    // Without a window there is no one address to guess: dynamic addressing listens on all.
    options.address = profile.DynamicAddressing() ? "" : profile.LocalAddress();
    if (!IsListenAddress(options.address))
        return {std::nullopt, named + ": LocalAddress needs a numeric IPv4 or IPv6 address, not '" +
                                  options.address + "'"};
    options.port = profile.LocalPort();
    options.rootFolder = profile.RootFolder();
    options.users = profile.Passwords();
    options.downloaders = profile.DownloadPasswords();
    options.allowGuests = profile.AllowGuests();
    options.limits = profile.Limits();
    options.extensions = profile.Extensions();
    options.encryption = profile.Encryption();
    options.transferLog = profile.TransferLog();
    options.announce = profile.Announce();
    // The profile's name, as the window shows it.
    options.announceName = std::filesystem::path(path).stem().string();
    for (const std::string& warning : notes.warnings)
        options.warnings.push_back(named + ": " + warning);
    return {options, {}};
}

std::vector<option> LongOptions() {
    std::vector<option> table;
    int value = kFirstFlagValue;
    for (const ServeFlag& flag : ServeFlags())
        table.push_back({flag.name,
                         !flag.valueName      ? no_argument
                         : flag.valueOptional ? optional_argument
                                              : required_argument,
                         nullptr, value++});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

const ServeFlag* FlagOf(int value) {
    auto flags = ServeFlags();
    size_t index = size_t(value - kFirstFlagValue);
    return value >= kFirstFlagValue && index < flags.size() ? &flags[index] : nullptr;
}

// Why getopt_long stopped at the argument before optind (it prints nothing itself).
std::string Refusal(int result, char** argv) {
    const ServeFlag* flag = FlagOf(optopt);
    if (flag && result == ':')
        return std::string("--") + flag->name + " needs a value";
    if (flag)
        return std::string("--") + flag->name + " takes no value";
    if (optopt > 0 && optopt < kFirstFlagValue)
        return std::string("unknown argument '-") + char(optopt) + "'";
    return std::string("unknown argument '") + argv[optind - 1] + "'";
}

const ServeFlag* FlagNamed(std::string_view name) {
    for (const ServeFlag& flag : ServeFlags())
        if (name == flag.name)
            return &flag;
    return nullptr;
}

// The one argument that is neither an option nor an option's value, when --root is not among
// them: a profile, whose keys the options then override. Nothing for any other command line.
const char* ProfileArgument(int argc, char** argv) {
    const char* profile = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.substr(0, 2) != "--") {
            if (profile)
                return nullptr;
            profile = argv[i];
            continue;
        }
        std::string_view name = argument.substr(2, argument.find('=') - 2);
        if (name == "root")
            return nullptr;
        const ServeFlag* flag = FlagNamed(name);
        if (flag && flag->valueName && !flag->valueOptional &&
            argument.find('=') == std::string_view::npos)
            ++i;
    }
    return profile;
}

} // namespace

ParsedCommandLine ParseServeCommandLine(int argc, char** argv) {
    const std::vector<option> table = LongOptions();
    ServeOptions options;
    const char* profile = ProfileArgument(argc, argv);
    if (profile) {
        ParsedCommandLine read = FromProfile(profile);
        if (!read.options)
            return read;
        options = std::move(*read.options);
        options.profileFile = profile;
    }
    optind = 0; // a fresh scan, also when a test parses more than one command line
    opterr = 0;
    for (int result; (result = getopt_long(argc, argv, ":", table.data(), nullptr)) != -1;) {
        const ServeFlag* flag = FlagOf(result);
        if (!flag)
            return {std::nullopt, Refusal(result, argv)};
        if (!flag->apply)
            return {std::nullopt, {}, flag->action};
        if (std::string refused = flag->apply(options, optarg); !refused.empty())
            return {std::nullopt, refused};
    }
    // Arguments that are no options stand at the end now, in their order.
    if (profile && optind == argc - 1)
        return {options, {}};
    if (optind < argc)
        return {std::nullopt, std::string("unknown argument '") + argv[optind] + "'"};
    if (options.rootFolder.empty())
        return {std::nullopt, "--root is required"};
    return {options, {}};
}

std::string ServeHelp() {
    std::string help = std::string(kUsageLines) +
                       "Serves one folder over FTP until SIGINT or SIGTERM, and reports every\n"
                       "change of the users and every finished transfer on standard output.\n"
                       "SIGHUP reads the profile or users files again, for the next logins,\n"
                       "and reopens the transfer log.\n\nOptions:\n";
    for (const ServeFlag& flag : ServeFlags()) {
        std::string text = flag.help;
        if (!flag.defaultText.empty())
            text += std::string(" (default: ") + flag.defaultText + ")";
        help += HelpEntry(FlagSyntax(flag), text);
    }
    return help;
}

} // namespace tvn
