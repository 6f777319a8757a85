// SPDX-License-Identifier: MIT
// The users view's progress column and total rate, on the real window with the real daemon on
// 127.0.0.1 and curl downloading slowly; and the window's transfer log.
#include "window_fixture.h"

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// The percent at the start of a progress cell ("42% · 1.0 MiB/s · 0:10 left"), or -1.
int PercentOf(const QString& cell) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d+)% \u00b7 .+/s")).match(cell);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

class TestUsersProgress : public QObject, public WindowFixture {
    Q_OBJECT

    TMainForm& Listening(const QByteArray& settings = {}) {
        Folder("site");
        QFile big(Path("site/big.bin"));
        if (big.open(QIODevice::WriteOnly))
            big.resize(64 << 20); // zeros that cost no disk
        const QString profile = WriteFile(
            "site.ftp", LoopbackProfile(Path("site"), "PassiveMode=1\n" + settings, "bob=pw\n"));
        TMainForm& form = Start({profile});
        if (!form.IsListening())
            Child<QPushButton>(form, "ListenBtn")->click();
        return form;
    }

    // curl fetching big.bin at about rate bytes a second; stopped with the test.
    QProcess* SlowDownload(const char* rate) {
        auto* curl = new QProcess(this);
        curl->start(QStringLiteral("curl"),
                    {QStringLiteral("-s"), QStringLiteral("--limit-rate"), QLatin1String(rate),
                     QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("ftp://127.0.0.1:%1/big.bin").arg(ListeningPort())});
        connect(this, &QObject::destroyed, curl, [curl] { curl->kill(); });
        return curl;
    }

    static void Stop(QProcess* client) {
        client->kill();
        client->waitForFinished(10000);
    }

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    // The cell of the downloading user shows a percent that grows, with a bar, while the
    // status word stays the one it was; the total rate shows below.
    void aSlowDownloadShowsAGrowingPercent() {
        TMainForm& form = Listening();
        QProcess* curl = SlowDownload("4M");
        QTRY_COMPARE_WITH_TIMEOUT(Rows(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(PercentOf(UsersView()->topLevelItem(0)->text(3)) >= 1, 20000);
        const int first = PercentOf(UsersView()->topLevelItem(0)->text(3));
        QVERIFY2(Row(0).endsWith("downloading '" + Path("site/big.bin") + "'"), qPrintable(Row(0)));
        auto* bar =
            qobject_cast<QProgressBar*>(UsersView()->itemWidget(UsersView()->topLevelItem(0), 3));
        QVERIFY(bar);
        QCOMPARE(bar->maximum(), 100);
        QVERIFY2(UsersView()->topLevelItem(0)->text(3).endsWith(" left"),
                 qPrintable(UsersView()->topLevelItem(0)->text(3)));
        QVERIFY2(Child<QLabel>(form, "TotalRateLabel")->text().startsWith("1 transfer \u00b7 "),
                 qPrintable(Child<QLabel>(form, "TotalRateLabel")->text()));
        // Updated by the window's own timer: no change of the users is needed.
        QTRY_VERIFY_WITH_TIMEOUT(PercentOf(UsersView()->topLevelItem(0)->text(3)) > first, 20000);
        QVERIFY(Child<QTimer>(form, "ProgressTimer")->isActive());
        Stop(curl);
        // Once nothing runs, nothing is updated.
        QTRY_VERIFY_WITH_TIMEOUT(!Child<QTimer>(form, "ProgressTimer")->isActive(), 10000);
        QTRY_VERIFY(Child<QLabel>(form, "TotalRateLabel")->text().isEmpty());
        QVERIFY(UsersView()->topLevelItem(0)->text(3).isEmpty());
    }

    // The window logs each finished transfer as tvnserve does.
    void theWindowWritesTheTransferLog() {
        const QString log = Path("xfer.log");
        Listening("TransferLog=" + QFile::encodeName(log) + "\n");
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("ftp://127.0.0.1:%1/big.bin").arg(ListeningPort())});
        // The window serves the download on this thread: wait without blocking it.
        QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 60000);
        QCOMPARE(curl.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ReadFile(log).isEmpty(), 10000);
        const QStringList fields =
            QString::fromUtf8(ReadFile(log)).trimmed().split(' ', Qt::SkipEmptyParts);
        QCOMPARE(fields.size(), 18);
        QCOMPARE(fields.mid(6),
                 QStringList({"127.0.0.1", QString::number(64 << 20), "/big.bin", "b", "_", "o",
                              "a", "anonymous", "ftp", "0", "*", "c"}));
    }

    // A client that floods lines, before it has even logged in, raises a change per line: the
    // view is redrawn once per event call, not once per line, and a second client is served.
    void aFloodOfLinesCostsARedrawPerEventCall() {
        Listening();
        FtpTestClient flooding, other;
        QVERIFY(flooding.Connect(ListeningPort()));
        QVERIFY(other.Connect(ListeningPort()));
        QTRY_COMPARE(Rows(), 2);
        int redraws = 0;
        QObject counting; // the count ends with the test, and the connection with it
        connect(UsersView()->model(), &QAbstractItemModel::modelReset, &counting,
                [&] { ++redraws; });
        constexpr int kLines = 20000;
        QByteArray flood;
        for (int i = 0; i < kLines; ++i)
            flood += "NOOP\r\n";
        QVERIFY(flooding.SendRaw(flood));
        for (int i = 0; i < kLines; ++i) {
            const QByteArray reply = flooding.Reply();
            QVERIFY2(reply == "200 OK", qPrintable(QString::number(i) + ": " + reply));
        }
        QCOMPARE(other.Command("NOOP"), QByteArray("200 OK"));
        QVERIFY2(redraws < kLines / 10, qPrintable(QString::number(redraws)));
        QCOMPARE(Rows(), 2);
    }

    // A log that cannot be opened keeps the daemon down, with the reason.
    void aTransferLogThatCannotBeOpenedStopsTheListen() {
        Dialogs().AnswerButton(MsgButton::OK);
        TMainForm& form = Listening("TransferLog=" + QFile::encodeName(Path("no/such/log")) + "\n");
        QVERIFY(!form.IsListening());
        QCOMPARE(Dialogs().Texts().size(), 1);
        QVERIFY2(Dialogs().Texts().first().startsWith("Cannot open the transfer log: open " +
                                                      Path("no/such/log")),
                 qPrintable(Dialogs().Texts().first()));
    }
};

TVN_COMPONENTS_TEST_MAIN(TestUsersProgress)
#include "test_users_progress.moc"
