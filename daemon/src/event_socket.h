// SPDX-License-Identifier: MIT
// The socket base of the daemon: a non-blocking socket whose readiness arrives as virtual
// events on the thread that attached it. The listener and each control connection derive.
#pragma once

#include "reactor.h"
#include "tls_channel.h"
#include "unique_fd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace tvn {

class EventSocket : public EventHandler, public std::enable_shared_from_this<EventSocket> {
public:
    ~EventSocket() override;

    virtual void OnAccept(int error) { (void)error; }
    virtual void OnReceive(int error) { (void)error; }
    virtual void OnClose(int error) { (void)error; }
    // Stops the events and closes the descriptor. Safe while another thread sends.
    virtual void Close();

    bool IsOpen() const { return fd_.IsValid(); }
    int Descriptor() const { return fd_.Get(); }

protected:
    EventSocket() = default;
    // Takes ownership of fd and starts reporting its events on this thread's reactor; false when
    // there is none or it cannot watch fd.
    bool Attach(int fd, bool listening);
    // Reads without waiting: >0 bytes, 0 nothing now. End of stream and errors mark the
    // peer closed, which is reported as OnClose once the current OnReceive returns.
    ssize_t ReceiveNoWait(char* buffer, size_t length);
    // Writes all of data without waiting, as one unit: writes of two threads never
    // interleave. Gives up, dropping the rest, when the socket cannot take more at once.
    // Under TLS, only the attaching thread writes: another thread's data is posted to it, and
    // what the socket cannot take at once waits until it can.
    bool SendNoWait(std::string_view data);
    // From now on the connection speaks TLS; the handshake runs as the client's bytes arrive.
    void StartTls(std::unique_ptr<TlsStream> stream);
    bool UsesTls() const { return usesTls_; }
    const std::shared_ptr<Reactor>& EventReactor() const { return reactor_; }
    // Stops or restarts the events of the socket; data that arrives meanwhile waits in the
    // kernel and is reported once they restart.
    void HoldEvents(bool held);

private:
    void HandleEvents(uint32_t epollEvents) override;
    bool SendOverTls(std::string_view data);
    // What other threads gave to send over TLS, in their order; on the attaching thread.
    void SendPostedOverTls();
    bool WriteTls(std::string_view data);
    // A failed TLS connection closes as a peer that went away, also outside an event.
    void FailTls();
    void WatchTlsOutput();

    std::shared_ptr<Reactor> reactor_;
    UniqueFd fd_;
    uint64_t token_ = 0;
    bool listening_ = false;
    bool peerClosed_ = false;
    int closeError_ = 0;
    std::mutex writeLock_;
    std::thread::id hostThread_;
    std::unique_ptr<TlsChannel> tls_;
    bool usesTls_ = false;     // written under writeLock_
    std::string postedOutput_; // under writeLock_
};

} // namespace tvn
