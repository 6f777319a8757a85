// SPDX-License-Identifier: MIT
// The load of the stress test: client threads that log in, list, download and upload with byte
// checks, mixed with clients that misbehave in every way a network allows.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tvn::stress {

inline const char* const kUser = "stress";
inline const char* const kPassword = "s3cret";

uint64_t Checksum(std::string_view bytes);

// The files every client may download, and their contents.
struct Fixture {
    std::string root; // without a trailing '/'
    std::map<std::string, std::string> files;
    explicit Fixture(const std::string& root);
};

enum Fault {
    kVanishDownload,
    kVanishUpload,
    kResetDownload,
    kResetUpload,
    kStopReadingData,
    kQuitDuringDownload,
    kStopReadingControl,
    kGarbage,
    kLongLine,
    kConnectClose,
    kFaultKinds
};
const char* FaultName(int fault);

struct Figures {
    std::atomic<uint64_t> sessions{0}, lists{0}, downloads{0}, uploads{0};
    std::atomic<uint64_t> bytesDownloaded{0}, bytesUploaded{0};
    std::atomic<uint64_t> faults[kFaultKinds] = {};
    std::atomic<uint64_t> killedSeen{0};
    std::atomic<uint64_t> failures{0};
};

// A completed upload: what the file must hold.
struct Upload {
    uint64_t size;
    uint64_t checksum;
};

// Which control connections the host may kill, and which it did. An origin (the client's
// address and port) names one connection while that connection is open.
class KillBoard {
public:
    void Open(const std::string& origin);
    // Ends the connection's entry; true when the host killed it.
    bool Close(const std::string& origin);
    // The host's side: true when origin is open and is now marked killed.
    bool Kill(const std::string& origin);

private:
    std::mutex lock_;
    std::map<std::string, bool> open_; // origin -> killed
};

class Load {
public:
    struct Options {
        int port = 0;
        int clients = 100;
        double seconds = 10;
        bool slowTransfers = false; // long transfers, so that kills find them running
        uint64_t seed = 1;
        KillBoard* kills = nullptr; // good sessions offer themselves for killing
    };
    Load(const Fixture& fixture, Options options);

    // Runs every client until the time is up and all have finished.
    void Run();
    // One well-behaved session with every check; false (and a message) when anything was off.
    bool FreshSession(std::string& why);

    Figures figures;
    std::map<std::string, Upload> uploads; // by path below the root, after Run
    std::vector<std::string> failureNotes; // the first few

private:
    void ClientLoop(int id);
    void Fail(const std::string& note);
    void Keep(const std::map<std::string, Upload>& completed);

    const Fixture& fixture_;
    Options options_;
    std::mutex lock_;
};

} // namespace tvn::stress
