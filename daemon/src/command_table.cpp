// SPDX-License-Identifier: MIT
// The command set as data: each word with its login gate and its handler. Words the daemon
// knows but does not carry out are rows too, so that they get 502 rather than 500.
#include "equals_ignoring_ascii_case.h"
#include "user_session.h"

#include <algorithm>
#include <span>

namespace tvn {

struct UserSession::Command {
    std::string_view word;
    bool needsLogin;
    // The row is there only while this option is on; nullptr: always.
    int32_t DaemonOptions::*option;
    void (*run)(UserSession& session, std::string_view argument);
};

namespace {

void ReplyNotImplemented(UserSession& session, std::string_view) {
    session.Reply(reply::kNotImplemented);
}

} // namespace

std::span<const UserSession::Command> UserSession::CommandTable() {
    using S = UserSession;
    using A = std::string_view;
    constexpr auto notImplemented = ReplyNotImplemented;
    constexpr auto extended = &DaemonOptions::extendedCommands;
    constexpr auto passive = &DaemonOptions::passiveMode;
    constexpr auto managing = &DaemonOptions::fileManagement;
    constexpr auto tls = &DaemonOptions::tls;
    // The first row whose word matches and whose option is on wins: a switched-off extension
    // falls through to its 502 row, or to no row at all.
    static const Command kCommands[] = {
        {"user", false, nullptr, [](S& s, A a) { s.HandleUser(a); }},
        {"pass", false, nullptr, [](S& s, A a) { s.HandlePass(a); }},
        {"noop", false, nullptr, [](S& s, A) { s.Reply(reply::kOk); }},
        {"feat", false, extended, [](S& s, A) { s.HandleFeatures(); }},
        {"type", true, nullptr, [](S& s, A a) { s.HandleType(a); }},
        {"mode", true, nullptr, [](S& s, A a) { s.HandleMode(a); }},
        {"stru", true, nullptr, [](S& s, A a) { s.HandleStructure(a); }},
        {"port", true, nullptr, [](S& s, A a) { s.HandlePort(a); }},
        {"cwd", true, nullptr, [](S& s, A a) { s.HandleChangeFolder(a); }},
        {"cdup", true, nullptr, [](S& s, A) { s.HandleChangeFolder(".."); }},
        {"pwd", true, nullptr, [](S& s, A) { s.HandlePrintFolder(); }},
        {"list", true, nullptr, [](S& s, A a) { s.HandleList(a, ListStyle::kLong); }},
        {"retr", true, nullptr, [](S& s, A a) { s.HandleRetrieve(a); }},
        {"stor", true, nullptr, [](S& s, A a) { s.HandleStore(a); }},
        {"rein", true, nullptr, [](S& s, A) { s.HandleReinitialize(); }},
        {"quit", true, nullptr, [](S& s, A) { s.Close(); }},
        {"abor", true, nullptr, [](S& s, A) { s.HandleAbort(); }},
        {"pasv", true, passive, [](S& s, A) { s.HandlePassive(); }},
        {"epsv", true, passive, [](S& s, A a) { s.HandleExtendedPassive(a); }},
        {"eprt", true, passive, [](S& s, A a) { s.HandleExtendedPort(a); }},
        {"syst", true, extended, [](S& s, A) { s.Reply(reply::kSystemType); }},
        {"size", true, extended, [](S& s, A a) { s.HandleSize(a); }},
        {"mdtm", true, extended, [](S& s, A a) { s.HandleModificationTime(a); }},
        {"rest", true, extended, [](S& s, A a) { s.HandleRestart(a); }},
        {"nlst", true, extended, [](S& s, A a) { s.HandleList(a, ListStyle::kNames); }},
        {"mlsd", true, extended, [](S& s, A a) { s.HandleList(a, ListStyle::kFacts); }},
        {"mlst", true, extended, [](S& s, A a) { s.HandleFacts(a); }},
        {"opts", true, extended, [](S& s, A a) { s.HandleOptions(a); }},
        {"help", true, extended, [](S& s, A) { s.HandleHelp(); }},
        {"stat", true, extended, [](S& s, A a) { s.HandleStatus(a); }},
        // Before login, as clients name themselves right after the greeting.
        {"clnt", false, extended, [](S& s, A a) { s.HandleClient(a); }},
        // SITE's words each have their option; either option brings SITE itself.
        {"site", true, extended, [](S& s, A a) { s.HandleSite(a); }},
        {"site", true, managing, [](S& s, A a) { s.HandleSite(a); }},
        {"mfmt", true, managing, [](S& s, A a) { s.HandleSetModificationTime(a); }},
        {"mkd", true, managing, [](S& s, A a) { s.HandleMakeFolder(a); }},
        {"rmd", true, managing, [](S& s, A a) { s.HandleRemoveFolder(a); }},
        {"dele", true, managing, [](S& s, A a) { s.HandleDelete(a); }},
        {"rnfr", true, managing, [](S& s, A a) { s.HandleRenameFrom(a); }},
        {"rnto", true, managing, [](S& s, A a) { s.HandleRenameTo(a); }},
        {"appe", true, managing, [](S& s, A a) { s.HandleAppend(a); }},
        {"auth", false, tls, [](S& s, A a) { s.HandleAuth(a); }},
        {"pbsz", false, tls, [](S& s, A) { s.HandleProtectionBufferSize(); }},
        {"prot", false, tls, [](S& s, A a) { s.HandleProtection(a); }},
        // The rest of the session in clear would give away what TLS protected.
        {"ccc", false, tls, [](S& s, A) { s.Reply(reply::kPolicyDenied); }},
        {"pasv", true, nullptr, notImplemented},
        {"acct", true, nullptr, notImplemented},
        {"smnt", true, nullptr, notImplemented},
        {"stou", true, nullptr, notImplemented},
        {"appe", true, nullptr, notImplemented},
        {"allo", true, nullptr, notImplemented},
        {"rest", true, nullptr, notImplemented},
        {"rnfr", true, nullptr, notImplemented},
        {"rnto", true, nullptr, notImplemented},
        {"dele", true, nullptr, notImplemented},
        {"rmd", true, nullptr, notImplemented},
        {"mkd", true, nullptr, notImplemented},
        {"nlst", true, nullptr, notImplemented},
        {"site", true, nullptr, notImplemented},
        {"syst", true, nullptr, notImplemented},
        {"stat", true, nullptr, notImplemented},
        {"help", true, nullptr, notImplemented},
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

std::vector<std::string> UserSession::CommandWords() const {
    std::vector<std::string> words;
    for (const Command& command : CommandTable()) {
        if (!IsSwitchedOn(command) || command.run == ReplyNotImplemented)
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

    size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return;
    line.remove_prefix(start);
    size_t space = line.find(' ');
    std::string_view word = line.substr(0, space);
    std::string_view argument = space == std::string_view::npos ? "" : line.substr(space + 1);

    const Command* command = FindCommand(word);
    // Before login every word but the few that lead to it gets the same answer, known or not.
    if (!loggedIn && !(command && !command->needsLogin)) {
        Reply(reply::kNotLoggedIn);
        return;
    }
    if (!command) {
        // Intended: word and argument stand side by side, without a space, as clients have
        // always read this answer.
        std::string text = "Command not recognized: '";
        text.append(word).append(argument).append("'");
        Reply(reply::kUnrecognizedCode, text);
        return;
    }
    command->run(*this, argument);
}

} // namespace tvn
