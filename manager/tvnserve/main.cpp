// tvnserve: the FTP daemon as a console program, for servers, scripts and tests.
#include "console_host.h"
#include "listen_failure.h"
#include "password_prompt.h"
#include "serve_account.h"
#include "serve_options.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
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

int SignalDescriptor() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    return signalfd(-1, &stopping, SFD_CLOEXEC);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto parsed = tvn::ParseServeCommandLine(argc, argv);
    if (parsed.action == tvn::ServeAction::ShowHelp) {
        std::fputs(tvn::ServeHelp().c_str(), stdout);
        return 0;
    }
    if (parsed.action == tvn::ServeAction::ShowVersion) {
        std::printf("tvnserve (Tolvane) %s\n", TVN_VERSION);
        return 0;
    }
    if (!parsed.options)
        return UsageError(parsed.error);
    tvn::ServeOptions options = std::move(*parsed.options);
    if (std::string missing;
        !tvn::ReadPasswordsFor(options.usersAsked, STDIN_FILENO, options.users, missing))
        return UsageError(missing);
    for (const std::string& warning : options.warnings)
        std::fprintf(stderr, "tvnserve: warning: %s\n", warning.c_str());
    std::string given = options.rootFolder;
    if (!CanonicalFolder(options.rootFolder)) {
        std::fprintf(stderr, "tvnserve: the root folder '%s' is not an existing folder\n",
                     given.c_str());
        return 1;
    }
    std::string refused;
    std::optional<tvn::ServeAccount> account =
        tvn::ChooseServeAccount(options.runAs, options.rootFolder, refused);
    if (!account) {
        std::fprintf(stderr, "tvnserve: %s\n", refused.c_str());
        return 1;
    }
    tvn::TlsIdentity identity;
    if (options.encryption.mode != tvn::Encryption::kOff) {
        identity = tvn::IdentityFor(options.encryption);
        if (!identity.error.empty()) {
            std::fprintf(stderr, "tvnserve: TLS: %s\n", identity.error.c_str());
            return 1;
        }
    }
    std::string address = options.address;
    int port = options.port;
    int signals = SignalDescriptor();
    tvn::ConsoleHost host(std::move(options));
    if (!host.Start()) {
        const int error = errno; // left by the daemon's failed start
        std::fprintf(stderr, "tvnserve: %s\n",
                     tvn::ExplainListenFailure(address, port, error).c_str());
        return 1;
    }
    if (!identity.fingerprint.empty() && !host.Encrypt(identity, refused)) {
        std::fprintf(stderr, "tvnserve: TLS: %s\n", refused.c_str());
        return 1;
    }
    // Bound and holding its TLS identity, the server needs root no more.
    if (tvn::NeedsSwitchTo(*account) && !tvn::SwitchTo(*account, refused)) {
        std::fprintf(stderr, "tvnserve: cannot serve as %s: %s\n",
                     tvn::DescribeAccount(*account).c_str(), refused.c_str());
        host.Stop();
        return 1;
    }
    if (account->uid == 0)
        std::fprintf(stderr, "tvnserve: warning: serving as root, so users with full access can "
                             "overwrite any file, read-only ones too; --run-as USER, or a root "
                             "folder that USER owns, serves as USER\n");
    std::printf("Listening on %s\n", host.ListeningOn().c_str());
    std::printf("Serving as %s\n", tvn::DescribeAccount(*account).c_str());
    if (identity.made)
        std::printf("Made a self-signed certificate: %s\n", identity.certificateFile.c_str());
    // The user compares this with what the client shows before trusting the certificate.
    if (!identity.fingerprint.empty())
        std::printf("TLS certificate SHA-256 fingerprint: %s\n", identity.fingerprint.c_str());

    pollfd watched[2] = {{TVNGetEventFd(), POLLIN, 0}, {signals, POLLIN, 0}};
    for (int reportDue = -1;;) {
        int ready = poll(watched, 2, reportDue);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (watched[1].revents & POLLIN))
            break;
        TVNProcessEvents();
        reportDue = host.ReportChanges();
    }
    host.Stop();
    return 0;
}
