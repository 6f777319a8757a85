// SPDX-License-Identifier: MIT
// Runs one daemon without a window: decides logins, reports every change of the users on
// standard output (never waiting for it), and lets go of users whose connection has gone.
#pragma once

#include "lan_announcer.h"
#include "report_output.h"
#include "sandbox_grants.h"
#include "serve_options.h"
#include "transfer_log.h"
#include "transfer_progress.h"
#include "tvnsrv.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tvn {

class ConsoleHost {
public:
    explicit ConsoleHost(ServeOptions options);
    ~ConsoleHost();
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    // False when the daemon could not listen; errno then says why.
    bool Start();
    // Hands the started daemon its TLS mode and identity; false with error filled on refusal.
    bool Encrypt(const TlsIdentity& identity, std::string& error);
    // Opens the --transfer-log file (before root is given up, so that it may lie where only
    // root writes); false with error filled when it cannot be opened.
    bool OpenTransferLog(std::string& error);
    // Starts the --announce announcement of the started daemon; a line says why when there is
    // none.
    void Announce();
    // SIGHUP: the transfer log is opened anew, after log rotation renamed it, and the settings
    // come from reread, the command line parsed again (its root folder made canonical). Users,
    // passwords, guests, limits, extensions and encryption apply to the next logins; the
    // address, port, root folder and transfer log wait for a restart; settings that cannot be
    // read leave the running ones as they were. Each outcome is a line on the output.
    void Reload(ParsedCommandLine reread);
    // What the kernel's sandbox lets the server reach: a reload says what it lacks.
    void ConfinedTo(SandboxGrants grants) { sandbox_ = std::move(grants); }
    // "ADDRESS:PORT" the daemon listens on.
    std::string ListeningOn() const;
    int ListeningPort() const;
    const ServeOptions& Options() const { return options_; }
    // The URL of every address the daemon serves.
    std::vector<std::string> ConnectUrls() const;
    void Stop();
    // Shows the users once for all the changes of one TVNProcessEvents call. Every command of
    // every user is a change, and re-listing thousands of users at each would slow every
    // other user down: after a walk over many users the next one waits kWalkShare times as
    // long as it took. With fewer than kFewUsers every change is shown as it comes, however
    // long a busy machine made the walk take. Returns the milliseconds until a held-back
    // report is due (for poll), or -1.
    int ReportChanges();

private:
    static constexpr size_t kFewUsers = 500;
    static constexpr int kWalkShare = 20; // costly walks take at most 1/20 of the host's time
    // Up to this many users, every change looks for finished transfers at once; beyond, the
    // walks do, and two transfers of one session that end within one event call count as one.
    static constexpr size_t kEndsAtOnce = 64;

    bool SocketInfo(std::string& address, int& port) const;
    static void DaemonNotify(int32_t event, LoginRequest* request);
    // The end line of a finished transfer, and its line in the transfer log.
    void ReportEnd(const FinishedTransfer& transfer);
    void ReportEnds();
    size_t ReportUsers(); // returns how many users are listed
    void ReopenTransferLog();
    // Says which of the settings that need a restart reread asks to change.
    void ReportRestartNeeded(const ServeOptions& reread);
    // Says what reread needs that the sandbox in force does not grant.
    void ReportSandboxLacks(const ServeOptions& reread);
    // Hands the daemon reread's encryption; false, once it has said why, when it cannot.
    bool ReloadEncryption(const ServerEncryption& reread);

    static ConsoleHost* current_;
    ServeOptions options_;
    std::optional<SandboxGrants> sandbox_;
    FtpDaemonHandle daemon_ = nullptr;
    struct Shown {
        std::string line;
        uint64_t walk = 0; // the last walk that listed the user
    };
    std::unordered_map<UserHandle, Shown> shown_;
    uint64_t walk_ = 0;
    bool changed_ = false;
    std::chrono::steady_clock::time_point nextReport_{};
    ReportOutput output_;
    TransferEnds ends_;
    TransferLogFile transferLog_;
    LanAnnouncer announcer_{[this](const std::string& line) { output_.Line(line); }};
};

} // namespace tvn
