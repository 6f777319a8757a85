// SPDX-License-Identifier: MIT
// The sockets component: the local address lookup, error texts and reporting, the instance list
// and the dispatch of notifications.
#include "scripted_dialogs.h"
#include "test_env.h"
#include "tsockets.h"

#include <QPointer>
#include <QProcess>

#include <memory>

namespace {

using Iface = LocalAddressSources::Interface;

// QHostAddress parses each text and becomes a null address when it cannot. The order is kept,
// which matters because the lookup takes the first suitable entry.
QList<QHostAddress> Addresses(const QStringList& texts) {
    QList<QHostAddress> list;
    for (const QString& t : texts)
        list << QHostAddress(t);
    return list;
}

// Ends a report that would end the program, so the test can look at what was shown.
struct Terminated {
    int exitCode;
};

// Replaces the three overridable hooks: the test decides whether a call is blocking, cancellations
// are counted, and ending the program becomes an exception.
class TestableSockets : public TSockets {
public:
    using TSockets::TSockets;
    bool blocking = false;
    int cancelled = 0;

protected:
    bool BlockingCallInProgress() const override { return blocking; }
    void CancelBlockingCall() override { ++cancelled; }
    // A [[noreturn]] function must not return, so throwing is the way back to the test. The
    // exception unwinds through the component's own code up to the catch in the test.
    [[noreturn]] void Terminate(int exitCode) override { throw Terminated{exitCode}; }
};

} // namespace

// Lets QVariant carry this list type, which QTest needs for the "interfaces" column.
Q_DECLARE_METATYPE(QList<LocalAddressSources::Interface>)

