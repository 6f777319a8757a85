// SPDX-License-Identifier: MIT
#include "data_path.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace tvn::ftp {

namespace {

// Under heavy load every port of the ephemeral range holds connections waiting out TIME_WAIT,
// and the kernel then finds no port to pick. Ports below the range are never taken by
// connections, so a listener tries a bounded number of them at random.
bool BindListener(int fd, sockaddr_in address) {
    // Port 0 asks the kernel to choose, which normally succeeds at once; the random tries below
    // run only after that bind has failed.
    address.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return true;
    // The tries cover ports 10000 to 31999: a remainder of 0 gives 10000 and 21999 gives 31999,
    // just under Linux's default ephemeral range, which starts at 32768.
    constexpr int kLowest = 10000, kSpan = 22000, kTries = 256;
    std::minstd_rand pick(std::random_device{}());
    // Only a port in use is worth another try. Any other errno ends the loop, since a different
    // port would not cure it.
    for (int tried = 0; tried < kTries && errno == EADDRINUSE; ++tried) {
        address.sin_port = htons(uint16_t(kLowest + int(pick() % kSpan)));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
    }
    return false;
}

} // namespace

// Closes the connection held so far, or its descriptor would leak, then takes over the descriptor
// and its TLS end together. The source is left at -1 so that its destructor does not close what
// now belongs here; the self-check keeps an object from closing its own connection.
DataConnection& DataConnection::operator=(DataConnection&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        tls_ = std::move(other.tls_);
        other.fd_ = -1;
    }
    return *this;
}

// The TLS end gets no waiter, so the handshake blocks on fd_ and is bounded by that socket's
// timeouts. tls_ stays set after a failed handshake; Close copes, because Shutdown does nothing on
// an end that never connected.
bool DataConnection::Encrypt(const TlsEnd& control) {
    tls_ = std::make_unique<TlsEnd>(fd_, control.Session());
    return tls_->Connected();
}

int64_t DataConnection::Drain(char* buffer, uint64_t* lines) {
    if (!tls_)
        return ftp::Drain(fd_, buffer, lines);
    int64_t total = 0;
    for (;;) {
        // The buffer must hold kReceiveChunk bytes, in clear as under TLS. An error gives -1 and
        // drops the count gathered so far, though lines keeps what was already added.
        const ssize_t got = tls_->Read(buffer, kReceiveChunk);
        if (got <= 0)
            return got == 0 ? total : -1;
        total += got;
        if (lines)
            *lines += uint64_t(std::count(buffer, buffer + got, '\n'));
    }
}

// May be called repeatedly: CloseSoft leaves fd_ at -1, and the destructor and move assignment
// rely on that.
void DataConnection::Close() {
    if (tls_ && fd_ >= 0) {
        // Closing with the server's session ticket unread would reset the connection, and a
        // server may still be reading the upload's last records: goodbye, then its end.
        tls_->Shutdown();
        shutdown(fd_, SHUT_WR);
        char rest[4096];
        // Reads the raw socket, past TLS, as the bytes are thrown away. The loop ends at the
        // server's end of stream, on an error or when the receive timeout passes.
        while (recv(fd_, rest, sizeof rest, 0) > 0) {
        }
    }
    // Freeing the TLS end leaves the descriptor open, because SSL_set_fd does not hand over
    // ownership; CloseSoft is what closes it.
    tls_.reset();
    CloseSoft(fd_);
}

bool DataConnection::ReadSome(size_t count) {
    char chunk[kPiece];
    while (count > 0) {
        // The smaller of the two sizes keeps recv from taking bytes the caller wants left unread:
        // for a count of 100000 it asks for 65536 first and, if they all come, for 34464 next.
        ssize_t got = recv(fd_, chunk, std::min(count, sizeof chunk), 0);
        if (got <= 0)
            return false;
        count -= size_t(got);
    }
    return true;
}

bool DataConnection::Send(std::string_view bytes, int pauseMillis) {
    while (!bytes.empty()) {
        // Without pauses, one call: the kernel takes as much as it can at once.
        std::string_view piece = bytes.substr(0, pauseMillis > 0 ? kPiece : bytes.size());
        // With a pause, 150000 bytes go out as 65536, 65536 and 18928, with a sleep after each
        // piece, the last included. On false, part of the bytes may already have been sent.
        if (!(tls_ ? tls_->WriteAll(piece) : SendAll(fd_, piece)))
            return false;
        bytes.remove_prefix(piece.size());
        if (pauseMillis > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMillis));
    }
    return true;
}

DataPath::~DataPath() {
    CloseSoft(listen_);
}

