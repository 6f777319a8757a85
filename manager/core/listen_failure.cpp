// SPDX-License-Identifier: MIT
#include "listen_failure.h"

#include <cerrno>
#include <cstring>

namespace tvn {

// Puts together a message for the operator: a first sentence with the address and port, then a
// cause picked by the errno value. The port range is tested before the errno, so port 70000 gets
// the range text whatever error holds.
std::string ExplainListenFailure(const std::string& address, int32_t port, int error) {
    std::string where = address.empty() ? std::string("all addresses") : address;
    std::string text = "Could not listen on " + where + " port " + std::to_string(port) + ".";
    if (port < 0 || port > 65535)
        return text + "\n\nA port number must be between 0 and 65535.";
    switch (error) {
    case EACCES:
    case EPERM:
        return text + "\n\nPorts below 1024 may only be used by a program that has the right to "
                      "bind them (root, or the CAP_NET_BIND_SERVICE capability). Choose a port "
                      "above 1023, such as 2121.";
    case EADDRINUSE:
        return text + "\n\nThe port is already in use by another program.";
    case EADDRNOTAVAIL:
        return text + "\n\nThe address " + address + " is not one of this machine's addresses.";
    case EINVAL:
        // With an empty address there is no text to blame, so the first sentence stands alone.
        if (!address.empty())
            return text + "\n\n\"" + address + "\" is not an IPv4 or IPv6 address.";
        break;
    // strerror(0) would add a text such as "Success" to a failure message.
    case 0:
        break;
    default:
        return text + "\n\n" + strerror(error) + ".";
    }
    return text;
}

} // namespace tvn
