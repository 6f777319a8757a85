// SPDX-License-Identifier: MIT
#include "passive_quota.h"

namespace tvn {

// Counts the passive ports of each address under the quota's mutex: Take adds one and fills in a
// Hold, whose destruction or replacement subtracts it again. This constructor counts nothing
// itself, so Take must have done so first.
PassiveQuota::Hold::Hold(std::shared_ptr<PassiveQuota> quota, std::string address)
    : quota_(std::move(quota)), address_(std::move(address)) {}

PassiveQuota::Hold& PassiveQuota::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        Release();
        quota_ = std::move(other.quota_);
        address_ = std::move(other.address_);
    }
    return *this;
}

PassiveQuota::Hold::~Hold() {
    Release();
}

void PassiveQuota::Hold::Release() {
    if (!quota_)
        return;
    std::lock_guard lock(quota_->mutex_);
    auto held = quota_->held_.find(address_);
    if (held != quota_->held_.end() && --held->second <= 0)
        quota_->held_.erase(held);
    quota_.reset();
}

bool PassiveQuota::Take(const std::shared_ptr<PassiveQuota>& quota, const std::string& address,
                        int32_t limit, Hold& hold) {
    {
        std::lock_guard lock(quota->mutex_);
        int32_t& held = quota->held_[address];
        if (limit > 0 && held >= limit) {
            if (held == 0)
                quota->held_.erase(address);
            return false;
        }
        ++held;
    }
    // Assigned after the lock is gone: a port that hold already had is released here, and Release
    // locks the mutex itself, so doing this inside the block could deadlock.
    hold = Hold(quota, address);
    return true;
}

} // namespace tvn