// Must come before Prepare: both modes need host_ and the wait bound, and active mode needs the
// listener's port for PORT.
bool DataPath::Open(const Control& control) {
    waitSeconds_ = control.WaitSeconds();
    host_ = control.Origin().substr(0, control.Origin().rfind(':'));
    if (mode_ != Mode::kActive)
        return true;
    auto address = AddressOf(host_, 0);
    if (!address)
        return false;
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0)
        return false;
    // Accepted sockets inherit the listener's buffer size, and the window scale is settled in the
    // handshake, before accept returns. Setting it on the accepted socket would be too late.
    if (receiveWindow_ > 0)
        setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &receiveWindow_, sizeof receiveWindow_);
    int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof *address;
    // BindListener works on its own copy of the address, so the port it obtained is known only
    // through getsockname.
    if (!BindListener(listen_, *address) || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&*address), &length) != 0)
        return false;
    port_ = ntohs(address->sin_port);
    return true;
}

std::string DataPath::PortCommand() const {
    std::string argument = host_;
    for (char& c : argument)
        if (c == '.')
            c = ',';
    // The port travels as two decimal bytes, high one first: 40000 becomes "156,64", since 156 *
    // 256 + 64 = 40000.
    return "PORT " + argument + "," + std::to_string(port_ / 256) + "," +
           std::to_string(port_ % 256);
}

bool DataPath::Prepare(Control& control, std::string& error) {
    if (mode_ == Mode::kPassive)
        return Passive(control, error);
    Reply port = control.Command(PortCommand());
    if (port.code != 200)
        error = "PORT: " + (port.code ? port.text : std::string("connection lost"));
    return port.code == 200;
}

bool DataPath::Passive(Control& control, std::string& error) {
    Reply reply = control.Command("PASV");
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"; some servers leave out the brackets.
    unsigned h[4], p[2];
    // The search starts past "227 ", whose own digits would otherwise be taken for h1. A shorter
    // text, such as the empty one of a lost connection, finds nothing and is refused below.
    const size_t digits = reply.text.find_first_of("0123456789", 4);
    if (reply.code != 227 || digits == std::string::npos ||
        std::sscanf(reply.text.c_str() + digits, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3],
                    &p[0], &p[1]) != 6) {
        error = "PASV: " + (reply.code ? reply.text : std::string("connection lost"));
        return false;
    }
    const std::string host = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." +
                             std::to_string(h[2]) + "." + std::to_string(h[3]);
    // With "195,80" at the end of the reply, the port is 195 * 256 + 80 = 50000.
    const int port = int(p[0] * 256 + p[1]);
    // From the control connection's own address: a server admits only its client there.
    passive_ = DataConnection(ConnectTo(host, port, waitSeconds_, receiveWindow_, host_));
    if (!passive_.Valid())
        error = "cannot connect to the passive address " + host + ":" + std::to_string(port);
    return passive_.Valid();
}

DataConnection DataPath::Take(Control& control, Reply& early, std::string& error) {
    if (mode_ == Mode::kActive)
        return Accept(control, early, error);
    // The first reply tells whether the server will use the connection at all.
    if (early.code == 0)
        early = control.Read();
    if (early.code == 0 || early.code >= 400) {
        error = "refused: " + (early.code ? early.text : std::string("connection lost"));
        passive_.Close();
        return {};
    }
    // The move leaves passive_ without a descriptor, so this object's destructor cannot close the
    // connection the caller now owns.
    return std::move(passive_);
}

// Watches the listener and the control connection together, because the server may answer with an
// error instead of connecting. The data connection may arrive first; early.code is then still 0
// and the reply is left for the caller to read.
DataConnection DataPath::Accept(Control& control, Reply& early, std::string& error) {
    pollfd watched[2] = {{listen_, POLLIN, 0}, {control.Fd(), POLLIN, 0}};
    for (;;) {
        // Lines already buffered must be used up before polling, since poll reports only what is
        // still in the socket. Once a reply below 400 is held the loop stops, leaving later
        // replies unread.
        while (early.code == 0 && control.HasLine()) {
            early = control.Read();
            if (early.code >= 400 || early.code == 0) {
                error = "no data connection: " + (early.code ? early.text : "connection lost");
                return {};
            }
        }
        // With the reply in hand, further control data is no longer asked for; otherwise an unread
        // final reply would wake poll over and over.
        watched[1].events = early.code == 0 ? POLLIN : 0;
        int ready = poll(watched, 2, waitSeconds_ * 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            error = "the server did not open the data connection";
            return {};
        }
        if (watched[0].revents & POLLIN) {
            int data = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (data < 0)
                error = "accept: " + std::string(strerror(errno));
            else
                SetTimeouts(data, waitSeconds_);
            return DataConnection(data);
        }
        // Fill only gathers bytes; the top of the loop turns them into a reply once a whole line
        // is there.
        if (watched[1].revents && !control.Fill()) {
            error = "no data connection: control connection lost";
            return {};
        }
    }
}

} // namespace tvn::ftp
