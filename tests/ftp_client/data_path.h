// SPDX-License-Identifier: MIT
// The client's end of data connections: a listener for the server's connections in active
// mode (PORT), or a connection to the address the server names in passive mode (PASV).
#pragma once

#include "control.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>

namespace tvn::ftp {

enum class Mode { kActive, kPassive };

// The data connection of one transfer; closed with an orderly end unless reset.
class DataConnection {
public:
    enum class End { kComplete, kBroken, kStalled };

    DataConnection() = default;
    explicit DataConnection(int fd) : fd_(fd) {}
    ~DataConnection() { Close(); }
    DataConnection(DataConnection&& other) noexcept : fd_(other.fd_), tls_(std::move(other.tls_)) {
        other.fd_ = -1;
    }
    DataConnection& operator=(DataConnection&& other) noexcept;

    bool Valid() const { return fd_ >= 0; }
    // Handshakes as the TLS client, resuming the control connection's session; false when
    // the handshake fails.
    bool Encrypt(const TlsEnd& control);
    // See tvn::ftp::Drain; under TLS every byte is decrypted, so copied out.
    int64_t Drain(char* buffer, uint64_t* lines = nullptr);
    // Hands every piece received to sink until the stream ends; pausing after each piece makes
    // a slow reader.
    template <typename Sink> End ReadEach(Sink sink, int pauseMillis = 0);
    // Receives count bytes and leaves the rest unread.
    bool ReadSome(size_t count);
    // Sends all of bytes; pausing after each piece makes a slow writer.
    bool Send(std::string_view bytes, int pauseMillis = 0);
    void Close();
    void Reset() {
        tls_.reset();
        CloseHard(fd_);
    }

private:
    static constexpr size_t kPiece = 64 * 1024;
    int fd_ = -1;
    std::unique_ptr<TlsEnd> tls_;
};

class DataPath {
public:
    // receiveWindow > 0 keeps a stalled download from vanishing into socket buffers.
    explicit DataPath(Mode mode = Mode::kActive, int receiveWindow = 0)
        : mode_(mode), receiveWindow_(receiveWindow) {}
    ~DataPath();
    DataPath(const DataPath&) = delete;
    DataPath& operator=(const DataPath&) = delete;

    // Takes the address and the waits of control's connection; in active mode starts
    // listening. False with errno set on failure.
    bool Open(const Control& control);
    // The PORT command naming the listener (active mode).
    std::string PortCommand() const;
    // Before each transfer command: PORT, or PASV and the connection to the address it names.
    bool Prepare(Control& control, std::string& error);
    // After the transfer command: the data connection. Until early holds a reply, the first
    // reply is read into it meanwhile; an error reply ends the wait.
    DataConnection Take(Control& control, Reply& early, std::string& error);

private:
    DataConnection Accept(Control& control, Reply& early, std::string& error);
    bool Passive(Control& control, std::string& error);

    Mode mode_;
    int receiveWindow_;
    int waitSeconds_ = kDefaultWaitSeconds;
    std::string host_;
    int listen_ = -1;
    int port_ = 0;
    DataConnection passive_; // connected by Prepare, handed out by Take
};

template <typename Sink> DataConnection::End DataConnection::ReadEach(Sink sink, int pauseMillis) {
    char chunk[kPiece];
    for (;;) {
        ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got == 0)
            return End::kComplete;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? End::kStalled : End::kBroken;
        sink(std::string_view(chunk, size_t(got)));
        if (pauseMillis > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMillis));
    }
}

} // namespace tvn::ftp
