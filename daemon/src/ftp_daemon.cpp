// SPDX-License-Identifier: MIT
#include "ftp_daemon.h"

#include "address_group.h"
#include "daemon_limits.h"
#include "socket_util.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvn {

std::shared_ptr<FtpDaemon> FtpDaemon::Create(const char* address, int32_t port,
                                             const char* rootFolder, DaemonNotifyProc notify) {
    if (!rootFolder || port < 0 || port > 65535) {
        errno = EINVAL;
        return nullptr;
    }
    // An empty text, like none at all, means every IPv4 interface; "::" means every interface
    // of both families.
    const uint16_t bindPort = uint16_t(port);
    auto bindAddress = address && *address ? SocketAddress::Parse(address, bindPort)
                                           : SocketAddress::Any(AF_INET, bindPort);
    if (!bindAddress) {
        errno = EINVAL;
        return nullptr;
    }
    UniqueFd fd(socket(bindAddress->Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return nullptr;
    int off = 0;
    // Dual-stack whatever the system's default: IPv4 clients arrive as mapped addresses.
    if (bindAddress->IsIpv6() &&
        setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
        return nullptr;
    int on = 1;
    // Lets a restarted daemon take its port back at once; a live listener still holds it.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.Get(), bindAddress->Raw(), bindAddress->Length()) != 0 ||
        listen(fd.Get(), SOMAXCONN) != 0)
        return nullptr;
    std::shared_ptr<FtpDaemon> daemon(new FtpDaemon());
    daemon->notify_ = notify;
    daemon->site_ = std::make_shared<const SiteRoot>(rootFolder);
    daemon->spare_.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!daemon->Attach(fd.Release(), true)) {
        // Letting the daemon go closes the descriptor, which must not hide why watching failed.
        int saved = errno;
        daemon.reset();
        errno = saved;
        return nullptr;
    }
    return daemon;
}

void FtpDaemon::OnAccept(int error) {
    if (error != 0)
        return;
    auto self = shared_from_this(); // the host may destroy the daemon from its callback
    for (int i = 0; i < kAcceptsPerEvent && IsOpen(); ++i)
        if (!AcceptOne())
            break;
}

bool FtpDaemon::AcceptOne() {
    UniqueFd fd(accept4(Descriptor(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd)
        return (errno == EMFILE || errno == ENFILE) && TurnAwayOne();
    // A worker's 150 and its final reply go out back to back with nothing from the client in
    // between; delaying the second until the first is acknowledged costs a delayed ACK each.
    int on = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The Synch before an ABOR comes as urgent data; out of line, Linux would take its IAC out
    // of the stream and leave the DM behind in the command.
    setsockopt(fd.Get(), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    auto peer = PeerAddressOf(fd.Get());
    std::vector<Ipv6Prefix> onLink;
    if (peer && GroupNeedsPrefixes(*peer))
        onLink = OnLinkPrefixes();
    // SECURITY: an IPv6 client picks new addresses in its /64 at will; counted by address, it
    // would pass every limit per address.
    std::string group = peer ? AddressGroupOf(*peer, onLink) : std::string();
    // SECURITY: an address that guessed too often is turned away before it can guess again,
    // loopback too.
    if (addresses_->failedLogins.IsBlocked(group, FailedLogins::Clock::now()))
        return TurnAway(fd.Get(), reply::kTooManyFailedLogins);
    if (IsOverLimit(group))
        return TurnAway(fd.Get(), reply::kTooManyConnections);
    auto local = LocalAddressOf(fd.Get());
    auto session = UserSession::Create(site_, notify_, options_, addresses_, transferEnds_);
    if (!session->AcceptConnection(fd.Release(), std::move(group)))
        return true;
    session->connected = 1;
    users_.push_back(session);
    if (local) {
        session->Reply(reply::Greeting(local->Text()));
    }
    if (notify_)
        notify_(UsersChanged, nullptr);
    return true;
}

bool FtpDaemon::TurnAwayOne() {
    if (!spare_)
        spare_.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!spare_)
        return false;
    spare_.Reset();
    const bool turnedAway =
        UniqueFd(accept4(Descriptor(), nullptr, nullptr, SOCK_CLOEXEC)).IsValid();
    // Only once the turned-away connection has given its descriptor back is there one again.
    spare_.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    return turnedAway;
}

bool FtpDaemon::TurnAway(int fd, const reply::Text& refusal) {
    // Never a session: not listed, no UsersChanged.
    std::string line = std::to_string(refusal.code) + " " + refusal.text + "\r\n";
    send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return true;
}

bool FtpDaemon::IsOverLimit(const std::string& group) const {
    const DaemonOptions& options = *options_;
    if (options.maxConnections <= 0 && options.maxPerAddress <= 0)
        return false;
    int32_t all = 0;
    int32_t fromAddress = 0;
    // Users still listed whose connection has closed take nothing and do not count.
    for (const auto& user : users_) {
        if (!user->IsOpen())
            continue;
        ++all;
        fromAddress += user->AddressGroup() == group;
    }
    return (options.maxConnections > 0 && all >= options.maxConnections) ||
           (options.maxPerAddress > 0 && fromAddress >= options.maxPerAddress);
}

UserSession* FtpDaemon::FirstUser() const {
    walked_ = 0;
    return users_.empty() ? nullptr : users_[0].get();
}

UserSession* FtpDaemon::NextUser(const UserSession* previous) const {
    if (walked_ >= users_.size() || users_[walked_].get() != previous) {
        auto found = std::find_if(users_.begin(), users_.end(),
                                  [previous](const auto& user) { return user.get() == previous; });
        if (found == users_.end())
            return nullptr;
        walked_ = size_t(found - users_.begin());
    }
    if (++walked_ == users_.size())
        return nullptr;
    return users_[walked_].get();
}

bool FtpDaemon::Holds(const void* user) const {
    if (walked_ < users_.size() && users_[walked_].get() == user)
        return true;
    return std::any_of(users_.begin(), users_.end(),
                       [user](const auto& each) { return each.get() == user; });
}

void FtpDaemon::KillUser(const UserSession* user) {
    auto found = std::find_if(users_.begin(), users_.end(),
                              [user](const auto& each) { return each.get() == user; });
    if (found == users_.end())
        return;
    std::shared_ptr<UserSession> doomed = std::move(*found);
    users_.erase(found);
    doomed->Destroy();
}

void FtpDaemon::Destroy() {
    std::vector<std::shared_ptr<UserSession>> doomed;
    doomed.swap(users_);
    for (auto& user : doomed)
        user->Destroy();
    EventSocket::Close();
}

bool FtpDaemon::LocalAddress(std::string& address, int& port) const {
    auto local = LocalAddressOf(Descriptor());
    if (!local)
        return false;
    address = local->HostText();
    port = local->Port();
    return true;
}

} // namespace tvn
