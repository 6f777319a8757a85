// SPDX-License-Identifier: MIT
// The daemon's extensions the operator may switch on: passive mode with its port range, the
// extended commands, and file management. All off by default, as the daemon behaves alone.
#pragma once

#include "switch_field.h"
#include "tvnsrv.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvn {

struct PortRange {
    int32_t first = 0; // 0 and 0: any free port
    int32_t last = 0;
    bool operator==(const PortRange&) const = default;
};

struct ServerExtensions {
    bool passiveMode = false;
    bool extendedCommands = false;
    bool fileManagement = false;
    PortRange passivePorts;
    bool operator==(const ServerExtensions&) const = default;
};

inline constexpr SwitchField<ServerExtensions> kExtensionSwitches[] = {
    {"PassiveMode", "passive", "passive mode (PASV, EPSV, EPRT): most FTP clients need it",
     &ServerExtensions::passiveMode, TVN_OPTION_PASSIVE_MODE},
    {"ExtendedCommands", "extended",
     "extended commands: resume, sizes, dates, name lists, chosen MLST facts, CLNT",
     &ServerExtensions::extendedCommands, TVN_OPTION_EXTENDED_COMMANDS},
    {"FileManagement", "file-management",
     "users with full access may create, rename, delete and set dates and permissions",
     &ServerExtensions::fileManagement, TVN_OPTION_FILE_MANAGEMENT},
};

// "FIRST-LAST" (1..65535, FIRST not above LAST), or empty for any port; nothing otherwise.
std::optional<PortRange> ParsePortRange(std::string_view text);
// The text ParsePortRange reads back: "" for any port.
std::string PortRangeText(const PortRange& range);

struct DaemonOptionValue {
    int32_t option; // of TVNSetDaemonOption
    int32_t value;
};
// What the hosts hand to TVNSetDaemonOption, one option after the other, for these extensions.
std::array<DaemonOptionValue, std::size(kExtensionSwitches) + 2>
DaemonOptionsOf(const ServerExtensions& extensions);

} // namespace tvn
