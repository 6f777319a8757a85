// SPDX-License-Identifier: MIT
#include "console_host.h"

#include "connect_url.h"
#include "listen_address.h"
#include "login_decision.h"
#include "printable_text.h"
#include "serve_sandbox.h"
#include "user_status.h"

#include <chrono>
#include <unistd.h>
#include <vector>

namespace tvn {

ConsoleHost* ConsoleHost::current_ = nullptr;

namespace {
// Some hundred lines: a burst of visits is kept whole, and a reader that stopped costs no more.
constexpr size_t kPendingReports = 64 * 1024;

// What to add when encryption could not be read again because its key is one that only the
// account given up at start may read: nothing but a restart reads it.
std::string RestartNoteFor(const ServerEncryption& encryption) {
    const std::string key =
        encryption.keyFile.empty() ? DefaultTlsFolder() + "/key.pem" : encryption.keyFile;
    // access() asks the permissions alone, not the sandbox.
    if (encryption.mode == Encryption::kOff || access(key.c_str(), R_OK) == 0 || errno != EACCES)
        return {};
    return "; the key '" + key + "' was read before root was given up: a restart is needed";
}
} // namespace

ConsoleHost::ConsoleHost(ServeOptions options)
    : options_(std::move(options)), output_(STDOUT_FILENO, kPendingReports) {
    current_ = this;
}

ConsoleHost::~ConsoleHost() {
    Stop();
    current_ = nullptr;
}

bool ConsoleHost::Start() {
    daemon_ = CreateDaemonOn(options_.address, options_.port, options_.rootFolder,
                             &ConsoleHost::DaemonNotify);
    if (!daemon_)
        return false;
    for (auto [option, value] : DaemonOptionsOf(options_.extensions))
        TVNSetDaemonOption(daemon_, option, value);
    ApplyServerLimits(daemon_, options_.limits);
    return true;
}

bool ConsoleHost::Encrypt(const TlsIdentity& identity, std::string& error) {
    return ApplyEncryption(daemon_, options_.encryption, identity, error);
}

bool ConsoleHost::OpenTransferLog(std::string& error) {
    return options_.transferLog.empty() || transferLog_.Open(options_.transferLog, error);
}

void ConsoleHost::Announce() {
    if (!options_.announce || !daemon_)
        return;
    char address[64] = {};
    int32_t port = 0;
    TVNGetSocketInfo(daemon_, address, sizeof address, &port);
    if (!ServesOtherMachines(address)) {
        output_.Line("Not announced on the local network: only this machine is served");
        return;
    }
    if (std::string error; !announcer_.Start(options_.announceName, address, port, error))
        output_.Line(error);
}

void ConsoleHost::Reload(ParsedCommandLine reread) {
    ReopenTransferLog();
    if (!reread.options) {
        output_.Line("tvnserve: reload: " + reread.error + "; the settings from before stay");
        return;
    }
    ServeOptions& next = *reread.options;
    for (const std::string& warning : next.warnings)
        output_.Line("tvnserve: warning: " + warning);
    // Passwords from the command line or standard input are not there to be read again.
    for (const auto* names : {&options_.usersAsked, &options_.usersGiven})
        for (const std::string& name : *names)
            next.users.SetPasswordFor(name, options_.users.PasswordFor(name));
    for (const auto* names : {&options_.downloadersAsked, &options_.downloadersGiven})
        for (const std::string& name : *names)
            next.downloaders.SetPasswordFor(name, options_.downloaders.PasswordFor(name));
    for (const std::string& warning : BothListsWarnings(next.users, next.downloaders))
        output_.Line("tvnserve: warning: " + warning);
    ReportRestartNeeded(next);
    ReportSandboxLacks(next);
    if (!ReloadEncryption(next.encryption))
        next.encryption = options_.encryption;
    for (auto [option, value] : DaemonOptionsOf(next.extensions))
        TVNSetDaemonOption(daemon_, option, value);
    ApplyServerLimits(daemon_, next.limits);
    options_.users = std::move(next.users);
    options_.downloaders = std::move(next.downloaders);
    options_.allowGuests = next.allowGuests;
    options_.limits = next.limits;
    options_.extensions = next.extensions;
    options_.encryption = next.encryption;
    output_.Line("tvnserve: reloaded: " + std::to_string(options_.users.Lines().size()) +
                 " users, guests " + (options_.allowGuests ? "allowed" : "refused") +
                 ", for the next logins");
}

void ConsoleHost::ReopenTransferLog() {
    if (!transferLog_.IsOpen())
        return;
    if (std::string error; !transferLog_.Reopen(error))
        output_.Line("tvnserve: transfer log: " + error + "; still writing to the old file");
}

void ConsoleHost::ReportRestartNeeded(const ServeOptions& reread) {
    const struct {
        const char* what;
        std::string running, asked;
    } fixed[] = {
        {"address", options_.address, reread.address},
        {"port", std::to_string(options_.port), std::to_string(reread.port)},
        {"root folder", options_.rootFolder, reread.rootFolder},
        {"transfer log", options_.transferLog, reread.transferLog},
    };
    for (const auto& setting : fixed)
        if (setting.running != setting.asked)
            output_.Line(std::string("tvnserve: reload: the ") + setting.what + " changed from '" +
                         setting.running + "' to '" + setting.asked +
                         "': a restart is needed to apply it");
}

void ConsoleHost::ReportSandboxLacks(const ServeOptions& reread) {
    if (!sandbox_)
        return;
    // The root folder and the transfer log stay as they are, as said above.
    ServeOptions applied = reread;
    applied.rootFolder = options_.rootFolder;
    applied.transferLog = options_.transferLog;
    if (std::string line = RestartNeededFor(*sandbox_, GrantsFor(applied, ListeningPort()));
        !line.empty())
        output_.Line("tvnserve: reload: " + line);
}

bool ConsoleHost::ReloadEncryption(const ServerEncryption& reread) {
    TlsIdentity identity;
    if (reread.mode != Encryption::kOff) {
        identity = IdentityFor(reread, geteuid());
        if (!identity.error.empty()) {
            output_.Line("tvnserve: reload: TLS: " + identity.error +
                         "; encryption stays as it was" + RestartNoteFor(reread));
            return false;
        }
    }
    if (std::string refused; !ApplyEncryption(daemon_, reread, identity, refused)) {
        output_.Line("tvnserve: reload: TLS: " + refused + "; encryption stays as it was" +
                     RestartNoteFor(reread));
        return false;
    }
    if (identity.made)
        output_.Line("Made a self-signed certificate: " + identity.certificateFile);
    return true;
}

void ConsoleHost::Stop() {
    // Withdrawn first: nobody should be sent to a site that no longer answers.
    announcer_.Stop();
    if (daemon_)
        TVNDestroyDaemon(daemon_);
    daemon_ = nullptr;
    shown_.clear();
}

bool ConsoleHost::SocketInfo(std::string& address, int& port) const {
    char text[64];
    int32_t number = 0;
    if (!daemon_ || !TVNGetSocketInfo(daemon_, text, sizeof text, &number))
        return false;
    address = text;
    port = number;
    return true;
}

std::string ConsoleHost::ListeningOn() const {
    std::string address;
    int port = 0;
    return SocketInfo(address, port) ? AddressWithPort(address, port) : std::string();
}

int ConsoleHost::ListeningPort() const {
    std::string address;
    int port = 0;
    return SocketInfo(address, port) ? port : 0;
}

void ConsoleHost::ReportEnd(const FinishedTransfer& transfer) {
    // The log first: once the console shows a transfer, its line is in the file.
    if (transferLog_.IsOpen()) {
        const std::time_t ended = std::chrono::system_clock::to_time_t(
            transfer.started +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(transfer.duration));
        if (std::string error; !transferLog_.Append(XferlogLine(transfer, ended), error))
            output_.Line("tvnserve: transfer log: " + error);
    }
    output_.Line(ConsoleEndLine(transfer));
}

std::vector<std::string> ConsoleHost::ConnectUrls() const {
    char address[64] = {};
    int32_t port = 0;
    std::vector<std::string> urls;
    if (!daemon_ || !TVNGetSocketInfo(daemon_, address, sizeof address, &port))
        return urls;
    // Without guests a client must name a user; the first one is the likely one.
    const std::string user = options_.allowGuests || options_.users.Lines().empty()
                                 ? std::string()
                                 : options_.users.NameOf(0);
    for (const std::string& served : ServedAddresses(address))
        urls.push_back(ConnectUrl(served, port, user));
    return urls;
}

void ConsoleHost::DaemonNotify(int32_t event, LoginRequest* request) {
    if (!current_)
        return;
    if (event == LoginCheck && request)
        DecideLogin(*request, current_->options_.allowGuests, current_->options_.users,
                    current_->options_.downloaders);
    else if (event == UsersChanged) {
        current_->changed_ = true;
        // A session's next transfer may start within the same call of TVNProcessEvents: its
        // end is read now, while the record still holds it, where that costs little. Most
        // changes are commands, which end nothing: only a new end is worth a walk.
        if (current_->daemon_ && current_->shown_.size() <= kEndsAtOnce &&
            current_->ends_.NewEnds(current_->daemon_))
            current_->ReportEnds();
    }
}

int ConsoleHost::ReportChanges() {
    if (!changed_ || !daemon_)
        return -1;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextReport_)
        return int(std::chrono::ceil<std::chrono::milliseconds>(nextReport_ - now).count());
    changed_ = false;
    const size_t listed = ReportUsers();
    const auto took = std::chrono::steady_clock::now() - now;
    nextReport_ = listed < kFewUsers ? now : now + took * kWalkShare;
    return -1;
}

