// SPDX-License-Identifier: MIT
// The listener: one listening socket and the ordered list of the users it has accepted.
#pragma once

#include "daemon_options.h"
#include "event_socket.h"
#include "site_root.h"
#include "tvnsrv.h"
#include "unique_fd.h"
#include "user_session.h"

#include <memory>
#include <string>
#include <vector>

namespace tvn {

class FtpDaemon final : public EventSocket {
public:
    // Listens on address:port; nullptr when the socket cannot be set up.
    static std::shared_ptr<FtpDaemon> Create(const char* address, int32_t port,
                                             const char* rootFolder, DaemonNotifyProc notify);

    void OnAccept(int error) override;

    UserSession* FirstUser() const;
    UserSession* NextUser(const UserSession* previous) const;
    // Whether user is one of this daemon's; at once for the user an enumeration just gave.
    bool Holds(const void* user) const;
    void KillUser(const UserSession* user);
    // Disconnects every user without a reply, then stops listening.
    void Destroy();
    bool LocalAddress(std::string& address, int& port) const;
    // Read by the sessions when a command arrives, so a change holds from the next command on.
    DaemonOptions& Options() { return *options_; }
    uint64_t TransferEnds() const { return *transferEnds_; }

private:
    FtpDaemon() = default;
    bool AcceptOne();
    // Out of descriptors: takes the waiting connection with the spare one and closes it, so
    // that the listener is no longer readable and the loop does not spin on it.
    bool TurnAwayOne();
    // A connection from a client of this address group (address_group.h) that would pass the
    // limits of connections in all or per address.
    bool IsOverLimit(const std::string& group) const;
    // Answers a connection that never becomes a session with its one reply; true to go on.
    static bool TurnAway(int fd, const reply::Text& refusal);

    DaemonNotifyProc notify_ = nullptr;
    std::vector<std::shared_ptr<UserSession>> users_;
    // Where the host's walk over the users stands: the next step is found without a search,
    // which would make every walk (one per command in tvnserve) grow with the square of users.
    mutable size_t walked_ = 0;
    std::shared_ptr<const SiteRoot> site_;
    std::shared_ptr<DaemonOptions> options_ = std::make_shared<DaemonOptions>();
    std::shared_ptr<ClientAddresses> addresses_ = std::make_shared<ClientAddresses>();
    std::shared_ptr<uint64_t> transferEnds_ = std::make_shared<uint64_t>(0);
    UniqueFd spare_;
};

} // namespace tvn
