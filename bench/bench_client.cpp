// SPDX-License-Identifier: MIT
// tvn_bench: one benchmark case per run, against any FTP server, or the raw loopback floors.
// Prints one JSON object; bench/run.py starts the servers and runs the cases.
//
//   tvn_bench CASE [key=value]...
//   common keys: host port user pass mode (active, the default, or passive)
//               wait (seconds before a silent server counts as a failure, default 60)
//               tls (1: AUTH TLS before the login, PROT P for every data connection)
//   raw-stream bytes          one TCP stream between two processes          MB/s
//   raw-pingpong count        request/reply round trips between two processes µs each
//   retr path expect type     one download (type I or A)                    MB/s
//   stor path size            one binary upload                              MB/s
//   many-retr pattern count expect  PORT + RETR of count files on one connection  transfers/s
//   list path expect          one LIST; expect is the number of lines       seconds
//   noop count                NOOP round trips after login                  µs each
//   concurrent clients path expect  clients at once, each login + RETR     aggregate MB/s
//   idle sessions             after a line on stdin, holds logged-in sessions until stdin closes
//   login count               connect + login + QUIT, one after another      ms each
#include "transfer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tvn::ftp::Control;
using tvn::ftp::DataPath;
using tvn::ftp::Mode;
using tvn::ftp::Transfer;

struct Options {
    std::map<std::string, std::string> values;
    std::string Text(const std::string& key, const std::string& fallback = "") const {
        auto found = values.find(key);
        return found == values.end() ? fallback : found->second;
    }
    long long Number(const std::string& key, long long fallback) const {
        auto found = values.find(key);
        return found == values.end() ? fallback : std::atoll(found->second.c_str());
    }
};

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return out + "\"";
}

struct Result {
    bool ok = true;
    double value = 0;
    double seconds = 0;
    double clientCpu = 0; // CPU seconds of the client (and of its helper process, raw cases)
    long failures = 0;
    std::string error;
    std::map<std::string, double> extra;

    void Fail(const std::string& why) {
        ok = false;
        if (error.empty())
            error = why;
    }
    void Print() const {
        std::printf("{\"ok\": %s, \"value\": %.6g, \"seconds\": %.6g, \"client_cpu\": %.6g, "
                    "\"failures\": %ld, \"error\": %s",
                    ok ? "true" : "false", value, seconds, clientCpu, failures,
                    Quoted(error).c_str());
        for (const auto& [key, number] : extra)
            std::printf(", %s: %.6g", Quoted(key).c_str(), number);
        std::printf("}\n");
    }
};

// Wall time and the client's own CPU time over one measured stretch.
struct Stopwatch {
    double cpu0 = CpuSeconds(RUSAGE_SELF);
    Clock::time_point start = Clock::now();
    void Stop(Result& result) const {
        result.seconds = Since(start);
        result.clientCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    }
};

// How long the client waits on the server before it counts a failure.
int WaitSeconds(const Options& options) {
    return int(options.Number("wait", tvn::ftp::kDefaultWaitSeconds));
}

struct Session {
    explicit Session(const Options& options)
        : control(WaitSeconds(options)),
          path(options.Text("mode", "active") == "passive" ? Mode::kPassive : Mode::kActive) {}
    Control control;
    DataPath path;
};

