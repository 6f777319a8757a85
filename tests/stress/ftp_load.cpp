#include "ftp_load.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tvn::stress {

namespace {

using Clock = std::chrono::steady_clock;
// Every wait on the server is bounded; a server that keeps a client waiting this long has failed.
constexpr int kWaitSeconds = 15;
constexpr size_t kChunk = 64 * 1024;
const char* const kLargeFile = "large.bin";

// The control connection ended under the client: the server closed or reset it.
struct Gone {};
// The server answered or behaved otherwise than it must.
struct Wrong {
    std::string what;
};

void SetTimeouts(int fd) {
    timeval limit{kWaitSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void CloseSoft(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Closes with a reset instead of an orderly end, as a client that crashed or lost its link.
void CloseHard(int& fd) {
    if (fd < 0)
        return;
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    CloseSoft(fd);
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string Errno(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

int CodeOf(const std::string& line) {
    return line.size() >= 4 && line[3] == ' ' ? std::atoi(line.substr(0, 3).c_str()) : -1;
}

class Control {
public:
    explicit Control(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = Loopback(port);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw Wrong{Errno("connect")};
        SetTimeouts(fd_);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        origin = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~Control() { CloseSoft(fd_); }

    void Send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(size_t(sent));
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                throw Wrong{"the server stopped reading its control connection"};
            throw Gone{};
        }
    }
    std::string Line() {
        for (;;) {
            size_t end = pending_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                return line;
            }
            char chunk[4096];
            ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
            if (got > 0) {
                pending_.append(chunk, size_t(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                throw Wrong{"no reply in " + std::to_string(kWaitSeconds) + " s"};
            throw Gone{};
        }
    }
    std::string Expect(int code, std::string_view after) {
        std::string line = Line();
        if (CodeOf(line) != code)
            throw Wrong{std::string(after) + ": expected " + std::to_string(code) + ", got '" +
                        line.substr(0, 80) + "'"};
        return line;
    }
    std::string Command(const std::string& line, int code) {
        Send(line + "\r\n");
        return Expect(code, line.substr(0, 40));
    }
    void Login() {
        Expect(220, "greeting");
        Command(std::string("USER ") + kUser, 331);
        Command(std::string("PASS ") + kPassword, 230);
        Command("TYPE I", 200);
    }
    void Abandon() { CloseHard(fd_); }

    std::string origin;

private:
    int fd_;
    std::string pending_;
};

// The client's end of active-mode data connections, one listener per session so that a late
// connection of an earlier session can never be taken for a new transfer.
class DataPort {
public:
    DataPort() : listen_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = Loopback(0);
        // A small window keeps a stalled download from vanishing into socket buffers.
        int window = 64 * 1024;
        setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        // Thousands of closed connections wait out TIME_WAIT on loopback ports; a listener may
        // take such a port all the same.
        int on = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        socklen_t length = sizeof address;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listen_, 4) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw Wrong{Errno("data listener")};
        port_ = ntohs(address.sin_port);
    }
    ~DataPort() {
        CloseSoft(data_);
        CloseSoft(listen_);
    }
    std::string PortCommand() const {
        return "PORT 127,0,0,1," + std::to_string(port_ >> 8) + "," + std::to_string(port_ & 255);
    }
    void Accept() {
        CloseSoft(data_);
        pollfd watched{listen_, POLLIN, 0};
        if (poll(&watched, 1, kWaitSeconds * 1000) != 1)
            throw Wrong{"the server did not open the data connection"};
        data_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (data_ < 0)
            throw Wrong{Errno("accept")};
        SetTimeouts(data_);
    }
    // Reads to the end; a pause after each piece makes a slow reader.
    std::string ReadAll() {
        std::string bytes;
        ReadEach([&](std::string_view piece) { bytes.append(piece); }, 0);
        return bytes;
    }
    // Reads to the end and compares as it goes; true when exactly expected arrived.
    bool ReadAndCompare(std::string_view expected, int pauseMillis) {
        size_t at = 0;
        bool same = true;
        ReadEach(
            [&](std::string_view piece) {
                same = same && expected.substr(at, piece.size()) == piece;
                at += piece.size();
            },
            pauseMillis);
        return same && at == expected.size();
    }
    void ReadSome(size_t count) {
        char chunk[kChunk];
        while (count > 0) {
            ssize_t got = recv(data_, chunk, std::min(count, sizeof chunk), 0);
            if (got <= 0)
                throw Wrong{"the download ended early"};
            count -= size_t(got);
        }
    }
    void SendAll(std::string_view bytes, int pauseMillis) {
        while (!bytes.empty()) {
            ssize_t sent = send(data_, bytes.data(), std::min(bytes.size(), kChunk), MSG_NOSIGNAL);
            if (sent <= 0)
                throw Wrong{Errno("data send")};
            bytes.remove_prefix(size_t(sent));
            if (pauseMillis > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMillis));
        }
    }
    void Finish() { CloseSoft(data_); }
    void Reset() { CloseHard(data_); }

private:
    template <typename Sink> void ReadEach(Sink sink, int pauseMillis) {
        char chunk[kChunk];
        for (;;) {
            ssize_t got = recv(data_, chunk, sizeof chunk, 0);
            if (got == 0)
                return;
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    throw Wrong{"the data connection stalled"};
                return; // a reset: the comparison tells
            }
            sink(std::string_view(chunk, size_t(got)));
            if (pauseMillis > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMillis));
        }
    }

    int listen_;
    int data_ = -1;
    int port_ = 0;
};

// Runs one client's attempt; empty when it went as it must, else what went wrong.
template <typename Attempt> std::string FailureOf(Attempt attempt) {
    try {
        attempt();
    } catch (const Gone&) {
        return "the server closed the connection";
    } catch (const Wrong& wrong) {
        return wrong.what;
    }
    return {};
}

std::string RandomBytes(std::mt19937_64& random, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, std::min<size_t>(8, size - i));
    }
    return bytes;
}

