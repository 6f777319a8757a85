// SPDX-License-Identifier: MIT
// Refused logins counted per client address across all its connections, so that guessing on
// many connections at once meets the same bound as guessing on one: once an address has been
// refused often enough within a window, it is turned away for a back-off that doubles each time
// it comes back to the limit. Memory is bounded: the table has a fixed number of addresses, and
// the one seen longest ago makes room for a new one.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tvn {

class FailedLogins {
public:
    using Clock = std::chrono::steady_clock;

    struct Rules {
        int32_t limit;                  // refusals within window that start a back-off; 0: never
        Clock::duration window;         // zero: refusals count until the next back-off
        Clock::duration firstBackoff;   // zero: none
        Clock::duration longestBackoff; // each repeat doubles the back-off up to this
    };

    void Record(std::string_view address, Clock::time_point now, const Rules& rules);
    bool IsBlocked(std::string_view address, Clock::time_point now) const;

private:
    struct Entry {
        std::string address; // empty: a free row
        int32_t failures = 0;
        int32_t backoffs = 0; // back-offs in a row, each twice as long as the one before
        Clock::time_point windowStart;
        Clock::time_point lastSeen;
        Clock::time_point blockedUntil;
    };
    Entry& RowFor(std::string_view address);

    static constexpr size_t kAddresses = 1024;
    std::array<Entry, kAddresses> entries_;
};

} // namespace tvn
