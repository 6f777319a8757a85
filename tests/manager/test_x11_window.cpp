// SPDX-License-Identifier: MIT
// tvnmgr on a real X server (Xvfb), run from the build as a program that is not installed: its
// window's class is the one the desktop entries name, and the launcher and file-type entry it
// writes for the user names an icon that it drew into the user's hicolor theme, and passes the
// desktop's check.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kTitle = QStringLiteral("untitled.ftp - Tolvane Daemon Manager");
const QString kInstalledEntry = QStringLiteral(TVN_DATA_DIR "/" TVN_DESKTOP_ID ".desktop");

// The value of a key of a desktop entry, as the file holds it.
QString EntryValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    return {};
}

void Stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

} // namespace

class TestX11Window : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QProcess server_;
    QString display_;

    QString Home(const QString& name) const {
        QDir().mkpath(home_.filePath(name));
        return home_.filePath(name);
    }

    // xprop's line for one property of the window with the title; empty while there is none.
    QString Property(const QString& title, const QString& atom) const {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {"-display", display_, "-name", title, atom});
        if (!xprop.waitForFinished(10000)) {
            Stop(xprop);
            return {};
        }
        if (xprop.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(xprop.readAllStandardOutput());
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "xprop", "desktop-file-validate"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                     qPrintable(QString(tool) + " is missing: scripts/deps.sh test installs it"));
        // Xvfb picks a free display and names it once it accepts clients.
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        QVERIFY(server_.waitForStarted());
        while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
        }
        const QByteArray number = server_.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb named no display");
        display_ = ":" + QString::fromLatin1(number);
    }

    void cleanupTestCase() { Stop(server_); }

    void theWindowIsTiedToTheUsersEntryAndItsIcon() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("WAYLAND_DISPLAY");
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", Home("home"));
        env.insert("XDG_CONFIG_HOME", Home("config"));
        env.insert("XDG_DATA_HOME", Home("data"));
        env.insert("XDG_CACHE_HOME", Home("cache"));
        // No system data folder holds an install's entry: the program registers for the user.
        env.insert("XDG_DATA_DIRS", Home("system"));
        const QString runtime = Home("runtime");
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtime);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(TVNMGR_PROGRAM, QStringList());
        QVERIFY(program.waitForStarted());
        // The window is asked for until it is mapped, a bounded number of times.
        QString wmClass;
        for (int round = 0;
             round < 200 && wmClass.isEmpty() && program.state() == QProcess::Running; ++round) {
            wmClass = Property(kTitle, QStringLiteral("WM_CLASS"));
            if (wmClass.isEmpty())
                QTest::qWait(50);
        }
        Stop(program);
        const auto names =
            QRegularExpression(R"re(WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)")re").match(wmClass);
        QVERIFY2(names.hasMatch(), qPrintable(wmClass + QString::fromLocal8Bit(program.readAll())));
        QCOMPARE(names.captured(1), QStringLiteral("tvnmgr"));
        const QString windowClass = names.captured(2);

        const QString entry = home_.filePath("data/applications/" TVN_DESKTOP_ID ".desktop");
        QCOMPARE(EntryValue(entry, "StartupWMClass"), windowClass);
        QCOMPARE(EntryValue(kInstalledEntry, "StartupWMClass"), windowClass);
        const QString icon = EntryValue(entry, "Icon");
        QCOMPARE(icon, EntryValue(kInstalledEntry, "Icon"));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QImage drawn(home_.filePath(
                QStringLiteral("data/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon)));
            QCOMPARE(drawn.size(), QSize(size, size));
        }

        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY(validate.waitForFinished(30000));
        QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());
    }
};

QTEST_GUILESS_MAIN(TestX11Window)
#include "test_x11_window.moc"
