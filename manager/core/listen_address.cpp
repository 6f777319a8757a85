// SPDX-License-Identifier: MIT
#include "listen_address.h"

#include <arpa/inet.h>
#include <cerrno>
#include <net/if.h>

namespace tvn {

// Checks a listening address, joins it with a port for display, and creates the daemon on it. An
// empty address passes the check and makes CreateDaemonOn try both families, then IPv4 alone. A
// '%' scope is accepted only after an IPv6 address.
bool IsListenAddress(std::string_view text) {
    if (text.empty())
        return true;
    // inet_pton stops at a NUL, so it would judge only the text before it.
    if (text.find('\0') != std::string_view::npos)
        return false;
    const size_t percent = text.find('%');
    const std::string host(text.substr(0, percent));
    in6_addr bytes;
    if (percent == std::string_view::npos && inet_pton(AF_INET, host.c_str(), &bytes) == 1)
        return true;
    if (inet_pton(AF_INET6, host.c_str(), &bytes) != 1)
        return false;
    if (percent == std::string_view::npos)
        return true;
    // The daemon takes a scope by its interface's name or by its number.
    const std::string scope(text.substr(percent + 1));
    // Nine digits at most keep stoul in range; longer text is looked up as a name. Number 0 is
    // refused, as no interface has it.
    const bool number = !scope.empty() && scope.size() < 10 &&
                        scope.find_first_not_of("0123456789") == std::string::npos;
    return number ? std::stoul(scope) != 0 : if_nametoindex(scope.c_str()) != 0;
}

std::string AddressWithPort(std::string_view address, int port) {
    const std::string host = address.find(':') == std::string_view::npos
                                 ? std::string(address)
                                 : "[" + std::string(address) + "]";
    return host + ":" + std::to_string(port);
}

FtpDaemonHandle CreateDaemonOn(const std::string& address, int32_t port,
                               const std::string& rootFolder, DaemonNotifyProc notify) {
    const char* listening = address.empty() ? kEveryInterface : address.c_str();
    FtpDaemonHandle daemon = TVNCreateDaemon(listening, port, rootFolder.c_str(), notify);
    // A kernel without IPv6 has no dual-stack socket: every IPv4 interface is all there is.
    if (!daemon && address.empty() && errno == EAFNOSUPPORT)
        daemon = TVNCreateDaemon("", port, rootFolder.c_str(), notify);
    return daemon;
}

} // namespace tvn
