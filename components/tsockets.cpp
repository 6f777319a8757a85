// SPDX-License-Identifier: MIT
#include "tsockets.h"

#include "dialogs.h"

#include <QHash>
#include <QNetworkInterface>
#include <QPointer>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The registry of live instances: the constructor adds to it and the destructor removes. As a
// local static it exists from its first use, whatever the order in which other statics are set up.
// It has no lock.
QList<TSockets*>& AllSockets() {
    static QList<TSockets*> list;
    return list;
}

// Empty means that the system's own sources are used; SetAddressSources fills or empties it.
std::optional<LocalAddressSources>& AddressSourcesOverride() {
    static std::optional<LocalAddressSources> sources;
    return sources;
}

std::optional<QString> SystemHostName() {
    // The buffer is zeroed and its last byte is kept out of the call, so the name ends in a null
    // even when it is cut short.
    char buffer[128] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(buffer);
}

std::optional<QList<QHostAddress>> SystemResolve(const QString& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &found) != 0)
        return std::nullopt;
    QList<QHostAddress> addresses;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET)
            addresses.append(QHostAddress(ai->ai_addr));
    }
    // The addresses were copied into the list, so the resolver's chain can go; it must be freed on
    // each path after a successful lookup.
    freeaddrinfo(found);
    return addresses;
}

QList<LocalAddressSources::Interface> SystemInterfaces() {
    QList<LocalAddressSources::Interface> result;
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        LocalAddressSources::Interface entry;
        entry.isUp = ni.flags().testFlag(QNetworkInterface::IsUp);
        entry.isLoopback = ni.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& address : ni.addressEntries())
            entry.addresses.append(address.ip());
        result.append(entry);
    }
    return result;
}

bool UsableIPv4(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback();
}

QString EventName(int event) {
    switch (event) {
    case TSockets::FD_READ:
        return QStringLiteral("FD_READ");
    case TSockets::FD_WRITE:
        return QStringLiteral("FD_WRITE");
    case TSockets::FD_ACCEPT:
        return QStringLiteral("FD_ACCEPT");
    case TSockets::FD_CONNECT:
        return QStringLiteral("FD_CONNECT");
    case TSockets::FD_CLOSE:
        return QStringLiteral("FD_CLOSE");
    default:
        return {};
    }
}

// Counts a notification in hand for its whole handling. A handler may destroy the receiving
// instance, so the count is lowered only while it is still alive.
class NestingGuard {
public:
    // The count is a reference to a member of the receiver, so it dies with it. That is why the
    // destructor asks the QPointer first.
    NestingGuard(TSockets* receiver, int& count) : receiver_(receiver), count_(count) { ++count_; }
    ~NestingGuard() {
        if (receiver_)
            --count_;
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    QPointer<TSockets> receiver_;
    int& count_;
};

} // namespace

LocalAddressSources LocalAddressSources::System() {
    return {SystemHostName, SystemResolve, SystemInterfaces};
}

QString ChooseLocalIPAddress(const LocalAddressSources& sources) {
    const QString none = QStringLiteral("0.0.0.0");
    const std::optional<QString> name = sources.hostName ? sources.hostName() : std::nullopt;
    if (!name || name->isEmpty())
        return none;
    // A failed or empty lookup ends the search here; the interfaces are consulted only when the
    // name resolved but gave no usable address.
    const auto resolved = sources.resolve ? sources.resolve(*name) : std::nullopt;
    if (!resolved || resolved->isEmpty())
        return none;
    // Debian maps the host name to 127.0.1.1; listening there would serve this machine only.
    for (const QHostAddress& address : *resolved) {
        if (UsableIPv4(address))
            return address.toString();
    }
    if (sources.interfaces) {
        for (const LocalAddressSources::Interface& ni : sources.interfaces()) {
            if (!ni.isUp || ni.isLoopback)
                continue;
            for (const QHostAddress& address : ni.addresses) {
                if (UsableIPv4(address))
                    return address.toString();
            }
        }
    }
    return none;
}

// Looks at the interfaces alone, with no name lookup, and takes the first match in their order. A
// link-local address such as fe80::1 is not global and is passed over. The answer is empty when
// there is none.
QString ChooseGlobalIPv6Address(const LocalAddressSources& sources) {
    if (!sources.interfaces)
        return {};
    for (const LocalAddressSources::Interface& ni : sources.interfaces()) {
        if (!ni.isUp || ni.isLoopback)
            continue;
        for (const QHostAddress& address : ni.addresses) {
            // Qt counts unique local addresses (fc00::/7) as global; they reach no further than
            // a site.
            if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isGlobal() &&
                !address.isUniqueLocalUnicast())
                return address.toString();
        }
    }
    return {};
}

