// SPDX-License-Identifier: MIT
#include "control.h"

#include <cctype>
#include <cerrno>
#include <sys/socket.h>

namespace tvn::ftp {

namespace {
int CodeOf(const std::string& line) {
    if (line.size() < 3 || !isdigit(line[0]) || !isdigit(line[1]) || !isdigit(line[2]))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}
} // namespace

Control::~Control() {
    Close();
}

void Control::Close() {
    if (tls_)
        tls_->Shutdown();
    tls_.reset();
    CloseSoft(fd_);
    input_.clear();
}

void Control::Reset() {
    tls_.reset();
    CloseHard(fd_);
    input_.clear();
}

bool Control::Connect(const std::string& host, int port, const std::string& source) {
    Close();
    fd_ = ConnectTo(host, port, waitSeconds_, 0, source);
    origin_ = fd_ >= 0 ? LocalEnd(fd_) : std::string();
    return fd_ >= 0;
}

void Control::NoteFailure() {
    failure_ = errno == EAGAIN || errno == EWOULDBLOCK ? Failure::kTimedOut : Failure::kClosed;
}

bool Control::NextLine(std::string& line) {
    for (;;) {
        size_t end = input_.find('\n');
        if (end != std::string::npos) {
            line.assign(input_, 0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            input_.erase(0, end + 1);
            return true;
        }
        if (!Fill())
            return false;
    }
}

bool Control::Fill() {
    char chunk[4096];
    for (;;) {
        ssize_t got = fd_ < 0 ? 0
                      : tls_  ? tls_->Read(chunk, sizeof chunk)
                              : recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = 0; // the server ended the connection
        if (got <= 0) {
            NoteFailure();
            return false;
        }
        input_.append(chunk, size_t(got));
        return true;
    }
}

Reply Control::Read() {
    Reply reply;
    std::string line;
    failure_ = Failure::kNone;
    if (!NextLine(line))
        return reply;
    const int code = CodeOf(line);
    reply.text = line;
    // A multi-line reply ends with the line that repeats its code followed by a space.
    if (code != 0 && line.size() > 3 && line[3] == '-') {
        for (;;) {
            if (!NextLine(line))
                return Reply{};
            reply.text += "\n" + line;
            if (CodeOf(line) == code && (line.size() == 3 || line[3] == ' '))
                break;
        }
    }
    reply.code = code;
    return reply;
}

bool Control::SendRaw(std::string_view bytes) {
    failure_ = Failure::kNone;
    if (fd_ >= 0 && (tls_ ? tls_->WriteAll(bytes) : SendAll(fd_, bytes)))
        return true;
    if (fd_ < 0)
        errno = 0;
    NoteFailure();
    return false;
}

bool Control::Send(std::string_view line) {
    std::string wire(line);
    wire += "\r\n";
    return SendRaw(wire);
}

Reply Control::Command(std::string_view line) {
    if (!Send(line))
        return Reply{};
    return Read();
}

bool Control::Login(const std::string& user, const std::string& password, std::string* why) {
    return Authenticate(Read(), user, password, why);
}

bool Control::LoginEncrypted(const std::string& user, const std::string& password,
                             std::string* why) {
    Reply reply = Read();
    if (reply.code == 220 && (reply = Command("AUTH TLS")).code == 234) {
        tls_ = std::make_unique<TlsEnd>(fd_, nullptr);
        if (!tls_->Connected()) {
            tls_.reset();
            if (why)
                *why = "TLS handshake failed";
            return false;
        }
        reply.code = 220; // as greeted, now encrypted
    }
    if (!Authenticate(reply, user, password, why))
        return false;
    reply = Command("PBSZ 0");
    if (reply.code == 200)
        reply = Command("PROT P");
    if (reply.code == 200)
        return true;
    if (why)
        *why = reply.code == 0 ? "connection lost" : reply.text;
    return false;
}

bool Control::Authenticate(Reply reply, const std::string& user, const std::string& password,
                           std::string* why) {
    if (reply.code == 220) {
        reply = Command("USER " + user);
        if (reply.code == 331)
            reply = Command("PASS " + password);
        if (reply.code == 230)
            return true;
    }
    if (why)
        *why = reply.code == 0 ? "connection lost" : reply.text;
    return false;
}

} // namespace tvn::ftp
