// Blocking socket calls with every wait bounded, shared by the client's classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tvn::ftp {

// No healthy server keeps the client waiting this long; a stuck one fails instead of hanging.
constexpr int kDefaultWaitSeconds = 60;

// Bytes handed to the client in one receive; large enough that the client is not what limits
// a stream on loopback.
constexpr size_t kReceiveChunk = 1 << 20;

// Sends and receives give up after seconds (EAGAIN).
void SetTimeouts(int fd, int seconds);
// A TCP connection without Nagle's delay; -1 with errno set on failure.
int ConnectTo(const std::string& host, int port, int waitSeconds, int receiveWindow = 0);
// The local end of a connected socket as "address:port".
std::string LocalEnd(int fd);
bool SendAll(int fd, std::string_view bytes);
// Receives until end of stream into buffer (kReceiveChunk bytes); the byte count, or -1 on an
// error. Without lines to count, the kernel drops the bytes instead of copying them out.
int64_t Drain(int fd, char* buffer, uint64_t* lines = nullptr);
// Closes with an orderly end; fd becomes -1.
void CloseSoft(int& fd);
// Closes with a reset instead, as a client that crashed or lost its link; fd becomes -1.
void CloseHard(int& fd);

} // namespace tvn::ftp