// Connects and logs in; on failure `why` says which step failed.
bool LogIn(const Options& options, Control& control, std::string& why) {
    const std::string host = options.Text("host", "127.0.0.1");
    const int port = int(options.Number("port", 21));
    if (!control.Connect(host, port)) {
        why =
            "cannot connect to " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    const bool encrypted = options.Number("tls", 0) != 0;
    if (!(encrypted ? control.LoginEncrypted(options.Text("user"), options.Text("pass"), &why)
                    : control.Login(options.Text("user"), options.Text("pass"), &why))) {
        why = "login refused: " + why;
        return false;
    }
    return true;
}

bool OpenSession(const Options& options, Session& session, Result& result,
                 const char* type = nullptr) {
    std::string why;
    if (!LogIn(options, session.control, why)) {
        result.Fail(why);
        return false;
    }
    if (type) {
        tvn::ftp::Reply reply = session.control.Command(std::string("TYPE ") + type);
        if (reply.code != 200) {
            result.Fail("TYPE " + std::string(type) + " refused: " + reply.text);
            return false;
        }
    }
    if (!session.path.Open(session.control)) {
        result.Fail(std::string("cannot listen for data: ") + std::strerror(errno));
        return false;
    }
    return true;
}

std::unique_ptr<char[]> ReceiveBuffer() {
    // Left unfilled: with MSG_TRUNC most cases never touch it, and a thousand clients would
    // otherwise clear a GiB between them.
    return std::make_unique_for_overwrite<char[]>(tvn::ftp::kReceiveChunk);
}

// --- raw floors ---

int ListenLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

Result RawStream(const Options& options) {
    Result result;
    const uint64_t bytes = uint64_t(options.Number("bytes", 1ll << 30));
    int port = 0;
    int listenFd = ListenLoopback(port);
    pid_t sender = fork();
    if (sender == 0) {
        int fd = tvn::ftp::ConnectTo("127.0.0.1", port, tvn::ftp::kDefaultWaitSeconds);
        const std::string block(tvn::ftp::kReceiveChunk, 'x');
        for (uint64_t left = bytes; left > 0;) {
            size_t piece = size_t(std::min<uint64_t>(left, block.size()));
            if (fd < 0 || !tvn::ftp::SendAll(fd, std::string_view(block).substr(0, piece)))
                _exit(1);
            left -= piece;
        }
        _exit(0);
    }
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    close(listenFd);
    auto buffer = ReceiveBuffer();
    Stopwatch watch;
    int64_t got = fd < 0 ? -1 : tvn::ftp::Drain(fd, buffer.get());
    watch.Stop(result);
    if (fd >= 0)
        close(fd);
    int status = 0;
    waitpid(sender, &status, 0);
    result.extra["sender_cpu"] = CpuSeconds(RUSAGE_CHILDREN);
    if (got != int64_t(bytes) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.Fail("stream ended early");
    result.value = double(bytes) / 1e6 / result.seconds;
    return result;
}

Result RawPingPong(const Options& options) {
    Result result;
    const long count = long(options.Number("count", 2000));
    const std::string answer = options.Text("reply", "200 OK") + "\r\n";
    int port = 0;
    int listenFd = ListenLoopback(port);
    pid_t echo = fork();
    if (echo == 0) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char chunk[4096];
        for (;;) {
            ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                _exit(0);
            // Answer once per line, as a server does.
            for (ssize_t i = 0; i < got; ++i)
                if (chunk[i] == '\n' && !tvn::ftp::SendAll(fd, answer))
                    _exit(1);
        }
    }
    close(listenFd);
    Control control;
    if (!control.Connect("127.0.0.1", port)) {
        result.Fail("cannot connect");
        return result;
    }
    Stopwatch watch;
    for (long i = 0; i < count && result.ok; ++i)
        if (control.Command("NOOP").code != 200)
            result.Fail("echo failed");
    watch.Stop(result);
    control.Close();
    waitpid(echo, nullptr, 0);
    result.value = result.seconds / double(count) * 1e6;
    return result;
}

// --- FTP cases ---

Result Retrieve(const Options& options) {
    Result result;
    Session session(options);
    std::string type = options.Text("type", "I");
    if (!OpenSession(options, session, result, type.c_str()))
        return result;
    auto buffer = ReceiveBuffer();
    Stopwatch watch;
    Transfer transfer = tvn::ftp::Download(session.control, session.path,
                                           "RETR " + options.Text("path"), buffer.get());
    watch.Stop(result);
    if (!transfer.ok)
        result.Fail(transfer.error);
    if (transfer.bytes != uint64_t(options.Number("expect", -1)))
        result.Fail("received " + std::to_string(transfer.bytes) + " bytes");
    result.value = double(transfer.bytes) / 1e6 / result.seconds;
    session.control.Command("QUIT");
    return result;
}

Result Store(const Options& options) {
    Result result;
    Session session(options);
    if (!OpenSession(options, session, result, "I"))
        return result;
    const uint64_t size = uint64_t(options.Number("size", 256ll << 20));
    std::string pattern(tvn::ftp::kReceiveChunk, '\0');
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = char(i * 131 + (i >> 9));
    Stopwatch watch;
    Transfer transfer = tvn::ftp::Upload(session.control, session.path,
                                         "STOR " + options.Text("path"), size, pattern);
    watch.Stop(result);
    if (!transfer.ok)
        result.Fail(transfer.error);
    result.value = double(transfer.bytes) / 1e6 / result.seconds;
    session.control.Command("QUIT");
    return result;
}

Result ManyRetrieves(const Options& options) {
    Result result;
    Session session(options);
    if (!OpenSession(options, session, result, "I"))
        return result;
    const long count = long(options.Number("count", 500));
    const std::string pattern = options.Text("pattern");
    const uint64_t expect = uint64_t(options.Number("expect", 4096));
    auto buffer = ReceiveBuffer();
    Stopwatch watch;
    for (long i = 0; i < count; ++i) {
        char name[512];
        std::snprintf(name, sizeof name, pattern.c_str(), int(i));
        Transfer transfer = tvn::ftp::Download(session.control, session.path,
                                               std::string("RETR ") + name, buffer.get());
        if (!transfer.ok || transfer.bytes != expect) {
            ++result.failures;
            result.Fail(transfer.ok ? "short file" : transfer.error);
        }
    }
    watch.Stop(result);
    result.value = double(count) / result.seconds;
    session.control.Command("QUIT");
    return result;
}

Result List(const Options& options) {
    Result result;
    Session session(options);
    if (!OpenSession(options, session, result))
        return result;
    auto buffer = ReceiveBuffer();
    uint64_t lines = 0;
    Stopwatch watch;
    Transfer transfer = tvn::ftp::Download(session.control, session.path,
                                           "LIST " + options.Text("path"), buffer.get(), &lines);
    watch.Stop(result);
    if (!transfer.ok)
        result.Fail(transfer.error);
    if (lines != uint64_t(options.Number("expect", -1)))
        result.Fail("listed " + std::to_string(lines) + " lines");
    result.value = result.seconds;
    session.control.Command("QUIT");
    return result;
}

Result Noop(const Options& options) {
    Result result;
    Session session(options);
    if (!OpenSession(options, session, result))
        return result;
    const long count = long(options.Number("count", 2000));
    Stopwatch watch;
    for (long i = 0; i < count && result.ok; ++i)
        if (session.control.Command("NOOP").code != 200)
            result.Fail("NOOP failed");
    watch.Stop(result);
    result.value = result.seconds / double(count) * 1e6;
    session.control.Command("QUIT");
    return result;
}

// The aggregate counts what the successful clients moved, over the time until the last of
// them had its final reply: a client that a server drops is reported as a failure and does
// not stretch the time with its own wait.
Result Concurrent(const Options& options) {
    Result result;
    const int clients = int(options.Number("clients", 100));
    const uint64_t expect = uint64_t(options.Number("expect", -1));
    // Threads block instead of spinning until all are ready: a thousand spinning threads
    // would take the CPU that the clients ahead of them need.
    std::latch ready(clients);
    std::latch go(1);
    struct Outcome {
        bool ok = false;
        Clock::time_point done;
        std::string error;
    };
    std::vector<Outcome> outcomes(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            Outcome& outcome = outcomes[size_t(i)];
            Result own;
            Session session(options);
            auto buffer = ReceiveBuffer();
            ready.count_down();
            go.wait();
            Transfer transfer;
            if (OpenSession(options, session, own, "I"))
                transfer = tvn::ftp::Download(session.control, session.path,
                                              "RETR " + options.Text("path"), buffer.get());
            outcome.done = Clock::now();
            outcome.ok = own.ok && transfer.ok && transfer.bytes == expect;
            if (!outcome.ok)
                outcome.error = own.ok ? transfer.error : own.error;
            session.control.Command("QUIT");
        });
    }
    ready.wait();
    double cpu0 = CpuSeconds(RUSAGE_SELF);
    const Clock::time_point start = Clock::now();
    go.count_down();
    for (auto& thread : threads)
        thread.join();
    result.extra["wall"] = Since(start);
    result.clientCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    Clock::time_point last = start;
    long succeeded = 0;
    for (const auto& outcome : outcomes) {
        if (outcome.ok) {
            ++succeeded;
            last = std::max(last, outcome.done);
        } else {
            ++result.failures;
            result.Fail(outcome.error);
        }
    }
    result.seconds = std::chrono::duration<double>(last - start).count();
    result.value =
        result.seconds > 0 ? double(succeeded) * double(expect) / 1e6 / result.seconds : 0;
    return result;
}

