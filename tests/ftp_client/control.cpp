// SPDX-License-Identifier: MIT
#include "control.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace tvn::ftp {

namespace {
// Implements the client's side of an FTP control connection, in plain text or over TLS. Bytes
// travel from Fill into input_, ReadLine cuts lines out of it, and Read joins lines into a Reply;
// Command sends a line and then reads its reply. The login methods build on these and must come
// first after Connect, because they consume the server's greeting. A Reply with code 0 means that
// no valid reply came, and failure_ then tells a timeout from a lost connection.
int CodeOf(const std::string& line) {
    if (line.size() < 3 || !isdigit(line[0]) || !isdigit(line[1]) || !isdigit(line[2]))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}
} // namespace

Control::~Control() {
    Close();
}

// The TLS goodbye needs the socket, so it goes out before the socket is closed. Clearing input_
// keeps leftovers of this connection from being taken for replies on the next one.
void Control::Close(bool goodbye) {
    if (tls_ && goodbye)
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
    if (fd_ >= 0 && wait_)
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return fd_ >= 0;
}

// Reads errno, so it must run before another call can change it. Callers set errno to 0 to report
// a closed connection.
void Control::NoteFailure() {
    failure_ = errno == EAGAIN || errno == EWOULDBLOCK ? Failure::kTimedOut : Failure::kClosed;
}

// One deadline covers the whole line, however many reads it takes. Bytes after the line stay
// buffered: "220 Hi\r\n331" yields "220 Hi" and leaves "331" for the next call.
bool Control::ReadLine(std::string& line, int millis) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(millis < 0 ? waitSeconds_ * 1000 : millis);
    for (;;) {
        size_t end = input_.find("\r\n");
        if (end != std::string::npos) {
            line.assign(input_, 0, end);
            input_.erase(0, end + 2);
            return true;
        }
        if (!Fill(MillisUntil(deadline)))
            return false;
    }
}

bool Control::Fill(int millis) {
    if (millis < 0)
        millis = waitSeconds_ * 1000;
    char chunk[4096];
    ssize_t got = 0; // without a connection, as at the end of the stream
    while (fd_ >= 0) {
        if (tls_)
            got = tls_->Read(chunk, sizeof chunk, millis);
        else if (!wait_ || wait_(fd_, POLLIN, millis))
            got = recv(fd_, chunk, sizeof chunk, 0);
        else {
            // Makes a wait that ran out look like a socket timeout, which NoteFailure reports as
            // kTimedOut.
            errno = EAGAIN;
            got = -1;
        }
        if (got >= 0 || errno != EINTR)
            break;
    }
    if (got > 0) {
        input_.append(chunk, size_t(got));
        return true;
    }
    // An orderly end leaves errno untouched, and a stale EAGAIN would pass for a timeout.
    if (got == 0)
        errno = 0; // the server ended the connection
    NoteFailure();
    return false;
}

// Discards whatever still arrives. A timeout in Fill does not count as closed, and even with 0
// millis one read is tried.
bool Control::AwaitClose(int millis) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    do {
        input_.clear();
        if (!Fill(MillisUntil(deadline)) && failure_ == Failure::kClosed)
            return true;
    } while (MillisUntil(deadline) > 0);
    return false;
}

// Under TLS this has to read to find out; data that does arrive stays in input_ for the next
// ReadLine.
bool Control::Silent(int millis) {
    if (!input_.empty())
        return false;
    // Under TLS a readable socket may carry records without data, such as session tickets.
    if (tls_)
        return !Fill(millis);
    return fd_ >= 0 && !(wait_ ? wait_ : PollWaiter)(fd_, POLLIN, millis);
}

// For "211-Features", " UTF8", "211 End" the text holds all three lines and the code is 211. If
// the connection fails midway, the partial text is dropped and the code is 0.
Reply Control::Read() {
    Reply reply;
    std::string line;
    failure_ = Failure::kNone;
    if (!ReadLine(line))
        return reply;
    const int code = CodeOf(line);
    reply.text = line;
    // A multi-line reply ends with the line that repeats its code followed by a space.
    if (code != 0 && line.size() > 3 && line[3] == '-') {
        for (;;) {
            if (!ReadLine(line))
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
    if (fd_ >= 0 && (tls_    ? tls_->WriteAll(bytes)
                     : wait_ ? SendAll(fd_, bytes, wait_, waitSeconds_ * 1000)
                             : SendAll(fd_, bytes)))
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

// After a failed handshake the socket stays open but without TLS, so LoginEncrypted returns before
// sending any credentials.
bool Control::StartTls() {
    tls_ = std::make_unique<TlsEnd>(fd_, nullptr, wait_, waitSeconds_ * 1000);
    if (tls_->Connected())
        return true;
    tls_.reset();
    return false;
}

bool Control::LoginEncrypted(const std::string& user, const std::string& password,
                             std::string* why) {
    Reply reply = Read();
    // If AUTH TLS is refused, reply now holds the refusal, so Authenticate stops there and passes
    // its text to why.
    if (reply.code == 220 && (reply = Command("AUTH TLS")).code == 234) {
        if (!StartTls()) {
            if (why)
                *why = "TLS handshake failed";
            return false;
        }
        // The server sends no second greeting after the handshake, so Authenticate is handed the
        // code it expects.
        reply.code = 220; // as greeted, now encrypted
    }
    if (!Authenticate(reply, user, password, why))
        return false;
    // FTP over TLS requires PBSZ before PROT; PROT P then encrypts the data connections too.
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
    if (reply.code == 220)
        return SendCredentials(user, password, why);
    if (why)
        *why = reply.code == 0 ? "connection lost" : reply.text;
    return false;
}

// The password is sent only when the server asks for it with 331; a 230 straight after USER
// already counts as logged in.
bool Control::SendCredentials(const std::string& user, const std::string& password,
                              std::string* why) {
    Reply reply = Command("USER " + user);
    if (reply.code == 331)
        reply = Command("PASS " + password);
    if (reply.code == 230)
        return true;
    if (why)
        *why = reply.code == 0 ? "connection lost" : reply.text;
    return false;
}

} // namespace tvn::ftp
