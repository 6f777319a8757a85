// SPDX-License-Identifier: MIT
#include "lan_announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace tvn {

namespace {

// Publishes the site through the Avahi daemon and keeps the announcement in step with the daemon's
// state. Start fixes name, interface and port, then creates the poll thread and the client. From
// there the callbacks drive it: ClientChanged registers the service once the daemon runs, and
// GroupChanged reports the outcome or picks another name and registers again. The callbacks use
// the object's fields on the announcer's thread, so Start sets them before creating the client,
// and Stop ends the thread before freeing anything.
constexpr const char* kServiceType = "_ftp._tcp";

// Whether an interface's address is the one asked for: the same family and the same bytes.
bool SameAddress(const sockaddr& held, const sockaddr& wanted) {
    if (held.sa_family != wanted.sa_family)
        return false;
    if (wanted.sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(held).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(wanted).sin_addr.s_addr;
    // The one caller passes only IPv4 or IPv6 as wanted, so what is not AF_INET is read as IPv6.
    return IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6&>(held).sin6_addr,
                              &reinterpret_cast<const sockaddr_in6&>(wanted).sin6_addr);
}

std::string HostName() {
    // Zeroed and passed one byte short, so the name ends in a NUL even if gethostname cuts it.
    char host[256] = {};
    return gethostname(host, sizeof host - 1) == 0 && host[0] ? host : "Tolvane";
}

} // namespace

int AnnouncementInterface(const std::string& listening) {
    addrinfo numeric{};
    // Numeric text only: a host name fails to parse at once instead of waiting for a DNS lookup.
    numeric.ai_flags = AI_NUMERICHOST;
    addrinfo* parsed = nullptr;
    if (listening.empty() || getaddrinfo(listening.c_str(), nullptr, &numeric, &parsed) != 0)
        return AVAHI_IF_UNSPEC;
    // Frees the result on every return below; wanted points into it.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> held(parsed, freeaddrinfo);
    const sockaddr& wanted = *parsed->ai_addr;
    if (wanted.sa_family == AF_INET6) {
        const auto& six = reinterpret_cast<const sockaddr_in6&>(wanted);
        // A scoped address names its interface itself.
        if (six.sin6_scope_id != 0)
            return int(six.sin6_scope_id);
        if (IN6_IS_ADDR_UNSPECIFIED(&six.sin6_addr))
            return AVAHI_IF_UNSPEC;
    } else if (wanted.sa_family != AF_INET ||
               reinterpret_cast<const sockaddr_in&>(wanted).sin_addr.s_addr == INADDR_ANY) {
        return AVAHI_IF_UNSPEC;
    }
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return AVAHI_IF_UNSPEC;
    int found = AVAHI_IF_UNSPEC;
    // Entries without an address carry a null ifa_addr and are skipped. The first match ends the
    // loop.
    for (ifaddrs* each = interfaces; each && found == AVAHI_IF_UNSPEC; each = each->ifa_next)
        if (each->ifa_addr && SameAddress(*each->ifa_addr, wanted))
            found = int(if_nametoindex(each->ifa_name));
    freeifaddrs(interfaces);
    return found;
}

bool LanAnnouncer::Start(const std::string& name, const std::string& listening, int port,
                         std::string& error) {
    // Makes a second Start a restart, with the old announcement withdrawn first.
    Stop();
    name_ = name.empty() ? HostName() : name;
    interface_ = AnnouncementInterface(listening);
    port_ = port;
    poll_ = avahi_threaded_poll_new();
    if (!poll_) {
        error = "avahi_threaded_poll_new failed";
        return false;
    }
    int failure = 0;
    // The client reports the daemon's state from inside this call already, before the thread
    // runs, so the service may be registered here.
    client_ = avahi_client_new(
        avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
        [](AvahiClient* client, AvahiClientState state, void* self) {
            ClientChanged(client, int(state), self);
        },
        this, &failure);
    if (!client_ || avahi_threaded_poll_start(poll_) != 0) {
        error = std::string("no Avahi daemon answers (") + avahi_strerror(failure) +
                "): the site is not announced on the local network";
        // Cleans up after either failure: Stop accepts a null client_, and IsRunning is false
        // afterwards.
        Stop();
        return false;
    }
    return true;
}

