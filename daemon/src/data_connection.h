// SPDX-License-Identifier: MIT
// A transfer's data connection. On a worker, connect, send and receive wait like blocking calls
// but give up as soon as the session's stop signal fires and the worker is no longer wanted. On
// the event thread nothing waits: a call that would have to returns kWouldWait, and the same
// call made again, once waiting is allowed, goes on from where it stopped.
#pragma once

#include "tls_stream.h"
#include "unique_fd.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tvn {

class DataConnection {
public:
    enum class Io { kDone, kFailed, kStopped, kWouldWait };
    using StillWanted = std::function<bool()>;

    // May not wait, and is not stopped.
    DataConnection() = default;
    DataConnection(int stopSignal, StillWanted stillWanted);
    DataConnection(const DataConnection&) = delete;
    DataConnection& operator=(const DataConnection&) = delete;
    DataConnection(DataConnection&&) = default;
    DataConnection& operator=(DataConnection&&) = default;

    void AllowWaiting(int stopSignal, StillWanted stillWanted);
    // What the last call that returned kWouldWait waits for on the event thread: a socket, its
    // poll events and until when. fd -1 for a wait of no socket's (for the disk).
    struct Pending {
        int fd = -1;
        short events = 0;
        std::chrono::steady_clock::time_point giveUp{};
    };
    const Pending& WaitingFor() const { return pending_; }
    void ForgetWaiting() { pending_ = {}; }
    bool MayWait() const { return stopSignal_ >= 0; }

    using Deadline = std::chrono::steady_clock::time_point;
    // host is numeric text of either family; the connection is made by giveUp. On kFailed,
    // winSockError holds the reason in WinSock numbering.
    Io Connect(const std::string& host, int port, Deadline giveUp, int& winSockError);
    // Takes the first connection to listener that comes from allowedPeer (its host text), by
    // giveUp.
    Io Accept(int listener, const std::string& allowedPeer, Deadline giveUp);
    // As Accept, for a transfer under TLS that must resume the control connection's session:
    // the first connection from allowedPeer whose handshake resumes it is taken, and every
    // other is closed as soon as its handshake ends, while the wait goes on. Handshakes run
    // side by side, a few at once, so that a peer that connects and stays silent cannot hold
    // the client's connection back. A worker's call; nothing else may wait for this long.
    Io AcceptResuming(int listener, const std::string& allowedPeer, Deadline giveUp,
                      const std::shared_ptr<TlsContext>& context, std::string_view sessionContext);
    // Makes the connection TLS, as its server; every transfer call after it encrypts.
    Io StartTls(const std::shared_ptr<TlsContext>& context, std::string_view sessionContext);
    bool Encrypted() const { return tls_ != nullptr; }
    // The TLS handshake resumed a session of the control connection.
    bool ResumedSession() const { return tls_ && tls_->SessionReused(); }
    Io SendAll(std::string_view data);
    // Sends what the socket takes of data now, at least a byte, waiting for room first when it
    // may. Not under TLS.
    Io SendSome(std::string_view data, size_t& sent);
    // Sends up to count bytes of the file at its current offset; sent 0 means end of file.
    Io SendFile(int fileFd, size_t count, size_t& sent);
    // Sends exactly count bytes that wait in a pipe, without copying them. Not under TLS.
    Io SendFromPipe(int pipeFd, size_t count);
    // got 0 means the client closed the connection in order.
    Io ReceiveSome(char* buffer, size_t capacity, size_t& got);
    // As ReceiveSome, into an empty pipe instead of a buffer. Not under TLS.
    Io ReceiveToPipe(int pipeFd, size_t capacity, size_t& got);
    void Close();
    // Every byte moved from now on is added to counter (relaxed: a figure to show, no order).
    void CountInto(std::atomic<int64_t>* counter) { counter_ = counter; }
    // What the stop test asks now; a worker between pieces asks it too.
    bool Wanted() const { return !stillWanted_ || stillWanted_(); }

private:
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
    int stopSignal_ = -1;
    Pending pending_;
    StillWanted stillWanted_;
    void Moved(size_t bytes) {
        if (counter_)
            counter_->fetch_add(int64_t(bytes), std::memory_order_relaxed);
    }
    std::atomic<int64_t>* counter_ = nullptr;
    // A connect that would have had to wait for the client's answer.
    bool connecting_ = false;
};

} // namespace tvn
