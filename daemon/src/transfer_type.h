// SPDX-License-Identifier: MIT
// TYPE: how a file's bytes cross the data connection.
#pragma once

#include <cstdint>

namespace tvn {

enum TransferType : int32_t { kAscii = 0, kImage = 1 };

} // namespace tvn
