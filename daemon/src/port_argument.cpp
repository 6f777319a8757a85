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

std::optional<DataTarget> ParsePortArgument(std::string_view argument) {
    std::array<int, 6> numbers{};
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
        // SECURITY: a part that is no byte (a sign, a letter, a number past 255) would name an
        // address or port the client never meant: -1 or twenty digits once gave negative ports.
        auto number = ReadDecimal(argument.substr(start, i - start), 255);
        if (!number)
            return std::nullopt;
        numbers[count++] = *number;
    }
    DataTarget target;
    target.host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                  std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
    target.port = numbers[4] << 8 | numbers[5];
    return target;
}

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
