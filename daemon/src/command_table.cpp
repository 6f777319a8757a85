// The command set as data: each word with its login gate and its handler. Words the daemon
// knows but does not carry out are rows too, so that they get 502 rather than 500.
#include "equals_ignoring_ascii_case.h"
#include "user_session.h"

namespace tvn {

struct UserSession::Command {
    std::string_view word;
    bool needsLogin;
    // The row is there only while this option is on; nullptr: always.
    int32_t DaemonOptions::*option;
    void (*run)(UserSession& session, std::string_view argument);
};

const UserSession::Command* UserSession::FindCommand(std::string_view word) const {
    using S = UserSession;
    using A = std::string_view;
    auto notImplemented = [](S& s, A) { s.Reply(reply::kNotImplemented); };
    // The first row whose word matches and whose option is on wins: a switched-off extension
    // falls through to its 502 row, or to no row at all.
    static const Command kCommands[] = {
        {"user", false, nullptr, [](S& s, A a) { s.HandleUser(a); }},
        {"pass", false, nullptr, [](S& s, A a) { s.HandlePass(a); }},
        {"noop", false, nullptr, [](S& s, A) { s.Reply(reply::kOk); }},
        {"type", true, nullptr, [](S& s, A a) { s.HandleType(a); }},
        {"mode", true, nullptr, [](S& s, A a) { s.HandleMode(a); }},
        {"stru", true, nullptr, [](S& s, A a) { s.HandleStructure(a); }},
        {"port", true, nullptr, [](S& s, A a) { s.HandlePort(a); }},
        {"cwd", true, nullptr, [](S& s, A a) { s.HandleChangeFolder(a); }},
        {"cdup", true, nullptr, [](S& s, A) { s.HandleChangeFolder(".."); }},
        {"pwd", true, nullptr, [](S& s, A) { s.HandlePrintFolder(); }},
        {"list", true, nullptr, [](S& s, A a) { s.HandleList(a); }},
        {"retr", true, nullptr, [](S& s, A a) { s.HandleRetrieve(a); }},
        {"stor", true, nullptr, [](S& s, A a) { s.HandleStore(a); }},
        {"rein", true, nullptr, [](S& s, A) { s.HandleReinitialize(); }},
        {"quit", true, nullptr, [](S& s, A) { s.Close(); }},
        {"abor", true, nullptr, [](S& s, A) { s.HandleAbort(); }},
        {"pasv", true, &DaemonOptions::passiveMode, [](S& s, A) { s.HandlePassive(); }},
        {"epsv", true, &DaemonOptions::passiveMode, [](S& s, A a) { s.HandleExtendedPassive(a); }},
        {"eprt", true, &DaemonOptions::passiveMode, [](S& s, A a) { s.HandleExtendedPort(a); }},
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
    for (const Command& command : kCommands) {
        if (command.option && (*options_).*(command.option) == 0)
            continue;
        if (EqualsIgnoringAsciiCase(word, command.word))
            return &command;
    }
    return nullptr;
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
