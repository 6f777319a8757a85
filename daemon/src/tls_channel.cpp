// SPDX-License-Identifier: MIT
#include "tls_channel.h"

#include "daemon_limits.h"

namespace tvn {

using Step = TlsStream::Step;

// Makes one handshake attempt. A step that only wants the socket leaves the state open for the
// next Receive; anything else short of done fails the channel for good.
bool TlsChannel::Handshake() {
    Step step = stream_->Handshake();
    handshakeWantsWrite_ = step == Step::kWantWrite;
    if (step == Step::kDone)
        handshakeDone_ = true;
    else if (step != Step::kWantRead && step != Step::kWantWrite)
        failed_ = true;
    return handshakeDone_;
}

ssize_t TlsChannel::Receive(char* buffer, size_t length) {
    if (failed_)
        return -1;
    if (!handshakeDone_) {
        if (!Handshake())
            return failed_ ? -1 : 0;
        // Replies queued while the handshake ran can go now.
        if (!Flush())
            return -1;
    }
    size_t got = 0;
    Step step = stream_->Read(buffer, length, got);
    // TLS may have to write before it can read, so a read can make the channel wait for a writable
    // socket.
    readWantsWrite_ = step == Step::kWantWrite;
    switch (step) {
    case Step::kDone:
        return ssize_t(got);
    case Step::kWantRead:
    case Step::kWantWrite:
        return 0;
    case Step::kClosed:
        // failed_ stays false here, so Failed() reports an ended stream, not an error.
        return -1;
    default:
        failed_ = true;
        return -1;
    }
}

bool TlsChannel::Send(std::string_view data) {
    if (failed_)
        return false;
    // SECURITY: a client that never reads must not make the daemon hold its replies forever.
    if (pending_.size() + data.size() > kMaxPendingReplies) {
        failed_ = true;
        return false;
    }
    // Joining the queue first keeps replies in order behind those already waiting.
    pending_.append(data);
    return Flush();
}

bool TlsChannel::Flush() {
    if (failed_)
        return false;
    // Not a failure: the replies wait, and Receive flushes them once the handshake is done.
    if (!handshakeDone_)
        return true;
    while (!pending_.empty()) {
        size_t written = 0;
        Step step = stream_->Write(pending_.data(), pending_.size(), written);
        writeBlocked_ = step == Step::kWantWrite;
        if (step == Step::kWantRead || step == Step::kWantWrite)
            return true;
        if (step != Step::kDone) {
            failed_ = true;
            return false;
        }
        // With 100 bytes waiting and 40 written, the loop goes on with the other 60.
        pending_.erase(0, written);
    }
    writeBlocked_ = false;
    return true;
}

void TlsChannel::Shutdown() {
    if (handshakeDone_ && !failed_)
        stream_->Shutdown();
}

} // namespace tvn
