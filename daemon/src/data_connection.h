// A worker's data connection: connect, send and receive that wait like blocking calls but
// give up as soon as the session's stop signal fires and the worker is no longer wanted.
#pragma once

#include "unique_fd.h"

#include <chrono>
#include <cstddef>
#include <functional>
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
    Io SendAll(std::string_view data);
    // Sends up to count bytes of the file at its current offset; sent 0 means end of file.
    Io SendFile(int fileFd, size_t count, size_t& sent);
    // Sends exactly count bytes that wait in a pipe, without copying them.
    Io SendFromPipe(int pipeFd, size_t count);
    // got 0 means the client closed the connection in order.
    Io ReceiveSome(char* buffer, size_t capacity, size_t& got);
    // As ReceiveSome, into an empty pipe instead of a buffer.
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

    UniqueFd fd_;
    int stopSignal_;
    StillWanted stillWanted_;
};

} // namespace tvn
