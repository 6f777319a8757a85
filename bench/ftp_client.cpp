/*
 * Runs FTP transfers over blocking sockets, with the server connecting back to a listening socket
 * held here. Control keeps received bytes in a buffer and cuts them into lines, then replies, so
 * bytes that arrive early wait for the next read. Download and Upload share one path: PORT, the
 * command, the accepted data connection, the bytes, the close, the final reply. A reply read while
 * waiting for the data connection is carried along in `early`, so that Finish doesn't wait for it
 * again. Control must be logged in and DataListener opened before a transfer.
 */
#include "ftp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {
// No case waits this long on a healthy server; a stuck one fails instead of hanging the run.
constexpr int kWaitSeconds = 60;
} // namespace

// On Linux the send limit also bounds connect(), so ConnectTo calls this before connecting. An
// expired limit shows up as a failed call, which the callers treat like a lost connection.
void SetTimeouts(int fd) {
    timeval limit{kWaitSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int ConnectTo(const std::string& host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    SetTimeouts(fd);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno; // for the caller's message
        close(fd);
        errno = error;
        return -1;
    }
    // Commands are short and each waits for its reply, so they should leave at once instead of
    // being held back to fill a segment.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

int64_t Drain(int fd, char* buffer, uint64_t* lines) {
    int64_t total = 0;
    // Without lines to count, the kernel drops the bytes instead of copying them: the
    // client's copy would otherwise be what limits a stream on loopback.
    const int flags = lines || getenv("TVN_BENCH_COPY") ? 0 : MSG_TRUNC;
    for (;;) {
        // With MSG_TRUNC on a TCP socket the return value still counts the dropped bytes, so the
        // total holds in both modes.
        ssize_t got = recv(fd, buffer, kReceiveChunk, flags);
        if (got == 0)
            return total;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        total += got;
        // Counts newlines, not lines: "a\nb" adds 1. The search resumes one past each hit and ends
        // when no newline is left in this chunk.
        if (lines)
            for (const char* p = buffer;
                 (p = static_cast<const char*>(memchr(p, '\n', size_t(buffer + got - p)))); ++p)
                ++*lines;
    }
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a connection closed by the peer an error return; otherwise SIGPIPE
        // would end the process.
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

Control::~Control() {
    Close();
}

void Control::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    // Leftover bytes of the old connection would otherwise be read as replies on the next one.
    input_.clear();
}

bool Control::Connect(const std::string& host, int port) {
    Close();
    fd_ = ConnectTo(host, port);
    return fd_ >= 0;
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
        ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // End of stream, an error and an expired receive limit all count as failure here.
        if (got <= 0)
            return false;
        input_.append(chunk, size_t(got));
        return true;
    }
}

Reply Control::Read() {
    Reply reply;
    std::string line;
    if (fd_ < 0 || !NextLine(line))
        return reply;
    // The first three digits as a number, "226" giving 226; 0 for a line that doesn't start with
    // three digits.
    auto codeOf = [](const std::string& text) {
        if (text.size() < 3 || !isdigit(text[0]) || !isdigit(text[1]) || !isdigit(text[2]))
            return 0;
        return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
    };
    int code = codeOf(line);
    reply.text = line;
    // A multi-line reply ends with the line that repeats its code followed by a space.
    if (code != 0 && line.size() > 3 && line[3] == '-') {
        for (;;) {
            // A connection lost in the middle of a reply discards the part already read and
            // returns code 0.
            if (!NextLine(line))
                return Reply{};
            reply.text += "\n" + line;
            if (codeOf(line) == code && (line.size() == 3 || line[3] == ' '))
                break;
        }
    }
    reply.code = code;
    return reply;
}

bool Control::Send(std::string_view line) {
    std::string wire(line);
    wire += "\r\n";
    return fd_ >= 0 && SendAll(fd_, wire.data(), wire.size());
}

Reply Control::Command(std::string_view line) {
    if (!Send(line))
        return Reply{};
    return Read();
}

bool Control::Login(const std::string& user, const std::string& password, std::string* why) {
    Reply reply = Read();
    if (reply.code == 220) {
        reply = Command("USER " + user);
        // PASS goes out only when asked for; a server that answers USER with 230 has already
        // logged the user in.
        if (reply.code == 331)
            reply = Command("PASS " + password);
        if (reply.code == 230)
            return true;
    }
    if (why)
        *why = reply.code == 0 ? "connection lost" : reply.text;
    return false;
}

DataListener::~DataListener() {
    if (fd_ >= 0)
        close(fd_);
}

bool DataListener::Open(const std::string& host) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    // The port stays 0, so the kernel picks a free one, and getsockname reads it back for
    // PortArgument.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    host_ = host;
    port_ = ntohs(address.sin_port);
    return true;
}

