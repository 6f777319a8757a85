// SPDX-License-Identifier: MIT
// A descriptor with one owner: closed when the owner goes, moved but never copied.
#pragma once

#include <unistd.h>
#include <utility>

namespace tvn {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    explicit operator bool() const { return IsValid(); }
    int Release() { return std::exchange(fd_, -1); }
    // Closes what is held and takes fd; the result of close, 0 when nothing was held.
    int Reset(int fd = -1) {
        int result = fd_ >= 0 ? close(fd_) : 0;
        fd_ = fd;
        return result;
    }

private:
    int fd_ = -1;
};

} // namespace tvn