// One client's run: what it did and what it left on the server.
struct ClientRun {
    ClientRun(const Fixture& fixture, Figures& figures, int port, int id, bool slow, uint64_t seed,
              KillBoard* board)
        : fixture(fixture), figures(figures), port(port), id(id), slow(slow), random(seed),
          board(board) {}

    const Fixture& fixture;
    Figures& figures;
    int port;
    int id;
    bool slow;
    std::mt19937_64 random;
    KillBoard* board;
    std::map<std::string, Upload> uploads;
    std::string offered; // the origin of a connection the host may kill
    uint64_t uploadCount = 0;

    // Whether the host killed the connection offered last; the offer ends.
    bool WasKilled() {
        bool killed = board && !offered.empty() && board->Close(offered);
        offered.clear();
        return killed;
    }

    size_t Below(size_t limit) { return size_t(random() % limit); }
    int Pause() { return slow ? 10 : 0; }

    void Session() {
        Control control(port);
        if (board) {
            offered = control.origin;
            board->Open(offered);
        }
        DataPort data;
        control.Login();
        control.Command(data.PortCommand(), 200);

        control.Command("LIST", 150);
        data.Accept();
        std::string listing = data.ReadAll();
        data.Finish();
        control.Expect(226, "LIST");
        for (const auto& [name, bytes] : fixture.files)
            if (name.find('/') == std::string::npos &&
                listing.find(" " + name + "\r\n") == std::string::npos)
                throw Wrong{"LIST: " + name + " is missing"};
        ++figures.lists;

        for (int transfers = 1 + int(Below(2)); transfers > 0; --transfers) {
            auto file = std::next(fixture.files.begin(), long(Below(fixture.files.size())));
            control.Command("RETR " + file->first, 150);
            data.Accept();
            bool same = data.ReadAndCompare(file->second, Pause());
            data.Finish();
            control.Expect(226, "RETR " + file->first);
            if (!same)
                throw Wrong{"RETR " + file->first + ": the bytes differ"};
            ++figures.downloads;
            figures.bytesDownloaded += file->second.size();
        }

        // Each client writes a few names of its own, over and over; a name holds its last
        // completed upload.
        std::string path = "up/c" + std::to_string(id) + "-" + std::to_string(uploadCount++ % 3);
        std::string bytes = RandomBytes(random, Below(slow ? 1 << 20 : 256 << 10));
        uploads.erase(path); // until this upload completes, the name holds nothing known
        control.Command("STOR " + path, 150);
        data.Accept();
        data.SendAll(bytes, Pause());
        data.Finish();
        control.Expect(226, "STOR " + path);
        uploads[path] = {bytes.size(), Checksum(bytes)};
        ++figures.uploads;
        figures.bytesUploaded += bytes.size();

        control.Command("QUIT", 221);
        ++figures.sessions;
    }

