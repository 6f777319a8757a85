// SPDX-License-Identifier: MIT
// The reason of a failed OpenSSL call, shared by the daemon and the hosts' certificate code.
#pragma once

#include <openssl/err.h>
#include <string>

namespace tvn {

// "call: reason" of the oldest error OpenSSL queued on this thread; the queue is emptied.
inline std::string TakeOpenSslError(const char* call) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    return std::string(call) + ": " + (code ? reason : "failed");
}

} // namespace tvn