TSockets::TSockets(QObject* owner) : QObject(owner) {
    AllSockets().append(this);
    // Nothing to start: the POSIX socket layer needs no initialisation.
}

TSockets::~TSockets() {
    AllSockets().removeOne(this);
}

const QList<TSockets*>& TSockets::SocketList() {
    return AllSockets();
}

// Each destructor takes its instance off the list, which moves the loop on to the next. Taking the
// first anew each time also copes with a deletion that removes further instances. An owned
// instance leaves its owner's children as it is deleted, so the owner does not delete it again.
void TSockets::DestroyAll() {
    while (!AllSockets().isEmpty())
        delete AllSockets().first();
}

// Passing std::nullopt goes back to the system's sources.
void TSockets::SetAddressSources(std::optional<LocalAddressSources> sources) {
    AddressSourcesOverride() = std::move(sources);
}

QString TSockets::GetLocalIPAddress() {
    const auto& sources = AddressSourcesOverride();
    return ChooseLocalIPAddress(sources ? *sources : LocalAddressSources::System());
}

QString TSockets::GetGlobalIPv6Address() {
    const auto& sources = AddressSourcesOverride();
    return ChooseGlobalIPv6Address(sources ? *sources : LocalAddressSources::System());
}

// With OnErrorOccurred assigned, the handler decides what happens and the program goes on; it gets
// a null socket when no instance holds the handle. Without one, the user sees a box and the
// program ends. Code 10061 during FD_CONNECT reads "Error 10061 in function FD_CONNECT", then
// "Connection refused".
void TSockets::ReportError(std::int32_t handle, const QString& functionName, std::int32_t code) {
    const QString text = ErrorText(code);
    if (OnErrorOccurred) {
        OnErrorOccurred(this, FindSocket(handle), code, text);
        return;
    }
    CurrentDialogs().ShowMessage(
        nullptr,
        tr("Error %1 in function %2").arg(code).arg(functionName) + QLatin1String("\r\n") + text,
        tr("WINSOCK ERROR"), MsgKind::Error, MsgButton::OK | MsgButton::Cancel);
    // A socket layer in this state is of no use to the program; end it as a failure.
    Terminate(ErrorExitCode);
}

// std::exit runs exit handlers and destroys statics but does not unwind the stack, so local
// objects of the callers are not destroyed.
void TSockets::Terminate(int exitCode) {
    std::fflush(nullptr);
    std::exit(exitCode);
}

// The keys are WinSock numbers, not errno values: 10061 is found, while Linux's ECONNREFUSED, 111,
// gives "Not a WinSock error". A caller has to translate errno first.
QString TSockets::ErrorText(std::int32_t code) {
    static const QHash<std::int32_t, const char*> texts = {
        {10004, QT_TR_NOOP("Interrupted system call")},
        {10009, QT_TR_NOOP("Bad file number")},
        {10013, QT_TR_NOOP("Permission denied")},
        {10014, QT_TR_NOOP("Bad address")},
        {10022, QT_TR_NOOP("Invalid argument")},
        {10024, QT_TR_NOOP("Too many open files")},
        {10035, QT_TR_NOOP("Operation would block")},
        {10036, QT_TR_NOOP("Operation now in progress")},
        {10037, QT_TR_NOOP("Operation already in progress")},
        {10038, QT_TR_NOOP("Socket operation on non-socket")},
        {10039, QT_TR_NOOP("Destination address required")},
        {10040, QT_TR_NOOP("Message too long")},
        {10041, QT_TR_NOOP("Protocol wrong type for socket")},
        {10042, QT_TR_NOOP("Protocol not available")},
        {10043, QT_TR_NOOP("Protocol not supported")},
        {10044, QT_TR_NOOP("Socket type not supported")},
        {10045, QT_TR_NOOP("Operation not supported on socket")},
        {10046, QT_TR_NOOP("Protocol family not supported")},
        {10047, QT_TR_NOOP("Address family not supported by protocol family")},
        {10048, QT_TR_NOOP("Address already in use")},
        {10049, QT_TR_NOOP("Can't assign requested address")},
        {10050, QT_TR_NOOP("Network is down")},
        {10051, QT_TR_NOOP("Network is unreachable")},
        {10052, QT_TR_NOOP("Network dropped connection on reset")},
        {10053, QT_TR_NOOP("Software caused connection abort")},
        {10054, QT_TR_NOOP("Connection reset by peer")},
        {10055, QT_TR_NOOP("No buffer space available")},
        {10056, QT_TR_NOOP("Socket is already connected")},
        {10057, QT_TR_NOOP("Socket is not connected")},
        {10058, QT_TR_NOOP("Can't send after socket shutdown")},
        {10059, QT_TR_NOOP("Too many references: can't splice")},
        {10060, QT_TR_NOOP("Connection timed out")},
        {10061, QT_TR_NOOP("Connection refused")},
        {10062, QT_TR_NOOP("Too many levels of symbolic links")},
        {10063, QT_TR_NOOP("File name too long")},
        {10064, QT_TR_NOOP("Host is down")},
        {10065, QT_TR_NOOP("No route to host")},
        {10066, QT_TR_NOOP("Directory not empty")},
        {10067, QT_TR_NOOP("Too many processes")},
        {10068, QT_TR_NOOP("Too many users")},
        {10069, QT_TR_NOOP("Disc quota exceeded")},
        {10070, QT_TR_NOOP("Stale NFS file handle")},
        {10071, QT_TR_NOOP("Too many levels of remote in path")},
        {10091, QT_TR_NOOP("Network sub-system is unusable")},
        {10092, QT_TR_NOOP("WinSock DLL cannot support this application")},
        {10093, QT_TR_NOOP("WinSock not initialized")},
        {11001, QT_TR_NOOP("Host not found")},
        {11002, QT_TR_NOOP("Non-authoritative host not found")},
        {11003, QT_TR_NOOP("Non-recoverable error")},
        {11004, QT_TR_NOOP("No Data")},
    };
    const auto it = texts.constFind(code);
    // The table holds the untranslated texts; translating at each lookup follows the language in
    // use at that moment.
    return it == texts.constEnd() ? tr("Not a WinSock error") : tr(it.value());
}

