// SPDX-License-Identifier: MIT
// tvnmgr on a machine without a display: it says so and serves without a window.
#include "free_port.h"
#include "ftp_test_client.h"
#include "test_env.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

// Runs the real tvnmgr as a child process without display variables and judges it by its output,
// its exit code and the FTP service it gives. A typical test starts it with StartProgram, collects
// output with WaitFor, logs in with FtpTestClient and calls Stop before its final checks, since a
// failed QVERIFY leaves the slot at once. The tests share one temporary home, so files made by one
// remain for the next.
class TestHeadless : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    // tvnmgr with no display, its home in a temporary folder.
    void StartProgram(QProcess& program, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed from the inherited environment so that the test behaves the same on a desktop;
        // QT_QPA_PLATFORM goes too, because it could select a Qt platform that needs no display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        // Keeps the default site folder and the settings out of the home of whoever runs the
        // tests.
        env.insert("HOME", home_.path());
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        program.setProcessEnvironment(env);
        program.start(TVNMGR_PROGRAM, arguments);
        QVERIFY(program.waitForStarted());
    }

    // Output until a line matches; the process is awaited by the event loop, never by sleeps.
    static QString WaitFor(QProcess& program, const QRegularExpression& pattern) {
        QString seen;
        (void)QTest::qWaitFor(
            [&] {
                // Output arrives in pieces, so the pattern is matched against all of it so far; a
                // line split over two reads is still found. An exit of the process also ends the
                // wait, which saves the full ten seconds.
                seen += QString::fromLocal8Bit(program.readAll());
                return pattern.match(seen).hasMatch() || program.state() == QProcess::NotRunning;
            },
            10000);
        // Returned on a match, an exit or a timeout alike, so callers must check the text
        // themselves.
        return seen;
    }

    static void Stop(QProcess& program) {
        program.terminate();
        // A process that ignores the polite request for five seconds is killed; the wait below
        // then lets it finish before its QProcess is destroyed.
        if (!program.waitForFinished(5000))
            program.kill();
        program.waitForFinished(5000);
    }

private slots:
    void servesTheDefaultSiteFolderToGuests() {
        QProcess program;
        // Standard error joins standard output, so one read sees messages from both, in WaitFor as
        // well.
        program.setProcessChannelMode(QProcess::MergedChannels);
        StartProgram(program, {});
        const QString output =
            WaitFor(program, QRegularExpression("Listening on (\\[::\\]|[0-9.]+):\\d+"));
        // The blank after the digits ensures that the whole number has been captured.
        const auto match = QRegularExpression("on port (\\d+) ").match(output);
        const bool ok = match.hasMatch() && output.contains("there is no display") &&
                        output.contains("Connect with:");
        if (!ok)
            Stop(program);
        QVERIFY2(ok, qPrintable(output));
        const quint16 port = match.captured(1).toUShort();
        // Ports up to 1023 are normally reserved for privileged processes, so a host run by an
        // ordinary user has to choose a higher one.
        QVERIFY(port > 1023);
        QVERIFY(QFileInfo(home_.filePath("Desktop/TVNRoot")).isDir());
        FtpTestClient client;
        // Downloads only, and in passive mode, as a newcomer's client starts.
        const bool served = client.Connect(port) && client.Login("anonymous", "x") &&
                            client.Command("STOR x").startsWith("550") &&
                            client.Command("PASV").startsWith("227 Entering Passive Mode");
        // The result is kept in served until the client is closed and the process stopped, as a
        // failed check would skip both.
        client.Close();
        Stop(program);
        QVERIFY(served);
    }

    void runsAGivenProfile() {
        const quint16 port = FreePort();
        QDir().mkpath(home_.filePath("site"));
        QFile profile(home_.filePath("site.ftp"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        // DynamicAddressing must be 0 here, or the LocalAddress beside it would be ignored.
        profile.write("[Settings]\nLocalAddress=127.0.0.1\nDynamicAddressing=0\nLocalPort=" +
                      QByteArray::number(port) +
                      "\nRootFolder=" + QFile::encodeName(home_.filePath("site")) +
                      "\nAllowGuests=0\n[Passwords]\nbob=pw\n");
        // Closing flushes the buffered text to disk before the child process reads it.
        profile.close();
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        StartProgram(program, {profile.fileName()});
        const QString output = WaitFor(program, QRegularExpression("Listening on"));
        FtpTestClient client;
        const bool served = client.Connect(port) && client.Login("bob", "pw");
        client.Close();
        Stop(program);
        QVERIFY2(served, qPrintable(output));
    }

    // Which console host serves is said before anything else; without one, nothing is
    // announced and the program ends with the reason.
    void namesItsConsoleHostOrSaysThereIsNone() {
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        StartProgram(program, {});
        const QString output = WaitFor(program, QRegularExpression("Listening on"));
        Stop(program);
        const QString beside = QFileInfo(TVNMGR_PROGRAM).absolutePath() + "/tvnserve";
        // The output must begin with this sentence, not just contain it, which proves that it
        // comes before anything else.
        QVERIFY2(output.startsWith("tvnmgr: there is no display (DISPLAY and WAYLAND_DISPLAY are "
                                   "not set), so " +
                                   beside + " serves without a window."),
                 qPrintable(output));

        // A copy of the program alone in a folder, with a PATH that holds no tvnserve.
        QTemporaryDir alone;
        const QString copy = alone.filePath("tvnmgr");
        // QFile::copy carries the permissions over, so the copy can be executed.
        QVERIFY(QFile::copy(TVNMGR_PROGRAM, copy));
        QProcess lonely;
        lonely.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("HOME", home_.path());
        // The folder holds only the copied tvnmgr, so tvnserve is found neither beside the program
        // nor through PATH.
        env.insert("PATH", alone.path());
        lonely.setProcessEnvironment(env);
        lonely.start(copy, {});
        // No Stop here: the program has to end by itself, within the ten seconds.
        QVERIFY(lonely.waitForFinished(10000));
        const QString said = QString::fromLocal8Bit(lonely.readAll());
        QCOMPARE(lonely.exitCode(), 1);
        QVERIFY2(said.contains("no tvnserve to serve without a window") &&
                     !said.contains("Serving"),
                 qPrintable(said));
    }

    // A mistyped profile name is an error, not the defaults served to guests.
    void aMissingProfileIsAnError() {
        const QString missing = home_.filePath("missing.ftp");
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        StartProgram(program, {missing});
        QVERIFY(program.waitForFinished(10000));
        const QString output = QString::fromLocal8Bit(program.readAll());
        QVERIFY2(output.contains("cannot read the profile '" + missing + "'"), qPrintable(output));
        // Status 2 sets an unreadable profile apart from a missing console host, which ends with
        // 1.
        QCOMPARE(program.exitCode(), 2);
    }
};

TVN_COMPONENTS_TEST_MAIN(TestHeadless)
#include "test_headless.moc"
