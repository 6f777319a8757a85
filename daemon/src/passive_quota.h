// SPDX-License-Identifier: MIT
// The passive ports each client address holds, over all its sessions, so that one address
// cannot take every port of a configured range and leave another none. Ports are let go on
// whichever thread ends their transfer, hence the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tvn {

class PassiveQuota {
public:
    // One port held for an address until it is let go.
    class Hold {
    public:
        Hold() = default;
        Hold(std::shared_ptr<PassiveQuota> quota, std::string address);
        Hold(Hold&& other) noexcept = default;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();

    private:
        void Release();
        std::shared_ptr<PassiveQuota> quota_;
        std::string address_;
    };

    // A hold on one more port for address; false when it holds limit already (0: no limit).
    static bool Take(const std::shared_ptr<PassiveQuota>& quota, const std::string& address,
                     int32_t limit, Hold& hold);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, int32_t> held_;
};

} // namespace tvn