class TestTSockets : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test. The address sources are static and hold lambdas that refer to locals
    // of localAddress(), so they must not outlive it. DestroyAll removes instances left on the
    // heap, since later tests compare the whole socket list.
    void cleanup() {
        TSockets::SetAddressSources(std::nullopt);
        TSockets::DestroyAll();
    }

    void initialValues() {
        TSockets s;
        QCOMPARE(s.MaximumReceiveLength(), 8192);
        QCOMPARE(s.IPAddr(), QString());
        QCOMPARE(s.Port(), QString());
        QCOMPARE(s.NonBlocking(), true);
        QCOMPARE(s.Timeout(), 30);
        QCOMPARE(s.SocketHandle(), TSockets::InvalidSocket);
        s.SetNonBlocking(false);
        QCOMPARE(s.NonBlocking(), false);
    }

    void localAddress_data() {
        QTest::addColumn<bool>("nameReadable");
        QTest::addColumn<bool>("resolves");
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QList<Iface>>("interfaces");
        QTest::addColumn<QString>("expected");
        // The first flag is up, the second loopback. Only the last entry qualifies, and its IPv6
        // address comes first to show that the lookup passes over it to 192.168.7.20.
        const QList<Iface> ifaces = {
            {true, true, Addresses({"127.0.0.1"})},  // lo
            {false, false, Addresses({"10.9.9.9"})}, // down
            {true, false, Addresses({"fe80::1", "192.168.7.20", "192.168.7.21"})},
        };
        QTest::newRow("first of several")
            << true << true << QStringList{"192.168.1.5", "10.0.0.2"} << ifaces << "192.168.1.5";
        QTest::newRow("Debian loopback entry skipped")
            << true << true << QStringList{"127.0.1.1", "192.168.1.5"} << ifaces << "192.168.1.5";
        // Only when the name resolves to nothing but loopback are the interfaces consulted: lo and
        // the one that is down are passed over, then fe80::1, which leaves 192.168.7.20.
        QTest::newRow("only loopback: interface that is up")
            << true << true << QStringList{"127.0.1.1", "127.0.0.1"} << ifaces << "192.168.7.20";
        QTest::newRow("only loopback, no other interface")
            << true << true << QStringList{"127.0.1.1"} << QList<Iface>{ifaces.at(0), ifaces.at(1)}
            << "0.0.0.0";
        QTest::newRow("name does not resolve")
            << true << false << QStringList{} << ifaces << "0.0.0.0";
        QTest::newRow("name cannot be read")
            << false << true << QStringList{"192.168.1.5"} << ifaces << "0.0.0.0";
    }

    void localAddress() {
        QFETCH(bool, nameReadable);
        QFETCH(bool, resolves);
        QFETCH(QStringList, resolved);
        QFETCH(QList<Iface>, interfaces);
        QFETCH(QString, expected);
        QString askedFor;
        LocalAddressSources sources;
        // The return type is spelled out because the two return statements have different types
        // and could not be deduced to one.
        sources.hostName = [&]() -> std::optional<QString> {
            if (!nameReadable)
                return std::nullopt;
            return QStringLiteral("desk");
        };
        sources.resolve = [&](const QString& name) -> std::optional<QList<QHostAddress>> {
            askedFor = name;
            if (!resolves)
                return std::nullopt;
            return Addresses(resolved);
        };
        sources.interfaces = [&] { return interfaces; };
        TSockets::SetAddressSources(sources);
        TSockets s;
        QCOMPARE(s.GetLocalIPAddress(), expected);
        // Without a host name there is nothing to resolve, so the name asked for is compared only
        // in the other rows.
        if (nameReadable)
            QCOMPARE(askedFor, QString("desk"));
    }

    void localAddressOfThisMachine() {
        TSockets s;
        const QHostAddress address(s.GetLocalIPAddress());
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(!address.isLoopback());
    }

    // The rows cover the first and last code with a text, a code below the first, a gap in between
    // and values far outside. Each code without a text gets the same fallback.
    void errorText_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("10054") << 10054 << "Connection reset by peer";
        QTest::newRow("10004, first") << 10004 << "Interrupted system call";
        QTest::newRow("10059") << 10059 << "Too many references: can't splice";
        QTest::newRow("10091") << 10091 << "Network sub-system is unusable";
        QTest::newRow("11004, last") << 11004 << "No Data";
        QTest::newRow("10001, outside") << 10001 << "Not a WinSock error";
        QTest::newRow("10072, gap") << 10072 << "Not a WinSock error";
        QTest::newRow("0") << 0 << "Not a WinSock error";
        QTest::newRow("-1") << -1 << "Not a WinSock error";
    }

    void errorText() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(TSockets::ErrorText(code), text);
    }

    void reportErrorToHandler() {
        ScriptedDialogs dialogs;
        // Declared after the dialogs it is given, so it is destroyed before them.
        DialogsOverride seam(dialogs);
        TSockets owner;
        TSockets other;
        other.SetSocketHandle(77);
        QList<std::tuple<QObject*, TSockets*, int, QString>> calls;
        owner.OnErrorOccurred = [&](QObject* sender, TSockets* socket, int error,
                                    const QString& msg) {
            calls.append({sender, socket, error, msg});
        };
        // The report is made on owner but names handle 77, which belongs to other. The handler
        // therefore gets owner as the sender and other as the socket, found by its handle.
        owner.ReportError(77, "Constructor (WSAStartup)", 10091);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(std::get<0>(calls[0]), &owner);
        QCOMPARE(std::get<1>(calls[0]), &other);
        QCOMPARE(std::get<2>(calls[0]), 10091);
        QCOMPARE(std::get<3>(calls[0]), QString("Network sub-system is unusable"));
        // An assigned handler takes the place of the message box, and the program goes on.
        QVERIFY(dialogs.ShownBoxes().isEmpty());
    }

    // Both answers lead to the same end; the box offers a choice of buttons, but the program ends
    // either way.
    void reportErrorEndsProgram_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("OK") << "OK";
        QTest::newRow("Cancel") << "Cancel";
    }

    void reportErrorEndsProgram() {
        QFETCH(QString, answer);
        // A separate process, because here the real termination runs and would take the test
        // program with it.
        QProcess helper;
        helper.start(TSOCKETS_REPORT_HELPER, {"0", "Constructor (WSAStartup)", "10091", answer});
        QVERIFY(helper.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
        // Checked first, since an exit code means something only after a normal exit and not after
        // a crash.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QVERIFY2(helper.exitCode() != 0, qPrintable(out));
        QCOMPARE(helper.exitCode(), TSockets::ErrorExitCode);
        // Drops the empty part that the final line break would leave. The helper prints the break
        // inside the message as <CRLF>, so each value stays on one line.
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(
            lines,
            QStringList(
                {"caption=WINSOCK ERROR",
                 "text=Error 10091 in function Constructor (WSAStartup)<CRLF>"
                 "Network sub-system is unusable",
                 QStringLiteral("buttons=%1").arg((MsgButton::OK | MsgButton::Cancel).toInt())}));
    }

    // Instances enter the list on construction, with or without an owner, and leave it on
    // destruction. The list keeps the order of creation.
    void socketList() {
        auto* a = new TSockets;
        QObject owner;
        auto* b = new TSockets(&owner);
        QPointer<TSockets> c = new TSockets;
        QCOMPARE(TSockets::SocketList(), QList<TSockets*>({a, b, c}));
        b->SetSocketHandle(5);
        c->SetSocketHandle(5);
        // b and c share handle 5, and the search returns the earlier one. An unknown handle gives
        // null.
        QCOMPARE(TSockets::FindSocket(5), b);
        QCOMPARE(TSockets::FindSocket(6), nullptr);
        delete a;
        QCOMPARE(TSockets::SocketList(), QList<TSockets*>({b, c}));
        TSockets::DestroyAll(); // program end, also those with an owner
        QVERIFY(TSockets::SocketList().isEmpty());
        QVERIFY(c.isNull());
        // A destroyed child leaves its parent's list, so owner does not delete b a second time
        // when it goes out of scope.
        QVERIFY(owner.children().isEmpty());
    }

    void dispatch_data() {
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("handler");
        // The event numbers are written out, so the rows hold the dispatch to these values and not
        // merely to the component's own constants. The last row, 4, must call no handler.
        QTest::newRow("FD_READ") << 1 << "DataAvailable";
        QTest::newRow("FD_WRITE") << 2 << "DataNeeded";
        QTest::newRow("FD_ACCEPT") << 8 << "SessionAvailable";
        QTest::newRow("FD_CONNECT") << 16 << "SessionConnected";
        QTest::newRow("FD_CLOSE") << 32 << "SessionClosed";
        QTest::newRow("other") << 4 << "";
    }

    void dispatch() {
        QFETCH(int, event);
        QFETCH(QString, handler);
        TSockets receiver;
        // On the heap because FD_CLOSE makes the dispatch delete it; the QPointer then turns null.
        QPointer<TSockets> peer = new TSockets;
        peer->SetSocketHandle(42);
        QStringList calls;
        auto note = [&](const char* name) {
            // name is copied because it is a parameter of the outer lambda and is gone when the
            // handler runs. The other captures are locals of the test and still exist then.
            return [&, name](QObject* sender, TSockets* socket) {
                // A failing QCOMPARE returns from this lambda only, but the test is still marked
                // as failed and the call is not recorded.
                QCOMPARE(sender, &receiver);
                QCOMPARE(socket, peer.data());
                calls << name;
            };
        };
        receiver.OnDataAvailable = note("DataAvailable");
        receiver.OnDataNeeded = note("DataNeeded");
        receiver.OnSessionConnected = note("SessionConnected");
        receiver.OnSessionClosed = note("SessionClosed");
        // This event passes the raw handle, not an instance, so it needs a handler of its own
        // type.
        receiver.OnSessionAvailable = [&](QObject* sender, std::int32_t socket) {
            QCOMPARE(sender, &receiver);
            QCOMPARE(socket, 42);
            calls << "SessionAvailable";
        };
        receiver.WMAsyncSelect(42, event, 0);
        QCOMPARE(calls, handler.isEmpty() ? QStringList() : QStringList{handler});
        QCOMPARE(peer.isNull(), event == TSockets::FD_CLOSE); // closed and destroyed
    }

    void unassignedEventsAreSkipped() {
        TSockets receiver;
        // Handle 9 belongs to no instance and no handler is assigned, so each event has to pass
        // without effect. The count of 1 afterwards shows that only the receiver exists.
        for (int event : {1, 2, 8, 16, 32})
            receiver.WMAsyncSelect(9, event, 0);
        QCOMPARE(TSockets::SocketList().size(), 1);
    }

    void nestedCloseKeepsSocket() {
        TSockets receiver;
        QPointer<TSockets> peer = new TSockets;
        peer->SetSocketHandle(42);
        // 32 is FD_CLOSE, delivered while the handler for FD_READ is still running. The outer
        // dispatch has yet to return, so destroying the peer here could leave it with a dangling
        // pointer.
        receiver.OnDataAvailable = [&](QObject*, TSockets*) { receiver.WMAsyncSelect(42, 32, 0); };
        receiver.WMAsyncSelect(42, TSockets::FD_READ, 0);
        QVERIFY(!peer.isNull()); // closed inside another notification: kept, handle invalid
        QCOMPARE(peer->SocketHandle(), TSockets::InvalidSocket);
    }

    void closeOfReceiverItself() {
        QPointer<TSockets> receiver = new TSockets;
        receiver->SetSocketHandle(42);
        // The closed handle is the receiver's own. Deleting it would destroy the object whose
        // method is running, so it only loses its handle and the test deletes it afterwards.
        receiver->WMAsyncSelect(42, TSockets::FD_CLOSE, 0);
        QVERIFY(!receiver.isNull());
        QCOMPARE(receiver->SocketHandle(), TSockets::InvalidSocket);
        delete receiver;
    }

    // Handlers may destroy either instance; the dispatch must not touch it afterwards (the
    // sanitizer build turns a use after free into a failure).
    void handlerDestroysAnInstance_data() {
        QTest::addColumn<int>("event");
        QTest::addColumn<bool>("destroyReceiver");
        // In this row the handler has already deleted the instance that the close would otherwise
        // destroy, so the dispatch must not delete it again.
        QTest::newRow("close, peer destroyed") << 32 << false;
        QTest::newRow("close, receiver destroyed") << 32 << true;
        QTest::newRow("read, receiver destroyed") << 1 << true;
    }

    void handlerDestroysAnInstance() {
        QFETCH(int, event);
        QFETCH(bool, destroyReceiver);
        QPointer<TSockets> receiver = new TSockets;
        QPointer<TSockets> peer = new TSockets;
        peer->SetSocketHandle(42);
        auto destroy = [&](QObject*, TSockets*) {
            delete (destroyReceiver ? receiver : peer).data();
        };
        // Both events get the same handler, so the row alone decides when the destruction happens.
        receiver->OnDataAvailable = destroy;
        receiver->OnSessionClosed = destroy;
        receiver->WMAsyncSelect(42, event, 0);
        QCOMPARE(receiver.isNull(), destroyReceiver);
        QCOMPARE(peer.isNull(), !destroyReceiver);
        // Applies when the receiver was destroyed during a close: the peer survives but must still
        // lose its handle. After a read it is not closed, so its handle is not checked.
        if (peer && event == TSockets::FD_CLOSE)
            QCOMPARE(peer->SocketHandle(), TSockets::InvalidSocket);
        // One instance is left in each row, and the list must agree with the two pointers.
        QCOMPARE(TSockets::SocketList().size(), int(!receiver.isNull()) + int(!peer.isNull()));
    }

    void errorNotification_data() {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("FD_READ") << 1 << 10054
                                 << "Error 10054 in function FD_READ\r\nConnection reset by peer";
        QTest::newRow("FD_CONNECT")
            << 16 << 10061 << "Error 10061 in function FD_CONNECT\r\nConnection refused";
        // 10001 is the lowest code treated as an error, although it has no text of its own and
        // shows the fallback.
        QTest::newRow("FD_CLOSE, 10001")
            << 32 << 10001 << "Error 10001 in function FD_CLOSE\r\nNot a WinSock error";
        // 3 matches none of the known events, so the name after "function" stays empty but the
        // report is still made.
        QTest::newRow("unknown event")
            << 3 << 10060 << "Error 10060 in function \r\nConnection timed out";
    }

    void errorNotification() {
        QFETCH(int, event);
        QFETCH(int, error);
        QFETCH(QString, text);
        ScriptedDialogs dialogs;
        DialogsOverride seam(dialogs);
        // Queued in advance, because the box is shown and answered inside the WMAsyncSelect call.
        dialogs.AnswerButton(MsgButton::OK);
        TestableSockets receiver;
        bool dispatched = false;
        // One flag serves all three handlers, as none of them may run when the notification
        // carries an error.
        receiver.OnDataAvailable = receiver.OnSessionClosed =
            receiver.OnSessionConnected = [&](QObject*, TSockets*) { dispatched = true; };
        // Stays 0 if the program is not ended, which then differs from the exit code expected
        // below.
        int exitCode = 0;
        try {
            receiver.WMAsyncSelect(3, event, error);
        } catch (const Terminated& t) {
            exitCode = t.exitCode;
        }
        QCOMPARE(exitCode, TSockets::ErrorExitCode);
        QCOMPARE(dialogs.Texts(), QStringList{text});
        QCOMPARE(dialogs.ShownBoxes().first().caption, QString("WINSOCK ERROR"));
        QVERIFY(!dispatched);
    }

    void errorBelow10001IsDispatched() {
        TSockets receiver;
        bool dispatched = false;
        receiver.OnDataAvailable = [&](QObject*, TSockets*) { dispatched = true; };
        // Just under the limit: 10000 is dispatched like a success, while 10001 is reported. No
        // instance has handle 3, and the handler is called all the same.
        receiver.WMAsyncSelect(3, TSockets::FD_READ, 10000);
        QVERIFY(dispatched);
    }

    void timer_data() {
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<bool>("handler");
        QTest::newRow("nothing blocking") << false << false;
        QTest::newRow("blocking, box") << true << false;
        QTest::newRow("blocking, handler") << true << true;
    }

    void timer() {
        QFETCH(bool, blocking);
        QFETCH(bool, handler);
        ScriptedDialogs dialogs;
        DialogsOverride seam(dialogs);
        // Only the row with a box uses this answer. Cancel is chosen to show that it does not end
        // the program here.
        dialogs.AnswerButton(MsgButton::Cancel);
        TestableSockets s;
        s.blocking = blocking;
        QList<int> errors;
        if (handler) {
            s.OnErrorOccurred = [&](QObject*, TSockets*, int error, const QString& msg) {
                QCOMPARE(msg, QString("Blocking call timed out"));
                errors << error;
            };
        }
        // Terminated is not caught in this test, so an attempt to end the program would make it
        // fail.
        s.WMTimer(); // the program goes on in every case
        // The blocking call is cancelled whether or not a handler takes the report, and when
        // nothing is blocking the timer has no effect.
        QCOMPARE(s.cancelled, blocking ? 1 : 0);
        QCOMPARE(errors, handler ? QList<int>{10060} : QList<int>{});
        if (blocking && !handler) {
            // Unlike the box for a failed notification, this text names no function, and the
            // caption differs too.
            QCOMPARE(dialogs.Texts(), QStringList{"Error 10060\r\nBlocking call timed out"});
            QCOMPARE(dialogs.ShownBoxes().first().caption, QString("WINSOCK CALL CANCELED"));
            QCOMPARE(dialogs.ShownBoxes().first().buttons, MsgButton::OK | MsgButton::Cancel);
        } else {
            QVERIFY(dialogs.ShownBoxes().isEmpty());
        }
    }
};

TVN_COMPONENTS_TEST_MAIN(TestTSockets)
#include "test_tsockets.moc"
