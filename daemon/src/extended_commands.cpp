// SPDX-License-Identifier: MIT
// The extended commands: facts about files (SIZE, MDTM, MLST), resuming (REST), and the
// conveniences clients probe for (FEAT, SYST, OPTS, HELP, STAT, CLNT).
#include "daemon_limits.h"
#include "equals_ignoring_ascii_case.h"
#include "listing.h"
#include "user_session.h"
#include "virtual_path.h"

#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>

namespace tvn {

// Answers the commands that describe files, the session or the server rather than move data. Paths
// for SIZE, MDTM and MLST go through OpenForFacts, which resolves the name, opens the item and
// fills in its stat record. Some handlers leave state behind: HandleRestart sets restartOffset_,
// HandleClient sets clientName_, and HandleFactOptions sets machineFacts_, which HandleFeatures
// and HandleFacts read afterwards. The features listed follow the daemon's options, so a client is
// not offered a group that is switched off.
void UserSession::HandleFeatures() {
    std::vector<std::string> features;
    if (options_->extendedCommands) {
        features.emplace_back(" CLNT");
        features.emplace_back(" MDTM");
        features.push_back(" MLST " + FactListText(machineFacts_, true));
        for (const char* feature : {" REST STREAM", " SIZE", " UTF8"})
            features.emplace_back(feature);
    }
    if (options_->fileManagement)
        features.emplace_back(" MFMT");
    if (options_->passiveMode) {
        features.emplace_back(" EPRT");
        features.emplace_back(" EPSV");
    }
    if (options_->tls) {
        for (const char* feature : {" AUTH TLS", " PBSZ", " PROT"})
            features.emplace_back(feature);
    }
    ReplyLines(reply::Features(), features);
}

UniqueFd UserSession::OpenForFacts(std::string_view argument, struct stat& info) const {
    std::string target =
        argument.empty() ? currentFolder : ResolvePath(rootFolder, currentFolder, argument);
    // O_PATH needs no read permission on the item itself and yields a descriptor good for fstat
    // but not for reading. Taking the facts from the descriptor ties them to the item that was
    // opened, even if its name is given to another meanwhile.
    UniqueFd item = site_->Open(target, fullAccess, O_PATH);
    // Anything but a regular file or a folder, such as a device or a pipe, is treated as if it did
    // not exist.
    if (!item || fstat(item.Get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
        return {};
    return item;
}

void UserSession::HandleSize(std::string_view argument) {
    struct stat info;
    // The order matters: info may be unset unless OpenForFacts succeeded. The temporary descriptor
    // closes once the condition is evaluated, as only info is needed further on.
    if (!OpenForFacts(argument, info) || !S_ISREG(info.st_mode)) {
        Reply(reply::kFileUnavailable);
        return;
    }
    // The size in IMAGE type, whatever the type: an ASCII size would mean reading the file.
    Reply(reply::FileStatus(std::to_string(info.st_size)));
}

void UserSession::HandleModificationTime(std::string_view argument) {
    struct stat info;
    if (!OpenForFacts(argument, info) || !S_ISREG(info.st_mode)) {
        Reply(reply::kFileUnavailable);
        return;
    }
    Reply(reply::FileStatus(UtcTimestamp(info.st_mtim.tv_sec)));
}

void UserSession::HandleRestart(std::string_view argument) {
    int64_t offset = -1;
    auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), offset);
    // The whole argument must be one number from 0 up. "100" passes, "12x" stops before its end,
    // "-5" parses but is negative, and a number too big for 64 bits sets error.
    if (argument.empty() || error != std::errc() || end != argument.data() + argument.size() ||
        offset < 0) {
        Reply(reply::kIllegalRestart);
        return;
    }
    restartOffset_ = uint64_t(offset);
    Reply(reply::Restarting(offset));
}

void UserSession::HandleFacts(std::string_view argument) {
    struct stat info;
    UniqueFd item = OpenForFacts(argument, info);
    if (!item) {
        Reply(reply::kFileUnavailable);
        return;
    }
    std::string shown = std::string(argument);
    if (shown.empty()) {
        std::string quoted = PrintWorkingDirectory(rootFolder, currentFolder);
        // Cuts off the quotes at both ends: "/pub" with its quotes is six characters, so substr(1,
        // 4) leaves /pub.
        shown = quoted.substr(1, quoted.size() - 2);
    }
    // The third value is true when the owner may not write the item: for mode 0444, but not for
    // 0644.
    ListEntry entry{shown, S_ISDIR(info.st_mode),  (info.st_mode & S_IWUSR) == 0,
                    false, uint64_t(info.st_size), int64_t(info.st_mtim.tv_sec)};
    // The second right needs both full access and the file management option; fullAccess counts
    // only when it is exactly 1.
    EntryRights rights{fullAccess == 1, fullAccess == 1 && options_->fileManagement != 0};
    // The leading space belongs to the MLST reply format, where it sets the fact line apart from
    // the lines with a reply code.
    ReplyLines(reply::Listing(shown), {" " + FormatFacts(entry, rights, machineFacts_)});
}

// "MLST size;" passes "size;" on, while a bare "mlst" has only four characters, so min(5, 4) makes
// the rest empty instead of letting substr throw. A word like "mlstx" matches neither form and is
// refused.
void UserSession::HandleOptions(std::string_view argument) {
    // Names are passed on as the bytes they are, so UTF-8 needs nothing switched on.
    if (EqualsIgnoringAsciiCase(argument, "utf8 on"))
        Reply(reply::kUtf8On);
    else if (EqualsIgnoringAsciiCase(argument.substr(0, 5), "mlst ") ||
             EqualsIgnoringAsciiCase(argument, "mlst"))
        HandleFactOptions(argument.substr(std::min<size_t>(5, argument.size())));
    else
        Reply(reply::kOptionNotUnderstood);
}

void UserSession::HandleFactOptions(std::string_view list) {
    // An empty list asks for no facts at all: only the names are sent.
    machineFacts_ = ParseFactList(list);
    // The reply is built from the parsed set, not from the client's text, so it shows the facts
    // now in force.
    std::string chosen = FactListText(machineFacts_, false);
    Reply(reply::MachineListOptions(chosen));
}

void UserSession::HandleClient(std::string_view argument) {
    // SECURITY: what a client says of itself is kept, and shown to the host, only up to a bound.
    clientName_ = argument.substr(0, kMaxClientName);
    Reply(reply::kOk);
}

void UserSession::HandleHelp() {
    std::string words;
    for (const std::string& word : CommandWords())
        words.append(" ").append(word);
    ReplyLines(reply::Help(), {words});
}

void UserSession::HandleStatus(std::string_view argument) {
    if (!argument.empty()) {
        Reply(reply::kStatusOfPathUnsupported);
        return;
    }
    // While passive_ is set its port is shown; otherwise the host and port held for an active
    // connection are.
    std::string data = passive_
                           ? " Data connection: passive, waiting on port " +
                                 std::to_string(passive_->address.Port())
                           : " Data connection: active, to " + HostPortText(dataHost, dataPort);
    ReplyLines(reply::Status(),
               {" Logged in as " + userName,
                std::string(" TYPE: ") + (transferType == kImage ? "IMAGE" : "ASCII"), data});
}

} // namespace tvn
