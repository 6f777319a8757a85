// SPDX-License-Identifier: MIT
// A port on 127.0.0.1 that a test names in a profile, because a field cannot ask for port 0.
#pragma once

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

// The port is taken from below the system's range for outgoing connections: a port of that
// range is held for a minute by every connection that used it (on a busy machine most of them),
// and one freed by a probe is soon taken again.
inline quint16 FreePort() {
    int ephemeralStart = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralStart = range.readAll().simplified().split(' ').value(0).toInt();
    const int first = 1024;
    const int count = qMax(ephemeralStart - first, 1);
    // A random start, so that tests running side by side rarely ask for the same port.
    int next = int(QRandomGenerator::global()->bounded(count));
    for (int tried = 0; tried < count; ++tried) {
        const quint16 port = quint16(first + next);
        next = (next + 1) % count;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}
