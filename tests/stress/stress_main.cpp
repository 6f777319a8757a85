// SPDX-License-Identifier: MIT
// The stress test. Hundreds of clients log in, list, download and upload with byte checks while
// others misbehave, first against tvnserve, then against a host in this process that also kills
// users through the library while they transfer. Afterwards the server must serve a fresh login,
// hold every completed upload byte for byte, be back to its descriptors and threads, and not
// have grown without bound.
// Usage: tvn_stress --tvnserve PATH [--seconds N] [--clients N]
#include "ftp_load.h"
#include "process_figures.h"
#include "socket_io.h"
#include "tvnsrv.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tvn::stress {

namespace {

using Clock = std::chrono::steady_clock;
// Growth of the server's resident memory, past its figure before the load, that still counts as
// bounded: the buffers of every transfer that may run at once, with the allocator's slack.
constexpr long kMemoryAllowanceKiB = 256 * 1024;
constexpr int kSettleSeconds = 30;

struct Settings {
    std::string tvnserve;
    double seconds = 20;
    int clients = 200;
};

class ScratchSite {
public:
    ScratchSite() {
        char pattern[] = "/tmp/tvn-stress-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        top_ = pattern;
    }
    ~ScratchSite() {
        std::error_code ignored;
        std::filesystem::remove_all(top_, ignored);
    }
    std::string Root(const std::string& name) const { return top_ + "/" + name; }

private:
    std::string top_;
};

// tvnserve as a child process; its user reports are read and dropped so it never blocks.
class ServeProcess {
public:
    ServeProcess(const std::string& program, const std::string& root) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string user = std::string(kUser) + "=" + kPassword;
        // The load may pass the default connection limit of a small descriptor limit.
        const char* argv[] = {program.c_str(),
                              "--address",
                              ftp::OwnLoopbackAddress().c_str(),
                              "--port",
                              "0",
                              "--root",
                              root.c_str(),
                              "--user",
                              user.c_str(),
                              "--max-connections",
                              "0",
                              "--max-per-address",
                              "0",
                              nullptr};
        int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                 const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (failed != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
        }
        output_ = fdopen(out[0], "r");
        char line[256] = "";
        const std::string listening = "Listening on " + ftp::OwnLoopbackAddress() + ":";
        if (!std::fgets(line, sizeof line, output_) ||
            std::strncmp(line, listening.c_str(), listening.size()) != 0 ||
            std::sscanf(line + listening.size(), "%d", &port_) != 1) {
            Stop();
            throw std::runtime_error(std::string("tvnserve did not start: ") + line);
        }
        drain_ = std::thread([this] {
            char chunk[4096];
            while (std::fgets(chunk, sizeof chunk, output_))
                ++reportLines;
        });
    }
    ~ServeProcess() { Stop(); }
    pid_t Pid() const { return pid_; }
    int Port() const { return port_; }
    // Asks it to stop as a service manager would; true when it ended cleanly.
    bool Stop() {
        if (pid_ <= 0)
            return exitedCleanly_;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
            if (waited == 300) { // 30 s
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        pid_ = 0;
        exitedCleanly_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (drain_.joinable())
            drain_.join();
        if (output_)
            std::fclose(output_);
        output_ = nullptr;
        return exitedCleanly_;
    }
    std::atomic<uint64_t> reportLines{0};

private:
    pid_t pid_ = 0;
    int port_ = 0;
    FILE* output_ = nullptr;
    std::thread drain_;
    bool exitedCleanly_ = false;
};

// A host in this process: one thread owns the daemon, pumps its events and, while asked to,
// kills users in the middle of their transfers. Users who have left are let go, as a
// long-running host must.
class KillingHost {
public:
    explicit KillingHost(const std::string& root) {
        std::promise<int> listening;
        auto port = listening.get_future();
        thread_ = std::thread([this, root, &listening] { Run(root, listening); });
        port_ = port.get();
        if (port_ <= 0) {
            thread_.join();
            throw std::runtime_error("the in-process daemon did not listen");
        }
    }
    ~KillingHost() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int Port() const { return port_; }
    KillBoard board;
    std::atomic<bool> killing{false};
    std::atomic<uint64_t> kills{0};
    std::atomic<int> users{0};

private:
    static void Notify(int32_t event, LoginRequest* request) {
        if (event != LoginCheck || !request)
            return;
        request->accepted = std::strcmp(request->user, kUser) == 0 &&
                            std::strcmp(request->password, kPassword) == 0;
        request->fullAccess = 1;
    }
    void Run(const std::string& root, std::promise<int>& listening) {
        FtpDaemonHandle daemon =
            TVNCreateDaemon(ftp::OwnLoopbackAddress().c_str(), 0, root.c_str(), &Notify);
        char address[32];
        int32_t port = 0;
        if (!daemon || !TVNGetSocketInfo(daemon, address, sizeof address, &port)) {
            listening.set_value(0);
            return;
        }
        listening.set_value(port);
        std::mt19937 random(11);
        auto nextSweep = Clock::now();
        pollfd events{TVNGetEventFd(), POLLIN, 0};
        while (!stop_) {
            poll(&events, 1, 5);
            TVNProcessEvents();
            if (Clock::now() >= nextSweep) {
                Sweep(daemon, random);
                nextSweep = Clock::now() + std::chrono::milliseconds(20);
            }
        }
        TVNDestroyDaemon(daemon);
        TVNProcessEvents();
    }
    void Sweep(FtpDaemonHandle daemon, std::mt19937& random) {
        std::vector<std::pair<UserHandle, UserInfo>> all;
        UserInfo info;
        for (UserHandle user = TVNGetFirstUser(daemon, &info); user;
             user = TVNGetNextUser(daemon, user, &info))
            all.emplace_back(user, info);
        int connected = 0;
        for (auto& [user, each] : all) {
            if (!each.connected && !each.loggedIn) { // left; a QUIT that waits is logged in
                TVNKillUser(daemon, user);
                continue;
            }
            ++connected;
            if (killing && each.transferState != 0 && random() % 4 == 0 &&
                board.Kill(each.origin)) {
                TVNKillUser(daemon, user);
                ++kills;
                --connected;
            }
        }
        users = connected;
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
    int port_ = 0;
};

std::string MiB(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1 << 20));
    return text;
}

