// The argument of PORT: six numbers, h1,h2,h3,h4,p1,p2.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvn {

struct DataTarget {
    std::string host; // "%d.%d.%d.%d" of the four numbers, unchecked
    int32_t port;     // p1 << 8 | p2, unchecked
};

// Tokens are cut at spaces and commas (runs count as one) and read like atoi;
// nullopt when there are fewer than six.
std::optional<DataTarget> ParsePortArgument(std::string_view argument);

} // namespace tvn