// Returns the first instance with this handle, or null when none has it, so callers must allow for
// null.
TSockets* TSockets::FindSocket(std::int32_t handle) {
    for (TSockets* s : std::as_const(AllSockets())) {
        if (s->socketHandle_ == handle)
            return s;
    }
    return nullptr;
}

// Hands one socket notification to this instance's handlers. The socket may belong to another
// instance, which is looked up by handle and passed along; the handlers called are still those of
// the receiver.
void TSockets::WMAsyncSelect(std::int32_t socket, int event, int error) {
    NestingGuard nesting(this, nesting_);
    // An event with such an error goes no further than the report: a failed FD_CLOSE does not call
    // OnSessionClosed, clear the handle or delete the instance. Values below 10001 are handled as
    // success.
    if (error >= 10001) {
        // Reported only: there is no socket object to hand the event to.
        ReportError(socket, EventName(event), error);
        return;
    }
    // Any handler may destroy the socket's instance (or this one); the pointer notices.
    const QPointer<TSockets> s = FindSocket(socket);
    switch (event) {
    case FD_READ:
        // The instance passed is null when no object holds the socket, here and in the other
        // events that pass one.
        if (OnDataAvailable)
            OnDataAvailable(this, s.data());
        break;
    case FD_WRITE:
        if (OnDataNeeded)
            OnDataNeeded(this, s.data());
        break;
    case FD_ACCEPT:
        // This handler gets the raw handle instead of an instance.
        if (OnSessionAvailable)
            OnSessionAvailable(this, socket);
        break;
    case FD_CONNECT:
        if (OnSessionConnected)
            OnSessionConnected(this, s.data());
        break;
    case FD_CLOSE: {
        // OnSessionClosed may delete the receiver. Below, self is tested before nesting_, because
        // that member must not be read once the receiver is gone.
        const QPointer<TSockets> self = this;
        if (OnSessionClosed)
            OnSessionClosed(this, s.data());
        // The handle is cleared first, so a later socket given the same number is not matched to
        // this instance. Deletion then happens only in the outermost notification: when A handles
        // the close of B with a count of 1, B is deleted; if A is still inside an earlier handler
        // the count is 2, and B stays alive because that handler may be using it.
        if (s) {
            s->socketHandle_ = InvalidSocket;
            // The receiving instance is never destroyed under its own handling.
            if (self && nesting_ == 1 && s != this)
                delete s.data();
        }
        break;
    }
    default:
        break;
    }
}

void TSockets::WMTimer() {
    // Stopping first makes the timeout fire once, even if a handler or the box below keeps events
    // running. A timeout that arrives after the call has ended is ignored.
    timer_.stop();
    if (!BlockingCallInProgress())
        return;
    // The call is cancelled before anyone is told. Unlike ReportError, this path does not end the
    // program when no handler is assigned; it shows the box and returns.
    CancelBlockingCall();
    if (OnErrorOccurred) {
        OnErrorOccurred(this, FindSocket(socketHandle_), 10060, tr("Blocking call timed out"));
        return;
    }
    CurrentDialogs().ShowMessage(
        nullptr, tr("Error 10060") + QLatin1String("\r\n") + tr("Blocking call timed out"),
        tr("WINSOCK CALL CANCELED"), MsgKind::Error, MsgButton::OK | MsgButton::Cancel);
}