// Checks every completed upload on disk; returns the bytes verified, or a note of the first
// that differs.
bool VerifyUploads(const Fixture& fixture, const Load& load, uint64_t& bytes, std::string& why) {
    bytes = 0;
    for (const auto& [path, upload] : load.uploads) {
        std::ifstream in(fixture.root + "/" + path, std::ios::binary);
        std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (held.size() != upload.size || Checksum(held) != upload.checksum) {
            why = path + " holds " + std::to_string(held.size()) + " bytes, not the " +
                  std::to_string(upload.size) + " uploaded";
            return false;
        }
        bytes += held.size();
    }
    return true;
}

struct Verdict {
    std::vector<std::string> problems;
    void Require(bool holds, const std::string& problem) {
        if (!holds)
            problems.push_back(problem);
    }
};

// Runs one load against a server and checks what it left; prints the figures. The memory of a
// server process is checked; an in-process host's figure holds the clients' own too.
bool RunPhase(const std::string& title, const Settings& settings, const Fixture& fixture, int port,
              pid_t server, Load::Options options, KillingHost* host) {
    Verdict verdict;
    options.port = port;
    options.clients = settings.clients;
    options.kills = host ? &host->board : nullptr;
    Load load(fixture, options);

    // The baseline is taken once a first session has come and gone, and the host has let go
    // of it.
    std::string why;
    verdict.Require(load.FreshSession(why), "a first session failed: " + why);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ProcessFigures baseline = Measure(server);
    ProcessFigures peak;
    {
        PeakWatch watch(server);
        if (host)
            host->killing = true;
        load.Run();
        if (host)
            host->killing = false;
        peak = watch.Peak();
    }
    const Figures& f = load.figures;
    for (const std::string& note : load.failureNotes)
        verdict.problems.push_back(note);
    verdict.Require(f.failures == 0, std::to_string(f.failures) + " client runs failed");

    const ProcessFigures after = SettleTo(server, baseline, kSettleSeconds);
    verdict.Require(load.FreshSession(why), "a fresh login after the load failed: " + why);
    uint64_t uploadBytes = 0;
    verdict.Require(VerifyUploads(fixture, load, uploadBytes, why), "an upload differs: " + why);
    verdict.Require(after.descriptors <= baseline.descriptors,
                    "descriptors did not come back to " + std::to_string(baseline.descriptors));
    verdict.Require(after.threads <= baseline.threads,
                    "threads did not come back to " + std::to_string(baseline.threads));
    verdict.Require(host || after.residentKiB <= baseline.residentKiB + kMemoryAllowanceKiB,
                    "resident memory grew from " + std::to_string(baseline.residentKiB) +
                        " KiB to " + std::to_string(after.residentKiB) + " KiB");

    uint64_t faults = 0;
    std::string faultList;
    for (int kind = 0; kind < kFaultKinds; ++kind) {
        faults += f.faults[kind];
        faultList +=
            std::string(kind ? ", " : "") + FaultName(kind) + " " + std::to_string(f.faults[kind]);
    }
    std::printf("%s: %d clients for %.0f s\n", title.c_str(), settings.clients, options.seconds);
    std::printf("  good sessions %llu: listings %llu, downloads %llu (%s verified), uploads %llu "
                "(%s)\n",
                (unsigned long long)f.sessions, (unsigned long long)f.lists,
                (unsigned long long)f.downloads, MiB(f.bytesDownloaded).c_str(),
                (unsigned long long)f.uploads, MiB(f.bytesUploaded).c_str());
    std::printf("  faults injected %llu: %s\n", (unsigned long long)faults, faultList.c_str());
    std::printf("  users killed during transfers %llu, seen by their clients %llu\n",
                (unsigned long long)(host ? host->kills.load() : 0),
                (unsigned long long)f.killedSeen);
    std::printf("  afterwards: %zu uploads on disk byte-identical (%s), fresh login %s\n",
                load.uploads.size(), MiB(uploadBytes).c_str(),
                verdict.problems.empty() ? "served" : "checked");
    std::printf("  %s\n", Describe(baseline, peak, after).c_str());
    for (const std::string& problem : verdict.problems)
        std::printf("  FAILED: %s\n", problem.c_str());
    return verdict.problems.empty();
}

