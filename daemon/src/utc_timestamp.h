// SPDX-License-Identifier: MIT
// Times as YYYYMMDDHHMMSS in UTC: the form of MDTM, of MLST's modify fact and of MFMT.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tvn {

std::string UtcTimestamp(int64_t seconds);
// YYYYMMDDHHMMSS with an optional fraction of a second (".sss", up to nine digits); nothing for
// any other text or a date that does not exist (20230230...).
std::optional<timespec> ParseUtcTimestamp(std::string_view text);

} // namespace tvn