void ConsoleHost::ReportEnds() {
    UserInfo info;
    for (UserHandle user = TVNGetFirstUser(daemon_, &info); user;
         user = TVNGetNextUser(daemon_, user, &info))
        if (std::optional<FinishedTransfer> ended = ends_.Check(daemon_, user, info))
            ReportEnd(*ended);
}

size_t ConsoleHost::ReportUsers() {
    // Runs after every command of every user: it neither builds a new list nor allocates for
    // users whose line stays the same, so that thousands of idle users cost little each time.
    ++walk_;
    std::vector<UserHandle> gone;
    UserInfo info;
    std::string line;
    size_t listed = 0;
    for (UserHandle user = TVNGetFirstUser(daemon_, &info); user;
         user = TVNGetNextUser(daemon_, user, &info)) {
        line.assign(info.origin)
            .append(" ")
            .append(info.userName[0] ? info.userName : "-")
            .append(" ")
            .append(StatusWord(info));
        if (std::optional<FinishedTransfer> ended = ends_.Check(daemon_, user, info))
            ReportEnd(*ended);
        auto [shown, added] = shown_.try_emplace(user);
        if (added || shown->second.line != line)
            output_.Line(Printable(line));
        // QUIT during a transfer also clears connected while it waits for the worker; only a
        // user who has left is logged out as well (QUIT stands behind the login).
        if (info.connected == 0 && info.loggedIn == 0) {
            shown_.erase(shown);
            ends_.Forget(user);
            gone.push_back(user);
            continue;
        }
        shown->second.line = line;
        shown->second.walk = walk_;
        ++listed;
    }
    if (listed != shown_.size()) {
        ends_.ForgetIf([this](UserHandle user) {
            auto shown = shown_.find(user);
            return shown == shown_.end() || shown->second.walk != walk_;
        });
        std::erase_if(shown_, [this](const auto& entry) { return entry.second.walk != walk_; });
    }
    // A server that runs for months must not keep every visitor who has left.
    for (UserHandle user : gone)
        TVNKillUser(daemon_, user);
    return listed;
}

} // namespace tvn