    // Logs in and starts a transfer whose data connection is then open.
    void StartTransfer(Control& control, DataPort& data, const std::string& command) {
        control.Login();
        control.Command(data.PortCommand(), 200);
        control.Command(command, 150);
        data.Accept();
    }
    std::string FaultUploadPath() const { return "up/fault" + std::to_string(id); }

    void Misbehave(int fault) {
        ++figures.faults[fault];
        Control control(port);
        DataPort data;
        switch (fault) {
        case kVanishDownload:
        case kVanishUpload:
        case kResetDownload:
        case kResetUpload: {
            // A transfer under way, its data connection then reset.
            if (fault == kVanishDownload || fault == kResetDownload) {
                StartTransfer(control, data, std::string("RETR ") + kLargeFile);
                data.ReadSome(kChunk);
            } else {
                StartTransfer(control, data, "STOR " + FaultUploadPath());
                data.SendAll(RandomBytes(random, kChunk), 0);
            }
            data.Reset();
            if (fault == kVanishDownload || fault == kVanishUpload) {
                control.Abandon();
                return;
            }
            // Failed, or complete had everything been sent; a reset that came before the
            // server saw the connection open fails the opening instead.
            std::string end = control.Line();
            if (CodeOf(end) != 550 && CodeOf(end) != 226 && CodeOf(end) != 425)
                throw Wrong{std::string(FaultName(fault)) + ": '" + end + "'"};
            control.Command("NOOP", 200);
            control.Command("QUIT", 221);
            return;
        }
        case kStopReadingData: {
            StartTransfer(control, data, std::string("RETR ") + kLargeFile);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            control.Send("ABOR\r\n");
            // Stopped ("Attempting abort", "Closing data connection") or, had it already
            // ended, ("Transfer complete", "No transfer in progress"): both 226.
            control.Expect(226, "ABOR");
            control.Expect(226, "ABOR");
            data.Finish();
            control.Command("NOOP", 200);
            control.Command("QUIT", 221);
            return;
        }
        case kQuitDuringDownload: {
            StartTransfer(control, data, std::string("RETR ") + kLargeFile);
            data.ReadSome(kChunk);
            control.Send("QUIT\r\n");
            control.Expect(226, "QUIT during a download");
            control.Expect(221, "QUIT during a download");
            try {
                control.Line();
            } catch (const Gone&) {
                return;
            }
            throw Wrong{"the connection stayed open after QUIT"};
        }
        case kStopReadingControl: {
            control.Login();
            std::string flood;
            for (int i = 0; i < 20000; ++i)
                flood += "NOOP\r\n";
            control.Send(flood);
            control.Abandon();
            return;
        }
        case kGarbage: {
            control.Expect(220, "greeting");
            control.Send(RandomBytes(random, 1 + Below(4096)) + "\r\nNOOP\r\n");
            for (int lines = 0; control.Line() != "200 OK"; ++lines)
                if (lines > 10000)
                    throw Wrong{"no answer to NOOP after garbage"};
            control.Command("QUIT", 530); // the login gate holds after garbage too
            return;
        }
        case kLongLine:
            control.Expect(220, "greeting");
            control.Send("NOOP " + std::string(70000 + Below(200000), 'A') + "\r\n");
            control.Expect(500, "an overlong line");
            control.Command("NOOP", 200);
            control.Command("QUIT", 530);
            return;
        case kConnectClose:
            if (Below(2))
                control.Abandon();
            return;
        }
    }
};

} // namespace

