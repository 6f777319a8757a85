// SPDX-License-Identifier: MIT
#include "server_extensions.h"

#include <charconv>

namespace tvn {

namespace {

// Turns the operator's port-range text into numbers and back, and flattens the extension settings
// into option and value pairs for the daemon. A range of 0 and 0 stands for the empty text in both
// directions, so a parsed range survives being printed and parsed again.
std::optional<int32_t> PortNumber(std::string_view text) {
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 65535)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<PortRange> ParsePortRange(std::string_view text) {
    if (text.empty())
        return PortRange{};
    // Only the first dash splits: "1-2-3" leaves "2-3" as the last port, which PortNumber refuses
    // because characters remain after the 2.
    size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto first = PortNumber(text.substr(0, dash));
    auto last = PortNumber(text.substr(dash + 1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    return PortRange{*first, *last};
}

std::string PortRangeText(const PortRange& range) {
    if (range == PortRange{})
        return {};
    return std::to_string(range.first) + "-" + std::to_string(range.last);
}

std::array<DaemonOptionValue, 5> DaemonOptionsOf(const ServerExtensions& extensions) {
    // Three switches take slots 0 to 2, the port bounds 3 and 4. A new row in kExtensionSwitches
    // needs the 5 in the return type raised too.
    std::array<DaemonOptionValue, std::size(kExtensionSwitches) + 2> options{};
    size_t next = 0;
    for (const auto& field : kExtensionSwitches)
        options[next++] = {field.option, extensions.*field.value};
    options[next++] = {TVN_OPTION_PASSIVE_PORT_FIRST, extensions.passivePorts.first};
    options[next] = {TVN_OPTION_PASSIVE_PORT_LAST, extensions.passivePorts.last};
    return options;
}

} // namespace tvn
