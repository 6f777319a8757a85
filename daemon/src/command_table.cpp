// SPDX-License-Identifier: MIT
// The command set as data: each word with its gates (login, the option that switches it on,
// full access) and its handler. Words the daemon knows but does not carry out have a list of
// their own, so that they get 502 rather than 500.
#include "equals_ignoring_ascii_case.h"
#include "user_session.h"

#include <algorithm>
#include <span>

namespace tvn {

struct UserSession::Command {
    std::string_view word;
    void (*run)(UserSession& session, std::string_view argument);
    bool needsLogin = true;
    // The row is there only while this option is on; nullptr: always.
    int32_t DaemonOptions::*option = nullptr;
    // For users with full access only: what the others are answered.
    const reply::Text* refusal = nullptr;
    // Reaches a transfer that has not connected yet at once, ahead of the lines before it.
    bool interruptsTransfer = false;
};

namespace {

constexpr auto kExtended = &DaemonOptions::extendedCommands;
constexpr auto kPassive = &DaemonOptions::passiveMode;
constexpr auto kManaging = &DaemonOptions::fileManagement;
constexpr auto kTls = &DaemonOptions::tls;

// Known, and answered 502 while no row of the table carries them out.
constexpr std::string_view kNotImplemented[] = {
    "pasv", "acct", "smnt", "stou", "appe", "allo", "rest", "rnfr", "rnto",
    "dele", "rmd",  "mkd",  "nlst", "site", "syst", "stat", "help",
};

std::string_view CommandWord(std::string_view line) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return {};
    line.remove_prefix(start);
    return line.substr(0, line.find(' '));
}

} // namespace

std::span<const UserSession::Command> UserSession::CommandTable() {
    using S = UserSession;
    using A = std::string_view;
    static const Command kCommands[] = {
        {"user", [](S& s, A a) { s.HandleUser(a); }, false, nullptr, nullptr, true},
        {"pass", [](S& s, A a) { s.HandlePass(a); }, false},
        {"noop", [](S& s, A) { s.Reply(reply::kOk); }, false},
        {"feat", [](S& s, A) { s.HandleFeatures(); }, false, kExtended},
        {"type", [](S& s, A a) { s.HandleType(a); }},
        {"mode", [](S& s, A a) { s.HandleMode(a); }},
        {"stru", [](S& s, A a) { s.HandleStructure(a); }},
        {"port", [](S& s, A a) { s.HandlePort(a); }},
        {"cwd", [](S& s, A a) { s.HandleChangeFolder(a); }},
        {"cdup", [](S& s, A) { s.HandleChangeFolder(".."); }},
        {"pwd", [](S& s, A) { s.HandlePrintFolder(); }},
        {"list", [](S& s, A a) { s.HandleList(a, ListStyle::kLong); }},
        {"retr", [](S& s, A a) { s.HandleRetrieve(a); }},
        {"stor", [](S& s, A a) { s.HandleStore(a); }, true, nullptr, &reply::kUploadsNotPermitted},
        {"rein", [](S& s, A) { s.HandleReinitialize(); }, true, nullptr, nullptr, true},
        {"quit", [](S& s, A) { s.Close(); }, true, nullptr, nullptr, true},
        {"abor", [](S& s, A) { s.HandleAbort(); }, true, nullptr, nullptr, true},
        {"pasv", [](S& s, A) { s.HandlePassive(); }, true, kPassive},
        {"epsv", [](S& s, A a) { s.HandleExtendedPassive(a); }, true, kPassive},
        {"eprt", [](S& s, A a) { s.HandleExtendedPort(a); }, true, kPassive},
        {"syst", [](S& s, A) { s.Reply(reply::kSystemType); }, true, kExtended},
        {"size", [](S& s, A a) { s.HandleSize(a); }, true, kExtended},
        {"mdtm", [](S& s, A a) { s.HandleModificationTime(a); }, true, kExtended},
        {"rest", [](S& s, A a) { s.HandleRestart(a); }, true, kExtended},
        {"nlst", [](S& s, A a) { s.HandleList(a, ListStyle::kNames); }, true, kExtended},
        {"mlsd", [](S& s, A a) { s.HandleList(a, ListStyle::kFacts); }, true, kExtended},
        {"mlst", [](S& s, A a) { s.HandleFacts(a); }, true, kExtended},
        {"opts", [](S& s, A a) { s.HandleOptions(a); }, true, kExtended},
        {"help", [](S& s, A) { s.HandleHelp(); }, true, kExtended},
        {"stat", [](S& s, A a) { s.HandleStatus(a); }, true, kExtended},
        // Before login, as clients name themselves right after the greeting.
        {"clnt", [](S& s, A a) { s.HandleClient(a); }, false, kExtended},
        // SITE's words each have their option; either option brings SITE itself.
        {"site", [](S& s, A a) { s.HandleSite(a); }, true, kExtended},
        {"site", [](S& s, A a) { s.HandleSite(a); }, true, kManaging},
        {"mfmt", [](S& s, A a) { s.HandleSetModificationTime(a); }, true, kManaging,
         &reply::kNeedsFullAccess},
        {"mkd", [](S& s, A a) { s.HandleMakeFolder(a); }, true, kManaging,
         &reply::kNeedsFullAccess},
        {"rmd", [](S& s, A a) { s.HandleRemoveFolder(a); }, true, kManaging,
         &reply::kNeedsFullAccess},
        {"dele", [](S& s, A a) { s.HandleDelete(a); }, true, kManaging, &reply::kNeedsFullAccess},
        {"rnfr", [](S& s, A a) { s.HandleRenameFrom(a); }, true, kManaging,
         &reply::kNeedsFullAccess},
        {"rnto", [](S& s, A a) { s.HandleRenameTo(a); }, true, kManaging, &reply::kNeedsFullAccess},
        {"appe", [](S& s, A a) { s.HandleAppend(a); }, true, kManaging, &reply::kNeedsFullAccess},
        {"auth", [](S& s, A a) { s.HandleAuth(a); }, false, kTls},
        {"pbsz", [](S& s, A) { s.HandleProtectionBufferSize(); }, false, kTls},
        {"prot", [](S& s, A a) { s.HandleProtection(a); }, false, kTls},
        // The rest of the session in clear would give away what TLS protected.
        {"ccc", [](S& s, A) { s.Reply(reply::kPolicyDenied); }, false, kTls},
    };
    return kCommands;
}

