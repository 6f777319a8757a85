// SPDX-License-Identifier: MIT
// The window and the wizard driven from the keyboard alone: mnemonics, Tab and the keys that
// act on the focused control.
#include "twizardform.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>

namespace {

// The letter after the '&' of a caption ("&&" is a literal ampersand), or 0.
QChar Mnemonic(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return caption[i + 1].toLower();
        ++i;
    }
    return {};
}

// "caption: letter" of every button, check box, tab and label that names a field of window.
QStringList Captions(QWidget& window) {
    QStringList captions;
    for (auto* button : window.findChildren<QAbstractButton*>())
        if (button->window() == &window && !qobject_cast<QTabBar*>(button->parentWidget()))
            captions << button->text();
    for (auto* pages : window.findChildren<QTabWidget*>())
        if (pages->window() == &window && pages->tabBar()->isVisibleTo(&window))
            for (int i = 0; i < pages->count(); ++i)
                captions << pages->tabText(i);
    for (auto* label : window.findChildren<QLabel*>())
        if (label->window() == &window && label->buddy())
            captions << label->text();
    return captions;
}

QWidget* Focused() {
    return QApplication::focusWidget();
}

} // namespace

class TestKeyboard : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    // Alt and a letter reach one control each, in the window and in the wizard.
    void everyCaptionHasAMnemonicOfItsOwn() {
        TMainForm& form = Start();
        TWizardForm wizard(&form);
        for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&wizard)}) {
            QMap<QChar, QString> taken;
            for (const QString& caption : Captions(*window)) {
                if (caption == "Cancel") // Escape presses it
                    continue;
                const QChar letter = Mnemonic(caption);
                QVERIFY2(!letter.isNull(), qPrintable(caption + " has no mnemonic"));
                QVERIFY2(!taken.contains(letter),
                         qPrintable(caption + " and " + taken.value(letter) + " share a letter"));
                taken.insert(letter, caption);
            }
            QVERIFY(taken.size() > 5);
        }
    }

    // The letter of Apply once shared with About only moved the focus.
    void altAPressesApply() {
        TMainForm& form = Start({WriteFile("site.ftp", LoopbackProfile(Folder("site")))});
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Child<QCheckBox>(form, "GuestsCheck")->click();
        QVERIFY(Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        QTest::keyClick(Focused(), Qt::Key_A, Qt::AltModifier);
        // A mnemonic presses its button visibly: the click comes a moment later.
        QTRY_VERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        QVERIFY(ReadFile(Path("site.ftp")).contains("AllowGuests=0"));
    }

    // Tab leaves the password list instead of typing into it.
    void tabLeavesThePasswordList() {
        TMainForm& form = Start();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Child<QTabWidget>(form, "MainPageControl")->setCurrentIndex(2);
        auto* memo = Child<QPlainTextEdit>(form, "PasswordMemo");
        memo->setFocus();
        QTest::keyClicks(memo, "bob=pw");
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(memo->toPlainText(), QStringLiteral("bob=pw"));
        QVERIFY(Focused() != memo);
    }

    // The header's address and port are reached by Tab and copied with the usual keys.
    void theHeaderAddressCanBeCopied() {
        TMainForm& form =
            Start({WriteFile("site.ftp", LoopbackProfile(Folder("site"), "AutoListen=1\n"))});
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(form.IsListening());
        for (const char* name : {"DIPEdit", "DPortEdit"}) {
            auto* field = Child<QLineEdit>(form, name);
            QVERIFY(field->focusPolicy() & Qt::TabFocus);
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(QApplication::clipboard()->text(), field->text());
            QVERIFY(!field->text().isEmpty());
        }
    }

    // The desktop's keys reach the Profiles menu's actions with the menu closed.
    void theDesktopsKeysWork_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("effect");
        QTest::newRow("Ctrl+S saves") << QKeySequence("Ctrl+S") << "saved";
        QTest::newRow("Ctrl+Shift+S saves as") << QKeySequence("Ctrl+Shift+S") << "save dialog";
        QTest::newRow("Ctrl+O opens") << QKeySequence("Ctrl+O") << "open dialog";
        QTest::newRow("Ctrl+N starts the wizard") << QKeySequence("Ctrl+N") << "wizard";
        QTest::newRow("Ctrl+W closes the profile") << QKeySequence("Ctrl+W") << "closed";
        QTest::newRow("Ctrl+Q exits") << QKeySequence("Ctrl+Q") << "exited";
        QTest::newRow("F1 helps") << QKeySequence("F1") << "help";
    }
    void theDesktopsKeysWork() {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, effect);
        const QString profile = WriteFile("site.ftp", LoopbackProfile(Folder("site")));
        TMainForm& form = Start({profile});
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Child<QCheckBox>(form, "GuestsCheck")->click(); // a change to save, or to ask about
        QString modal;
        QPointer<QTimer> poll = WhenModal([&](QWidget* window) {
            modal = window->metaObject()->className();
            window->close();
        });
        const auto stopPolling = qScopeGuard([&] { delete poll; });
        if (effect == "save dialog" || effect == "open dialog")
            Dialogs().AnswerCancelFile();
        if (effect == "wizard" || effect == "closed" || effect == "exited")
            Dialogs().AnswerButton(MsgButton::No); // don't save the change
        QTest::keySequence(&form, keys);
        if (effect == "saved")
            QVERIFY(ReadFile(profile).contains("AllowGuests=0"));
        if (effect.endsWith("dialog"))
            QVERIFY(Dialogs().ShownBoxes().last().call == (effect == "save dialog"
                                                               ? ScriptedDialogs::Call::SaveFile
                                                               : ScriptedDialogs::Call::OpenFile));
        if (effect == "wizard")
            QCOMPARE(modal, QStringLiteral("TWizardForm"));
        if (effect == "closed") {
            QCOMPARE(form.Document().FileName(), QString());
            QVERIFY(modal.isEmpty()); // no wizard
        }
        QCOMPARE(form.isVisible(), effect != "exited");
        // Without a help viewer the About box stands in for the manual.
        if (effect == "help" && QStandardPaths::findExecutable("yelp").isEmpty() &&
            QStandardPaths::findExecutable("khelpcenter").isEmpty())
            QCOMPARE(modal, QStringLiteral("TGenAboutForm"));
    }

    // A first start, from the wizard to a listening server with keys only: Return for Next,
    // typed fields, Space for a check box, Tab out of the password list. The site it makes
    // serves ordinary clients in their default, passive mode.
    void theFirstRunWizardIsWalkedWithKeysOnly() {
        const QString root = Path("typed root");
        bool walked = false;
        Dialogs().AnswerFile(Path("keys.ftp"));
        Dialogs().AnswerButton(MsgButton::Yes); // create the typed root folder
        TMainForm& form = Start({}, [&](TWizardForm& wizard) {
            QVERIFY(QTest::qWaitForWindowActive(&wizard));
            auto* pages = Child<QTabWidget>(wizard, "WizardControl");
            QVERIFY(!Child<QPushButton>(wizard, "Button1")->isEnabled());
            QCOMPARE(Focused(), Child<QPushButton>(wizard, "NextBtn"));
            QTest::keyClick(Focused(), Qt::Key_Return);
            // Address: the dynamic box first; Space unticks it, Tab reaches the address.
            QCOMPARE(pages->currentIndex(), 1);
            QVERIFY(Child<QPushButton>(wizard, "Button1")->isEnabled());
            QCOMPARE(Focused(), Child<QCheckBox>(wizard, "DynamicCheck"));
            QTest::keyClick(Focused(), Qt::Key_Space);
            QTest::keyClick(Focused(), Qt::Key_Tab);
            QCOMPARE(Focused(), Child<QLineEdit>(wizard, "AddrEdit"));
            QTest::keyClicks(Focused(), "127.0.0.1");
            QTest::keyClick(Focused(), Qt::Key_Tab);
            QVERIFY(Child<QSpinBox>(wizard, "PortEdit")->isAncestorOf(Focused()));
            QTest::keyClick(Focused(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(Focused(), QString::number(FreePort()));
            QTest::keyClick(Focused(), Qt::Key_Return);
            // Root folder, typed over the proposal.
            QCOMPARE(pages->currentIndex(), 2);
            QCOMPARE(Focused(), Child<QLineEdit>(wizard, "RootEdit"));
            QTest::keyClick(Focused(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(Focused(), root);
            QTest::keyClick(Focused(), Qt::Key_Return);
            // Guests: Space unticks them.
            QCOMPARE(pages->currentIndex(), 3);
            QCOMPARE(Focused(), Child<QCheckBox>(wizard, "GuestsCheck"));
            QTest::keyClick(Focused(), Qt::Key_Space);
            QTest::keyClick(Focused(), Qt::Key_Return);
            // Passwords: typed, then Tab to Next and Space on it.
            QCOMPARE(pages->currentIndex(), 4);
            QCOMPARE(Focused(), Child<QPlainTextEdit>(wizard, "PasswordMemo"));
            QTest::keyClicks(Focused(), "bob=secret");
            QTest::keyClick(Focused(), Qt::Key_Tab);
            QCOMPARE(Focused(), Child<QPushButton>(wizard, "NextBtn"));
            QTest::keyClick(Focused(), Qt::Key_Space);
            // How clients connect: as proposed.
            QCOMPARE(pages->currentIndex(), 5);
            QCOMPARE(Focused(), Child<QCheckBox>(wizard, "PassiveCheck"));
            QTest::keyClick(Focused(), Qt::Key_Return);
            // Finish, with the start box as it is.
            QCOMPARE(pages->currentIndex(), 6);
            QCOMPARE(Focused(), Child<QCheckBox>(wizard, "StartCheck"));
            walked = true;
            QTest::keyClick(Focused(), Qt::Key_Return);
        });
        QVERIFY(walked);
        QVERIFY(form.IsListening());
        QVERIFY(QFileInfo(root).isDir());
        const QByteArray saved = ReadFile(Path("keys.ftp"));
        for (const QByteArray& line :
             {QByteArray("LocalAddress=127.0.0.1\n"), QByteArray("AllowGuests=0\n"),
              "RootFolder=" + QFile::encodeName(root) + "\n", QByteArray("bob=secret\n"),
              QByteArray("PassiveMode=1\n"), QByteArray("ExtendedCommands=1\n"),
              QByteArray("FileManagement=1\n")})
            QVERIFY2(saved.contains(line), line.constData());

        const QString site = QStringLiteral("ftp://127.0.0.1:%1/").arg(ListeningPort());
        QFile upload(Path("hello.txt"));
        QVERIFY(upload.open(QIODevice::WriteOnly));
        upload.write("hello from curl\n");
        upload.close();
        const QString python = "import ftplib, sys\n"
                               "ftp = ftplib.FTP()\n"
                               "ftp.connect('127.0.0.1', int(sys.argv[1]), timeout=30)\n"
                               "ftp.login('bob', 'secret')\n"
                               "ftp.mkd('made by ftplib')\n"
                               "lines = []\n"
                               "ftp.retrlines('RETR hello.txt', lines.append)\n"
                               "print(sorted(ftp.nlst()), lines)\n"
                               "ftp.quit()\n";
        const struct {
            QString program;
            QStringList arguments;
            QString output;
        } clients[] = {
            {"curl",
             {"--silent", "--show-error", "--max-time", "30", "--user", "bob:secret",
              "--upload-file", upload.fileName(), site + "hello.txt"},
             ""},
            {"curl",
             {"--silent", "--show-error", "--max-time", "30", site + "hello.txt", "--user",
              "bob:secret"},
             "hello from curl\n"},
            {"lftp",
             {"-c", "set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 20; "
                    "set cmd:fail-exit yes; open -u bob,secret " +
                        site + "; cat hello.txt"},
             "hello from curl\n"},
            {"python3",
             {"-c", python, QString::number(ListeningPort())},
             "['hello.txt', 'made by ftplib'] ['hello from curl']\n"},
        };
        for (const auto& client : clients) {
            QProcess process;
            process.start(client.program, client.arguments);
            QVERIFY2(process.waitForStarted(), qPrintable(client.program));
            // The daemon runs on this thread: the wait keeps its events flowing.
            QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000);
            const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
            QVERIFY2(process.exitCode() == 0, qPrintable(client.program + ": " + errors));
            QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), client.output);
        }
        QVERIFY(QFileInfo(root + "/made by ftplib").isDir());
    }
};

TVN_COMPONENTS_TEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
