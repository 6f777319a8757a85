// SPDX-License-Identifier: MIT
// The new profile wizard: its pages, and what Finish and Cancel do to the main window.
#include "port_privilege.h"
#include "twizardform.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>

// Drives the new profile wizard, alone and as the profile menu opens it, and checks what it leaves
// in the main window, the document, the saved file and the running server. Tests of the pages
// alone construct a TWizardForm over a started window; those about the effect on the window hand a
// lambda to NewWithWizard, which runs it while the wizard is modal. Answers for file dialogs and
// message boxes are queued before the step that raises them, and the boxes shown are read back
// afterwards.
class TestWizardForm : public QObject, public WindowFixture {
    Q_OBJECT

    // New from the profile menu, with the wizard it opens handed to drive once it is up.
    void NewWithWizard(TMainForm& form, std::function<void(TWizardForm&)> drive) {
        // Without this flag a menu entry that opened nothing, or some other dialog, would skip all
        // the checks in drive and the test would still pass.
        bool shown = false;
        // Registered before the trigger: the wizard is modal, so trigger() does not return until
        // it has closed, and a later line could no longer reach it.
        WhenModal([&](QWidget* modal) {
            if (auto* wizard = qobject_cast<TWizardForm*>(modal)) {
                shown = true;
                // A failed QVERIFY or QCOMPARE in drive returns from that lambda only, so control
                // comes back here with the wizard still open. Without the reject below, its modal
                // loop would keep trigger() from returning.
                drive(*wizard);
                if (wizard->isVisible()) // a step failed before the wizard closed
                    wizard->reject();
            }
        });
        Child<QMenu>(form, "ProfileMenu")->findChild<QAction*>("New1")->trigger();
        // A failure here ends this helper, not the test that called it: the test is marked as
        // failed, but its remaining lines still run.
        QVERIFY(shown);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Clicks Next until the current index reaches page, so a page already reached or passed costs
    // no click. Page must be at most LastPage: no later tab exists for the index to arrive at, and
    // the loop would not end.
    static void NextTo(TWizardForm& wizard, int page) {
        while (Child<QTabWidget>(wizard, "WizardControl")->currentIndex() < page)
            Child<QPushButton>(wizard, "NextBtn")->click();
    }

private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void theWizardShowsItsDefaults() {
        TWizardForm wizard(&Start());
        QCOMPARE(wizard.windowTitle(), QStringLiteral("Tolvane New Profile Wizard"));
        QCOMPARE(Child<QTabWidget>(wizard, "WizardControl")->count(), 7);
        QCOMPARE(Child<QTabWidget>(wizard, "WizardControl")->currentIndex(), 0);
        QVERIFY(!Child<QTabWidget>(wizard, "WizardControl")->tabBar()->isVisible());
        QCOMPARE(Child<QPushButton>(wizard, "NextBtn")->text(), QStringLiteral("&Next"));
        QCOMPARE(Child<QPushButton>(wizard, "Button1")->text(), QStringLiteral("&Back"));
        QCOMPARE(Child<QPushButton>(wizard, "Button2")->text(), QStringLiteral("Cancel"));
        QVERIFY(Child<QCheckBox>(wizard, "DynamicCheck")->isChecked());
        QVERIFY(!Child<QLineEdit>(wizard, "AddrEdit")->isEnabled());
        QCOMPARE(Child<QLineEdit>(wizard, "AddrEdit")->text(), QString());
        QCOMPARE(Child<QLineEdit>(wizard, "RootEdit")->text(),
                 QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/TVNRoot");
        QVERIFY(Child<QCheckBox>(wizard, "GuestsCheck")->isChecked());
        QCOMPARE(Child<QPlainTextEdit>(wizard, "PasswordMemo")->toPlainText(), QString());
        // The box's name doubles as the failure message, so a failing run tells which of the three
        // was unticked.
        for (const char* option : {"PassiveCheck", "ExtendedCheck", "FileManagementCheck"})
            QVERIFY2(Child<QCheckBox>(wizard, option)->isChecked(), option);
        QVERIFY(Child<QCheckBox>(wizard, "StartCheck")->isChecked());
        QVERIFY(!Child<QLabel>(wizard, "Image1")->pixmap().isNull());
        QVERIFY(!wizard.windowIcon().isNull());
        QVERIFY(!(wizard.windowFlags() & Qt::WindowCloseButtonHint));
    }

    // Port 21 where this process may listen on it, else 2121 with the reason on the page.
    void theWizardProposesAPortThisProcessMayUse() {
        TWizardForm wizard(&Start());
        // Low ports commonly need a privilege, so the expected value is worked out for the process
        // running the test instead of being fixed.
        const bool standard = tvn::MayListenOn(21);
        QCOMPARE(Child<QSpinBox>(wizard, "PortEdit")->value(), standard ? 21 : 2121);
        QStringList texts;
        for (auto* label : Child<QWidget>(wizard, "TabSheet2")->findChildren<QLabel*>())
            texts << label->text();
        // Compared both ways: the explanation must be there when 2121 is proposed, and must be
        // absent when 21 is.
        QCOMPARE(texts.join(' ').contains("so port 2121 is proposed"), !standard);
    }

    // The pages speak of this system's files, not of another system's attributes.
    void thePagesSpeakOfThisSystem() {
        TWizardForm wizard(&Start());
        QStringList texts;
        for (auto* label : wizard.findChildren<QLabel*>())
            texts << label->text();
        const QString all = texts.join(' ');
        for (const char* gone : {"HIDDEN", "READ-ONLY", "change see"})
            QVERIFY2(!all.contains(gone), gone);
        // An exact count, so a phrase that is missing and one that is repeated on a second label
        // both fail.
        QCOMPARE(all.count("names that begin with a dot"), 1);
        QCOMPARE(all.count("without write permission for their owner"), 1);
    }

    void browseChoosesTheRootFolder() {
        TWizardForm wizard(&Start());
        const QString chosen = Folder("chosen");
        // Queued before the click, because the folder dialog is asked for and answered while
        // click() is still running.
        Dialogs().AnswerFile(chosen);
        Child<QPushButton>(wizard, "BrowseBtn")->click();
        QVERIFY(Dialogs().ShownBoxes().first().call == ScriptedDialogs::Call::Folder);
        // The proposal's desktop folder may not exist yet: the dialog opens where one does.
        QVERIFY(QFileInfo(Dialogs().ShownBoxes().first().request.initialDir).isDir());
        QCOMPARE(Child<QLineEdit>(wizard, "RootEdit")->text(), chosen);
        QCOMPARE(wizard.Fields().rootFolder, chosen);
    }

    void nextAndBackWalkThePages() {
        TWizardForm wizard(&Start());
        // Back on the first page must do nothing, rather than move the index below 0.
        Child<QPushButton>(wizard, "Button1")->click();
        QCOMPARE(Child<QTabWidget>(wizard, "WizardControl")->currentIndex(), 0);
        QStringList captions;
        for (int page = 1; page <= TWizardForm::LastPage; ++page) {
            Child<QPushButton>(wizard, "NextBtn")->click();
            QCOMPARE(Child<QTabWidget>(wizard, "WizardControl")->currentIndex(), page);
            // Read after the move, so each entry is the caption on the page just reached: "&Next"
            // on pages 1 to 5 and "&Finish" on page 6.
            captions << Child<QPushButton>(wizard, "NextBtn")->text();
        }
        QCOMPARE(captions, QStringList({"&Next", "&Next", "&Next", "&Next", "&Next", "&Finish"}));
        // The object names do not follow the page order: the last page, index 6, is TabSheet5, and
        // ClientsSheet comes just before it at index 5.
        QCOMPARE(Child<QTabWidget>(wizard, "WizardControl")->currentWidget()->objectName(),
                 QStringLiteral("TabSheet5"));
        // Going back from the last page must also turn the button's caption from Finish to Next
        // again.
        Child<QPushButton>(wizard, "Button1")->click();
        QCOMPARE(Child<QTabWidget>(wizard, "WizardControl")->currentIndex(), 5);
        QCOMPARE(Child<QTabWidget>(wizard, "WizardControl")->currentWidget()->objectName(),
                 QStringLiteral("ClientsSheet"));
        QCOMPARE(Child<QPushButton>(wizard, "NextBtn")->text(), QStringLiteral("&Next"));
    }

    void theDynamicBoxGovernsTheAddress() {
        TWizardForm wizard(&Start());
        Child<QCheckBox>(wizard, "DynamicCheck")->click();
        QVERIFY(Child<QLineEdit>(wizard, "AddrEdit")->isEnabled());
        Child<QLineEdit>(wizard, "AddrEdit")->setText("10.0.0.5");
        Child<QCheckBox>(wizard, "DynamicCheck")->click();
        QCOMPARE(Child<QLineEdit>(wizard, "AddrEdit")->text(), QString());
        QVERIFY(!Child<QLineEdit>(wizard, "AddrEdit")->isEnabled());
    }

    // Cancel and Escape leave the new, cleared profile untouched, from any page.
    void cancellingLeavesTheClearedProfile_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel on the first page") << 0 << false;
        QTest::newRow("escape on the passwords") << 4 << true;
        QTest::newRow("cancel on the last page") << 5 << false;
    }
    void cancellingLeavesTheClearedProfile() {
        QFETCH(int, page);
        QFETCH(bool, escape);
        // The old profile has a file name and a password of its own, so the checks at the end can
        // tell a cleared profile from one that was kept or brought back.
        const QString old = WriteFile("old.ftp", LoopbackProfile(Folder("site"), {}, "bob=pw\n"));
        TMainForm& form = Start({old});
        NewWithWizard(form, [&](TWizardForm& wizard) {
            // Both values differ from the cleared profile's, so any that leaked through a
            // cancelled wizard would show in the main window. They are set before paging, since
            // the controls can be found whichever page is current.
            Child<QCheckBox>(wizard, "GuestsCheck")->click();
            Child<QPlainTextEdit>(wizard, "PasswordMemo")->setPlainText("eve=pw");
            NextTo(wizard, page);
            if (escape)
                QTest::keyClick(&wizard, Qt::Key_Escape);
            else
                Child<QPushButton>(wizard, "Button2")->click();
            QVERIFY(!wizard.isVisible());
            QCOMPARE(wizard.result(), int(QDialog::Rejected));
        });
        QCOMPARE(form.Document().FileName(), QString());
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        QVERIFY(Child<QCheckBox>(form, "GuestsCheck")->isChecked());
        QCOMPARE(Child<QPlainTextEdit>(form, "PasswordMemo")->toPlainText(), QString());
        QVERIFY(!form.IsListening());
        // Neither leaving the unmodified old profile nor giving up the wizard may raise a question
        // or a file dialog.
        QVERIFY(Dialogs().ShownBoxes().isEmpty());
    }

    void finishingWithTheDefaultsSavesTheProfile() {
        TMainForm& form = Start();
        const QString saved = Path("new.ftp");
        Dialogs().AnswerFile(saved);
        NewWithWizard(form, [&](TWizardForm& wizard) {
            NextTo(wizard, TWizardForm::LastPage);
            // The box is ticked by default, so this click turns the start off. Otherwise Finish
            // would go on to start the server, and could ask about a missing root folder.
            Child<QCheckBox>(wizard, "StartCheck")->click();
            Child<QPushButton>(wizard, "NextBtn")->click();
            QCOMPARE(wizard.result(), int(QDialog::Accepted));
        });
        // Save As is the only box expected; a question about the root folder would make it two.
        QCOMPARE(Dialogs().ShownBoxes().size(), 1);
        // Named after the site's folder, where the systemd user unit looks.
        QCOMPARE(Dialogs().ShownBoxes().first().request.fileName, QStringLiteral("TVNRoot.ftp"));
        QCOMPARE(Dialogs().ShownBoxes().first().request.initialDir,
                 testenv::ConfigHome() + "/tolvane");
        // The folder must exist even though the scripted answer saves the profile somewhere else.
        QVERIFY(QFileInfo(testenv::ConfigHome() + "/tolvane").isDir());
        // The whole file is compared, so the order of the keys counts too, and no [Passwords]
        // section may appear when no password was entered. Only the port and the desktop path vary
        // with the machine.
        QCOMPARE(ReadFile(saved), "[Settings]\n"
                                  "LocalAddress=\n"
                                  "LocalPort=" +
                                      QByteArray(tvn::MayListenOn(21) ? "21" : "2121") +
                                      "\n"
                                      "DynamicAddressing=1\n"
                                      "RootFolder=" +
                                      QFile::encodeName(QStandardPaths::writableLocation(
                                          QStandardPaths::DesktopLocation)) +
                                      "/TVNRoot\n"
                                      "AllowGuests=1\n"
                                      "AutoListen=0\n"
                                      "PassiveMode=1\n"
                                      "ExtendedCommands=1\n"
                                      "FileManagement=1\n"
                                      "PassivePorts=\n"
                                      // A site made for other machines to find.
                                      "Announce=1\n");
        QCOMPARE(form.Document().FileName(), saved);
        QCOMPARE(form.windowTitle(), QStringLiteral("new.ftp - Tolvane Daemon Manager"));
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        QCOMPARE(Child<QLabel>(form, "RootLabel")->text(),
                 QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/TVNRoot");
        QVERIFY(!form.IsListening());
    }

    // Finish hands every page to the main window, saves, and starts the server as asked,
    // creating the root folder after the question.
    void finishingStartsTheServerWithTheWizardsValues() {
        TMainForm& form = Start();
        const QString saved = Path("site.ftp");
        // Only a path, with no folder made there, so that the start has to ask before creating it.
        const QString root = Path("new-site");
        const quint16 port = FreePort();
        Dialogs().AnswerFile(saved);
        Dialogs().AnswerButton(MsgButton::Yes);
        NewWithWizard(form, [&](TWizardForm& wizard) {
            Child<QPushButton>(wizard, "NextBtn")->click();
            // Unticked before the address is typed, because the field is disabled while the box is
            // ticked.
            Child<QCheckBox>(wizard, "DynamicCheck")->click();
            Child<QLineEdit>(wizard, "AddrEdit")->setText("127.0.0.1");
            Child<QSpinBox>(wizard, "PortEdit")->setValue(port);
            Child<QPushButton>(wizard, "NextBtn")->click();
            Child<QLineEdit>(wizard, "RootEdit")->setText(root);
            Child<QPushButton>(wizard, "NextBtn")->click();
            Child<QCheckBox>(wizard, "GuestsCheck")->click();
            Child<QPushButton>(wizard, "NextBtn")->click();
            // The second password contains an equals sign itself. The line must be split at its
            // first one, giving user carol and password "x=y", which the login below confirms.
            Child<QPlainTextEdit>(wizard, "PasswordMemo")->setPlainText("bob=pw\ncarol=x=y");
            Child<QPushButton>(wizard, "NextBtn")->click();
            Child<QCheckBox>(wizard, "FileManagementCheck")->click();
            Child<QPushButton>(wizard, "NextBtn")->click();
            // The seventh Next: six clicks lead from page 0 to page 6, and this one finishes.
            // StartCheck was left ticked, so the server starts.
            Child<QPushButton>(wizard, "NextBtn")->click();
        });
        QCOMPARE(Dialogs().Texts(),
                 QStringList({"Folder '" + root + "' does not exist.  Create now?"}));
        QVERIFY(QFileInfo(root).isDir());
        QVERIFY(form.IsListening());
        QCOMPARE(Child<QLineEdit>(form, "DIPEdit")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ListeningPort(), port);
        QVERIFY(!Child<QCheckBox>(form, "DynamicCheck")->isChecked());
        QCOMPARE(Child<QPlainTextEdit>(form, "PasswordMemo")->toPlainText(),
                 QStringLiteral("bob=pw\ncarol=x=y"));
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        const QByteArray text = ReadFile(saved);
        QVERIFY(text.contains("AllowGuests=0\n"));
        QVERIFY(text.contains("[Passwords]\nbob=pw\ncarol=x=y\n"));
        QVERIFY(text.contains("PassiveMode=1\nExtendedCommands=1\nFileManagement=0\n"));
        QVERIFY(Child<QCheckBox>(form, "PassiveCheck")->isChecked());
        QVERIFY(!Child<QCheckBox>(form, "FileManagementCheck")->isChecked());

        FtpTestClient guest, carol;
        QVERIFY(guest.Connect(port));
        // With guests off, the anonymous name still gets the usual request for a password, and the
        // refusal comes only after PASS.
        QVERIFY(guest.Command("USER anonymous").startsWith("331"));
        QVERIFY(guest.Command("PASS x").startsWith("530"));
        QVERIFY(carol.Connect(port));
        QVERIFY(carol.Login("carol", "x=y"));
        QVERIFY(carol.Command("PASV").startsWith("227"));
        // Carol is logged in by now, so the 502 comes from file management being unticked in the
        // wizard, not from a missing login.
        QVERIFY(carol.Command("MKD new").startsWith("502"));
    }

    // A first start (no profile named, none recent) opens the wizard; a later one does not.
    void theFirstStartOpensTheWizard() {
        Start();
        QCOMPARE(FirstRunWizards(), 1);
        const QString profile = WriteFile("site.ftp", LoopbackProfile(Folder("site")));
        // Opening the profile is what makes it a recent one; the next start names no profile, and
        // still must not open the wizard.
        Form().Document().OpenFile(profile);
        QVERIFY(Form().Document().CloseQuery());
        EndProgram(&Form());
        Start();
        QCOMPARE(FirstRunWizards(), 0);
        // The recent profile only keeps the wizard away: it is not opened again by itself.
        QCOMPARE(Form().Document().FileName(), QString());
        EndProgram(&Form());
        Start({profile});
        QCOMPARE(FirstRunWizards(), 0);
    }

    // A cancelled Save As does not stop the Finish: the controls keep the wizard's values and
    // the start uses the profile as cleared, whose default root folder is then asked about.
    void aCancelledSaveStillStartsWithTheClearedProfile() {
        TMainForm& form = Start();
        const QString defaultRoot =
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/TVNRoot";
        Dialogs().AnswerCancelFile();
        // Answers the question about creating the root folder, so the start is given up and
        // nothing is left listening.
        Dialogs().AnswerButton(MsgButton::Cancel);
        NewWithWizard(form, [&](TWizardForm& wizard) {
            Child<QLineEdit>(wizard, "RootEdit")->setText(Path("chosen"));
            Child<QPlainTextEdit>(wizard, "PasswordMemo")->setPlainText("bob=pw");
            NextTo(wizard, TWizardForm::LastPage);
            Child<QPushButton>(wizard, "NextBtn")->click();
            QVERIFY(!wizard.isVisible());
        });
        // The question names the default folder although the wizard chose another, which shows
        // that the start read the settings and not the controls.
        QCOMPARE(Dialogs().Texts(),
                 QStringList({"Folder '" + defaultRoot + "' does not exist.  Create now?"}));
        QVERIFY(!form.IsListening());
        QCOMPARE(Child<QLineEdit>(form, "RootEdit")->text(), Path("chosen"));
        QCOMPARE(Child<QPlainTextEdit>(form, "PasswordMemo")->toPlainText(),
                 QStringLiteral("bob=pw"));
        // The wizard's values are still waiting in the controls, so Apply is enabled, while the
        // settings checked below keep the default root and no passwords.
        QVERIFY(Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        QVERIFY(form.Document().Modified());
        QVERIFY(form.Document().FileName().isEmpty());
        QCOMPARE(form.Settings().RootFolder(), defaultRoot.toStdString());
        QVERIFY(form.Settings().Passwords().Lines().empty());
    }

    // The wizard is modal, yet the daemon of the old profile was stopped before it opened and
    // a new one can be started from it; clients of the old one were disconnected by New.
    void newStopsTheDaemonBeforeTheWizardOpens() {
        // AutoListen has the daemon listening as soon as the window starts, with no click on the
        // button.
        const QString old = WriteFile("old.ftp", LoopbackProfile(Folder("site"), "AutoListen=1\n"));
        TMainForm& form = Start({old});
        QVERIFY(form.IsListening());
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
        // Answers the question that New asks because a client is still connected.
        Dialogs().AnswerButton(MsgButton::Yes);
        NewWithWizard(form, [&](TWizardForm& wizard) {
            QVERIFY(!form.IsListening());
            // Checked while the wizard is still open, so the disconnection cannot be a result of
            // closing it.
            QVERIFY(client.WaitClosed());
            Child<QPushButton>(wizard, "Button2")->click();
        });
        QCOMPARE(Dialogs().Texts().size(), 1);
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it; without that the class's meta-object code would be missing at link time.
TVN_COMPONENTS_TEST_MAIN(TestWizardForm)
#include "test_twizardform.moc"