// Must not run on the announcer's own thread, since a poll thread cannot stop itself; a Report
// callback therefore may not call Stop or Start.
void LanAnnouncer::Stop() {
    if (!poll_)
        return;
    // Comes first, so that no callback runs while the client and group are being freed.
    avahi_threaded_poll_stop(poll_);
    // Freeing the client frees its group, which withdraws the service.
    if (client_)
        avahi_client_free(client_);
    // Freed after the client, which uses this poll until its end.
    avahi_threaded_poll_free(poll_);
    // A cleared poll_ makes a second Stop do nothing, and a cleared group_ makes the next Register
    // create a new group.
    client_ = nullptr;
    group_ = nullptr;
    poll_ = nullptr;
}

void LanAnnouncer::ClientChanged(AvahiClient* client, int state, void* self) {
    auto& announcer = *static_cast<LanAnnouncer*>(self);
    switch (state) {
    // Can come again after the host's name has been settled anew; Register then reuses the group.
    case AVAHI_CLIENT_S_RUNNING:
        announcer.Register(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host's own name is being settled; the service follows once it is.
        if (announcer.group_)
            avahi_entry_group_reset(announcer.group_);
        break;
    case AVAHI_CLIENT_FAILURE:
        announcer.report_(std::string("The local network announcement stopped: ") +
                          avahi_strerror(avahi_client_errno(client)));
        break;
    default:
        break;
    }
}

// Avahi calls this when the group's state changes, and Register calls it directly for a collision
// it learns of at once.
void LanAnnouncer::GroupChanged(AvahiEntryGroup* group, int state, void* self) {
    auto& announcer = *static_cast<LanAnnouncer*>(self);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
        announcer.report_("Announced on the local network as '" + announcer.name_ + "' (" +
                          kServiceType + ")");
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        // Gives the next name in line, "Site" then "Site #2" then "Site #3", in memory that
        // avahi_free has to release.
        char* other = avahi_alternative_service_name(announcer.name_.c_str());
        announcer.report_("Another service on the local network is called '" + announcer.name_ +
                          "'; announcing as '" + other + "'");
        // Copied before the release and before Register, which reads name_. The new name stays
        // until the next Start.
        announcer.name_ = other;
        avahi_free(other);
        announcer.Register(avahi_entry_group_get_client(group));
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
        announcer.report_(std::string("The local network announcement failed: ") +
                          avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
    }
}

// Takes the client as a parameter because the first call can come from inside avahi_client_new,
// before client_ is assigned.
void LanAnnouncer::Register(AvahiClient* client) {
    if (!group_)
        group_ = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
                GroupChanged(group, int(state), self);
            },
            this);
    if (!group_) {
        report_(std::string("The local network announcement failed: ") +
                avahi_strerror(avahi_client_errno(client)));
        return;
    }
    // Drops what the group held, so that registering again replaces the earlier entry instead of
    // adding a second one.
    avahi_entry_group_reset(group_);
    // No protocol is singled out, and the null domain and host leave both to the daemon's
    // defaults. The last nullptr ends the list of TXT strings.
    const int added = avahi_entry_group_add_service(
        group_, interface_, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name_.c_str(), kServiceType,
        nullptr, nullptr, uint16_t(port_), "path=/", nullptr);
    // A clash with a service this daemon already holds is returned here rather than as a group
    // state. GroupChanged renames and calls Register again, so this call has nothing left to do.
    if (added == AVAHI_ERR_COLLISION) {
        GroupChanged(group_, AVAHI_ENTRY_GROUP_COLLISION, this);
        return;
    }
    // Commits only if adding worked; otherwise the error from adding goes to the same report.
    // Success is reported later by GroupChanged.
    const int committed = added < 0 ? added : avahi_entry_group_commit(group_);
    if (committed < 0)
        report_(std::string("The local network announcement failed: ") + avahi_strerror(committed));
}

} // namespace tvn
