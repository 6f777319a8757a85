// SPDX-License-Identifier: MIT
// PORT's argument against a model built on the C library's strtoll: the same six bytes, the
// same refusals, and never a crash or an overflow. EPRT's argument, read from the same bytes,
// gives only an address of the family its protocol names (IPv4 strictly dotted, as written),
// no NUL, and a port of 1 to 65535, or nothing.
#include "fuzz_support.h"
#include "port_argument.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A part of PORT: 0..255 in decimal digits only, else -1.
int ModelByte(const std::string& token) {
    if (token.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    long long value = std::strtoll(token.c_str(), nullptr, 10); // saturates past its range
    return value <= 255 ? int(value) : -1;
}

std::vector<std::string> ModelTokens(const std::string& argument) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < argument.size()) {
        size_t end = argument.find_first_of(" ,", i);
        if (end == std::string::npos)
            end = argument.size();
        if (end > i)
            tokens.push_back(argument.substr(i, end - i));
        i = end + 1;
    }
    return tokens;
}

void CheckExtendedPort(const std::string& argument) {
    const auto parsed = tvn::ParseExtendedPortArgument(argument);
    if (!parsed || !parsed->address)
        return;
    const tvn::SocketAddress& address = *parsed->address;
    FUZZ_CHECK(address.Family() == (parsed->protocol == 1 ? AF_INET : AF_INET6));
    FUZZ_CHECK(address.Port() >= 1);
    if (parsed->protocol == 1)
        FUZZ_CHECK(argument.find(address.HostText()) != std::string::npos);
    FUZZ_CHECK(argument.find('\0') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string argument(reinterpret_cast<const char*>(data), size);
    CheckExtendedPort(argument);
    const auto parsed = tvn::ParsePortArgument(argument);
    const auto tokens = ModelTokens(argument);
    int n[6] = {-1, -1, -1, -1, -1, -1};
    for (size_t i = 0; i < 6 && i < tokens.size(); ++i)
        n[i] = ModelByte(tokens[i]);
    FUZZ_CHECK(parsed.has_value() == std::none_of(n, n + 6, [](int part) { return part < 0; }));
    if (!parsed)
        return 0;
    const std::string host = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." +
                             std::to_string(n[2]) + "." + std::to_string(n[3]);
    FUZZ_CHECK(parsed->host == host);
    FUZZ_CHECK(parsed->port == (n[4] << 8 | n[5]));
    return 0;
}
