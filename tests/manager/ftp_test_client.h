// SPDX-License-Identifier: MIT
// A minimal FTP client on a QTcpSocket for the window tests: it never blocks the event loop, so
// the daemon keeps serving on the same thread while the test waits for replies.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class FtpTestClient {
public:
    static constexpr int kWaitMs = 5000;

    bool Connect(quint16 port, const QHostAddress& address = QHostAddress::LocalHost) {
        socket_.connectToHost(address, port);
        return socket_.waitForConnected(kWaitMs) && Reply().startsWith("220");
    }

    // The next reply line ("ddd text"), or an empty text when none came in time.
    QByteArray Reply() {
        (void)QTest::qWaitFor([this] { return Fill(), buffer_.contains("\r\n"); }, kWaitMs);
        const qsizetype end = buffer_.indexOf("\r\n");
        if (end < 0)
            return {};
        QByteArray line = buffer_.left(end);
        buffer_.remove(0, end + 2);
        return line;
    }

    QByteArray Command(const QByteArray& line) {
        socket_.write(line + "\r\n");
        socket_.flush();
        return Reply();
    }

    bool Login(const QByteArray& user, const QByteArray& password) {
        return Command("USER " + user).startsWith("331") &&
               Command("PASS " + password).startsWith("230");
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
    bool WaitClosed() {
        return QTest::qWaitFor(
            [this] { return Fill(), socket_.state() == QAbstractSocket::UnconnectedState; },
            kWaitMs);
    }

    void Close() {
        socket_.disconnectFromHost();
        if (socket_.state() != QAbstractSocket::UnconnectedState)
            socket_.waitForDisconnected(kWaitMs);
    }

    QString LocalOrigin() const { return QStringLiteral("127.0.0.1:%1").arg(socket_.localPort()); }

    QTcpSocket& Socket() { return socket_; }

private:
    void Fill() { buffer_ += socket_.readAll(); }

    QTcpSocket socket_;
    QByteArray buffer_;
};
