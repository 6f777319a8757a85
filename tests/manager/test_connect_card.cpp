// SPDX-License-Identifier: MIT
// The connect card and the Settings page's visibility fields, on the real window with the real
// daemon on 127.0.0.1: the URL a client is given, its QR code as zbarimg reads it, Copy, the
// fingerprint with TLS, and the profile keys of the announcement and the transfer log.
#include "connect_card.h"
#include "tls_certificate.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

namespace {

// What zbarimg reads from an image file.
QString Decoded(const QString& file) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--quiet"), QStringLiteral("--raw"), file});
    if (!zbar.waitForFinished(30000))
        return QStringLiteral("zbarimg did not finish");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

class TestConnectCard : public QObject, public WindowFixture {
    Q_OBJECT

    TMainForm& Listening(const QByteArray& settings, const QByteArray& passwords = {}) {
        const QString profile =
            WriteFile("site.ftp", LoopbackProfile(Folder("site"), settings, passwords));
        TMainForm& form = Start({profile});
        if (!form.IsListening())
            Child<QPushButton>(form, "ListenBtn")->click();
        return form;
    }

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    // The card shows while listening, with the URL its QR code reads back as; it goes with the
    // daemon.
    void theCardGivesTheUrlAndAQrCodeOfIt() {
        TMainForm& form = Listening("AllowGuests=0\n", "bob=pw\nann=x\n");
        QVERIFY(form.IsListening());
        const QString url = QStringLiteral("ftp://bob@127.0.0.1:%1/").arg(ListeningPort());
        auto* card = Child<ConnectCard>(form, "ConnectCard");
        QVERIFY(!card->isHidden());
        QCOMPARE(Child<QLabel>(form, "ConnectUrlLabel")->text(), url);
        const QString image = Path("card.png");
        QVERIFY(Child<QLabel>(form, "ConnectQrLabel")->pixmap().save(image));
        QCOMPARE(Decoded(image), url);
        Child<QPushButton>(form, "CopyUrlBtn")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), url);
        QVERIFY(Child<QLabel>(form, "ConnectTlsLabel")->isHidden());

        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(!form.IsListening());
        QVERIFY(card->isHidden());
        QVERIFY(card->Url().isEmpty());
    }

    void guestsAreGivenAUrlWithoutAUser() {
        TMainForm& form = Listening("AllowGuests=1\n", "bob=pw\n");
        QCOMPARE(form.Card().Url(), QStringLiteral("ftp://127.0.0.1:%1/").arg(ListeningPort()));
    }

    void withTlsTheCardSaysSoAndShowsTheFingerprint() {
        TMainForm& form = Listening("Encryption=1\n", "bob=pw\n");
        QVERIFY(form.IsListening());
        const QString fingerprint = QString::fromStdString(
            tvn::CertificateFingerprint(tvn::DefaultTlsFolder() + "/certificate.pem"));
        QLabel* tls = Child<QLabel>(form, "ConnectTlsLabel");
        QVERIFY(!tls->isHidden());
        QVERIFY2(tls->text().startsWith("Encrypted (TLS)") && tls->text().endsWith(fingerprint),
                 qPrintable(tls->text()));
    }

    // A site on loopback only is for this computer: the card says it is not announced.
    void aLoopbackSiteIsNotAnnounced() {
        TMainForm& form = Listening("Announce=1\n");
        QCOMPARE(Child<QLabel>(form, "AnnounceLabel")->text(),
                 QStringLiteral("Not announced on the local network: only this computer is "
                                "served."));
    }

    // The fields are read from the profile and saved to it; both wait for the next start.
    void theVisibilityFieldsAreProfileKeys() {
        const QString profile = WriteFile("site.ftp", LoopbackProfile(Folder("site")));
        TMainForm& form = Start({profile});
        auto* announce = Child<QCheckBox>(form, "AnnounceCheck");
        auto* log = Child<QLineEdit>(form, "TransferLogEdit");
        QVERIFY(!announce->isChecked());
        QVERIFY(log->text().isEmpty());
        announce->setChecked(true);
        log->setText(Path("xfer log"));
        QVERIFY(form.SettingsModified());
        form.Save1Click();
        const QByteArray saved = ReadFile(profile);
        QVERIFY2(saved.contains("Announce=1\n") &&
                     saved.contains("TransferLog=" + QFile::encodeName(Path("xfer log")) + "\n"),
                 saved.constData());
        QVERIFY(form.Settings().Announce());
        QCOMPARE(QString::fromStdString(form.Settings().TransferLog()), Path("xfer log"));
    }
};

TVN_COMPONENTS_TEST_MAIN(TestConnectCard)
#include "test_connect_card.moc"
