// SPDX-License-Identifier: MIT
#include "ftp_load.h"
#include "data_path.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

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

// The shared client reports failures; the stress client throws them, so that each attempt
// reads as the plain story of a session.
[[noreturn]] void Lost(const ftp::Control& control, const std::string& whenTimedOut) {
    if (control.LastFailure() == ftp::Failure::kTimedOut)
        throw Wrong{whenTimedOut};
    throw Gone{};
}

class Control {
public:
    // The server listens on the process's own loopback address and the client connects from
    // it, so the data listeners wait there too: a connection that another program on the
    // machine makes to a free port of 127.0.0.1 must not be taken for the server's, and a
    // listener cannot take the port number of the server's own.
    explicit Control(int port) : control_(kWaitSeconds) {
        const std::string& address = ftp::OwnLoopbackAddress();
        if (!control_.Connect(address, port, address))
            throw Wrong{std::string("connect: ") + std::strerror(errno)};
        origin = control_.Origin();
    }

    void Send(std::string_view bytes) {
        if (!control_.SendRaw(bytes))
            Lost(control_, "the server stopped reading its control connection");
    }
    ftp::Reply Read() {
        ftp::Reply reply = control_.Read();
        if (reply.code == 0 && control_.LastFailure() != ftp::Failure::kNone)
            Lost(control_, "no reply in " + std::to_string(kWaitSeconds) + " s");
        return reply;
    }
    ftp::Reply Expect(int code, std::string_view after) {
        ftp::Reply reply = Read();
        if (reply.code != code)
            throw Wrong{std::string(after) + ": expected " + std::to_string(code) + ", got '" +
                        reply.text.substr(0, 80) + "'"};
        return reply;
    }
    ftp::Reply Command(const std::string& line, int code) {
        Send(line + "\r\n");
        return Expect(code, line.substr(0, 40));
    }
    void Login() {
        Expect(220, "greeting");
        Command(std::string("USER ") + kUser, 331);
        Command(std::string("PASS ") + kPassword, 230);
        Command("TYPE I", 200);
    }
    void Abandon() { control_.Reset(); }
    ftp::Control& Shared() { return control_; }

    std::string origin;

private:
    ftp::Control control_;
};

// One listener per session, so that a late connection of an earlier session can never be
// taken for a new transfer.
class DataPort {
public:
    explicit DataPort(Control& control) : control_(control), path_(ftp::Mode::kActive, kWindow) {
        if (!path_.Open(control.Shared()))
            throw Wrong{std::string("data listener: ") + std::strerror(errno)};
    }
    std::string PortCommand() const { return path_.PortCommand(); }
    // Takes the connection of a transfer whose 150 has been read.
    void Accept() {
        ftp::Reply opened{150, "read by the caller"};
        std::string error;
        data_ = path_.Take(control_.Shared(), opened, error);
        if (!data_.Valid())
            throw Wrong{error};
    }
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
        if (!data_.ReadSome(count))
            throw Wrong{"the download ended early"};
    }
    void SendAll(std::string_view bytes, int pauseMillis) {
        if (!data_.Send(bytes, pauseMillis))
            throw Wrong{std::string("data send: ") + std::strerror(errno)};
    }
    void Finish() { data_.Close(); }
    void Reset() { data_.Reset(); }

private:
    // A small window keeps a stalled download from vanishing into socket buffers.
    static constexpr int kWindow = 64 * 1024;

    // A reset ends the stream as an end does: the comparison tells.
    template <typename Sink> void ReadEach(Sink sink, int pauseMillis) {
        if (data_.ReadEach(sink, pauseMillis) == ftp::DataConnection::End::kStalled)
            throw Wrong{"the data connection stalled"};
    }

    Control& control_;
    ftp::DataPath path_;
    ftp::DataConnection data_;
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
    const Fixture& fixture;
    Figures& figures;
    int port;
    int id;
    bool slow;
    std::mt19937_64 random;
    KillBoard* board;
    std::map<std::string, Upload> uploads{};
    std::string offered{}; // the origin of a connection the host may kill
    uint64_t uploadCount = 0;
    uint64_t faultUploads = 0;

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
        DataPort data(control);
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
                throw Wrong{"LIST: " + name + " is missing from the " +
                            std::to_string(listing.size()) + " bytes received"};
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
    // A name of its own each time: an upload whose client vanished may hold its file's lock
    // until the server has seen the connection go, and a STOR of that name meets 450 till then.
    std::string FaultUploadPath() {
        return "up/fault" + std::to_string(id) + "-" + std::to_string(faultUploads++);
    }

    void Misbehave(int fault) {
        ++figures.faults[fault];
        Control control(port);
        DataPort data(control);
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
            const ftp::Reply end = control.Read();
            if (end.code != 426 && end.code != 226 && end.code != 425)
                throw Wrong{std::string(FaultName(fault)) + ": '" + end.text + "'"};
            control.Command("NOOP", 200);
            control.Command("QUIT", 221);
            return;
        }
        case kStopReadingData: {
            StartTransfer(control, data, std::string("RETR ") + kLargeFile);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            control.Send("ABOR\r\n");
            // Stopped ("Connection closed; transfer aborted", then "Attempting abort") or, had
            // it already ended, ("Transfer complete", "No transfer in progress").
            const ftp::Reply first = control.Read();
            if (first.code != 426 && first.code != 226)
                throw Wrong{"ABOR: expected 426 or 226, got '" + first.text.substr(0, 80) + "'"};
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
                control.Read();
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
            for (int lines = 0; control.Read().text != "200 OK"; ++lines)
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
    ClientRun run{fixture_,
                  figures,
                  options_.port,
                  id,
                  options_.slowTransfers,
                  std::mt19937_64(options_.seed * 1000003 + uint64_t(id)),
                  options_.kills};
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
    ClientRun run{fixture_, figures, options_.port, -1, false, std::mt19937_64(options_.seed),
                  nullptr};
    why = FailureOf([&] { run.Session(); });
    if (!why.empty())
        return false;
    Keep(run.uploads);
    return true;
}

} // namespace tvn::stress
