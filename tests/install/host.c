// SPDX-License-Identifier: MIT
/* A host in C built against the installed header and library: a daemon on a free port of the
 * loopback address, its socket read back, then destroyed. Prints "ADDRESS:PORT". */
#include <stdio.h>
#include <tvnsrv.h>

int main(void) {
    char address[64];
    int32_t port = 0;
    FtpDaemonHandle daemon = TVNCreateDaemon("127.0.0.1", 0, ".", NULL);
    if (!daemon || !TVNGetSocketInfo(daemon, address, sizeof address, &port))
        return 1;
    printf("%s:%d\n", address, (int)port);
    return TVNDestroyDaemon(daemon) == 1 ? 0 : 1;
}
