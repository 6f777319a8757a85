// SPDX-License-Identifier: MIT
// TSockets: one socket's notifications turned into events, socket error texts and reporting,
// and the lookup of this machine's own IPv4 address (and its global IPv6 one). On Linux there is no
// socket library to start or stop, so construction and destruction cannot fail; the instance list,
// the dispatch of notifications and the error reporting behave as on the original platform.
//
// Events are std::function callbacks; an unassigned one is skipped.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>

// Where the local address lookup takes its facts from; tests substitute their own.
struct LocalAddressSources {
    struct Interface {
        bool isUp = false;
        bool isLoopback = false;
        QList<QHostAddress> addresses;
    };
    // The host name, or nullopt when it cannot be read.
    std::function<std::optional<QString>()> hostName;
    // The resolver's IPv4 list for a name, in its order; nullopt when the name does not resolve.
    std::function<std::optional<QList<QHostAddress>>(const QString&)> resolve;
    std::function<QList<Interface>()> interfaces;

    static LocalAddressSources System();
};

// The address the daemon should listen on: the first non-loopback IPv4 address the host name
// resolves to; when every resolved address is loopback, the first non-loopback IPv4 address of
// an interface that is up; otherwise (also when the name cannot be read or resolved) "0.0.0.0".
QString ChooseLocalIPAddress(const LocalAddressSources& sources);
// The first global IPv6 address (not loopback, link-local or unique local) of an interface that
// is up; empty when there is none.
QString ChooseGlobalIPv6Address(const LocalAddressSources& sources);

class TSockets : public QObject {
    Q_OBJECT
    Q_PROPERTY(int MaximumReceiveLength READ MaximumReceiveLength WRITE SetMaximumReceiveLength)
    Q_PROPERTY(QString IPAddr READ IPAddr WRITE SetIPAddr)
    Q_PROPERTY(QString Port READ Port WRITE SetPort)
    Q_PROPERTY(bool NonBlocking READ NonBlocking WRITE SetNonBlocking)
    Q_PROPERTY(int Timeout READ Timeout WRITE SetTimeout)

public:
    static constexpr std::int32_t InvalidSocket = -1;
    // Notification event values.
    static constexpr int FD_READ = 1;
    static constexpr int FD_WRITE = 2;
    static constexpr int FD_ACCEPT = 8;
    static constexpr int FD_CONNECT = 16;
    static constexpr int FD_CLOSE = 32;
    // Exit code of the program after the "WINSOCK ERROR" box.
    static constexpr int ErrorExitCode = 1;

    using TDataAvailable = std::function<void(QObject* sender, TSockets* socket)>;
    using TDataNeeded = TDataAvailable;
    using TSessionClosed = TDataAvailable;
    using TSessionConnected = TDataAvailable;
    using TSessionAvailable = std::function<void(QObject* sender, std::int32_t socket)>;
    using TErrorOccurred = std::function<void(QObject* sender, TSockets* socket, std::int32_t error,
                                              const QString& msg)>;

    explicit TSockets(QObject* owner = nullptr);
    ~TSockets() override;

    static QString GetLocalIPAddress();
    static QString GetGlobalIPv6Address();
    // Without OnErrorOccurred: the "WINSOCK ERROR" box, then the program ends (never returns).
    void ReportError(std::int32_t handle, const QString& functionName, std::int32_t code);
    static QString ErrorText(std::int32_t code);
    static TSockets* FindSocket(std::int32_t handle);

    // A socket notification for this instance (the WM_USER message of the original design).
    void WMAsyncSelect(std::int32_t socket, int event, int error);
    // The instance's timer fired.
    void WMTimer();

    std::int32_t SocketHandle() const { return socketHandle_; }
    void SetSocketHandle(std::int32_t handle) { socketHandle_ = handle; }

    int MaximumReceiveLength() const { return maximumReceiveLength_; }
    void SetMaximumReceiveLength(int v) { maximumReceiveLength_ = v; }
    QString IPAddr() const { return ipAddr_; }
    void SetIPAddr(const QString& v) { ipAddr_ = v; }
    QString Port() const { return port_; }
    void SetPort(const QString& v) { port_ = v; }
    bool NonBlocking() const { return nonBlocking_; }
    void SetNonBlocking(bool v) { nonBlocking_ = v; }
    int Timeout() const { return timeout_; }
    void SetTimeout(int v) { timeout_ = v; }

    TDataAvailable OnDataAvailable;
    TDataNeeded OnDataNeeded;
    TSessionClosed OnSessionClosed;
    TSessionAvailable OnSessionAvailable;
    TSessionConnected OnSessionConnected;
    TErrorOccurred OnErrorOccurred;

    // Every live instance, in order of creation.
    static const QList<TSockets*>& SocketList();
    // Program end: destroys every instance still alive, always the first, until none is left.
    static void DestroyAll();
    // Replaces where GetLocalIPAddress takes its facts from; nullopt restores the system's.
    static void SetAddressSources(std::optional<LocalAddressSources> sources);

protected:
    // Blocking calls of the original socket library; this platform has none in progress.
    virtual bool BlockingCallInProgress() const { return false; }
    virtual void CancelBlockingCall() {}
    // Ends the program after the "WINSOCK ERROR" box.
    [[noreturn]] virtual void Terminate(int exitCode);

    // Timer number 10 of the original design: stopped by WMTimer, started by no operation.
    QTimer timer_;

private:
    int nesting_ = 0;
    std::int32_t socketHandle_ = InvalidSocket;
    int maximumReceiveLength_ = 8192;
    QString ipAddr_;
    QString port_;
    bool nonBlocking_ = true;
    int timeout_ = 30;
};
