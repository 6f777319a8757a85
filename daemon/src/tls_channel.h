// SPDX-License-Identifier: MIT
// The control connection under TLS: the handshake, then command bytes in and replies out.
// A reply is never cut: what the socket cannot take now waits here and goes out when it can.
// Used only on the host's thread.
#pragma once

#include "tls_stream.h"

#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tvn {

class TlsChannel {
public:
    explicit TlsChannel(std::unique_ptr<TlsStream> stream) : stream_(std::move(stream)) {}

    // >0 bytes read, 0 nothing now (the handshake may still be running), -1 the stream ended
    // or failed (Failed() tells which).
    ssize_t Receive(char* buffer, size_t length);
    // Adds data to what waits to be sent and sends what it can; false when the connection
    // failed or more waits than the limit allows.
    bool Send(std::string_view data);
    // Sends what waits; false when the connection failed.
    bool Flush();
    // The channel waits for the socket to take more.
    bool WantsWritable() const { return handshakeWantsWrite_ || readWantsWrite_ || writeBlocked_; }
    bool Failed() const { return failed_; }
    // Says goodbye, if the handshake is over, without waiting.
    void Shutdown();

private:
    bool Handshake();

    std::unique_ptr<TlsStream> stream_;
    std::string pending_;
    bool handshakeDone_ = false;
    bool handshakeWantsWrite_ = false;
    bool readWantsWrite_ = false;
    bool writeBlocked_ = false;
    bool failed_ = false;
};

} // namespace tvn
