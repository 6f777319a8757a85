// SPDX-License-Identifier: MIT
// Whole transfers over a data path: the command, its data, its final reply.
#pragma once

#include "data_path.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tvn::ftp {

struct Transfer {
    bool ok = false;
    uint64_t bytes = 0;
    std::string error;
};

// Reads the data of command to its end, then the final reply. Counts the lines received when
// asked to; otherwise the bytes are dropped in the kernel (see Drain).
Transfer Download(Control& control, DataPath& path, const std::string& command, char* buffer,
                  uint64_t* lines = nullptr);
// Sends size bytes of the pattern repeated, then reads the final reply.
Transfer Upload(Control& control, DataPath& path, const std::string& command, uint64_t size,
                std::string_view pattern);

} // namespace tvn::ftp
