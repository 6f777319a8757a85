// SPDX-License-Identifier: MIT
// The site's DNS-SD announcement as _ftp._tcp through the Avahi daemon, so that file managers'
// "Network" views and DNS-SD browsers list it while it is served.
#pragma once

#include <functional>
#include <string>

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiThreadedPoll;

namespace tvn {

// The index of the interface that holds listening (numeric text of either family; a scoped
// IPv6 address names its own), or -1, every interface, for "", "0.0.0.0", "::" or an address
// no interface holds.
int AnnouncementInterface(const std::string& listening);

class LanAnnouncer {
public:
    // Told what becomes of the announcement (announced, renamed, lost), on the announcer's own
    // thread.
    using Report = std::function<void(const std::string& line)>;

    explicit LanAnnouncer(Report report) : report_(std::move(report)) {}
    ~LanAnnouncer() { Stop(); }
    LanAnnouncer(const LanAnnouncer&) = delete;
    LanAnnouncer& operator=(const LanAnnouncer&) = delete;

    // Announces name (taken from the host's name when empty) on port for the interface that
    // holds listening (AnnouncementInterface), with TXT path=/. False with the
    // reason in error when no Avahi daemon answers; serving goes on without it.
    bool Start(const std::string& name, const std::string& listening, int port, std::string& error);
    // Withdraws the announcement.
    void Stop();
    bool IsRunning() const { return poll_ != nullptr; }

private:
    static void ClientChanged(AvahiClient* client, int state, void* self);
    static void GroupChanged(AvahiEntryGroup* group, int state, void* self);
    // Registers the service, under the next free name after a collision.
    void Register(AvahiClient* client);

    Report report_;
    std::string name_;
    int interface_ = -1;
    int port_ = 0;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

} // namespace tvn
