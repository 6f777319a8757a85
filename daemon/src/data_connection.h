// A worker's data connection: connect, send and receive that wait like blocking calls but
// give up as soon as the session's stop signal fires and the worker is no longer wanted.
#pragma once

#include "tls_stream.h"
#include "unique_fd.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tvn {

class DataConnection {
public:
    enum class Io { kDone, kFailed, kStopped };
    using StillWanted = std::function<bool()>;

    DataConnection(int stopSignal, StillWanted stillWanted);
    DataConnection(const DataConnection&) = delete;
    DataConnection& operator=(const DataConnection&) = delete;

    // On kFailed, winSockError holds the reason in WinSock numbering.
    Io Connect(const std::string& host, int port, int& winSockError);
    // Takes the first connection to listener that comes from allowedPeer (dotted text).
    Io Accept(int listener, const std::string& allowedPeer);
    // Makes the connection TLS, as its server; every transfer call after it encrypts.
    Io StartTls(const std::shared_ptr<TlsContext>& context, std::string_view sessionContext);
    bool Encrypted() const { return tls_ != nullptr; }
    // The TLS handshake resumed a session of the control connection.
    bool ResumedSession() const { return tls_ && tls_->SessionReused(); }
    Io SendAll(std::string_view data);
    // Sends up to count bytes of the file at its current offset; sent 0 means end of file.
    Io SendFile(int fileFd, size_t count, size_t& sent);
    // Sends exactly count bytes that wait in a pipe, without copying them. Not under TLS.
    Io SendFromPipe(int pipeFd, size_t count);
    // got 0 means the client closed the connection in order.
    Io ReceiveSome(char* buffer, size_t capacity, size_t& got);
    // As ReceiveSome, into an empty pipe instead of a buffer. Not under TLS.
    Io ReceiveToPipe(int pipeFd, size_t capacity, size_t& got);
    void Close();
    // What the stop test asks now; a worker between pieces asks it too.
    bool Wanted() const { return stillWanted_(); }

private:
    using Deadline = std::chrono::steady_clock::time_point;
    Io WaitFor(short events);
    Io WaitFor(int fd, short events, Deadline giveUp);
    // Repeats a call that does not wait until it moves something or fails, waiting for the
    // events in between; moved is what the call returned.
    template <typename Attempt> Io UntilReady(short events, Attempt attempt, size_t& moved);
    // Repeats a TLS step until it is done, waiting for what it asks for.
    template <typename Attempt> Io UntilTlsDone(Attempt attempt);
    // Without the kernel's TLS a file goes out through a buffer of ours.
    Io SendFileOverTls(int fileFd, size_t count, size_t& sent);

    UniqueFd fd_;
    std::unique_ptr<TlsStream> tls_;
    std::unique_ptr<char[]> tlsBuffer_;
    int stopSignal_;
    StillWanted stillWanted_;
};

} // namespace tvn
