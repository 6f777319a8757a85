// SPDX-License-Identifier: MIT
#include "failed_logins.h"

#include <algorithm>

namespace tvn {

// Counts failed logins by address and blocks an address for a time once it reaches the limit.
// Record gets a row from RowFor, counts within a time window and sets blockedUntil, which
// IsBlocked compares with the current time. Repeated blocks double in length up to a longest one.
// The table does not grow here: when no row is free, the address seen longest ago is forgotten,
// along with any block it had.
FailedLogins::Entry& FailedLogins::RowFor(std::string_view address) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [address](const Entry& entry) { return entry.address == address; });
    if (found != entries_.end())
        return *found;
    // A free row has never been seen, so it is the oldest of all.
    Entry& oldest =
        *std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.address.empty() != b.address.empty() ? a.address.empty()
                                                          : a.lastSeen < b.lastSeen;
        });
    oldest = Entry{};
    oldest.address = address;
    return oldest;
}

void FailedLogins::Record(std::string_view address, Clock::time_point now, const Rules& rules) {
    if (rules.limit <= 0 || rules.firstBackoff <= Clock::duration::zero())
        return;
    // A longest back-off set below the first one is raised to it, so the first block keeps its
    // full length.
    const Clock::duration longest = std::max(rules.longestBackoff, rules.firstBackoff);
    Entry& entry = RowFor(address);
    // An address that kept to the rules for the longest back-off starts again from the first.
    if (entry.backoffs > 0 && now - entry.lastSeen > longest)
        entry.backoffs = 0;
    const bool windowOver =
        rules.window > Clock::duration::zero() && now - entry.windowStart > rules.window;
    if (entry.failures == 0 || windowOver) {
        entry.failures = 0;
        entry.windowStart = now;
    }
    entry.lastSeen = now;
    if (++entry.failures < rules.limit)
        return;
    Clock::duration backoff = rules.firstBackoff;
    // With a first back-off of 30 s and a longest of 100 s, the blocks last 30, 60 and then 100 s,
    // the 120 being cut below. Stopping at longest also keeps the doubling from running on with a
    // high count.
    for (int32_t i = 0; i < entry.backoffs && backoff < longest; ++i)
        backoff *= 2;
    entry.blockedUntil = now + std::min(backoff, longest);
    ++entry.backoffs;
    // The next block again takes the full number of failures.
    entry.failures = 0;
}

bool FailedLogins::IsBlocked(std::string_view address, Clock::time_point now) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.address == address && now < entry.blockedUntil;
    });
}

} // namespace tvn