Result Idle(const Options& options) {
    Result result;
    const int count = int(options.Number("sessions", 500));
    std::vector<std::unique_ptr<Control>> sessions;
    // The caller measures the server before the sessions, with this process already started:
    // its libraries, shared with the server's, would otherwise lower the server's share of them.
    std::printf("started\n");
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        return result;
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        auto control = std::make_unique<Control>(WaitSeconds(options));
        std::string why;
        if (!LogIn(options, *control, why)) {
            ++result.failures;
            result.Fail("session " + std::to_string(i) + ": " + why);
            continue;
        }
        sessions.push_back(std::move(control));
    }
    result.seconds = Since(start);
    result.value = double(sessions.size());
    // The caller measures the server now, then closes our standard input.
    std::printf("ready %zu\n", sessions.size());
    std::fflush(stdout);
    while (std::fgets(line, sizeof line, stdin)) {
    }
    return result;
}

Result Login(const Options& options) {
    Result result;
    const long count = long(options.Number("count", 200));
    Stopwatch watch;
    for (long i = 0; i < count; ++i) {
        Control control(WaitSeconds(options));
        std::string why;
        if (!LogIn(options, control, why))
            why = "login round " + std::to_string(i) + ": " + why;
        else if (tvn::ftp::Reply quit = control.Command("QUIT"); quit.code != 221)
            why = "login round " + std::to_string(i) + ": QUIT: " + quit.text;
        if (!why.empty()) {
            ++result.failures;
            result.Fail(why);
        }
    }
    watch.Stop(result);
    result.value = result.seconds / double(count) * 1e3;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tvn_bench CASE [key=value]...\n");
        return 2;
    }
    std::string name = argv[1];
    Options options;
    for (int i = 2; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) {
            std::fprintf(stderr, "tvn_bench: '%s' is not key=value\n", argv[i]);
            return 2;
        }
        options.values[std::string(argv[i], size_t(eq - argv[i]))] = eq + 1;
    }
    static const std::map<std::string, Result (*)(const Options&)> cases = {
        {"raw-stream", RawStream},
        {"raw-pingpong", RawPingPong},
        {"retr", Retrieve},
        {"stor", Store},
        {"many-retr", ManyRetrieves},
        {"list", List},
        {"noop", Noop},
        {"concurrent", Concurrent},
        {"idle", Idle},
        {"login", Login}};
    auto found = cases.find(name);
    if (found == cases.end()) {
        std::fprintf(stderr, "tvn_bench: unknown case '%s'\n", name.c_str());
        return 2;
    }
    Result result = found->second(options);
    result.Print();
    return result.ok ? 0 : 1;
}
