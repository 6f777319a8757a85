// SPDX-License-Identifier: MIT
// The main window driven as the operator drives it, with the real daemon on 127.0.0.1 and real
// FTP clients: start-up, listening and its checks, the users view, logins, Apply, closing and
// the profile menu.
#include "port_privilege.h"
#include "tgenaboutform.h"
#include "tls_certificate.h"
#include "tsockets.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the manager's main window with a live daemon on the loopback address and checks the
// controls, the dialogs, the saved profile and the FTP replies against one another. A typical test
// writes a profile, starts the form, queues the answers for the dialogs to come, clicks the
// buttons and then looks at the outcome, with FTP clients acting as the users. The answers have to
// be queued before the step that opens a dialog, since that step goes on only once the dialog is
// answered.
QString DefaultRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/TVNRoot";
}

// The question before another profile replaces the one served to a connected client.
const QString kStopFirst = QStringLiteral(
    "1 user is connected.\n\nAnother profile replaces this one only once the server has stopped, "
    "which disconnects them.");

// The path goes in at %1 once the test knows it. A device that never ends runs into the same limit
// as a file that is too long, so both share this text.
const QString kTooLarge =
    QStringLiteral("Cannot open '%1'.\n\nread: 4 MiB is the most a profile may hold.");

QString Quoted(const QString& path) {
    return "'" + path + "'";
}

// The colours of the status word as the header shows it: every colour of the label's place on
// the header panel that the eye can tell from the panel's own (blending text of the panel's
// colour onto the panel may round a channel by a step).
QSet<QRgb> StatusWordColours(QWidget& form) {
    auto* label = Child<QLabel>(form, "StatusLabel");
    // The panel is grabbed at the label's place, not the label alone, so the picture holds the
    // background the word is painted on.
    const QImage image = label->parentWidget()->grab(label->geometry()).toImage();
    const QRgb panel = label->parentWidget()->palette().color(QPalette::Button).rgb();
    // One channel is enough to make a pixel visible. With a panel channel of 240, a pixel of 242
    // still counts as panel, while 243 belongs to the word.
    const auto visible = [panel](QRgb pixel) {
        return qAbs(qRed(pixel) - qRed(panel)) > 2 || qAbs(qGreen(pixel) - qGreen(panel)) > 2 ||
               qAbs(qBlue(pixel) - qBlue(panel)) > 2;
    };
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (visible(image.pixel(x, y)))
                colours.insert(image.pixel(x, y));
    // The set is empty when the word is painted in the panel's colour, which is how the blink test
    // recognises the hidden phase.
    return colours;
}

// The colour most of the word's visible pixels have: its own, the rest being its edges.
QRgb StatusWordColour(QWidget& form) {
    auto* label = Child<QLabel>(form, "StatusLabel");
    const QImage image = label->parentWidget()->grab(label->geometry()).toImage();
    // Only the colours found visible are counted. The panel itself covers more of the picture than
    // the letters do and could otherwise win.
    const QSet<QRgb> visible = StatusWordColours(form);
    QHash<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (visible.contains(image.pixel(x, y)))
                ++count[image.pixel(x, y)];
    // A colour that was not counted has the count 0, so the first entry of the hash beats this
    // starting value. With no visible pixel at all the answer stays 0.
    QRgb most = 0;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > count.value(most))
            most = it.key();
    return most;
}

} // namespace

// QObject has to come first among the bases for moc to accept the class. Qt Test runs the private
// slots as tests in the order written here, and a slot whose name ends in _data supplies the rows
// for the test it is named after.
class TestMainForm : public QObject, public WindowFixture {
    Q_OBJECT

    // Starts the program on a loopback profile and clicks Listen.
    TMainForm& Listening(const QByteArray& settings = {}, const QByteArray& passwords = {}) {
        const QString profile =
            WriteFile("site.ftp", LoopbackProfile(Folder("site"), settings, passwords));
        TMainForm& form = Start({profile});
        // A profile with AutoListen=1 is already served when Start returns, and a click would then
        // shut the daemon down. Dialogs that the attempt to listen may bring up need their answers
        // queued before this helper is called.
        if (!form.IsListening())
            Child<QPushButton>(form, "ListenBtn")->click();
        return form;
    }

private slots:
    // Qt Test calls init before and cleanup after each test, and for a test with data around each
    // row, so a row does not build on the row before it.
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void startsWithAClearedProfile() {
        TMainForm& form = Start();
        QCOMPARE(form.windowTitle(), QStringLiteral("untitled.ftp - Tolvane Daemon Manager"));
        QVERIFY(form.isVisible());
        QCOMPARE(Child<QTabWidget>(form, "MainPageControl")->currentIndex(), 0);
        QCOMPARE(Child<QLabel>(form, "StatusLabel")->text(), QStringLiteral("Not Listening"));
        QCOMPARE(Child<QPushButton>(form, "ListenBtn")->text(), QStringLiteral("Liste&n"));
        QVERIFY(!Child<QPushButton>(form, "RefreshBtn")->isEnabled());
        QVERIFY(!Child<QPushButton>(form, "KillBtn")->isEnabled());
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        // With dynamic addressing on there is no address to type, so the field beside it is empty
        // and disabled. The two have to change together.
        QVERIFY(Child<QCheckBox>(form, "DynamicCheck")->isChecked());
        QCOMPARE(Child<QLineEdit>(form, "AddrEdit")->text(), QString());
        QVERIFY(!Child<QLineEdit>(form, "AddrEdit")->isEnabled());
        QCOMPARE(Child<QSpinBox>(form, "PortEdit")->value(), 21);
        QCOMPARE(Child<QLineEdit>(form, "RootEdit")->text(), DefaultRoot());
        QCOMPARE(Child<QLabel>(form, "RootLabel")->text(), DefaultRoot());
        QVERIFY(Child<QCheckBox>(form, "GuestsCheck")->isChecked());
        QVERIFY(!Child<QCheckBox>(form, "ListenCheck")->isChecked());
        QCOMPARE(Child<QPlainTextEdit>(form, "PasswordMemo")->toPlainText(), QString());
        // The record behind the controls is looked at as well: a control can show a default that
        // the record does not have.
        QCOMPARE(form.Settings().LocalPort(), 21);
        QVERIFY(form.Settings().AllowGuests());
    }

