// SPDX-License-Identifier: MIT
// Every limit of the daemon in one place.
#pragma once

#include <chrono>
#include <cstddef>

namespace tvn {

// SECURITY: a client cannot make one connection hold more than this much of a command line.
constexpr size_t kMaxCommandLine = 65536;
// Bytes taken from a control connection per read; the buffer is shared by a thread's sessions.
constexpr size_t kControlReadChunk = 65536;
// Replies that a control connection under TLS may have waiting for its socket.
constexpr size_t kMaxPendingReplies = 1 << 20;
// Moved per piece between stop tests by the transfer workers.
constexpr size_t kTransferPiece = 1 << 20;
constexpr size_t kReceiveBuffer = 256 * 1024;
// A data connection that moves nothing for this long ends its transfer as failed.
constexpr std::chrono::seconds kDataStallLimit{300};
// How often a blocked worker looks at its stall clock.
constexpr int kWorkerPollMillis = 1000;
// A worker thread with no transfer waits this long for the next one, then ends.
constexpr std::chrono::seconds kWorkerIdleLimit{2};
// The most of a client's CLNT text that is kept.
constexpr size_t kMaxClientName = 255;
// TLS handshakes a passive transfer runs at once while it waits for the connection that resumes
// its control connection's session.
constexpr size_t kTlsHandshakesAtOnce = 4;
// Connections taken per readiness event of the listener, so that one burst cannot starve others.
constexpr int kAcceptsPerEvent = 64;

} // namespace tvn
