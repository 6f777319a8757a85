// SPDX-License-Identifier: MIT
// tvnserve: the FTP daemon as a console program, for servers, scripts and tests.
#include "console_host.h"
#include "listen_failure.h"
#include "password_prompt.h"
#include "qr_code.h"
#include "sandbox_grants.h"
#include "serve_account.h"
#include "serve_options.h"
#include "serve_sandbox.h"
#include "unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int UsageError(const std::string& reason) {
    std::fprintf(stderr, "tvnserve: %s\n%s\n", reason.c_str(), tvn::kServeUsage.c_str());
    return 2;
}

// The daemon compares paths with its root as given, so it gets the canonical absolute form.
bool CanonicalFolder(std::string& folder) {
    char resolved[PATH_MAX];
    struct stat info;
    if (!realpath(folder.c_str(), resolved) || stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    folder = resolved;
    return true;
}

tvn::UniqueFd SignalDescriptor() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    return tvn::UniqueFd(signalfd(-1, &stopping, SFD_CLOEXEC));
}

// What a run serves with, once the command line and what it names have been read.
struct Startup {
    tvn::ServeOptions options;
    tvn::ServeAccount account;
    tvn::TlsIdentity identity;
};

// Nothing when the run ends before serving, with its exit code.
std::optional<Startup> Prepare(int argc, char** argv, int& exitCode) {
    exitCode = 0;
    // Before the command line: the default connection limit is derived from it.
    const std::string raised = tvn::RaiseDescriptorLimit();
    auto parsed = tvn::ParseServeCommandLine(argc, argv);
    if (parsed.action == tvn::ServeAction::ShowHelp) {
        std::fputs(tvn::ServeHelp().c_str(), stdout);
        return std::nullopt;
    }
    if (parsed.action == tvn::ServeAction::ShowVersion) {
        std::printf("tvnserve (Tolvane) %s\n", TVN_VERSION);
        return std::nullopt;
    }
    if (!parsed.options) {
        exitCode = UsageError(parsed.error);
        return std::nullopt;
    }
    if (!raised.empty())
        std::fprintf(stderr, "tvnserve: %s\n", raised.c_str());
    Startup startup{std::move(*parsed.options), {}, {}};
    tvn::ServeOptions& options = startup.options;
    if (std::string missing;
        !tvn::ReadPasswordsFor(options.usersAsked, STDIN_FILENO, options.users, missing) ||
        !tvn::ReadPasswordsFor(options.downloadersAsked, STDIN_FILENO, options.downloaders,
                               missing)) {
        exitCode = UsageError(missing);
        return std::nullopt;
    }
    for (std::string& warning : tvn::BothListsWarnings(options.users, options.downloaders))
        options.warnings.push_back(std::move(warning));
    for (const std::string& warning : options.warnings)
        std::fprintf(stderr, "tvnserve: warning: %s\n", warning.c_str());
    exitCode = 1;
    std::string given = options.rootFolder;
    if (!CanonicalFolder(options.rootFolder)) {
        std::fprintf(stderr, "tvnserve: the root folder '%s' is not an existing folder\n",
                     given.c_str());
        return std::nullopt;
    }
    std::string refused;
    std::optional<tvn::ServeAccount> account =
        tvn::ChooseServeAccount(options.runAs, options.rootFolder, refused);
    if (!account) {
        std::fprintf(stderr, "tvnserve: %s\n", refused.c_str());
        return std::nullopt;
    }
    startup.account = std::move(*account);
    if (options.encryption.mode != tvn::Encryption::kOff) {
        startup.identity = tvn::IdentityFor(options.encryption, startup.account.uid);
        if (!startup.identity.error.empty()) {
            std::fprintf(stderr, "tvnserve: TLS: %s\n", startup.identity.error.c_str());
            exitCode = 2; // refused as a mistaken option is: the files must change first
            return std::nullopt;
        }
    }
    exitCode = 0;
    return startup;
}

// Binds, takes up the TLS identity and then leaves root; false, once it has said why, when a
// step fails.
bool StartServing(tvn::ConsoleHost& host, const std::string& address, int port,
                  const tvn::ServeAccount& account, const tvn::TlsIdentity& identity) {
    if (!host.Start()) {
        const int error = errno; // left by the daemon's failed start
        std::fprintf(stderr, "tvnserve: %s\n",
                     tvn::ExplainListenFailure(address, port, error).c_str());
        return false;
    }
    std::string refused;
    if (!identity.fingerprint.empty() && !host.Encrypt(identity, refused)) {
        std::fprintf(stderr, "tvnserve: TLS: %s\n", refused.c_str());
        return false;
    }
    if (!host.OpenTransferLog(refused)) {
        std::fprintf(stderr, "tvnserve: transfer log: %s\n", refused.c_str());
        return false;
    }
    // Bound and holding its TLS identity, the server needs root no more.
    if (tvn::NeedsSwitchTo(account) && !tvn::SwitchTo(account, refused)) {
        std::fprintf(stderr, "tvnserve: cannot serve as %s: %s\n",
                     tvn::DescribeAccount(account).c_str(), refused.c_str());
        host.Stop();
        return false;
    }
    return true;
}

