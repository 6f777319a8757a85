// SPDX-License-Identifier: MIT
// The shared FTP client for the window tests: it waits in Qt's event loop, so the daemon keeps
// serving on the same thread while the test waits for replies. Data connections come to a
// QTcpServer of the test's.
#pragma once

#include "control.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <poll.h>

class FtpTestClient {
public:
    static constexpr int kWaitMs = 5000;

    bool Connect(quint16 port, const QHostAddress& address = QHostAddress::LocalHost) {
        return control_.Connect(address.toString().toStdString(), port) &&
               Reply().startsWith("220");
    }

    // The next reply line ("ddd text"), or an empty text when none came in time.
    QByteArray Reply() {
        std::string line;
        if (!control_.ReadLine(line, kWaitMs))
            return {};
        return QByteArray::fromStdString(line);
    }

    QByteArray Command(const QByteArray& line) {
        control_.Send(line.toStdString());
        return Reply();
    }

    // Bytes as they are, lines and all, without waiting for a reply.
    bool SendRaw(const QByteArray& bytes) { return control_.SendRaw(bytes.toStdString()); }

    bool Login(const QByteArray& user, const QByteArray& password) {
        return control_.SendCredentials(user.toStdString(), password.toStdString());
    }

    // Opens a listener for the daemon's data connection and announces it with PORT.
    bool OfferDataPort(QTcpServer& server) {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        const quint16 p = server.serverPort();
        return Command("PORT 127,0,0,1," + QByteArray::number(p / 256) + "," +
                       QByteArray::number(p % 256))
            .startsWith("200");
    }

    // The daemon's data connection to server; the listener may have taken it in already while
    // a reply was awaited.
    static QTcpSocket* AcceptData(QTcpServer& server) {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kWaitMs))
            return nullptr;
        return server.nextPendingConnection();
    }

    // Sends a transfer command after announcing server, and answers the daemon's data
    // connection once it has replied 150; nullptr when either did not come.
    QTcpSocket* StartTransfer(QTcpServer& server, const QByteArray& command) {
        if (!OfferDataPort(server) || !Command(command).startsWith("150"))
            return nullptr;
        return AcceptData(server);
    }

    // True once the daemon has closed the control connection.
    bool WaitClosed() { return control_.AwaitClose(kWaitMs); }

    void Close() { control_.Close(); }

    QString LocalOrigin() const { return QString::fromStdString(control_.Origin()); }

private:
    static bool WaitInEventLoop(int fd, short events, int millis) {
        return QTest::qWaitFor(
            [&] {
                pollfd watched{fd, events, 0};
                return poll(&watched, 1, 0) > 0;
            },
            millis);
    }

    tvn::ftp::Control control_{kWaitMs / 1000, WaitInEventLoop};
};