bool UserSession::IsSwitchedOn(const Command& command) const {
    return !command.option || (*options_).*(command.option) != 0;
}

const UserSession::Command* UserSession::FindCommand(std::string_view word) const {
    for (const Command& command : CommandTable())
        if (IsSwitchedOn(command) && EqualsIgnoringAsciiCase(word, command.word))
            return &command;
    return nullptr;
}

bool UserSession::InterruptsTransfer(std::string_view line) const {
    const Command* command = FindCommand(CommandWord(line));
    return command && command->interruptsTransfer;
}

std::vector<std::string> UserSession::CommandWords() const {
    std::vector<std::string> words;
    for (const Command& command : CommandTable()) {
        if (!IsSwitchedOn(command))
            continue;
        std::string word(command.word);
        for (char& c : word)
            c = char(c - 'a' + 'A');
        if (std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(std::move(word));
    }
    return words;
}

void UserSession::ExecuteCommand(std::string_view line) {
    if (connected == 0)
        return;
    auto self = shared_from_this();
    Notify(UsersChanged, nullptr);
    // The host may have killed this session from its callback.
    if (destroyed_ || connected == 0)
        return;

    std::string_view word = CommandWord(line);
    if (word.empty())
        return;
    line.remove_prefix(size_t(word.data() - line.data()));
    std::string_view argument = line.size() > word.size() ? line.substr(word.size() + 1) : "";

    const Command* command = FindCommand(word);
    // Before login every word but the few that lead to it gets the same answer, known or not.
    if (!loggedIn && !(command && !command->needsLogin)) {
        Reply(reply::kNotLoggedIn);
        return;
    }
    if (!command) {
        for (std::string_view known : kNotImplemented)
            if (EqualsIgnoringAsciiCase(word, known))
                return void(Reply(reply::kNotImplemented));
        Reply(reply::Unrecognized(word, argument));
        return;
    }
    if (command->refusal && fullAccess != 1)
        return void(Reply(*command->refusal));
    command->run(*this, argument);
}

} // namespace tvn
