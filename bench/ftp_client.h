// A small blocking FTP client for the benchmark: active mode only, every wait bounded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

struct Reply {
    int code = 0; // 0: the connection failed or timed out
    std::string text;
    bool Ok() const { return code >= 100 && code < 400; }
};

// Bytes handed to the client in one receive; large enough that the client is not what
// limits a stream on loopback.
constexpr size_t kReceiveChunk = 1 << 20;

class Control {
public:
    Control() = default;
    ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    bool Connect(const std::string& host, int port);
    // Reads one whole reply, multi-line replies included.
    Reply Read();
    bool Send(std::string_view line);
    Reply Command(std::string_view line);
    // Greeting, USER and PASS; on refusal `why` tells the reply that refused.
    bool Login(const std::string& user, const std::string& password, std::string* why = nullptr);
    void Close();
    int Fd() const { return fd_; }
    // A whole line already received and not yet read.
    bool HasLine() const { return input_.find('\n') != std::string::npos; }
    // Receives what the connection has now (waits for at least one byte).
    bool Fill();

private:
    bool NextLine(std::string& line);

    int fd_ = -1;
    std::string input_;
};

// The client's end of the data connections: one listener, reused for every transfer.
class DataListener {
public:
    DataListener() = default;
    ~DataListener();
    DataListener(const DataListener&) = delete;
    DataListener& operator=(const DataListener&) = delete;

    bool Open(const std::string& host);
    std::string PortArgument() const;
    // Waits for the server's connection; a final error reply meanwhile ends the wait.
    int Accept(Control& control, Reply& early);

private:
    int fd_ = -1;
    std::string host_;
    int port_ = 0;
};

struct Transfer {
    bool ok = false;
    uint64_t bytes = 0;
    std::string error;
};

// PORT, then the command; reads the data to its end, then the final reply. Counts the
// lines received when asked to.
Transfer Download(Control& control, DataListener& listener, const std::string& command,
                  char* buffer, uint64_t* lines = nullptr);
// PORT, then the command; sends `size` bytes of a repeated pattern, then the final reply.
Transfer Upload(Control& control, DataListener& listener, const std::string& command, uint64_t size,
                const char* pattern, size_t patternSize);

// Receives until end of stream into buffer (kReceiveChunk bytes); returns the byte count, or
// -1 on an error.
int64_t Drain(int fd, char* buffer, uint64_t* lines = nullptr);
bool SendAll(int fd, const char* data, size_t size);
int ConnectTo(const std::string& host, int port);
void SetTimeouts(int fd);

} // namespace bench
