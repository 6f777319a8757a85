// SPDX-License-Identifier: MIT
#include "port_argument.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace tvn {

namespace {
bool IsSeparator(char c) {
    return c == ' ' || c == ',';
}
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// atoi without its undefined overflow: the value saturates at the int range.
int32_t ReadInteger(std::string_view token) {
    size_t i = 0;
    while (i < token.size() && IsBlank(token[i]))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (token[i] - '0'), int64_t(INT_MAX) + 1);
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}
} // namespace

std::optional<DataTarget> ParsePortArgument(std::string_view argument) {
    std::array<int32_t, 6> numbers{};
    size_t count = 0;
    size_t i = 0;
    while (count < numbers.size()) {
        while (i < argument.size() && IsSeparator(argument[i]))
            ++i;
        if (i == argument.size())
            return std::nullopt;
        size_t start = i;
        while (i < argument.size() && !IsSeparator(argument[i]))
            ++i;
        numbers[count++] = ReadInteger(argument.substr(start, i - start));
    }
    DataTarget target;
    target.host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                  std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
    target.port = int32_t(uint32_t(numbers[4]) << 8 | uint32_t(numbers[5]));
    return target;
}

namespace {
std::optional<int> ReadDecimal(std::string_view digits, int max) {
    // from_chars would take a leading '-'; only digits are a number here.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || value > max)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<ExtendedDataTarget> ParseExtendedPortArgument(std::string_view argument) {
    if (argument.size() < 2 || argument.front() < 33 || argument.front() > 126 ||
        argument.back() != argument.front())
        return std::nullopt;
    const char delimiter = argument.front();
    std::string_view fields[3];
    std::string_view rest = argument.substr(1, argument.size() - 2);
    for (size_t i = 0; i < 3; ++i) {
        size_t end = rest.find(delimiter);
        if ((end == std::string_view::npos) != (i == 2))
            return std::nullopt;
        fields[i] = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    auto protocol = ReadDecimal(fields[0], INT_MAX);
    if (!protocol)
        return std::nullopt;
    if (*protocol != 1 && *protocol != 2)
        return ExtendedDataTarget{*protocol, std::nullopt};
    auto port = ReadDecimal(fields[2], 65535);
    auto address = SocketAddress::Parse(fields[1], uint16_t(port.value_or(0)));
    const int family = *protocol == 1 ? AF_INET : AF_INET6;
    // SECURITY: an IPv4 address only in its one dotted spelling, as the control connection's
    // peer is compared by its text elsewhere; and no IPv4 address passed off as IPv6 (mapped).
    if (!address || address->Family() != family ||
        (family == AF_INET && address->HostText() != fields[1]) || !port || *port == 0)
        return std::nullopt;
    return ExtendedDataTarget{*protocol, address};
}

bool IsForbiddenDataPort(int32_t port, int32_t controlPort) {
    uint16_t used = uint16_t(port);
    return used < 1024 || used == controlPort;
}

} // namespace tvn