std::string DataListener::PortArgument() const {
    std::string argument = host_;
    for (char& c : argument)
        if (c == '.')
            c = ',';
    return argument + "," + std::to_string(port_ / 256) + "," + std::to_string(port_ % 256);
}

int DataListener::Accept(Control& control, Reply& early) {
    pollfd watched[2] = {{fd_, POLLIN, 0}, {control.Fd(), POLLIN, 0}};
    for (;;) {
        // Replies may come before the connection: a 150, or for a small file even the 226.
        while (early.code < 200 && control.HasLine()) {
            early = control.Read();
            if (early.code >= 400 || early.code == 0)
                return -1;
        }
        // Once a final reply is in, only the data connection is awaited; poll still reports a
        // hangup or error on the control socket.
        watched[1].events = early.code < 200 ? POLLIN : 0;
        // The limit applies to each pass, so bytes arriving on the control connection start it
        // anew.
        int ready = poll(watched, 2, kWaitSeconds * 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        // The listener is checked first, so a connection already waiting is taken even if the
        // control socket has news too.
        if (watched[0].revents & POLLIN) {
            int data = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (data >= 0)
                SetTimeouts(data);
            return data;
        }
        if (watched[1].revents && !control.Fill())
            return -1;
    }
}

namespace {

bool Prepare(Control& control, DataListener& listener, const std::string& command, Transfer& result,
             Reply& early, int& data) {
    Reply port = control.Command("PORT " + listener.PortArgument());
    if (port.code != 200) {
        result.error = "PORT: " + port.text;
        return false;
    }
    // Sent without reading the reply, because Accept must watch for the reply and the data
    // connection together.
    if (!control.Send(command)) {
        result.error = "control connection lost";
        return false;
    }
    data = listener.Accept(control, early);
    if (data < 0) {
        result.error = "no data connection: " + early.text;
        return false;
    }
    return true;
}

// The final reply, after a possible 150 that has not been read yet.
void Finish(Control& control, const Reply& early, Transfer& result) {
    // If `early` is already final, such as a 226 for a small file, nothing more is read; another
    // Read would block until its limit.
    Reply reply = early;
    while (reply.code < 200)
        if ((reply = control.Read()).code == 0)
            break;
    result.ok = reply.code == 226;
    if (!result.ok)
        result.error = "final reply: " + reply.text;
}

} // namespace

Transfer Download(Control& control, DataListener& listener, const std::string& command,
                  char* buffer, uint64_t* lines) {
    Transfer result;
    Reply early;
    int data = -1;
    if (!Prepare(control, listener, command, result, early, data))
        return result;
    int64_t got = Drain(data, buffer, lines);
    close(data);
    // Runs even after a failed receive, so that the final reply isn't left to be taken for the
    // answer to the next command.
    Finish(control, early, result);
    if (got < 0) {
        result.ok = false;
        result.error = "data receive failed";
    }
    result.bytes = got < 0 ? 0 : uint64_t(got);
    return result;
}

Transfer Upload(Control& control, DataListener& listener, const std::string& command, uint64_t size,
                const char* pattern, size_t patternSize) {
    Transfer result;
    Reply early;
    int data = -1;
    if (!Prepare(control, listener, command, result, early, data))
        return result;
    bool sent = true;
    for (uint64_t left = size; left > 0 && sent;) {
        // For 2,500,000 bytes and a pattern of 1,048,576, the pieces are 1,048,576 twice and then
        // 402,848. patternSize must not be 0, or `left` would never shrink.
        size_t piece = size_t(std::min<uint64_t>(left, patternSize));
        sent = SendAll(data, pattern, piece);
        left -= piece;
        // A piece that fails adds nothing, even if part of it went out.
        result.bytes += sent ? piece : 0;
    }
    // Closing marks the end of the file for the server, so it must come before the wait for the
    // final reply.
    close(data);
    Finish(control, early, result);
    if (!sent) {
        result.ok = false;
        result.error = "data send failed";
    }
    return result;
}

} // namespace bench