// AddressSanitizer holds freed memory back (256 MiB by default) to catch late uses; a smaller
// hold keeps the server's memory figure about the server.
void LimitQuarantine() {
#if defined(__SANITIZE_ADDRESS__)
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given ? std::string(given) + ":" : std::string();
    setenv("ASAN_OPTIONS", (options + "quarantine_size_mb=16").c_str(), 1);
#endif
}

int Main(const Settings& settings) {
    LimitQuarantine();
    // Hundreds of clients, each with control, data and listening sockets, on both ends.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    ScratchSite scratch;
    int passed = 0, failed = 0;
    {
        Fixture fixture(scratch.Root("served"));
        ServeProcess serve(settings.tvnserve, fixture.root);
        bool ok = RunPhase("tvnserve", settings, fixture, serve.Port(), serve.Pid(),
                           {.seconds = settings.seconds}, nullptr);
        bool stopped = serve.Stop();
        if (!stopped)
            std::printf("  FAILED: tvnserve did not end cleanly on SIGTERM\n");
        (ok && stopped ? passed : failed)++;
    }
    {
        Fixture fixture(scratch.Root("hosted"));
        KillingHost host(fixture.root);
        bool ok =
            RunPhase("in-process host with kills", settings, fixture, host.Port(), getpid(),
                     {.seconds = settings.seconds * 0.75, .slowTransfers = true, .seed = 2}, &host);
        if (host.kills == 0) {
            std::printf("  FAILED: no user was killed during a transfer\n");
            ok = false;
        }
        host.Stop();
        (ok ? passed : failed)++;
    }
    std::printf("stress: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace

} // namespace tvn::stress

int main(int argc, char** argv) {
    tvn::stress::Settings settings;
    bool understood = true;
    for (int i = 1; i < argc && understood; i += 2) {
        const std::string option = argv[i];
        understood = i + 1 < argc;
        if (!understood)
            std::fprintf(stderr, "%s: %s wants a value\n", argv[0], option.c_str());
        else if (option == "--tvnserve")
            settings.tvnserve = argv[i + 1];
        else if (option == "--seconds")
            settings.seconds = std::atof(argv[i + 1]);
        else if (option == "--clients")
            settings.clients = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], option.c_str());
            understood = false;
        }
    }
    if (!understood || settings.tvnserve.empty() || settings.seconds <= 0 ||
        settings.clients <= 0) {
        std::fprintf(stderr, "usage: %s --tvnserve PATH [--seconds N] [--clients N]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return tvn::stress::Main(settings);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tvn_stress: %s\n", error.what());
        return 1;
    }
}
