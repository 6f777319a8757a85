// SPDX-License-Identifier: MIT
// Real sockets against a real daemon on 127.0.0.1: a host that pumps the daemon's events
// while the test waits, the shared FTP client (tests/ftp_client) on its control connection,
// and the ends of data connections.
#pragma once

#include "control.h"
#include "tvnsrv.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_session_st SSL_SESSION;

namespace tvn::test {

// size bytes of every value, the same for the same seed.
std::string RandomBytes(size_t size, unsigned seed);

// A folder under /tmp, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path_; } // without a trailing '/'
    std::string Write(const std::string& relative, const std::string& bytes) const;
    std::string MakeFolder(const std::string& relative) const;
    std::string Read(const std::string& relative) const;

private:
    std::string path_;
};

// One daemon and its callback. Only one host exists at a time.
class TestHost {
public:
    using LoginPolicy = std::function<void(LoginRequest&)>;
    // The default policy lets every name in with full access.
    explicit TestHost(const std::string& root, const char* address = "127.0.0.1");
    ~TestHost();

    FtpDaemonHandle Daemon() const { return daemon_; }
    // Where its clients connect: the address it listens on, or a loopback address for all.
    const std::string& ConnectAddress() const { return connectAddress_; }
    void DestroyDaemon();
    int Port() const { return port_; }
    void Pump();
    // Waits for fd as tvn::ftp::Waiter does, pumping between short polls.
    bool WaitServing(int fd, short wanted, int millis);
    // WaitServing as the client's waiter.
    ftp::Waiter Waiter();
    // Pumps until done() holds; false after the time limit.
    bool WaitUntil(const std::function<bool()>& done, int millis = 5000);
    std::vector<UserInfo> Users() const;
    std::vector<UserHandle> UserHandles() const;

    LoginPolicy loginPolicy;
    std::function<void(int32_t)> onEvent; // called after recording
    std::vector<int32_t> events;
    std::vector<std::string> loginNames;

private:
    static void Notify(int32_t event, LoginRequest* request);
    static TestHost* current_;
    FtpDaemonHandle daemon_ = nullptr;
    std::string connectAddress_;
    int port_ = 0;
};

// The shared client on a control connection while the host keeps serving; every wait has a
// time limit. Replies are read line by line.
class Client {
public:
    // From source (a loopback address of either family, such as 127.0.0.2 or ::1) to the
    // loopback address of its family when given, else to the host's own address.
    Client(TestHost& host, int port, const char* source = nullptr);
    explicit Client(TestHost& host) : Client(host, host.Port()) {}
    ~Client() { CloseNow(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    void Send(const std::string& bytes);
    // One reply line without its CR LF; "" when none came in time or the connection closed.
    std::string ReadLine(int millis = 5000);
    std::string Command(const std::string& line) {
        Send(line + "\r\n");
        return ReadLine();
    }
    // Greeting, USER, PASS; the reply to PASS.
    std::string Login(const std::string& user = "bob", const std::string& password = "pw");
    // True when the daemon closed the connection (read returns end of stream).
    bool WaitForClose(int millis = 5000) { return control_.AwaitClose(millis); }
    // Nothing arrives within millis.
    bool Silent(int millis = 200) { return control_.Silent(millis); }
    // Leaves without TLS's goodbye.
    void CloseNow() { control_.Close(false); }
    int Descriptor() const { return control_.Fd(); }
    // After 234 to AUTH TLS: the handshake; from then on every line goes through TLS.
    bool StartTls() { return control_.StartTls(); }
    const ftp::TlsEnd* Tls() const { return control_.Tls(); }

private:
    TestHost& host_;
    ftp::Control control_;
};

// The client's side of a data connection, however it was opened.
class DataEnd {
public:
    explicit DataEnd(TestHost& host);
    virtual ~DataEnd();
    std::string ReadAll(int millis = 10000);
    void SendAll(const std::string& bytes);
    void CloseData();
    void ResetData(); // closes with RST instead of FIN
    int DataDescriptor() const { return data_; }
    // The client's handshake on the accepted connection, offering resume when not null.
    bool StartTls(SSL_SESSION* resume = nullptr);
    ftp::TlsEnd* Tls() const { return tls_.get(); }

protected:
    // Makes sure the data connection is open, waiting up to millis for it.
    virtual bool Open(int millis) = 0;
    TestHost& host_;
    std::unique_ptr<ftp::TlsEnd> tls_;
    int data_ = -1;
};

// Active mode: the client listens and the daemon connects.
class DataListener : public DataEnd {
public:
    struct Shape {
        int backlog = 4;
        int segmentSize = 0;   // the TCP_MAXSEG announced to the daemon; 0: the kernel's
        int receiveBuffer = 0; // SO_RCVBUF; 0: the kernel's
        const char* address = "127.0.0.1";
    };
    explicit DataListener(TestHost& host) : DataListener(host, Shape{}) {}
    DataListener(TestHost& host, Shape shape);
    ~DataListener() override;
    int Port() const { return port_; }
    std::string PortCommand() const;         // "PORT 127,0,0,1,p1,p2"
    std::string ExtendedPortCommand() const; // "EPRT |2|::1|port|" for a listener on ::1
    bool Accept(int millis = 5000);
    // Queues a connection of the test's own, left unaccepted: with a backlog of 0 the queue is
    // then full and the kernel drops the daemon's connection request until EmptyQueue.
    void FillQueue();
    void EmptyQueue();

private:
    bool Open(int millis) override { return data_ >= 0 || Accept(millis); }
    const char* address_ = "127.0.0.1";
    int listen_ = -1;
    int port_ = 0;
    int queued_ = -1;
};

// Passive mode: the client connects to the port the daemon named, from source (a loopback
// address; the daemon's clients come from 127.0.0.1), on the loopback address of its family.
class PassiveData : public DataEnd {
public:
    PassiveData(TestHost& host, int port, const char* source = "127.0.0.1");
    bool Connected() const { return data_ >= 0; }

private:
    bool Open(int) override { return Connected(); }
};

// A local user at work inside the site: exchanges the names of each pair in folder, one pair
// after the other, until it is destroyed.
class NameSwapper {
public:
    NameSwapper(const std::string& folder, std::vector<std::pair<std::string, std::string>> pairs);
    ~NameSwapper();

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    int folder_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The port of a 227 or 229 reply; 0 when the reply is neither.
int PassivePortOf(const std::string& reply);
// Whether a socket of this process listens on port. Asked of the kernel's table rather than by
// connecting, since another program may take a port the moment it is free.
bool ThisProcessListensOn(int port);

} // namespace tvn::test
