// SPDX-License-Identifier: MIT
// Blocking socket calls with every wait bounded, shared by the client's classes.
#pragma once

#include "waiter.h"

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace tvn::ftp {

// No healthy server keeps the client waiting this long; a stuck one fails instead of hanging.
constexpr int kDefaultWaitSeconds = 60;

// Bytes handed to the client in one receive; large enough that the client is not what limits
// a stream on loopback.
constexpr size_t kReceiveChunk = 1 << 20;

// Sends and receives give up after seconds (EAGAIN).
void SetTimeouts(int fd, int seconds);
// A numeric address of either family with its port; length 0 for another text.
sockaddr_storage AnyAddressOf(const std::string& host, int port, socklen_t& length);
// host (dotted) and port as a socket address; nothing, with errno EINVAL, for another text.
std::optional<sockaddr_in> AddressOf(const std::string& host, int port);
// A TCP connection without Nagle's delay to host (a numeric address of either family), from
// source when one is given (an address of this machine; the kernel picks the port); -1 with
// errno set on failure.
int ConnectTo(const std::string& host, int port, int waitSeconds, int receiveWindow = 0,
              const std::string& source = {});
// A loopback address of this process's own, 127.a.b.c picked at random once. Every program on
// the machine may connect to a port of 127.0.0.1 (a test that expects a refusal from a port it
// just let go, say); an active-mode listener on this address is reached only by the server
// whose control connection comes from it.
const std::string& OwnLoopbackAddress();
// The local end of a connected socket as "address:port" ("[address]:port" over IPv6).
std::string LocalEnd(int fd);
bool SendAll(int fd, std::string_view bytes);
// Sends all of bytes without blocking, waiting through wait up to millis in all when the
// socket's buffer is full; errno EAGAIN when the time ran out.
bool SendAll(int fd, std::string_view bytes, const Waiter& wait, int millis);
// Receives until end of stream into buffer (kReceiveChunk bytes); the byte count, or -1 on an
// error. Without lines to count, the kernel drops the bytes instead of copying them out.
int64_t Drain(int fd, char* buffer, uint64_t* lines = nullptr);
// Closes with an orderly end; fd becomes -1.
void CloseSoft(int& fd);
// Closes with a reset instead, as a client that crashed or lost its link; fd becomes -1.
void CloseHard(int& fd);

} // namespace tvn::ftp
