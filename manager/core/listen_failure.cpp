#include "listen_failure.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvn {

namespace {

// The errno of binding a listening socket as the daemon does, or 0 when that now works.
int TryBind(const std::string& address, int32_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    if (address.empty())
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
        return EINVAL;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int result = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 1) != 0)
        result = errno;
    close(fd);
    return result;
}

} // namespace

std::string ExplainListenFailure(const std::string& address, int32_t port) {
    std::string where = address.empty() ? std::string("all addresses") : address;
    std::string text = "Could not listen on " + where + " port " + std::to_string(port) + ".";
    if (port < 0 || port > 65535)
        return text + "\n\nA port number must be between 0 and 65535.";
    int error = TryBind(address, port);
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
        if (!address.empty())
            return text + "\n\n\"" + address + "\" is not a dotted IPv4 address.";
        break;
    case 0:
        break;
    default:
        return text + "\n\n" + strerror(error) + ".";
    }
    return text;
}

} // namespace tvn