// Confines the server as its options ask, once it holds all it needed root for and before any
// thread starts. The line that says what is in force, or nothing when serving must not go on
// (said why). The host learns what Landlock grants, which a reload cannot widen.
std::optional<std::string> Confine(tvn::ConsoleHost& host) {
    const tvn::ServeOptions& options = host.Options();
    if (options.sandbox == tvn::SandboxMode::kOff)
        return "sandbox: off (--no-sandbox)";
    tvn::SandboxGrants grants = tvn::GrantsFor(options, host.ListeningPort());
    const tvn::SandboxOutcome outcome = tvn::ApplySandbox(grants);
    std::string line = tvn::DescribeSandbox(outcome);
    if (options.sandbox == tvn::SandboxMode::kRequired && !outcome.Complete()) {
        std::fprintf(stderr, "tvnserve: --sandbox=required, but %s\n", line.c_str());
        return std::nullopt;
    }
    if (outcome.landlock.abi > 0)
        host.ConfinedTo(std::move(grants));
    return line;
}

void PrintServing(const tvn::ConsoleHost& host, const tvn::ServeAccount& account,
                  const tvn::TlsIdentity& identity, const std::string& sandbox, bool showQr) {
    if (account.uid == 0)
        std::fprintf(stderr, "tvnserve: warning: serving as root, so users with full access can "
                             "overwrite any file, read-only ones too; --run-as USER, or a root "
                             "folder that USER owns, serves as USER\n");
    std::printf("Listening on %s\n", host.ListeningOn().c_str());
    std::printf("Serving as %s\n", tvn::DescribeAccount(account).c_str());
    std::printf("%s\n", sandbox.c_str());
    const std::vector<std::string> urls = host.ConnectUrls();
    for (const std::string& url : urls)
        std::printf("Connect to %s\n", url.c_str());
    if (showQr && !urls.empty()) {
        if (std::optional<tvn::QrCode> code = tvn::QrCode::Of(urls.front()))
            std::fputs(tvn::TerminalQr(*code).c_str(), stdout);
    }
    if (identity.made)
        std::printf("Made a self-signed certificate: %s\n", identity.certificateFile.c_str());
    // The user compares this with what the client shows before trusting the certificate.
    if (!identity.fingerprint.empty())
        std::printf("TLS certificate SHA-256 fingerprint: %s\n", identity.fingerprint.c_str());
}

// SIGHUP: the command line read again, and with it the profile and users files it names.
tvn::ParsedCommandLine ReadAgain(int argc, char** argv) {
    tvn::ParsedCommandLine reread = tvn::ParseServeCommandLine(argc, argv);
    // A root folder that is gone stays as named, and so differs from the one served.
    if (reread.options)
        CanonicalFolder(reread.options->rootFolder);
    return reread;
}

// False when the waiting could not start.
bool ServeUntilStopped(tvn::ConsoleHost& host, int signals, int argc, char** argv) {
    // A set of its own, kept from one wait to the next: poll would set up and tear down its
    // watch of both descriptors on every command a client sends.
    const tvn::UniqueFd waits(epoll_create1(EPOLL_CLOEXEC));
    epoll_event daemonEvents{EPOLLIN, {.u64 = 0}};
    epoll_event signalEvents{EPOLLIN, {.u64 = 1}};
    if (!waits || epoll_ctl(waits.Get(), EPOLL_CTL_ADD, TVNGetEventFd(), &daemonEvents) != 0 ||
        epoll_ctl(waits.Get(), EPOLL_CTL_ADD, signals, &signalEvents) != 0) {
        std::fprintf(stderr, "tvnserve: cannot wait for events: %s\n", std::strerror(errno));
        host.Stop();
        return false;
    }
    epoll_event ready[2];
    for (int reportDue = -1;;) {
        int count = epoll_wait(waits.Get(), ready, 2, reportDue);
        if (count < 0 && errno != EINTR)
            break;
        if (std::any_of(ready, ready + std::max(count, 0),
                        [](const epoll_event& event) { return event.data.u64 == 1; })) {
            signalfd_siginfo received{};
            if (read(signals, &received, sizeof received) != sizeof received ||
                received.ssi_signo != SIGHUP)
                break;
            host.Reload(ReadAgain(argc, argv));
        }
        TVNProcessEvents();
        reportDue = host.ReportChanges();
    }
    host.Stop();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int exitCode = 0;
    std::optional<Startup> startup = Prepare(argc, argv, exitCode);
    if (!startup)
        return exitCode;
    const std::string address = startup->options.address;
    const int port = startup->options.port;
    const bool showQr = startup->options.showQr;
    // Blocked before the daemon starts a thread, so that every thread leaves them to signalfd.
    const tvn::UniqueFd signals = SignalDescriptor();
    tvn::ConsoleHost host(std::move(startup->options));
    if (!StartServing(host, address, port, startup->account, startup->identity))
        return 1;
    const std::optional<std::string> sandbox = Confine(host);
    if (!sandbox) {
        host.Stop();
        return 1;
    }
    PrintServing(host, startup->account, startup->identity, *sandbox, showQr);
    host.Announce();
    return ServeUntilStopped(host, signals.Get(), argc, argv) ? 0 : 1;
}
