// SPDX-License-Identifier: MIT
// What the fuzz targets share: a failed property stops the run with a message, and the input is
// taken apart into the pieces a target needs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Unlike assert, stays in optimised builds: a fuzz target is its properties.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace tvn::fuzz {

// Reads an input front to back; past its end every piece is empty or zero.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}
    uint8_t Byte() {
        if (rest_.empty())
            return 0;
        uint8_t value = uint8_t(rest_.front());
        rest_.remove_prefix(1);
        return value;
    }
    // A text of up to 255 bytes, its length in the byte before it.
    std::string Text() {
        size_t length = std::min<size_t>(Byte(), rest_.size());
        std::string text(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return text;
    }
    std::string Rest() {
        std::string text(rest_);
        rest_ = {};
        return text;
    }

private:
    std::string_view rest_;
};

// A fresh folder under /tmp for this process, removed with its contents at exit.
const std::string& ScratchFolder();

} // namespace tvn::fuzz
