// SPDX-License-Identifier: MIT
#include "console_host.h"

#include "connect_url.h"
#include "login_decision.h"
#include "printable_text.h"
#include "user_status.h"

#include <chrono>
#include <unistd.h>
#include <vector>

namespace tvn {

ConsoleHost* ConsoleHost::current_ = nullptr;

namespace {
// Some hundred lines: a burst of visits is kept whole, and a reader that stopped costs no more.
constexpr size_t kPendingReports = 64 * 1024;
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
    daemon_ = TVNCreateDaemon(options_.address.c_str(), options_.port, options_.rootFolder.c_str(),
                              &ConsoleHost::DaemonNotify);
    if (!daemon_)
        return false;
    for (auto [option, value] : DaemonOptionsOf(options_.extensions))
        TVNSetDaemonOption(daemon_, option, value);
    ApplyServerLimits(daemon_, options_.limits);
    return true;
}

bool ConsoleHost::Encrypt(const TlsIdentity& identity, std::string& error) {
    return ApplyEncryption(daemon_, options_.encryption.mode, identity, error);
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

void ConsoleHost::Reload() {
    if (!transferLog_.IsOpen())
        return;
    if (std::string error; !transferLog_.Reopen(error))
        output_.Line("tvnserve: transfer log: " + error + "; still writing to the old file");
}

void ConsoleHost::Stop() {
    // Withdrawn first: nobody should be sent to a site that no longer answers.
    announcer_.Stop();
    if (daemon_)
        TVNDestroyDaemon(daemon_);
    daemon_ = nullptr;
    shown_.clear();
}

std::string ConsoleHost::ListeningOn() const {
    char address[32];
    int32_t port = 0;
    if (!daemon_ || !TVNGetSocketInfo(daemon_, address, sizeof address, &port))
        return {};
    return std::string(address) + ":" + std::to_string(port);
}

void ConsoleHost::ReportEnd(const FinishedTransfer& transfer) {
    output_.Line(ConsoleEndLine(transfer));
    if (!transferLog_.IsOpen())
        return;
    const std::time_t ended = std::chrono::system_clock::to_time_t(
        transfer.started +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(transfer.duration));
    if (std::string error; !transferLog_.Append(XferlogLine(transfer, ended), error))
        output_.Line("tvnserve: transfer log: " + error);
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
        DecideLogin(*request, current_->options_.allowGuests, current_->options_.users);
    else if (event == UsersChanged)
        current_->changed_ = true;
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