uint64_t Checksum(std::string_view bytes) {
    uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

Fixture::Fixture(const std::string& rootFolder) : root(rootFolder) {
    std::mt19937_64 random(7);
    files = {{"empty.bin", ""},
             {"small.txt", "a few words\nin two lines\n"},
             {"odd.bin", RandomBytes(random, 65537)},
             {"medium.bin", RandomBytes(random, 700 * 1000)},
             {kLargeFile, RandomBytes(random, 8 << 20)},
             {"pub/nested.bin", RandomBytes(random, 12345)}};
    std::filesystem::create_directories(root + "/pub");
    std::filesystem::create_directories(root + "/up");
    for (const auto& [name, bytes] : files)
        std::ofstream(root + "/" + name, std::ios::binary) << bytes;
}

const char* FaultName(int fault) {
    static const char* const names[] = {"vanished mid-download",   "vanished mid-upload",
                                        "reset download data",     "reset upload data",
                                        "stopped reading data",    "QUIT during a download",
                                        "stopped reading control", "garbage",
                                        "overlong line",           "connect and close"};
    static_assert(std::size(names) == kFaultKinds);
    return names[fault];
}

void KillBoard::Open(const std::string& origin) {
    std::lock_guard hold(lock_);
    open_[origin] = false;
}

bool KillBoard::Close(const std::string& origin) {
    std::lock_guard hold(lock_);
    auto found = open_.find(origin);
    bool killed = found != open_.end() && found->second;
    if (found != open_.end())
        open_.erase(found);
    return killed;
}

bool KillBoard::Kill(const std::string& origin) {
    std::lock_guard hold(lock_);
    auto found = open_.find(origin);
    if (found == open_.end() || found->second)
        return false;
    found->second = true;
    return true;
}

Load::Load(const Fixture& fixture, Options options) : fixture_(fixture), options_(options) {}

void Load::Fail(const std::string& note) {
    ++figures.failures;
    std::lock_guard hold(lock_);
    if (failureNotes.size() < 10)
        failureNotes.push_back(note);
}

void Load::ClientLoop(int id) {
    ClientRun run(fixture_, figures, options_.port, id, options_.slowTransfers,
                  options_.seed * 1000003 + uint64_t(id), options_.kills);
    const auto end = Clock::now() + std::chrono::duration<double>(options_.seconds);
    while (Clock::now() < end) {
        // Half the time a good session; the rest spread over the faults.
        const int pick = int(run.Below(2 * kFaultKinds));
        const std::string failure = FailureOf([&] {
            if (pick >= kFaultKinds)
                run.Session();
            else
                run.Misbehave(pick);
        });
        if (run.WasKilled())
            ++figures.killedSeen;
        else if (!failure.empty())
            Fail("client " + std::to_string(id) + ": " + failure);
    }
    Keep(run.uploads);
}

void Load::Keep(const std::map<std::string, Upload>& completed) {
    std::lock_guard hold(lock_);
    for (const auto& [path, upload] : completed)
        uploads.insert_or_assign(path, upload);
}

void Load::Run() {
    std::vector<std::thread> clients;
    for (int id = 0; id < options_.clients; ++id)
        clients.emplace_back(&Load::ClientLoop, this, id);
    for (auto& client : clients)
        client.join();
}

bool Load::FreshSession(std::string& why) {
    ClientRun run(fixture_, figures, options_.port, -1, false, options_.seed, nullptr);
    why = FailureOf([&] { run.Session(); });
    if (!why.empty())
        return false;
    Keep(run.uploads);
    return true;
}

} // namespace tvn::stress
