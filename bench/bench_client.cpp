// SPDX-License-Identifier: MIT
// tvn_bench: one benchmark case per run against any FTP server, or the floor server.
// Prints one JSON object; bench/run.py starts the servers and runs the cases.
//
//   tvn_bench CASE [key=value]...
//   common keys: host port user pass mode (active, the default, or passive)
//               wait (seconds before a silent server counts as a failure, default 60)
//               tls (1: AUTH TLS before the login, PROT P for every data connection)
//   floor-server root [port]  serves root until killed with the least the cases need (no
//                             login, one sendfile per RETR): the floor the servers are held to
//   retr path expect type     one download (type I or A)                    MB/s
//   stor path size            one binary upload                              MB/s
//   many-retr pattern count expect  PORT + RETR of count files on one connection  transfers/s
//   list path expect          one LIST; expect is the number of lines       seconds
//   noop count                NOOP round trips after login                  µs each
//   concurrent clients path expect  clients at once, each login + RETR     aggregate MB/s
//   idle sessions             after a line on stdin, holds logged-in sessions until stdin closes
//   login count               connect + login + QUIT, one after another      ms each
#include "transfer.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <latch>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
    double clientCpu = 0; // CPU seconds of the client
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

// --- the floor: the least a server can do for the commands the cases send ---

// A listener on 127.0.0.1 at port (0: any free one, which port then holds).
int ListenLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

// A control connection read a line at a time.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    bool Next(std::string& line) {
        for (;;) {
            if (size_t end = pending_.find('\n'); end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            char chunk[4096];
            ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            pending_.append(chunk, size_t(got));
        }
    }

private:
    int fd_;
    std::string pending_;
};

// "h1,h2,h3,h4,p1,p2" as an address; nothing for another text.
std::optional<sockaddr_in> PortAddress(const std::string& argument) {
    unsigned h[4], p[2];
    if (std::sscanf(argument.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0],
                    &p[1]) != 6)
        return std::nullopt;
    return tvn::ftp::AddressOf(std::to_string(h[0]) + "." + std::to_string(h[1]) + "." +
                                   std::to_string(h[2]) + "." + std::to_string(h[3]),
                               int(p[0] * 256 + p[1]));
}

// One download as the protocol needs it and no more: the file's open, the data connection
// (accepted, or connected to the PORT address), the 150, one sendfile, the closes, the 226.
bool FloorSend(int control, int passive, const std::optional<sockaddr_in>& active,
               const std::string& path) {
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0) {
        if (file >= 0)
            close(file);
        return tvn::ftp::SendAll(control, "550 No such file.\r\n");
    }
    int data = -1;
    if (active) {
        data = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (data >= 0 &&
            connect(data, reinterpret_cast<const sockaddr*>(&*active), sizeof *active) != 0) {
            close(data);
            data = -1;
        }
    } else {
        data = accept4(passive, nullptr, nullptr, SOCK_CLOEXEC);
    }
    bool ok = data >= 0 && tvn::ftp::SendAll(control, "150 Sending.\r\n");
    for (off_t offset = 0; ok && offset < status.st_size;)
        ok = sendfile(data, file, &offset, size_t(status.st_size - offset)) > 0;
    close(file);
    if (data >= 0)
        close(data);
    return tvn::ftp::SendAll(control, ok ? "226 Sent.\r\n" : "426 Failed.\r\n");
}

void FloorSession(int control, int passive, int passivePort, const std::string& root) {
    int on = 1;
    setsockopt(control, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    LineReader reader(control);
    std::optional<sockaddr_in> active;
    std::string line;
    const std::string enterPassive = "227 Entering Passive Mode (127,0,0,1," +
                                     std::to_string(passivePort / 256) + "," +
                                     std::to_string(passivePort % 256) + ").\r\n";
    bool ok = tvn::ftp::SendAll(control, "220 Floor.\r\n");
    while (ok && reader.Next(line)) {
        const size_t space = line.find(' ');
        std::string verb = line.substr(0, space);
        for (char& c : verb)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "USER") {
            ok = tvn::ftp::SendAll(control, "331 Any password.\r\n");
        } else if (verb == "PASS") {
            ok = tvn::ftp::SendAll(control, "230 Logged in.\r\n");
        } else if (verb == "TYPE" || verb == "NOOP") {
            ok = tvn::ftp::SendAll(control, "200 OK.\r\n");
        } else if (verb == "PASV") {
            active.reset();
            ok = tvn::ftp::SendAll(control, enterPassive);
        } else if (verb == "PORT") {
            active = PortAddress(argument);
            ok = tvn::ftp::SendAll(control, active ? "200 OK.\r\n" : "501 Bad address.\r\n");
        } else if (verb == "RETR") {
            ok = FloorSend(control, passive, active, root + "/" + argument);
        } else if (verb == "QUIT") {
            tvn::ftp::SendAll(control, "221 Bye.\r\n");
            break;
        } else {
            ok = tvn::ftp::SendAll(control, "502 Not here.\r\n");
        }
    }
    close(control);
}

// Serves root to one client at a time until killed; the downloads' floor of the tables.
Result FloorServer(const Options& options) {
    Result result;
    int port = int(options.Number("port", 0));
    int passivePort = 0;
    int control = ListenLoopback(port);
    int passive = ListenLoopback(passivePort);
    if (control < 0 || passive < 0) {
        result.Fail(std::string("cannot listen: ") + std::strerror(errno));
        return result;
    }
    for (;;) {
        int fd = accept4(control, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            FloorSession(fd, passive, passivePort, options.Text("root", "."));
    }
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
        {"floor-server", FloorServer}, {"retr", Retrieve}, {"stor", Store},
        {"many-retr", ManyRetrieves},  {"list", List},     {"noop", Noop},
        {"concurrent", Concurrent},    {"idle", Idle},     {"login", Login}};
    auto found = cases.find(name);
    if (found == cases.end()) {
        std::fprintf(stderr, "tvn_bench: unknown case '%s'\n", name.c_str());
        return 2;
    }
    Result result = found->second(options);
    result.Print();
    return result.ok ? 0 : 1;
}
