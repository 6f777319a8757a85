// SPDX-License-Identifier: MIT
// SITE and its words, each with the option that brings it: HELP with the extended commands,
// CHMOD and UTIME with file management. A word that is unknown or switched off gets 504.
#include "equals_ignoring_ascii_case.h"
#include "first_word.h"
#include "user_session.h"

namespace tvn {

struct UserSession::SiteCommand {
    std::string_view word;
    int32_t DaemonOptions::*option;
    // For users with full access only: what the others are answered.
    const reply::Text* refusal;
    void (*run)(UserSession& session, std::string_view argument);
};

std::span<const UserSession::SiteCommand> UserSession::SiteCommandTable() {
    using S = UserSession;
    using A = std::string_view;
    static const SiteCommand kSiteCommands[] = {
        {"chmod", &DaemonOptions::fileManagement, &reply::kNeedsFullAccess,
         [](S& s, A a) { s.HandleSiteMode(a); }},
        {"help", &DaemonOptions::extendedCommands, nullptr, [](S& s, A) { s.HandleSiteHelp(); }},
        {"utime", &DaemonOptions::fileManagement, &reply::kNeedsFullAccess,
         [](S& s, A a) { s.HandleSiteTime(a); }},
    };
    return kSiteCommands;
}

void UserSession::HandleSite(std::string_view argument) {
    const auto [word, rest] = SplitFirstWord(argument);
    for (const SiteCommand& command : SiteCommandTable()) {
        if ((*options_).*(command.option) == 0 || !EqualsIgnoringAsciiCase(word, command.word))
            continue;
        if (command.refusal && fullAccess != 1)
            return void(Reply(*command.refusal));
        command.run(*this, rest.value_or(""));
        return;
    }
    Reply(reply::kSiteWordUnsupported);
}

void UserSession::HandleSiteHelp() {
    std::string words;
    for (const SiteCommand& command : SiteCommandTable()) {
        if ((*options_).*(command.option) == 0)
            continue;
        words += ' ';
        for (char c : command.word)
            words += char(c - 'a' + 'A');
    }
    ReplyLines(reply::SiteHelp(), {words});
}

} // namespace tvn