    // An install's desktop files in a system data folder stand for the program's own
    // registration in the user's folder.
    void profilesAreRegisteredForTheUserOnlyWithoutAnInstall_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("run from the build") << false;
        QTest::newRow("installed") << true;
    }
    void profilesAreRegisteredForTheUserOnlyWithoutAnInstall() {
        QFETCH(bool, installed);
        const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
        // A failed QVERIFY or QCOMPARE returns from the function at once, so a scope guard puts
        // the variable back; a statement at the end would be passed over.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_DIRS", dataDirs); });
        const QString system = Folder("system");
        // The search for system data is pointed at a folder of this test, so an install on the
        // machine that runs it has no influence on either row.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(system));
        if (installed) {
            const QString id = QStringLiteral(TVN_DESKTOP_ID);
            QDir().mkpath(system + "/applications");
            QDir().mkpath(system + "/mime/packages");
            QVERIFY(QFile::copy(TVN_DATA_DIR "/" + id + ".desktop",
                                system + "/applications/" + id + ".desktop"));
            QVERIFY(QFile::copy(TVN_DATA_DIR "/" + id + ".xml",
                                system + "/mime/packages/" + id + ".xml"));
        }
        // What a run from a build left before the install, to be taken away once installed.
        const QString own = testenv::DataHome();
        const QString launcher = own + "/applications/" TVN_DESKTOP_ID ".desktop";
        const QString stale = own + "/applications/Tolvane.Profile.1.desktop";
        const QString package = own + "/mime/packages/Tolvane.Profile.1.xml";
        QDir().mkpath(own + "/applications");
        // Both files exist before the start and hold old content, so the test sees them replaced
        // or removed and not merely absent. The launcher has the name in use now, the stale one a
        // name that has to go in both rows.
        for (const QString& path : {launcher, stale}) {
            QFile left(path);
            QVERIFY(left.open(QIODevice::WriteOnly));
            left.write("[Desktop Entry]\nType=Application\nName=old\nExec=old\n");
        }
        Start();
        // The user's own registration exists exactly when there is no installed one. Having both
        // would leave two entries for the same program.
        QCOMPARE(QFile::exists(package), !installed);
        QCOMPARE(QFile::exists(launcher), !installed);
        QVERIFY(!QFile::exists(stale)); // one entry, under the installed one's name
        // The entry's icon comes with it, drawn at the theme's sizes.
        const QString icon = own + "/icons/hicolor/%1x%1/apps/" TVN_DESKTOP_ID ".png";
        for (int size : {16, 48, 256}) {
            // An image that cannot be loaded is null and measures 0 by 0, so a single comparison
            // covers both rows: the file is absent when installed, and drawn at the exact size
            // otherwise.
            const QImage drawn(icon.arg(size));
            QCOMPARE(drawn.size(), installed ? QSize(0, 0) : QSize(size, size));
        }
        if (!installed) {
            // A visible launcher, as the installed entry is.
            QFile entry(launcher);
            QVERIFY(entry.open(QIODevice::ReadOnly));
            // Whole lines are compared, so a key that merely ends the same way, such as
            // GenericName beside Name, cannot stand in for another.
            const QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
            for (const QString& line : {QStringLiteral("Icon=" TVN_DESKTOP_ID),
                                        QStringLiteral("Name=Tolvane Daemon Manager"),
                                        QStringLiteral("GenericName=FTP Server"),
                                        QStringLiteral("Categories=Network;FileTransfer;Qt;")})
                QVERIFY2(lines.contains(line), qPrintable(line));
            QVERIFY(!lines.contains("NoDisplay=true"));
            QVERIFY(lines.filter("StartupWMClass=").size() == 1);
        }
    }

    // Only the first argument counts; AutoListen starts the daemon before the window is used.
    void opensTheFirstArgumentAndListensWhenItSaysSo() {
        const QString profile =
            WriteFile("auto.ftp", LoopbackProfile(Folder("site"), "AutoListen=1\n"));
        const QString other = WriteFile("other.ftp", LoopbackProfile(Folder("other")));
        TMainForm& form = Start({profile, other});
        QCOMPARE(form.Document().FileName(), profile);
        QCOMPARE(form.windowTitle(), QStringLiteral("auto.ftp - Tolvane Daemon Manager"));
        QVERIFY(form.IsListening());
        QCOMPARE(Child<QLabel>(form, "StatusLabel")->text(), QStringLiteral("Listening"));
        QCOMPARE(Child<QPushButton>(form, "ListenBtn")->text(), QStringLiteral("Shutdow&n"));
        QVERIFY(Child<QPushButton>(form, "RefreshBtn")->isEnabled());
        QCOMPARE(Child<QLineEdit>(form, "DIPEdit")->text(), QStringLiteral("127.0.0.1"));
        // The profile asks for port 0, which lets the system choose a free one. The tests
        // therefore ask the running daemon for its port and need no fixed number that another
        // program might hold.
        QVERIFY(ListeningPort() != 0);
        QCOMPARE(Child<QLabel>(form, "RootLabel")->text(), Path("site"));
        // The record keeps port 0, which the spin field cannot show.
        QCOMPARE(form.Settings().LocalPort(), 0);
        QCOMPARE(Child<QSpinBox>(form, "PortEdit")->value(), 1);
        // The spin field shows 1 where the record has 0. Filling the controls must not count as an
        // edit, or opening this profile would leave a change pending and saving it would write the
        // wrong port.
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());

        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
    }

    // A profile named on the command line that does not exist is offered to be created with
    // the defaults; declined, the window shows an untitled cleared profile.
    void aMissingProfileIsOfferedToBeCreated_data() {
        QTest::addColumn<bool>("create");
        QTest::newRow("create") << true;
        QTest::newRow("cancel") << false;
    }
    void aMissingProfileIsOfferedToBeCreated() {
        QFETCH(bool, create);
        // The question comes up during the start itself, so its answer is queued before Start is
        // called.
        Dialogs().AnswerButton(create ? MsgButton::Yes : MsgButton::Cancel);
        TMainForm& form = Start({Path("new.ftp")});
        QCOMPARE(Dialogs().Texts(),
                 QStringList({"The profile '" + Path("new.ftp") +
                              "' does not exist.\n\nCreate it with the default settings?"}));
        QCOMPARE(Dialogs().ShownBoxes().first().verbs.value(MsgButton::Yes),
                 QStringLiteral("&Create Profile"));
        QCOMPARE(FirstRunWizards(), 0);
        QCOMPARE(form.Document().FileName(), create ? Path("new.ftp") : QString());
        // The file on disk is checked beside the name the document reports: after Cancel neither
        // may exist.
        QCOMPARE(QFile::exists(Path("new.ftp")), create);
        QVERIFY(!form.IsListening());
        QCOMPARE(Child<QSpinBox>(form, "PortEdit")->value(), tvn::ProposedPort());
        QCOMPARE(Child<QLabel>(form, "RootLabel")->text(), DefaultRoot());
        if (create)
            QVERIFY(ReadFile(Path("new.ftp"))
                        .contains("RootFolder=" + QFile::encodeName(DefaultRoot())));
    }

    void listeningChecksTheRootFolder_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<int>("answer"); // to the creation question; 0: none is asked
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("listens");
        // Each row gives the root folder, the answer to the creation question, the text of an
        // error box if one follows, and whether the daemon runs in the end.
        QTest::newRow("missing, created") << "site/new" << int(MsgButton::Yes) << "" << true;
        QTest::newRow("missing, cancelled") << "site/new" << int(MsgButton::Cancel) << "" << false;
        QTest::newRow("missing parents, created")
            << "nowhere/deeper/new" << int(MsgButton::Yes) << "" << true;
        // The path does not exist, so the creation question is asked first; only the attempt to
        // create it finds that the parent is a file. This row therefore expects two boxes.
        QTest::newRow("below a file")
            << "file.txt/new" << int(MsgButton::Yes)
            << "Could not create folder '%1'.\n\nNot a directory." << false;
        // Here the path exists and is no folder. There is nothing to offer to create, so the error
        // comes without a question.
        QTest::newRow("a file") << "file.txt" << 0
                                << "'%1' is not a folder.  Cannot initialize FTP daemon." << false;
    }
    void listeningChecksTheRootFolder() {
        QFETCH(QString, root);
        QFETCH(int, answer);
        QFETCH(QString, message);
        QFETCH(bool, listens);
        Folder("site");
        WriteFile("file.txt", "not a folder");
        const QString folder = Path(root);
        TMainForm& form = Start({WriteFile("p.ftp", LoopbackProfile(folder))});
        // Answers are used up in the order they are queued, so the one for the creation question
        // goes in before the one for the error box that may follow it.
        if (answer)
            Dialogs().AnswerButton(MsgButton(answer));
        if (!message.isEmpty())
            Dialogs().AnswerButton(MsgButton::OK);
        Child<QPushButton>(form, "ListenBtn")->click();

        QStringList expected;
        if (answer)
            expected << "Folder " + Quoted(folder) + " does not exist.  Create now?";
        if (!message.isEmpty())
            expected << message.arg(folder);
        // The complete list of texts is compared, so an extra box fails the test just as a missing
        // one does.
        QCOMPARE(Dialogs().Texts(), expected);
        QCOMPARE(form.IsListening(), listens);
        // The folder exists at the end exactly in the rows that listen: it was not created after
        // Cancel, could not be created below a file, and in the last row is a file.
        QCOMPARE(QFileInfo(folder).isDir(), listens);
        QCOMPARE(Child<QLabel>(form, "StatusLabel")->text(),
                 listens ? "Listening" : "Not Listening");
        QCOMPARE(Child<QPushButton>(form, "RefreshBtn")->isEnabled(), listens);
        QCOMPARE(Child<QTimer>(form, "BlinkTimer")->isActive(), listens);
        QCOMPARE(Rows(), 0);
        if (!listens)
            QCOMPARE(Child<QLineEdit>(form, "DIPEdit")->text(), QString());
    }

    // Browse fills the root folder field with the chosen folder, a change to apply.
    void browseChoosesTheRootFolder() {
        // Neither "not" nor the folder below it exists, so the dialog has to climb two levels to
        // find a place it can open at.
        TMainForm& form = Start({WriteFile("p.ftp", LoopbackProfile(Path("not/yet")))});
        const QString chosen = Folder("chosen");
        Dialogs().AnswerFile(chosen);
        Child<QPushButton>(form, "BrowseBtn")->click();
        QCOMPARE(Dialogs().ShownBoxes().size(), 1);
        QVERIFY(Dialogs().ShownBoxes().first().call == ScriptedDialogs::Call::Folder);
        // The dialog opens at the nearest folder that exists.
        QCOMPARE(Dialogs().ShownBoxes().first().request.initialDir, TempPath());
        QCOMPARE(Child<QLineEdit>(form, "RootEdit")->text(), chosen);
        QVERIFY(Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        // The second round is cancelled. The field must keep the folder chosen before and not be
        // emptied by the missing answer.
        Dialogs().AnswerCancelFile();
        Child<QPushButton>(form, "BrowseBtn")->click();
        QCOMPARE(Child<QLineEdit>(form, "RootEdit")->text(), chosen);
    }

    // Clients of a root folder this user cannot read would see an empty site.
    void anUnreadableRootFolderIsStartedOnlyWhenConfirmed_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("yes") << true;
        QTest::newRow("cancel") << false;
    }
    void anUnreadableRootFolderIsStartedOnlyWhenConfirmed() {
        QFETCH(bool, confirm);
        const QString site = Folder("site");
        // Only the right to write is left. Listing the folder needs the right to read, and
        // entering it the right to execute, so both are gone.
        QFile::setPermissions(site, QFileDevice::WriteOwner);
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(site, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
        });
        // Permissions do not hold back root, so the result is tested and not assumed. Where the
        // folder can still be read, the question would not be asked and the row means nothing.
        if (access(QFile::encodeName(site).constData(), R_OK | X_OK) == 0)
            QSKIP("this user reads every folder");
        TMainForm& form = Start({WriteFile("p.ftp", LoopbackProfile(site))});
        Dialogs().AnswerButton(confirm ? MsgButton::Yes : MsgButton::Cancel);
        Child<QPushButton>(form, "ListenBtn")->click();
        QCOMPARE(Dialogs().Texts(),
                 QStringList{"This user cannot read the root folder " + Quoted(site) +
                             ", so clients would see an empty site.\n\nListen anyway?"});
        QCOMPARE(form.IsListening(), confirm);
    }

    // A profile the daemon would serve, passwords and all, is started only when confirmed.
    void aProfileInsideTheRootFolderIsStartedOnlyWhenConfirmed() {
        // The profile is written into the very folder it names as root, with a password in it,
        // which is what the question is about.
        const QString profile =
            WriteFile("site/inside.ftp", LoopbackProfile(Folder("site"), {}, "bob=pw\n"));
        WriteFile("site/readme.txt", "x");
        TMainForm& form = Start({profile});
        const QString question = "The profile '" + profile +
                                 "' is inside the root folder, so users who log in can download "
                                 "it with all of its passwords.\n\nListen anyway?";
        // The first attempt is cancelled and the second confirmed. The question has to come both
        // times: a refusal is not remembered, and neither does it block a later start.
        Dialogs().AnswerButton(MsgButton::Cancel);
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(!form.IsListening());
        Dialogs().AnswerButton(MsgButton::Yes);
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(form.IsListening());
        QCOMPARE(Dialogs().Texts(), QStringList({question, question}));
        // A profile beside the site is no question.
        Dialogs().Clear();
        // This click shuts down the daemon started above, so that the next one starts it with the
        // profile beside the site.
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(form.Document().OpenFile(WriteFile("beside.ftp", LoopbackProfile(Path("site")))));
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(form.IsListening());
        QVERIFY(Dialogs().ShownBoxes().isEmpty());
    }

    // The library only answers null; the window says where and, when it can tell, why.
    void listenFailuresAreExplained_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("port"); // "taken": one in use
        QTest::addColumn<QString>("why");
        // The word "taken" is no port; the test replaces it with the number of a port it holds
        // open itself.
        QTest::newRow("port in use") << QByteArray("127.0.0.1") << QByteArray("taken")
                                     << "The port is already in use by another program.";
        QTest::newRow("port out of range") << QByteArray("127.0.0.1") << QByteArray("70000")
                                           << "A port number must be between 0 and 65535.";
        // The address comes from a range reserved for documentation, so no machine is expected to
        // have it, and binding to it fails.
        QTest::newRow("not this machine's")
            << QByteArray("192.0.2.1") << QByteArray("0")
            << "The address 192.0.2.1 is not one of this machine's addresses.";
    }
    void listenFailuresAreExplained() {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, port);
        QFETCH(QString, why);
        QTcpServer taken;
        if (port == "taken") {
            // Listening without a number lets the system pick a free port. The server object holds
            // it until the test ends, so the daemon cannot get it.
            QVERIFY(taken.listen(QHostAddress::LocalHost));
            port = QByteArray::number(taken.serverPort());
        }
        QByteArray profile = LoopbackProfile(Folder("site"));
        profile.replace("LocalPort=0", "LocalPort=" + port);
        profile.replace("LocalAddress=127.0.0.1", "LocalAddress=" + address);
        TMainForm& form = Start({WriteFile("p.ftp", profile)});
        Dialogs().AnswerButton(MsgButton::OK);
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(!form.IsListening());
        QCOMPARE(Child<QLabel>(form, "StatusLabel")->text(), QStringLiteral("Not Listening"));
        QCOMPARE(Dialogs().ShownBoxes().size(), 1);
        QCOMPARE(Dialogs().ShownBoxes().first().kind, MsgKind::Error);
        // The message quotes port and address as the profile has them, so 70000 appears unchanged
        // and is not cut to the range of the spin field.
        QCOMPARE(Dialogs().Texts().first(),
                 "Could not listen on " + address + " port " + port + ".\n\n" + why);
    }

    void theUsersViewFollowsTheClients() {
        TMainForm& form = Listening();
        FtpTestClient first, second;
        QVERIFY(first.Connect(ListeningPort()));
        // The daemon's events come in through the event loop, so the row is waited for. A plain
        // comparison right after connecting could run before the event was handled.
        QTRY_COMPARE(Rows(), 1);
        // The name column is empty until the client has logged in, while the origin is known from
        // the connection on.
        QCOMPARE(Row(0), " | " + first.LocalOrigin() + " | logging on");
        QVERIFY(first.Login("anonymous", "me@example.org"));
        QTRY_COMPARE(Row(0), "anonymous | " + first.LocalOrigin() + " | browsing");
        QVERIFY(second.Connect(ListeningPort()));
        QTRY_COMPARE(Rows(), 2);
        QCOMPARE(Row(1), " | " + second.LocalOrigin() + " | logging on");
        // The button needs a selected row; connected users alone do not enable it.
        QVERIFY(!Child<QPushButton>(form, "KillBtn")->isEnabled());

        // The selection stays on its origin across the refreshes of other clients' events.
        Child<QTreeWidget>(form, "StatusView")
            ->setCurrentItem(Child<QTreeWidget>(form, "StatusView")->topLevelItem(1));
        QVERIFY(Child<QPushButton>(form, "KillBtn")->isEnabled());
        QVERIFY(first.Command("PWD").startsWith("257"));
        // The origin is kept in a string before closing, because a closed socket no longer knows
        // its local address.
        const QString firstOrigin = first.LocalOrigin();
        first.Close();
        // The row of a user who left keeps the name, greyed, with its tooltips.
        QTRY_COMPARE(Row(0), "anonymous | " + firstOrigin + " | disconnected");
        QTreeWidgetItem* departed = UsersView()->topLevelItem(0);
        QCOMPARE(departed->foreground(0).color(),
                 form.palette().color(QPalette::Disabled, QPalette::Text));
        QCOMPARE(departed->toolTip(0), QStringLiteral("anonymous, disconnected"));
        QCOMPARE(departed->toolTip(1), "Connected from " + firstOrigin);
        QCOMPARE(UsersView()->topLevelItem(1)->toolTip(0), QStringLiteral("Not logged in"));
        Child<QPushButton>(form, "RefreshBtn")->click();
        // The selection is tied to the origin of the user and not to a row number. The list was
        // filled again by the events and by Refresh, and the same user is still the selected one.
        QCOMPARE(SelectedOrigin(), second.LocalOrigin());
        QVERIFY(Child<QPushButton>(form, "KillBtn")->isEnabled());

        Child<QPushButton>(form, "KillBtn")->click();
        QVERIFY(second.WaitClosed());
        // The row left is the one of the first user, who departed and is still listed. A user who
        // was killed goes at once and does not linger as disconnected.
        QCOMPARE(Rows(), 1);
        QCOMPARE(RowOf(second.LocalOrigin()), -1);
        // With the selected user gone nothing is selected, and the button must not stay enabled
        // for a row that happens to move into that place.
        QVERIFY(!Child<QPushButton>(form, "KillBtn")->isEnabled());
        QCOMPARE(SelectedOrigin(), QString());
    }

    // Several rows are selected and killed at once, by the button or the Delete key.
    void selectedUsersAreKilledTogether_data() {
        QTest::addColumn<bool>("deleteKey");
        QTest::newRow("kill button") << false;
        QTest::newRow("delete key") << true;
    }
    void selectedUsersAreKilledTogether() {
        QFETCH(bool, deleteKey);
        TMainForm& form = Listening();
        // A key press goes to the widget with the focus, and focus needs an active window, so the
        // test waits for that first.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        FtpTestClient first, second, third;
        for (FtpTestClient* client : {&first, &second, &third})
            QVERIFY(client->Connect(ListeningPort()));
        QTRY_COMPARE(Rows(), 3);
        UsersView()->setFocus();
        // Selecting the items one by one adds to the selection, whereas setting the current item,
        // as other tests do, would leave one row selected. The user in the middle is left out to
        // show that only the selected ones go.
        UsersView()->topLevelItem(RowOf(first.LocalOrigin()))->setSelected(true);
        UsersView()->topLevelItem(RowOf(third.LocalOrigin()))->setSelected(true);
        // A refresh keeps every selected row selected.
        Child<QPushButton>(form, "RefreshBtn")->click();
        // Refresh fills the list anew, so the selection has to be restored for each selected user
        // and not just for the current row.
        QCOMPARE(UsersView()->selectedItems().size(), 2);
        if (deleteKey)
            QTest::keyClick(UsersView(), Qt::Key_Delete);
        else
            Child<QPushButton>(form, "KillBtn")->click();
        QVERIFY(first.WaitClosed());
        QVERIFY(third.WaitClosed());
        QCOMPARE(Rows(), 1);
        // The remaining user has moved to the first row, and the reply to NOOP shows that this
        // connection was not touched by the kills around it.
        QVERIFY(RowOf(second.LocalOrigin()) == 0);
        QVERIFY(second.Command("NOOP").startsWith("200"));
    }

    // A user who left stays listed as disconnected for a minute, then the daemon forgets him.
    void aUserWhoLeftIsForgottenAfterAWhile() {
        TMainForm& form = Listening();
        QCOMPARE(form.DepartedLinger(), std::chrono::milliseconds(std::chrono::minutes(1)));
        FtpTestClient stays, leaves;
        QVERIFY(stays.Connect(ListeningPort()));
        QVERIFY(leaves.Connect(ListeningPort()));
        QTRY_COMPARE(Rows(), 2);
        const QString origin = leaves.LocalOrigin();
        leaves.Close();
        QTRY_COMPARE(Row(RowOf(origin)), " | " + origin + " | disconnected");
        // The timer runs as long as somebody departed is listed; without it the row would stay
        // until another event came along.
        QVERIFY(Child<QTimer>(form, "DepartedTimer")->isActive());
        Child<QPushButton>(form, "RefreshBtn")->click();
        QCOMPARE(Rows(), 2); // still within its minute
        // The rest of the minute, cut short: the next departure is due at once.
        form.SetDepartedLinger(std::chrono::milliseconds(0));
        // The shorter time counts for departures from now on. This client is forgotten as soon as
        // it leaves, while the one before keeps the minute it was given when it left.
        FtpTestClient another;
        QVERIFY(another.Connect(ListeningPort()));
        QTRY_COMPARE(Rows(), 3);
        const QString anotherOrigin = another.LocalOrigin();
        another.Close();
        QTRY_COMPARE(RowOf(anotherOrigin), -1);
        // Two rows remain: the user who stays and the first one who left.
        QCOMPARE(Rows(), 2);
        QVERIFY(RowOf(origin) >= 0); // its own minute still runs
        QVERIFY(stays.Command("NOOP").startsWith("200"));
    }

    // A name a client sent with escape sequences shows them written out.
    void controlCharactersOfAUserNameAreWrittenOut() {
        TMainForm& form = Listening();
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
        // The text is split behind \x07 because b is a hexadecimal digit. In one piece the escape
        // would run on into the name and stand for another character.
        QVERIFY(client
                    .Command("USER \x1b[2J\x07"
                             "bob")
                    .startsWith("331"));
        // Each control byte becomes a backslash, an x and two hexadecimal digits: the byte 1b is
        // shown as the four characters \x1b. The printable "[2J" that follows it is left as it is.
        const QString shown = "\\x1b[2J\\x07bob | " + client.LocalOrigin() + " | logging on";
        // QTRY_VERIFY repeats the whole expression, so Refresh is clicked anew at each try before
        // the row is compared.
        QTRY_VERIFY((Child<QPushButton>(form, "RefreshBtn")->click(), Row(0) == shown));
    }

    // A client that does not read its download keeps the transfer running until it is killed.
    void aDownloadShowsItsFileUntilTheUserIsKilled() {
        TMainForm& form = Listening();
        const QString big = Path("site/big.bin");
        {
            // The block closes the file before the client asks for it. Setting the size is enough
            // to get 64 MiB, that is 67,108,864 bytes; nothing has to be written.
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(64 << 20)); // more than the sockets' buffers hold
        }
        FtpTestClient client;
        QTcpServer data;
        QVERIFY(client.Connect(ListeningPort()));
        QVERIFY(client.Login("guest", "x"));
        QTcpSocket* stream = client.StartTransfer(data, "RETR big.bin");
        QVERIFY(stream);
        // The state names the file by its canonical path, with links resolved. The temporary
        // folder may itself be reached through a link, so the expected text is built the same way.
        const QString downloading = "guest | " + client.LocalOrigin() + " | downloading '" +
                                    QFileInfo(big).canonicalFilePath() + "'";
        QTRY_VERIFY((Child<QPushButton>(form, "RefreshBtn")->click(), Row(0) == downloading));

        Child<QTreeWidget>(form, "StatusView")
            ->setCurrentItem(Child<QTreeWidget>(form, "StatusView")->topLevelItem(0));
        Child<QPushButton>(form, "KillBtn")->click();
        // The row is gone as soon as the click returns, with no waiting and no disconnected entry,
        // although a transfer was running.
        QCOMPARE(Rows(), 0);
        QVERIFY(client.WaitClosed());
        // Each try first reads away what the data socket has buffered and then looks whether the
        // connection is closed.
        QTRY_VERIFY((stream->readAll(), stream->state() == QAbstractSocket::UnconnectedState));
    }

    void loginsAreDecidedByTheProfile_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("accepted");
        // The rows are logins against a profile that lists bob with "Secret=1" and guest with
        // "other". Guest names are taken in any case and with any password but an empty one. For
        // listed users both name and password are compared without regard to case, as BOB with
        // "sECRET=1" shows; "secret" alone fails, because the part behind the second "=" belongs
        // to the password.
        const QByteArray guests = "AllowGuests=1\n", noGuests = "AllowGuests=0\n";
        QTest::newRow("anonymous")
            << guests << QByteArray("anonymous") << QByteArray("a@b") << true;
        QTest::newRow("ANONYMOUS") << guests << QByteArray("ANONYMOUS") << QByteArray("x") << true;
        QTest::newRow("Guest, listed too")
            << guests << QByteArray("Guest") << QByteArray("other") << true;
        QTest::newRow("guest, no password")
            << guests << QByteArray("guest") << QByteArray() << false;
        QTest::newRow("guests not allowed")
            << noGuests << QByteArray("anonymous") << QByteArray("a@b") << false;
        QTest::newRow("listed, other case")
            << noGuests << QByteArray("BOB") << QByteArray("sECRET=1") << true;
        QTest::newRow("listed, wrong password")
            << guests << QByteArray("bob") << QByteArray("secret") << false;
        QTest::newRow("not listed")
            << guests << QByteArray("eve") << QByteArray("Secret=1") << false;
    }
    void loginsAreDecidedByTheProfile() {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(bool, accepted);
        Listening(settings, "bob=Secret=1\nguest=other\n");
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
        // USER is answered with 331 for any of these names, known or not, so the reply does not
        // give away who has an account. The decision falls with PASS.
        QVERIFY(client.Command("USER " + user).startsWith("331"));
        // An empty password is sent as the bare command, without a blank behind it.
        const QByteArray reply =
            client.Command(password.isEmpty() ? QByteArray("PASS") : "PASS " + password);
        // The three-digit code alone decides: 230 is a login, 530 a refusal.
        QCOMPARE(reply.left(3), accepted ? QByteArray("230") : QByteArray("530"));
    }

    // Guests download only; a listed user may upload.
    void onlyListedUsersMayUpload() {
        Listening({}, "bob=pw\n");
        FtpTestClient guest, bob;
        QVERIFY(guest.Connect(ListeningPort()));
        QVERIFY(guest.Login("anonymous", "x"));
        // The refusal comes as the direct reply to STOR, before a data connection is opened, so a
        // plain command is enough here and no transfer is started.
        QCOMPARE(guest.Command("STOR up.txt"), QByteArray("550 Uploads not permitted"));

        QTcpServer data;
        QVERIFY(bob.Connect(ListeningPort()));
        QVERIFY(bob.Login("bob", "pw"));
        QTcpSocket* stream = bob.StartTransfer(data, "STOR up.txt");
        QVERIFY(stream);
        stream->write("uploaded");
        // In an upload the end of the data is marked by closing the data connection. The bytes
        // already written are still sent first, and then the daemon answers 226 on the control
        // connection.
        stream->disconnectFromHost();
        QVERIFY(bob.Reply().startsWith("226"));
        QCOMPARE(ReadFile(Path("site/up.txt")), QByteArray("uploaded"));
    }

    void passwordEditsCountOnlyOnceSaved() {
        TMainForm& form = Listening({}, "bob=old\n");
        Child<QPlainTextEdit>(form, "PasswordMemo")->setPlainText("bob=new\neve=pw");
        QVERIFY(Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        {
            // The block ends these two connections before Apply. At this point the daemon still
            // goes by the saved list, so bob's old password works and eve is unknown, whatever the
            // memo shows.
            FtpTestClient bob, eve;
            QVERIFY(bob.Connect(ListeningPort()));
            QVERIFY(bob.Login("bob", "old"));
            QVERIFY(eve.Connect(ListeningPort()));
            QVERIFY(eve.Command("USER eve").startsWith("331"));
            QVERIFY(eve.Command("PASS pw").startsWith("530"));
        }
        Child<QPushButton>(form, "ApplyBtn")->click(); // saves; no reset is offered for passwords
        QVERIFY(Dialogs().ShownBoxes().isEmpty());
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        // The daemon runs on with the new list. New logins are checked against it without a
        // restart, as the two connections below show.
        QVERIFY(form.IsListening());
        FtpTestClient bob, eve;
        QVERIFY(bob.Connect(ListeningPort()));
        QVERIFY(bob.Command("USER bob").startsWith("331"));
        // The old password has to stop working; accepting the new one alone would not show that
        // the entry was replaced.
        QVERIFY(bob.Command("PASS old").startsWith("530"));
        QVERIFY(eve.Connect(ListeningPort()));
        QVERIFY(eve.Login("eve", "pw"));
        QCOMPARE(ReadFile(Path("site.ftp")).contains("eve=pw\n"), true);
    }

    // The extensions show the profile's keys, count as changes, and reach the running daemon
    // when saved, without a restart.
    void extensionsAreAppliedToTheRunningDaemon() {
        TMainForm& form =
            Listening("PassiveMode=0\nExtendedCommands=1\nPassivePorts=50000-50100\n", "bob=pw\n");
        QVERIFY(form.IsListening());
        QVERIFY(!Child<QCheckBox>(form, "PassiveCheck")->isChecked());
        QVERIFY(Child<QCheckBox>(form, "ExtendedCheck")->isChecked());
        QVERIFY(!Child<QCheckBox>(form, "FileManagementCheck")->isChecked());
        QCOMPARE(Child<QLineEdit>(form, "PassivePortsEdit")->text(), QString("50000-50100"));
        // Filling the controls from the profile is not an edit, so there is nothing to apply yet.
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        FtpTestClient before;
        QVERIFY(before.Connect(ListeningPort()) && before.Login("bob", "pw"));
        // 502 is the reply for a command the server does not offer. SYST succeeds on the same
        // connection, so the two extensions are switched independently of each other.
        QVERIFY(before.Command("PASV").startsWith("502"));
        QVERIFY(before.Command("SYST").startsWith("215"));

        Child<QCheckBox>(form, "PassiveCheck")->setChecked(true);
        Child<QLineEdit>(form, "PassivePortsEdit")->clear();
        QVERIFY(Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        Child<QPushButton>(form, "ApplyBtn")->click();
        QVERIFY(Dialogs().ShownBoxes().isEmpty()); // no reset offered
        QVERIFY(form.IsListening());
        QVERIFY(before.Command("PASV").startsWith("227 Entering Passive Mode (127,0,0,1,"));
        const QByteArray saved = ReadFile(Path("site.ftp"));
        // A cleared range is written as a key without a value, so the saved file no longer limits
        // the passive ports.
        QVERIFY2(saved.contains("PassiveMode=1\n") && saved.contains("PassivePorts=\n"),
                 saved.constData());
    }

    // The site's own certificate is made on first use and its fingerprint shown for the user
    // to compare; the daemon serves the profile's mode.
    void encryptionIsServedAsTheProfileSays() {
        TMainForm& form = Listening("Encryption=2\n", "bob=pw\n");
        QVERIFY(form.IsListening());
        // The index in the list is the number in the profile: 2 is the mode that requires
        // encryption.
        QCOMPARE(Child<QComboBox>(form, "EncryptionCombo")->currentIndex(), 2);
        const std::string certificate = tvn::DefaultTlsFolder() + "/certificate.pem";
        // The fingerprint is worked out from the certificate file itself, so the window's text is
        // compared with the file and not with another text of the window.
        const QString fingerprint =
            QString::fromStdString(tvn::CertificateFingerprint(certificate));
        QVERIFY(!fingerprint.isEmpty());
        QCOMPARE(Child<QLineEdit>(form, "FingerprintEdit")->text(), fingerprint);
        QVERIFY(Child<QLabel>(form, "StatusLabel")->toolTip().endsWith(fingerprint));
        QPushButton* copy = Child<QPushButton>(form, "CopyFingerprintBtn");
        QVERIFY(copy->isEnabled());
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), fingerprint);

        FtpTestClient plain;
        QVERIFY(plain.Connect(ListeningPort()));
        // In the required mode an unencrypted client is turned away already at USER, before a
        // password could be sent in clear. AUTH TLS has to be open to it all the same, or it could
        // never get to an encrypted login.
        QVERIFY(plain.Command("USER bob").startsWith("530 Login requires encryption"));
        QVERIFY(plain.Command("AUTH TLS").startsWith("234"));

        Dialogs().AnswerButton(MsgButton::Yes); // stop the server though a client is connected
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(!form.IsListening());
        // The fingerprint belongs to a running daemon. After the stop the field, the copy button
        // and the tooltip are all cleared, so nobody compares a value that is not being served.
        QVERIFY(Child<QLineEdit>(form, "FingerprintEdit")->text().isEmpty());
        QVERIFY(!copy->isEnabled());
        QVERIFY(Child<QLabel>(form, "StatusLabel")->toolTip().isEmpty());
    }

    // A certificate that cannot be served keeps the daemon down rather than serving in clear.
    void aCertificateThatCannotBeServedStopsTheListen() {
        const QString missing = Path("missing.pem");
        // The box comes up inside Listening, so its answer is queued before the call.
        Dialogs().AnswerButton(MsgButton::OK);
        TMainForm& form = Listening("Encryption=1\nCertificateFile=" + QFile::encodeName(missing) +
                                    "\nKeyFile=" + QFile::encodeName(missing) + "\n");
        QVERIFY(!form.IsListening());
        QCOMPARE(Dialogs().Texts().size(), 1);
        // Only the start of the text and the name of the file are fixed; the reason in between is
        // left open.
        QVERIFY2(Dialogs().Texts().first().startsWith("Cannot encrypt: ") &&
                     Dialogs().Texts().first().contains(missing),
                 qPrintable(Dialogs().Texts().first()));
        QCOMPARE(Child<QLabel>(form, "StatusLabel")->text(), QStringLiteral("Not Listening"));
    }

    // SECURITY: a key that other users can read would let them pose as the server: the box
    // names it and its mode, and the daemon stays down.
    void aKeyOthersCanReadStopsTheListen() {
        const tvn::TlsIdentity made = tvn::EnsureSelfSignedCertificate(
            Path("tls").toStdString(), {"localhost", {"127.0.0.1"}});
        QVERIFY2(made.error.empty(), made.error.c_str());
        // The pair is valid and belongs together, and the key was made readable for its owner
        // alone. Changing nothing but the mode leaves the mode as the one reason for the refusal.
        chmod(made.keyFile.c_str(), 0644);
        Dialogs().AnswerButton(MsgButton::OK);
        TMainForm& form = Listening(
            "Encryption=1\nCertificateFile=" + QByteArray::fromStdString(made.certificateFile) +
            "\nKeyFile=" + QByteArray::fromStdString(made.keyFile) + "\n");
        QVERIFY(!form.IsListening());
        QCOMPARE(Dialogs().Texts(),
                 QStringList{"Cannot encrypt: the key " +
                             Quoted(QString::fromStdString(made.keyFile)) +
                             " can be read by other users (mode 0644).\n\nThe daemon was not "
                             "started."});
    }

    // The two Browse buttons fill their fields, and Apply saves the choice.
    void theEncryptionChoiceAndItsFilesAreSaved() {
        TMainForm& form = Start({WriteFile("site.ftp", LoopbackProfile(Folder("site")))});
        QCOMPARE(Child<QComboBox>(form, "EncryptionCombo")->currentIndex(), 0);
        Child<QComboBox>(form, "EncryptionCombo")->setCurrentIndex(1);
        const QString certificate = WriteFile("site.pem", "certificate");
        const QString key = WriteFile("site.key", "key");
        // One answer is queued for each file dialog, right before the button that opens it, so
        // certificate and key cannot be exchanged.
        Dialogs().AnswerFile(certificate);
        Child<QPushButton>(form, "CertificateBrowseBtn")->click();
        Dialogs().AnswerFile(key);
        Child<QPushButton>(form, "KeyBrowseBtn")->click();
        QVERIFY(Dialogs().ShownBoxes().first().call == ScriptedDialogs::Call::OpenFile);
        // The dialog is one for opening and insists on an existing file: a name typed for a
        // missing file would only fail later, when the daemon starts.
        QVERIFY(Dialogs().ShownBoxes().first().request.fileMustExist);
        QCOMPARE(Child<QLineEdit>(form, "CertificateEdit")->text(), certificate);
        QCOMPARE(Child<QLineEdit>(form, "KeyEdit")->text(), key);
        Child<QPushButton>(form, "ApplyBtn")->click();
        const QByteArray saved = ReadFile(Path("site.ftp"));
        // The three lines are expected one after the other in this order, as a single text.
        QVERIFY2(saved.contains("Encryption=1\nCertificateFile=" + QFile::encodeName(certificate) +
                                "\nKeyFile=" + QFile::encodeName(key) + "\n"),
                 saved.constData());
    }

    void aPortRangeThatIsNoneIsNotSaved() {
        TMainForm& form = Listening({}, "bob=pw\n");
        // Both numbers are valid ports, but the higher one comes first, so the order is what is
        // refused.
        Child<QLineEdit>(form, "PassivePortsEdit")->setText("50100-50000");
        Dialogs().AnswerButton(MsgButton::OK);
        Child<QPushButton>(form, "ApplyBtn")->click();
        // One box: what to write instead, and no second, untrue one about the file.
        QCOMPARE(Dialogs().Texts(),
                 QStringList({"Passive ports are two port numbers from 1 to 65535, the lower "
                              "first, as in 50000-50100, or empty for any."}));
        QCOMPARE(Dialogs().ShownBoxes().first().caption, QStringLiteral("Tolvane Daemon Manager"));
        QVERIFY(Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        // The profile had no such key to begin with, so its absence shows that nothing was
        // written. Apply stays enabled, as the change is still pending.
        QVERIFY(!ReadFile(Path("site.ftp")).contains("PassivePorts"));
    }

    // The address field is checked when applied: one box, nothing saved.
    void anAddressThatIsNoneIsNotSaved_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        // The refused rows are texts that look like addresses to a reader but are none: 256 does
        // not fit into a byte, three parts are one short, and the brackets belong to a URL and not
        // to the address. In the accepted link-local row the part behind the percent sign names
        // the loopback interface.
        QTest::newRow("a name") << "myhost" << true;
        QTest::newRow("a part too large") << "192.168.1.256" << true;
        QTest::newRow("three parts") << "10.0.1" << true;
        QTest::newRow("IPv6 in brackets") << "[::1]" << true;
        QTest::newRow("an address") << "127.0.0.1" << false;
        QTest::newRow("an IPv6 address") << "::1" << false;
        QTest::newRow("a link-local address") << "fe80::1%lo" << false;
        QTest::newRow("nothing: every address") << "" << false;
    }
    void anAddressThatIsNoneIsNotSaved() {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        TMainForm& form = Start({WriteFile("site.ftp", LoopbackProfile(Folder("site")))});
        Child<QLineEdit>(form, "AddrEdit")->setText(address);
        if (refused)
            Dialogs().AnswerButton(MsgButton::OK);
        Child<QPushButton>(form, "ApplyBtn")->click();
        QCOMPARE(Dialogs().Texts().size(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(Dialogs().Texts().first(),
                     "'" + address +
                         "' is not an IP address.  Listen on IP takes an IPv4 address such as "
                         "192.168.1.10, an IPv6 address such as 2001:db8::10, or nothing for "
                         "every address.");
        // The profile starts with 127.0.0.1. That line is still there after a refusal, and also in
        // the row that types the same address again; in the other rows it has to be replaced.
        QCOMPARE(ReadFile(Path("site.ftp")).contains("LocalAddress=127.0.0.1\n"),
                 refused || address == "127.0.0.1");
        if (!refused)
            QVERIFY(ReadFile(Path("site.ftp")).contains("LocalAddress=" + address.toUtf8() + "\n"));
        // The button tells whether something is still pending: enabled after a refusal, disabled
        // once the address is saved.
        QCOMPARE(Child<QPushButton>(form, "ApplyBtn")->isEnabled(), refused);
    }

    void applyOffersAResetOnlyForSettingsTakenAtStart_data() {
        // Each row names the control that is changed and whether a restart has to be offered.
        // Passwords, guests and the start behaviour need none; address, port, root folder,
        // addressing and the encryption settings are taken when the daemon starts.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("offered");
        QTest::newRow("passwords") << "PasswordMemo" << false;
        QTest::newRow("guests") << "GuestsCheck" << false;
        QTest::newRow("auto listen") << "ListenCheck" << false;
        QTest::newRow("address") << "AddrEdit" << true;
        QTest::newRow("port") << "PortEdit" << true;
        QTest::newRow("root folder") << "RootEdit" << true;
        QTest::newRow("dynamic addressing") << "DynamicCheck" << true;
        QTest::newRow("encryption") << "EncryptionCombo" << true;
        QTest::newRow("certificate") << "CertificateEdit" << true;
        QTest::newRow("key") << "KeyEdit" << true;
    }
    void applyOffersAResetOnlyForSettingsTakenAtStart() {
        QFETCH(QString, control);
        QFETCH(bool, offered);
        TMainForm& form = Listening();
        // The port is noted before the change, so that the end of the test can show the daemon is
        // still on it.
        const quint16 port = ListeningPort();
        if (control == "PasswordMemo")
            Child<QPlainTextEdit>(form, "PasswordMemo")->setPlainText("bob=pw");
        else if (control == "GuestsCheck")
            Child<QCheckBox>(form, "GuestsCheck")->click();
        else if (control == "ListenCheck")
            Child<QCheckBox>(form, "ListenCheck")->click();
        else if (control == "AddrEdit")
            Child<QLineEdit>(form, "AddrEdit")->setText("127.0.0.2");
        else if (control == "PortEdit")
            Child<QSpinBox>(form, "PortEdit")->setValue(2121);
        else if (control == "RootEdit")
            Child<QLineEdit>(form, "RootEdit")->setText(Folder("elsewhere"));
        else if (control == "EncryptionCombo")
            Child<QComboBox>(form, "EncryptionCombo")->setCurrentIndex(1);
        else if (control == "CertificateEdit" || control == "KeyEdit")
            Child<QLineEdit>(form, qPrintable(control))->setText(Path("site.pem"));
        else
            Child<QCheckBox>(form, "DynamicCheck")->click();
        QVERIFY(Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        QVERIFY(form.windowTitle().startsWith("*"));
        // The reset would cut off the connected user, so it is asked about.
        FtpTestClient client;
        QVERIFY(client.Connect(port));
        QTRY_COMPARE(Rows(), 1);
        // An answer is queued only where a question is expected. The list of texts below is
        // compared in full, so an offer in the wrong row shows up as a difference.
        if (offered)
            Dialogs().AnswerButton(MsgButton::No);
        Child<QPushButton>(form, "ApplyBtn")->click();
        QStringList expected;
        if (offered)
            expected << "1 user is connected.\n\nFor all of these settings to apply, the server "
                        "must restart, which disconnects them.";
        QCOMPARE(Dialogs().Texts(), expected);
        if (offered)
            QCOMPARE(Dialogs().ShownBoxes().first().verbs,
                     ButtonVerbs({{MsgButton::Yes, "&Restart Server"}, {MsgButton::No, "&Later"}}));
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        // Declining settles the matter: the changes are saved, and the need for a reset is not
        // kept as a reminder, although the running daemon still has the old settings.
        QVERIFY(!form.ResetNeeded());
        QCOMPARE(form.windowTitle(), QStringLiteral("site.ftp - Tolvane Daemon Manager"));
        // Declined: the daemon runs on as it was started.
        QVERIFY(form.IsListening());
        QCOMPARE(ListeningPort(), port);
    }

    void theResetRestartsWithTheSavedSettings() {
        TMainForm& form = Listening();
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
        QTRY_COMPARE(Rows(), 1);
        const QString elsewhere = Folder("elsewhere");
        Child<QLineEdit>(form, "RootEdit")->setText(elsewhere);
        Dialogs().AnswerButton(MsgButton::Yes);
        Child<QPushButton>(form, "ApplyBtn")->click();
        // The restart goes through a full stop, so the connected client is cut off and its row
        // does not reappear in the new list.
        QVERIFY(client.WaitClosed());
        QVERIFY(form.IsListening());
        QCOMPARE(Child<QLabel>(form, "RootLabel")->text(), elsewhere);
        QCOMPARE(Rows(), 0);
        // The folder is made after the restart and exists only below the new root. Changing into
        // it therefore succeeds only if the daemon serves the new folder.
        Folder("elsewhere/only-here");
        FtpTestClient again;
        QVERIFY(again.Connect(ListeningPort()));
        QVERIFY(again.Login("guest", "x"));
        QVERIFY(again.Command("CWD only-here").startsWith("250"));
    }

    // Apply on an untitled profile asks for a name; a cancelled dialog still offers the reset.
    void applyOnAnUntitledProfileStillOffersTheReset() {
        TMainForm& form = Start();
        // Switching dynamic addressing off is what enables the address field, so this click comes
        // before the typing.
        Child<QCheckBox>(form, "DynamicCheck")->click();
        Child<QLineEdit>(form, "AddrEdit")->setText("127.0.0.1");
        // The need for a reset follows from the changed settings themselves; it is true although
        // no daemon is running.
        QVERIFY(form.ResetNeeded());
        Child<QPushButton>(form, "ApplyBtn")->click(); // not listening: no offer
        // The one dialog is the request for a file name. No answer was queued for it, which counts
        // as cancelling.
        QCOMPARE(Dialogs().ShownBoxes().size(), 1);
        QCOMPARE(Dialogs().ShownBoxes().first().call, ScriptedDialogs::Call::SaveFile);
        Dialogs().Clear();
        // The dialog was cancelled: the profile stays modified and untitled.
        QVERIFY(Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        QVERIFY(form.Document().FileName().isEmpty());
        // The typed address has not reached the record: it is taken over by a save, and the save
        // did not happen.
        QCOMPARE(form.Settings().LocalAddress(), std::string());
    }

    // With nobody connected, Shutdown, a reset and Exit cut nobody off and ask nothing.
    void withNobodyConnectedNothingIsAsked() {
        TMainForm& form = Listening();
        // A changed port needs a restart. Nobody is connected, so Apply restarts without a
        // question, and the next check finds the daemon on the new port.
        Child<QSpinBox>(form, "PortEdit")->setValue(FreePort());
        Child<QPushButton>(form, "ApplyBtn")->click();
        QVERIFY(form.IsListening());
        // The new port is a definite number and not 0, so the field and the daemon can be compared
        // directly.
        QCOMPARE(ListeningPort(), quint16(Child<QSpinBox>(form, "PortEdit")->value()));
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(!form.IsListening());
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(form.IsListening());
        Child<QPushButton>(form, "CloseBtn")->click();
        QVERIFY(!form.isVisible());
        // This looks back over the restart, the two clicks on the listen button and the exit
        // together: not one of them may have brought up a box.
        QVERIFY(Dialogs().ShownBoxes().isEmpty());
    }

    // Shutdown with a client downloading names who and what it cuts off, in verbs.
    void shutdownAsksWhileAClientIsConnected_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stop") << true;
        QTest::newRow("cancel") << false;
    }
    void shutdownAsksWhileAClientIsConnected() {
        QFETCH(bool, stop);
        TMainForm& form = Listening();
        // One client merely stays connected and one has a transfer running, so that the question
        // has to count the two things apart.
        FtpTestClient idle, downloading;
        QVERIFY(idle.Connect(ListeningPort()));
        QVERIFY(downloading.Connect(ListeningPort()));
        QVERIFY(downloading.Login("anonymous", "x"));
        QFile big(Path("site/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(64 << 20));
        // The file is closed here so that its size is settled before the daemon opens it. At 64
        // MiB it cannot vanish into the socket buffers.
        big.close();
        // The download stalls with nobody reading its data connection.
        QTcpServer data;
        QTcpSocket* received = downloading.StartTransfer(data, "RETR big.bin");
        QVERIFY(received);
        // The question counts running transfers, so the test waits until the daemon reports the
        // download and only then clicks.
        QTRY_VERIFY(Row(RowOf(downloading.LocalOrigin())).contains("downloading"));
        Dialogs().AnswerButton(stop ? MsgButton::Yes : MsgButton::Cancel);
        Child<QPushButton>(form, "ListenBtn")->click();
        QCOMPARE(Dialogs().Texts(),
                 QStringList({"2 users are connected, and 1 transfer is running.\n\nStopping the "
                              "server disconnects them."}));
        const ScriptedDialogs::Shown& box = Dialogs().ShownBoxes().first();
        QCOMPARE(box.caption, QStringLiteral("Tolvane Daemon Manager"));
        // A verb is given for the Yes button alone; Cancel keeps its usual word.
        QCOMPARE(box.verbs, ButtonVerbs({{MsgButton::Yes, "&Stop Server"}}));
        QCOMPARE(form.IsListening(), !stop);
        // The client without a transfer shows what became of the server: cut off after the stop,
        // still answered after Cancel.
        if (stop)
            QVERIFY(idle.WaitClosed());
        else
            QVERIFY(idle.Command("NOOP").startsWith("200"));
    }

    void exitWhileListeningCanBeCancelledAtTheSavePrompt() {
        TMainForm& form = Listening();
        Child<QPlainTextEdit>(form, "PasswordMemo")->setPlainText("bob=pw");
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
        // Two answers are queued in the order of the boxes: Yes to stopping the server, then
        // Cancel at the question about saving.
        Dialogs().AnswerButton(MsgButton::Yes);
        Dialogs().AnswerButton(MsgButton::Cancel);
        Child<QPushButton>(form, "CloseBtn")->click();
        QCOMPARE(Dialogs().Texts(),
                 QStringList({"1 user is connected.\n\nExiting stops the server and disconnects "
                              "them.",
                              "Do you want to save your changes to '" + Path("site.ftp") + "'?"}));
        QVERIFY(form.isVisible());
        // The Yes to the first question must not stop the daemon at once. The exit is called off
        // at the second box, and by then the client would have been cut off for nothing.
        QVERIFY(form.IsListening());
        QVERIFY(client.Command("NOOP").startsWith("200"));
    }

    void exitWhileListeningDisconnectsTheUsersBeforeTheWindowGoes() {
        TMainForm& form = Listening();
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
        // The first attempt is cancelled at the question about the connected user, so the save
        // prompt is not reached and the window stays.
        Dialogs().AnswerButton(MsgButton::Cancel);
        Child<QPushButton>(form, "CloseBtn")->click();
        QVERIFY(form.isVisible());
        Dialogs().AnswerButton(MsgButton::Yes);
        Child<QPlainTextEdit>(form, "PasswordMemo")->setPlainText("bob=pw");
        // Yes was queued before the edit and No after it; the click below uses them in that order,
        // for stopping the server and for saving.
        Dialogs().AnswerButton(MsgButton::No);
        Child<QPushButton>(form, "CloseBtn")->click();
        QVERIFY(!form.isVisible());
        QVERIFY(form.IsListening()); // the program's end destroys it, not the close
        QVERIFY(!ReadFile(Path("site.ftp")).contains("bob=pw"));
        // TearDown is called here to end the program inside the test, so that the effect on the
        // daemon and the client can be checked. cleanup calls it once more afterwards, so it has
        // to bear a second call.
        TearDown();
        QVERIFY(DaemonHandle == nullptr);
        QVERIFY(client.WaitClosed());
    }

    void newWhileListeningCanBeCancelled() {
        TMainForm& form = Listening({}, "bob=pw\n");
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
        Dialogs().AnswerButton(MsgButton::Cancel);
        Child<QMenu>(form, "ProfileMenu")->findChild<QAction*>("New1")->trigger();
        // The question about the running server is the only one, as nothing in the profile was
        // changed.
        QCOMPARE(Dialogs().Texts(), QStringList({kStopFirst}));
        QVERIFY(form.IsListening());
        QCOMPARE(form.Document().FileName(), Path("site.ftp"));
        // The old profile is still shown in full. The controls must not be cleared before the
        // question is answered.
        QCOMPARE(Child<QPlainTextEdit>(form, "PasswordMemo")->toPlainText(),
                 QStringLiteral("bob=pw"));
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
    }

    void openStopsTheDaemonOnlyWhenAllowed() {
        TMainForm& form = Listening();
        const QString other = WriteFile("other.ftp", LoopbackProfile(Folder("other")));
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
        // The question comes before the file dialog, so Yes and the file are two separate answers
        // for two dialogs.
        Dialogs().AnswerButton(MsgButton::Yes);
        Dialogs().AnswerFile(other);
        Child<QMenu>(form, "ProfileMenu")->findChild<QAction*>("Open1")->trigger();
        // The profile opened now does not ask for listening by itself, so the daemon stays down
        // after the change.
        QVERIFY(!form.IsListening());
        QCOMPARE(form.Document().FileName(), other);
        QCOMPARE(Child<QLabel>(form, "RootLabel")->text(), Path("other"));
    }

    // A recent profile asks the shutdown question as Open does; on Yes it stops the daemon and
    // its AutoListen restarts it, on Cancel nothing changes.
    void aRecentProfileAsksBeforeItStopsTheDaemon_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("cancel") << false;
    }
    void aRecentProfileAsksBeforeItStopsTheDaemon() {
        QFETCH(bool, yes);
        const QString first =
            WriteFile("first.ftp", LoopbackProfile(Folder("first"), "AutoListen=1\n"));
        const QString second = WriteFile("second.ftp", LoopbackProfile(Folder("second")));
        TMainForm& form = Start({first});
        QVERIFY(form.IsListening());
        // Nobody is connected yet, so opening the second profile stops the daemon without a
        // question. This puts the first profile into the recent list behind the second.
        QVERIFY(form.Document().OpenFile(second));
        QVERIFY(!form.IsListening());
        Child<QPushButton>(form, "ListenBtn")->click();
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));

        QAction* recent = nullptr;
        // The entry is found by how its text ends, because a number and an access key stand in
        // front of the name.
        for (QAction* item : Child<QMenu>(form, "Recent1")->actions())
            if (item->text().endsWith("first.ftp"))
                recent = item;
        QVERIFY(recent);
        // The newest profile is at the top, numbered 1.
        QCOMPARE(Child<QMenu>(form, "Recent1")->actions().first()->text(),
                 QStringLiteral("&1  second.ftp"));
        Dialogs().AnswerButton(yes ? MsgButton::Yes : MsgButton::Cancel);
        recent->trigger();
        QCOMPARE(Dialogs().Texts(), QStringList{kStopFirst});
        // The daemon is listening in both rows, for different reasons: after Yes because
        // AutoListen of the first profile started it again, after Cancel because it was not
        // stopped.
        QVERIFY(form.IsListening());
        const QString shown = yes ? first : second;
        QCOMPARE(form.Document().FileName(), shown);
        QCOMPARE(Child<QLabel>(form, "RootLabel")->text(), Path(yes ? "first" : "second"));
        QCOMPARE(Child<QCheckBox>(form, "ListenCheck")->isChecked(), yes);
        // Only the client can tell the two cases apart: a restart closes its connection, while
        // after Cancel the same connection still answers.
        if (yes) {
            QVERIFY(client.WaitClosed());
        } else {
            QCOMPARE(client.Command("USER guest"), QByteArray("331 Need password"));
        }
    }

    // Edge cases of hand-written profiles as the controls show them; a number written as text
    // is read by the profile's rules and shown once as a warning that names what was used.
    void profileValuesShowInTheControls_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("dynamic");
        QTest::addColumn<bool>("autoListen");
        QTest::addColumn<QString>("warning");
        // The notations with 0x and with $ are both hexadecimal: 15 is 1 times 16 plus 5, that is
        // 21. They are proper numbers, so there is no warning.
        QTest::newRow("0x15") << QByteArray("LocalPort=0x15") << 21 << 21 << true << false
                              << QString();
        QTest::newRow("$15") << QByteArray("LocalPort=$15") << 21 << 21 << true << false
                             << QString();
        // The digits in front count and the rest is dropped, which gives 21 and a warning.
        QTest::newRow("21a") << QByteArray("LocalPort=21a") << 21 << 21 << true << false
                             << "LocalPort=21a is not a number: read as 21.";
        // The field cannot go below 1 or above 65535, so 0 is shown as 1 and 70000 as 65535, while
        // the record keeps the number from the file.
        QTest::newRow("0") << QByteArray("LocalPort=0") << 0 << 1 << true << false << QString();
        QTest::newRow("70000") << QByteArray("LocalPort=70000") << 70000 << 65535 << true << false
                               << QString();
        // A word is no number, but yes and no are still understood as 1 and 0, and the warning
        // names the value used. Any number other than 0 switches a setting on, as the row with 2
        // shows.
        QTest::newRow("dynamic yes")
            << QByteArray("DynamicAddressing=yes") << 21 << 21 << true << false
            << "DynamicAddressing=yes is not a number: read as 1.";
        QTest::newRow("dynamic 0")
            << QByteArray("DynamicAddressing=0") << 21 << 21 << false << false << QString();
        QTest::newRow("auto yes") << QByteArray("AutoListen=yes") << 21 << 21 << true << true
                                  << "AutoListen=yes is not a number: read as 1.";
        QTest::newRow("auto 2") << QByteArray("AutoListen=2") << 21 << 21 << true << true
                                << QString();
        QTest::newRow("guests no") << QByteArray("AllowGuests=no") << 21 << 21 << true << false
                                   << "AllowGuests=no is not a number: read as 0.";
    }
    void profileValuesShowInTheControls() {
        QFETCH(QByteArray, lines);
        QFETCH(int, port);
        QFETCH(int, shown);
        QFETCH(bool, dynamic);
        QFETCH(bool, autoListen);
        QFETCH(QString, warning);
        // AutoListen tries to start on port 21 of all addresses: let it stop at the folder.
        const QString root = Path("missing");
        if (autoListen)
            Dialogs().AnswerButton(MsgButton::Cancel);
        const QString profile = WriteFile(
            "p.ftp", "[Settings]\nLocalAddress=10.1.2.3\nRootFolder=" + QFile::encodeName(root) +
                         "\n" + lines + "\n");
        TMainForm& form = Start({profile});
        QCOMPARE(form.Settings().LocalPort(), port);
        QCOMPARE(Child<QSpinBox>(form, "PortEdit")->value(), shown);
        QCOMPARE(Child<QCheckBox>(form, "DynamicCheck")->isChecked(), dynamic);
        // With dynamic addressing the field stays empty although the profile names an address;
        // that address appears only when the setting is off.
        QCOMPARE(Child<QLineEdit>(form, "AddrEdit")->text(),
                 dynamic ? QString() : QStringLiteral("10.1.2.3"));
        QCOMPARE(Child<QLineEdit>(form, "AddrEdit")->isEnabled(), !dynamic);
        QCOMPARE(Child<QCheckBox>(form, "ListenCheck")->isChecked(), autoListen);
        // The one possible box is the question about the missing folder, asked when AutoListen
        // tries to start. Warnings about numbers go to the notice line and open no box.
        QCOMPARE(Dialogs().Texts().size(), int(autoListen));
        QCOMPARE(Child<QLabel>(form, "NoticeLabel")->text(),
                 warning.isEmpty() ? QString() : "'" + profile + "':\n" + warning);
        QCOMPARE(Child<QFrame>(form, "NoticeBar")->isVisibleTo(&form), !warning.isEmpty());
        // Showing 70000 as 65535, or reading yes as 1, must not count as a change: nothing may be
        // written unless the user edits something.
        QVERIFY(!Child<QPushButton>(form, "ApplyBtn")->isEnabled());
        QVERIFY(!form.ResetNeeded());
    }

    // A file that is not a profile fails closed: too large (or endless) to read is the
    // document's "Cannot read"; text without a Settings section opens with the defaults, not
    // listening, and says so once.
    void filesThatAreNoProfiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("endless") << "/dev/zero" << kTooLarge << QString();
        QTest::newRow("too large") << "big.ftp" << kTooLarge << QString();
        QTest::newRow("not an INI file")
            << "picture.ftp"
            << "'%1' holds no [Settings] section: the default settings are shown."
            << "%1";
        QTest::newRow("passwords only")
            << "users.ftp"
            << "'%1' holds no [Settings] section: the default settings are shown."
            << "%1";
    }
    void filesThatAreNoProfiles() {
        QFETCH(QString, file);
        QFETCH(QString, shown);
        QFETCH(QString, fileName);
        // The profile begins like a valid one that wants to listen. 5 MiB of comment characters
        // put it over the limit of 4 MiB, and then not even its first lines may take effect.
        QByteArray bigProfile = "[Settings]\nAutoListen=1\n";
        bigProfile += QByteArray(5 << 20, ';');
        // The length of the picture is given as a number, because its zero bytes would otherwise
        // end the text early.
        const QMap<QString, QByteArray> contents = {
            {"big.ftp", bigProfile},
            {"picture.ftp", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR AutoListen=1", 24)},
            {"users.ftp", "[Passwords]\nbob=pw\n"},
        };
        // A name that is not in the table is used as a path of its own, which is how the device
        // gets in.
        const QString path = contents.contains(file) ? WriteFile(file, contents[file]) : file;
        // What cannot be read is the document's box; a note on what was read is a line.
        const bool note = !fileName.isEmpty();
        if (!note)
            Dialogs().AnswerButton(MsgButton::OK);
        TMainForm& form = Start({path});
        QCOMPARE(Dialogs().Texts(), note ? QStringList() : QStringList{shown.arg(path)});
        QCOMPARE(Child<QLabel>(form, "NoticeLabel")->text(), note ? shown.arg(path) : QString());
        QCOMPARE(form.Document().FileName(), fileName.isEmpty() ? fileName : fileName.arg(path));
        QVERIFY(!form.IsListening());
        // A file that could not be read leaves an untitled profile with the proposed port. One
        // that was read but has no settings keeps its name and shows the default 21.
        QCOMPARE(Child<QSpinBox>(form, "PortEdit")->value(),
                 form.Document().FileName().isEmpty() ? tvn::ProposedPort() : 21);
        QVERIFY(Child<QCheckBox>(form, "GuestsCheck")->isChecked());
        QVERIFY(Child<QCheckBox>(form, "DynamicCheck")->isChecked());
    }

    void thePortFieldIsSavedAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("a port") << "2121" << QByteArray("LocalPort=2121\n");
        QTest::newRow("nothing") << "" << QByteArray("LocalPort=1\n");
    }
    void thePortFieldIsSavedAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, saved);
        TMainForm& form = Start({WriteFile("p.ftp", "[Settings]\n")});
        // The port field is on the second page, which has to be shown before the field can take
        // the focus and the keys.
        Child<QTabWidget>(form, "MainPageControl")->setCurrentIndex(1);
        Child<QSpinBox>(form, "PortEdit")->setFocus();
        Child<QSpinBox>(form, "PortEdit")->selectAll();
        // The field is emptied by key presses as a user would do it, not by setting a value, so
        // that the empty state in between really occurs.
        QTest::keyClick(Child<QSpinBox>(form, "PortEdit"), Qt::Key_Delete);
        QTest::keyClicks(Child<QSpinBox>(form, "PortEdit"), typed);
        // Emptying the field is a change by itself, even when nothing is typed afterwards. It is
        // saved as 1, the lowest value of the field.
        QVERIFY(form.ResetNeeded());
        form.Save1Click();
        QVERIFY(ReadFile(Path("p.ftp")).contains(saved));
    }

    void savingKeepsWhatTheManagerDoesNotKnow() {
        const QString path = WriteFile("p.ftp", "; the club's site\n"
                                                "[Settings]\n"
                                                "LocalAddress=10.9.9.9\n"
                                                "Banner=hello\n"
                                                "[Passwords]\n"
                                                "bob=a=b\n"
                                                "BOB=second\n"
                                                "[Club]\n"
                                                "members=12\n");
        // The mode is set before the start, because the passwords are checked for other readers as
        // the profile opens.
        chmod(QFile::encodeName(path).constData(), 0644);
        TMainForm& form = Start({path});
        // Passwords that others can read are pointed out once, as the profile opens.
        QVERIFY(Dialogs().Texts().isEmpty());
        QVERIFY2(Child<QLabel>(form, "NoticeLabel")
                     ->text()
                     .contains("other users of this computer can read"),
                 qPrintable(Child<QLabel>(form, "NoticeLabel")->text()));
        // The two entries are one name in different case. The password comes from the first and
        // the spelling from the last, and only the first "=" separates, so the result is
        // "BOB=a=b".
        QCOMPARE(Child<QPlainTextEdit>(form, "PasswordMemo")->toPlainText(),
                 QStringLiteral("BOB=a=b"));
        // The new text has a name given twice in different case, one without a password and one
        // line without an "=" at all, so that each of these goes through a save.
        Child<QPlainTextEdit>(form, "PasswordMemo")
            ->setPlainText("BOB=a=b\ncarol=c\nCarol=other\nname=\nnoequals");
        Child<QLineEdit>(form, "RootEdit")->clear();
        form.Save1Click();
        // An empty root folder saves the default one and shows it, the field stays empty.
        QCOMPARE(Child<QLineEdit>(form, "RootEdit")->text(), QString());
        QCOMPARE(Child<QLabel>(form, "RootLabel")->text(), DefaultRoot());
        const QByteArray text = ReadFile(path);
        // The comment, a key the manager does not use and a whole foreign section have to come
        // through the save unchanged.
        for (const char* kept : {"; the club's site\n", "Banner=hello\n", "[Club]\nmembers=12\n"})
            QVERIFY2(text.contains(kept), kept);
        // The profile leaves dynamic addressing at its default, on, so the address field was
        // empty; saving writes that and drops the address the file had.
        QVERIFY(text.contains("LocalAddress=\n"));
        QVERIFY(text.contains("RootFolder=" + QFile::encodeName(DefaultRoot()) + "\n"));
        // Names are keys: "Carol" is carol's entry again, written with the first line's password.
        QVERIFY(text.contains("[Passwords]\nBOB=a=b\ncarol=c\nname=\n=\n"));
        // The file was readable by everyone before. Saving takes the right to read from the group
        // and from others, so the passwords are no longer open to them.
        QFileInfo info(path);
        QCOMPARE(int(info.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);

        // Read back: one line a name, the "=" inside a password kept, empty entries gone.
        QVERIFY(form.Document().OpenFile(Path("other.ftp")));
        QVERIFY(form.Document().OpenFile(path));
        QCOMPARE(Child<QPlainTextEdit>(form, "PasswordMemo")->toPlainText(),
                 QStringLiteral("BOB=a=b\ncarol=c"));
    }

    // The second list's users may download but not upload; a name in both gets full access, and
    // the window says so.
    void downloadOnlyUsersMayNotUpload() {
        TMainForm& form = Listening({}, "bob=full\n");
        Child<QTabWidget>(form, "MainPageControl")->setCurrentIndex(2);
        // Bob stands in both lists with different passwords, which is the case the notice is
        // about.
        Child<QPlainTextEdit>(form, "DownloadMemo")->setPlainText("dora=read\nbob=other");
        Child<QPushButton>(form, "ApplyBtn")->click();
        QVERIFY(ReadFile(Path("site.ftp")).contains("[DownloadPasswords]\ndora=read\nbob=other\n"));
        QCOMPARE(Child<QLabel>(form, "NoticeLabel")->text(),
                 QStringLiteral("bob may log in both with full access and download-only: full "
                                "access is given."));
        WriteFile("site/file.txt", "some text\n");
        // Dora may read but not write. Bob has full access with the password of the first list,
        // and the one of the download list does not let him in at all: a name has a single valid
        // password.
        const struct {
            QByteArray user, password;
            bool uploads;
        } users[] = {{"dora", "read", false}, {"bob", "full", true}, {"bob", "other", false}};
        for (const auto& user : users) {
            FtpTestClient client;
            QVERIFY(client.Connect(ListeningPort()));
            // This pair is refused at PASS, so there is no session for the transfers below.
            if (user.user == "bob" && user.password == "other") {
                QVERIFY(client.Command("USER bob").startsWith("331"));
                QVERIFY(client.Command("PASS other").startsWith("530"));
                continue;
            }
            QVERIFY(client.Login(user.user, user.password));
            QTcpServer data;
            QTcpSocket* download = client.StartTransfer(data, "RETR file.txt");
            QVERIFY2(download, user.user.constData());
            QVERIFY(client.Reply().startsWith("226"));
            QTcpServer upload;
            // A permitted upload opens a data connection and needs a server waiting for it. A
            // refused one is answered directly, so the plain command suffices.
            if (user.uploads)
                QVERIFY2(client.StartTransfer(upload, "STOR up.txt"), user.user.constData());
            else
                QCOMPARE(client.Command("STOR up.txt"), QByteArray("550 Uploads not permitted"));
        }
    }

    void aFailedSaveKeepsTheLoginsOfTheLastSave() {
        TMainForm& form = Listening({}, "bob=old\n");
        Child<QPlainTextEdit>(form, "PasswordMemo")->setPlainText("bob=new");
        QFile::remove(Path("site.ftp"));
        // A folder in the place of the file makes the save fail for any user, whereas a file
        // without write permission would not stop root.
        QVERIFY(QDir().mkdir(Path("site.ftp"))); // a folder where the file was
        Dialogs().AnswerButton(MsgButton::Cancel);
        Child<QPushButton>(form, "ApplyBtn")->click();
        // The reason from the call that failed, and Save As offered.
        QCOMPARE(Dialogs().Texts(),
                 QStringList({"Cannot save '" + Path("site.ftp") + "'.\n\nread: Is a directory."}));
        QCOMPARE(Dialogs().ShownBoxes().first().verbs.value(MsgButton::Yes),
                 QStringLiteral("Save &As..."));
        FtpTestClient bob;
        QVERIFY(bob.Connect(ListeningPort()));
        // The logins follow the last successful save. Had the list been taken over before the file
        // was written, the old password would fail here.
        QVERIFY(bob.Login("bob", "old"));
        QVERIFY(Child<QPushButton>(form, "ApplyBtn")->isEnabled());
    }

    void blinkingSwapsTheStatusColoursWhileListening() {
        TMainForm& form = Start();
        const QColor text = form.palette().color(QPalette::WindowText);
        const QColor face = form.palette().color(QPalette::Button);
        const QColor shadow = form.StatusColor();
        QVERIFY(shadow != text && shadow != face);
        // The timer's handler is called directly, so the test does not wait for the interval and
        // the order of colours is certain.
        form.BlinkTimerTimer(); // the grey of "Not Listening" does not blink
        QCOMPARE(form.StatusColor(), shadow);

        Child<QCheckBox>(form, "DynamicCheck")->click();
        Child<QLineEdit>(form, "AddrEdit")->setText("127.0.0.1");
        Child<QSpinBox>(form, "PortEdit")->setValue(FreePort());
        Child<QLineEdit>(form, "RootEdit")->setText(Folder("site"));
        // The profile is untitled, so the save below asks for a name; the answer is queued for
        // that.
        Dialogs().AnswerFile(Path("p.ftp"));
        form.Save1Click();
        Child<QPushButton>(form, "ListenBtn")->click();
        QVERIFY(form.IsListening());
        QVERIFY(Child<QTimer>(form, "BlinkTimer")->isActive());
        QCOMPARE(Child<QTimer>(form, "BlinkTimer")->interval(), 750);
        QCOMPARE(form.StatusColor(), text);
        form.BlinkTimerTimer();
        // The word takes the colour of the panel behind it, which is what makes it vanish; the
        // label is not hidden, and nothing around it moves.
        QCOMPARE(form.StatusColor(), face);
        QCOMPARE(Child<QLabel>(form, "StatusLabel")->palette().color(QPalette::WindowText), face);
        form.BlinkTimerTimer();
        QCOMPARE(form.StatusColor(), text);
        // Shutting down has to end the blinking and also bring back the grey, in whichever phase
        // the word was.
        Child<QPushButton>(form, "ListenBtn")->click();
        QCOMPARE(form.StatusColor(), shadow);
        QVERIFY(!Child<QTimer>(form, "BlinkTimer")->isActive());
    }

    // The first start fits the screen; later ones take the place the window was left at.
    void theWindowKeepsItsPlaceBetweenRuns() {
        TMainForm& first = Start();
        const QRect available = first.screen()->availableGeometry();
        QVERIFY(available.contains(first.frameGeometry()));
        // The size is changed, so that the second window cannot match simply by starting with the
        // default one.
        first.resize(first.width() + 20, first.height() + 10);
        const QSize left = first.size();
        // The size is checked after close, as the window's place is kept when it closes. Deleting
        // the object is left to the event loop.
        QVERIFY(first.close());
        first.deleteLater();
        TMainForm& second = Start();
        QCOMPARE(second.size(), left);
    }

    // What the operator sees: grey "Not Listening", then "Listening" that vanishes into the
    // panel and comes back.
    void theStatusWordShowsItsColoursOnScreen() {
        TMainForm& form = Start();
        const QRgb text = form.palette().color(QPalette::WindowText).rgb();
        const QRgb shadow = form.StatusColor().rgb();
        // The pixels are checked beside the colour the form reports, since a style could ignore
        // the palette when it paints.
        QVERIFY(StatusWordColours(form).contains(shadow));
        QCOMPARE(StatusWordColour(form), shadow);
        QVERIFY(!StatusWordColours(form).contains(text));
        // The first window is closed and released before the second start, which opens a profile
        // that listens by itself.
        form.close();
        form.deleteLater();
        Start({WriteFile("site.ftp", LoopbackProfile(Folder("site"), "AutoListen=1\n"))});
        TMainForm& listening = Form();
        QVERIFY(listening.IsListening());
        QVERIFY(StatusWordColours(listening).contains(text));
        QCOMPARE(StatusWordColour(listening), text);
        QVERIFY(StatusWordColour(listening) != shadow);
        listening.BlinkTimerTimer();
        // In the hidden phase not one pixel differs from the panel by more than the tolerance, so
        // the set is empty.
        QVERIFY2(StatusWordColours(listening).isEmpty(), "the word is hidden in the blink");
        listening.BlinkTimerTimer();
        QVERIFY(StatusWordColours(listening).contains(text));
    }

    // Listen with changes not yet applied asks first; the daemon serves what was applied.
    void listenAsksToApplyPendingChanges_data() {
        // After Yes the daemon uses the typed port, after No the one saved before. After Cancel it
        // does not start, and the change stays pending.
        QTest::addColumn<MsgButton>("answer");
        QTest::addColumn<bool>("listens");
        QTest::addColumn<bool>("onTheNewPort");
        QTest::newRow("yes") << MsgButton::Yes << true << true;
        QTest::newRow("no") << MsgButton::No << true << false;
        QTest::newRow("cancel") << MsgButton::Cancel << false << false;
    }
    void listenAsksToApplyPendingChanges() {
        QFETCH(MsgButton, answer);
        QFETCH(bool, listens);
        QFETCH(bool, onTheNewPort);
        // A definite port is written here, not 0, since the number is what shows whether the old
        // or the new setting is being served.
        const quint16 applied = FreePort();
        const QString profile =
            WriteFile("site.ftp", "[Settings]\nLocalAddress=127.0.0.1\nDynamicAddressing=0\n"
                                  "LocalPort=" +
                                      QByteArray::number(applied) +
                                      "\nRootFolder=" + QFile::encodeName(Folder("site")) + "\n");
        TMainForm& form = Start({profile});
        quint16 typed = FreePort();
        // Nothing holds the first number, so the second call may return it again. The two must
        // differ, or the row could not tell them apart.
        while (typed == applied)
            typed = FreePort();
        Child<QSpinBox>(form, "PortEdit")->setValue(typed);
        Dialogs().AnswerButton(answer);
        Child<QPushButton>(form, "ListenBtn")->click();
        QCOMPARE(Dialogs().Texts(), QStringList{"Apply the changes before listening?"});
        QCOMPARE(form.IsListening(), listens);
        if (listens)
            QCOMPARE(ListeningPort(), onTheNewPort ? typed : applied);
        // The file has the typed port only after Yes: listening without applying must not save the
        // change by the way.
        QCOMPARE(ReadFile(profile).contains("LocalPort=" + QByteArray::number(typed)),
                 onTheNewPort);
        // Nothing pending, nothing asked.
        if (listens && onTheNewPort) {
            // The first click shuts the daemon down and the second starts it again. The changes
            // are saved by then, so the number of questions stays at one.
            Child<QPushButton>(form, "ListenBtn")->click();
            Child<QPushButton>(form, "ListenBtn")->click();
            QVERIFY(form.IsListening());
            QCOMPARE(Dialogs().Texts().size(), 1);
        }
    }

    // Dynamic addressing listens on every interface (loopback too) and shows the LAN address.
    void dynamicAddressingServesEveryInterface() {
        // The lookups of host name, addresses and interfaces are replaced by fixed answers, so the
        // test does not depend on the network of the machine.
        LocalAddressSources sources;
        sources.hostName = [] { return QStringLiteral("desk"); };
        sources.resolve = [](const QString&) {
            return std::optional(QList<QHostAddress>{QHostAddress("192.0.2.7")});
        };
        sources.interfaces = [] { return QList<LocalAddressSources::Interface>{}; };
        TSockets::SetAddressSources(sources);
        // The sources are shared by the whole program, so they are set back even when a check
        // fails; otherwise later tests would see the made-up address.
        const auto restore = qScopeGuard([] { TSockets::SetAddressSources(std::nullopt); });
        TMainForm& form = Start({WriteFile(
            "site.ftp", "[Settings]\nDynamicAddressing=1\nLocalPort=0\nAutoListen=1\nRootFolder=" +
                            QFile::encodeName(Folder("site")) + "\n")});
        QVERIFY(form.IsListening());
        // The header shows the address from the lookup, while the client below connects over
        // loopback. Both can only hold if the daemon listens on more than the address it shows.
        QCOMPARE(Child<QLineEdit>(form, "DIPEdit")->text(), QStringLiteral("192.0.2.7"));
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort()));
    }

    // Both families are served; the header adds a global IPv6 address where the machine has
    // one, never a link-local or unique local one.
    void dynamicAddressingShowsAGlobalIpv6AddressBesideTheLanOne() {
        LocalAddressSources sources;
        sources.hostName = [] { return QStringLiteral("desk"); };
        sources.resolve = [](const QString&) {
            return std::optional(QList<QHostAddress>{QHostAddress("192.0.2.7")});
        };
        sources.interfaces = [] {
            LocalAddressSources::Interface lan;
            lan.isUp = true;
            // One interface has four kinds of address: IPv4, link-local (fe80), unique local
            // (fd00) and a global one. Only the first and the last may appear in the header.
            lan.addresses = {QHostAddress("192.0.2.7"), QHostAddress("fe80::7"),
                             QHostAddress("fd00::7"), QHostAddress("2001:db8:7::7")};
            return QList<LocalAddressSources::Interface>{lan};
        };
        TSockets::SetAddressSources(sources);
        const auto restore = qScopeGuard([] { TSockets::SetAddressSources(std::nullopt); });
        TMainForm& form = Start({WriteFile(
            "site.ftp", "[Settings]\nDynamicAddressing=1\nLocalPort=0\nAutoListen=1\nRootFolder=" +
                            QFile::encodeName(Folder("site")) + "\n")});
        QVERIFY(form.IsListening());
        // The IPv4 address comes first and the global IPv6 address follows behind a comma.
        QCOMPARE(Child<QLineEdit>(form, "DIPEdit")->text(),
                 QStringLiteral("192.0.2.7, 2001:db8:7::7"));
        FtpTestClient ipv6;
        QVERIFY(ipv6.Connect(ListeningPort(), QHostAddress::LocalHostIPv6));
        FtpTestClient ipv4;
        QVERIFY(ipv4.Connect(ListeningPort()));
        QTRY_COMPARE(Rows(), 2);
        QStringList origins;
        // The port is behind the last colon, so everything up to there is kept: "[::1]:50000"
        // becomes "[::1]". Cutting at the first colon would break an IPv6 address apart.
        for (int i = 0; i < Rows(); ++i)
            origins << UsersView()->topLevelItem(i)->text(1).section(':', 0, -2);
        // The order in which the two connections are reported is not fixed, so the origins are
        // sorted before they are compared.
        origins.sort();
        QCOMPARE(origins, QStringList({"127.0.0.1", "[::1]"}));
    }

    // The address field takes an IPv6 address as well as an IPv4 one.
    void listensOnAnIpv6Address() {
        TMainForm& form = Start({WriteFile(
            "site.ftp", "[Settings]\nLocalAddress=::1\nDynamicAddressing=0\nLocalPort=0\n"
                        "RootFolder=" +
                            QFile::encodeName(Folder("site")) + "\n")});
        QCOMPARE(Child<QLineEdit>(form, "AddrEdit")->text(), QStringLiteral("::1"));
        Child<QPushButton>(form, "ListenBtn")->click();
        // If the daemon does not start, the texts of the boxes are printed, as they carry the
        // reason.
        QVERIFY2(form.IsListening(), qPrintable(Dialogs().Texts().join("\n")));
        QCOMPARE(Child<QLineEdit>(form, "DIPEdit")->text(), QStringLiteral("::1"));
        FtpTestClient client;
        QVERIFY(client.Connect(ListeningPort(), QHostAddress::LocalHostIPv6));
        QVERIFY(client.Login("guest", "x"));
        QTRY_COMPARE(Rows(), 1);
        // An IPv6 origin is shown in brackets, which keeps its own colons apart from the one in
        // front of the port.
        QVERIFY2(UsersView()->topLevelItem(0)->text(1).startsWith("[::1]:"), qPrintable(Row(0)));
    }

    // A box's own event loop still delivers the daemon's events: clients are served meanwhile.
    void clientsAreServedWhileABoxIsOpen() {
        // These dialogs stand in for the scripted ones and run an event loop while the box is
        // open. In it a client logs in, which works only if the daemon is served from that inner
        // loop too.
        struct ServingDialogs : ScriptedDialogs {
            quint16 port = 0;
            QByteArray login;
            MsgButton ShowMessage(QWidget*, const QString& text, const QString& caption,
                                  MsgKind kind, MsgButtons buttons,
                                  const ButtonVerbs& verbs) override {
                QEventLoop modal; // as a real box runs one
                // With a delay of 0 the function runs as soon as the inner loop starts and not
                // before. It ends the loop itself, so the box closes once the client is done,
                // whether or not it could connect.
                QTimer::singleShot(0, &modal, [&] {
                    FtpTestClient client;
                    if (client.Connect(port)) {
                        login = client.Command("USER guest");
                        login += client.Command("PASS x");
                    }
                    modal.quit();
                });
                modal.exec();
                // The base class takes its answer from the queue, so one is put in just before the
                // call. Cancel keeps the window open for the checks at the end.
                AnswerButton(MsgButton::Cancel);
                return ScriptedDialogs::ShowMessage(nullptr, text, caption, kind, buttons, verbs);
            }
        } serving;
        TMainForm& form = Listening();
        serving.port = ListeningPort();
        FtpTestClient connected; // so that Exit asks
        QVERIFY(connected.Connect(serving.port));
        QTRY_COMPARE(Rows(), 1);
        {
            // The replacement lasts to the end of the block and so covers the exit alone; the
            // daemon was started with the usual dialogs.
            DialogsOverride seam(serving);
            Child<QPushButton>(form, "CloseBtn")->click();
        }
        // The two replies stand directly behind one another, because they were appended without a
        // line end. The text would be empty if the client had not been served.
        QCOMPARE(serving.login, QByteArray("331 Need password230 Login OK"));
        QVERIFY(form.isVisible());
    }

    // The recent list and the window's place live in tolvane/tvnmgr.conf; those an earlier
    // version left in Pellmoor Software/Tolvane.conf are taken over once.
    void theManagersSettingsMoveBesideTheProfilesOnce() {
        const QString profile = WriteFile("site.ftp", LoopbackProfile(Folder("site")));
        const QString oldFile = testenv::ConfigHome() + "/Pellmoor Software/Tolvane.conf";
        {
            // The block destroys the settings object before the program starts, and with that its
            // content is written to the file.
            QSettings old(oldFile, QSettings::IniFormat);
            old.setValue("MRU Files/File1", profile);
        }
        TMainForm& form = Start();
        QCOMPARE(FirstRunWizards(), 0); // a recent profile, taken over, counts
        QCOMPARE(form.Document().MRUItems().size(), 1);
        QVERIFY(form.Document().CloseQuery());
        const QString newFile = testenv::ConfigHome() + "/tolvane/tvnmgr.conf";
        // The file is opened separately for this check, so the value comes from the new place and
        // not from the list the document holds in memory.
        QCOMPARE(QSettings(newFile, QSettings::IniFormat).value("MRU Files/File1").toString(),
                 profile);
        // The old file is read no more: what it says later is not taken over again.
        QSettings(oldFile, QSettings::IniFormat).setValue("MRU Files/File1", Path("other.ftp"));
        // The program is ended properly before the next start, so that the second run goes through
        // the whole start-up with the new file already there.
        EndProgram(&form);
        Start();
        QCOMPARE(QSettings(newFile, QSettings::IniFormat).value("MRU Files/File1").toString(),
                 profile);
    }

    void theProfileButtonPopsUpTheMenu() {
        TMainForm& form = Start();
        Child<QPushButton>(form, "ProfileBtn")->click();
        QVERIFY(Child<QMenu>(form, "ProfileMenu")->isVisible());
        // Separators are noted as a dash, so that their places in the menu are checked together
        // with the entries.
        QStringList entries;
        for (QAction* item : Child<QMenu>(form, "ProfileMenu")->actions())
            entries << (item->isSeparator() ? "-" : item->text());
        QCOMPARE(entries, QStringList({"&New...", "&Open...", "&Save", "Save &As...", "&Close", "-",
                                       "&Recent", "-", "&Help", "E&xit"}));
        // The desktop's keys for them.
        QStringList keys;
        // The submenu of recent files has no key of its own and is left out with the separators.
        // Seven entries with a key remain.
        for (QAction* item : Child<QMenu>(form, "ProfileMenu")->actions())
            if (!item->isSeparator() && !item->menu())
                keys << item->shortcut().toString();
        QCOMPARE(keys, QStringList({"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+W", "F1",
                                    "Ctrl+Q"}));
        // A popup left open would keep taking the mouse and the keys, so it is hidden before the
        // test ends.
        Child<QMenu>(form, "ProfileMenu")->hide();
    }

    void theAboutBoxNamesTheProgramAndItsLicense() {
        TMainForm& form = Start();
        QStringList texts;
        // The click below returns only once the box is closed, so what is to be done with it is
        // arranged beforehand. The function reads the labels while the box exists and then closes
        // it.
        WhenModal([&](QWidget* modal) {
            if (auto* about = qobject_cast<TGenAboutForm*>(modal)) {
                texts << about->TitleLabel->text() << about->SubTitleLabel->text()
                      << about->CompanyLabel->text();
                about->close();
            }
        });
        Child<QPushButton>(form, "Button1")->click();
        // The number is checked before the texts are used by index. If the box did not come up,
        // the list is empty and the test ends here.
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts[0], QStringLiteral("Tolvane"));
        QCOMPARE(texts[1], QStringLiteral("FTP server for the Linux desktop, version " TVN_VERSION
                                          ", under the MIT License"));
        QVERIFY(texts[2].contains("Pellmoor Software"));
    }
};

// A class with Q_OBJECT in a source file needs its moc output included in the same file, behind
// the class, because the generated code refers to the complete class.
TVN_COMPONENTS_TEST_MAIN(TestMainForm)
#include "test_tmainform.moc"
