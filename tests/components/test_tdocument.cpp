// SPDX-License-Identifier: MIT
// The document component as the manager's main window uses it: title, save query, open and save,
// the recent-files submenu in the settings file, and the file-type registration.
#include "scripted_dialogs.h"
#include "tdocument.h"
#include "test_env.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace {

const QString kMRUPath = QStringLiteral("Software\\Pellmoor Software\\Tolvane");

// The file in which a document with kMRUPath keeps its list: the leading "Software" is left out,
// the next part is the folder and the last part names the file.
QString SettingsFile() {
    return testenv::ConfigHome() + QLatin1String("/Pellmoor Software/Tolvane.conf");
}

// The stored recent list, read as another program start would.
QStringList StoredMru() {
    QSettings s(SettingsFile(), QSettings::IniFormat);
    s.beginGroup("MRU Files");
    QStringList paths;
    // Counts from File1 to the first missing number, so entries behind a gap are not returned. The
    // component reads its list the same way, see mruLoadStopsAtGap.
    for (int i = 1; s.contains(QStringLiteral("File%1").arg(i)); ++i)
        paths << s.value(QStringLiteral("File%1").arg(i)).toString();
    return paths;
}

// Replaces the stored list by exactly these keys, which may leave gaps on purpose. The QSettings
// object writes the file when it is destroyed at the end, so the values are on disk before a test
// creates its Owner.
void StoreMru(const QMap<QString, QString>& values) {
    QSettings s(SettingsFile(), QSettings::IniFormat);
    s.remove("MRU Files");
    s.beginGroup("MRU Files");
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s.setValue(it.key(), it.value());
}

// Dialogs that also note each box in the owner's event log, so the order can be checked.
class LoggingDialogs : public ScriptedDialogs {
public:
    // Keeps a reference to the log, which must therefore outlive this object.
    explicit LoggingDialogs(QStringList& log) : log_(log) {}
    MsgButton ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                          MsgKind kind, MsgButtons buttons, const ButtonVerbs& verbs) override {
        // Noted before the base class answers, so "box" stands ahead of whatever the answer sets
        // off.
        log_ << QStringLiteral("box");
        return ScriptedDialogs::ShowMessage(parent, text, caption, kind, buttons, verbs);
    }
    QString ChooseSaveFile(QWidget* parent, const FileDialogRequest& request) override {
        log_ << QStringLiteral("save dialog");
        return ScriptedDialogs::ChooseSaveFile(parent, request);
    }

private:
    QStringList& log_;
};

// The ways a read or write handler can end: success, an exception with a reason, a plain false
// without one, or TDocument::Reported, which says that the handler has already told the user.
enum class Failure { None, Throws, AnswersFalse, Reported };

// The main window's side of the document: a form, the "&Recent" submenu and the event handlers.
struct Owner {
    QWidget form;
    QMenu profileMenu;
    QMenu* recent = nullptr;
    TDocument* doc = nullptr;
    // The order of these three members matters: dialogs takes a reference to log, and seam one to
    // dialogs. Destruction runs backwards, so the previous dialogs are current again before the
    // scripted ones are gone.
    QStringList log;
    LoggingDialogs dialogs{log};
    DialogsOverride seam{dialogs};
    Failure readFailure = Failure::None;
    Failure writeFailure = Failure::None;
    // Makes the read handler mark the document as modified, as loading code that goes through
    // ordinary setters would.
    bool setModifiedInRead = false;
    bool getModifiedAnswer = false;
    bool logTitles = false;
    QString failOnlyAt; // when set, writes elsewhere succeed

    // With load false the caller can still change properties or the menu and must then call
    // Loaded() itself. Tests of registration, of an empty MRU path and of a menu with its own
    // items need this.
    explicit Owner(bool load = true) {
        // A caption the document would never compose, so a test can tell whether the title has
        // been touched.
        form.setWindowTitle("Stored caption");
        recent = profileMenu.addMenu("&Recent");
        doc = new TDocument(&form);
        doc->SetAutoRegister(true);
        doc->SetRegKeyName("Tolvane.Profile.1");
        doc->SetRegDescription("Tolvane Profile");
        doc->SetAutoShowModified(true);
        doc->SetMRUMenu(recent);
        doc->SetMRUMax(20);
        doc->SetMRUPath(kMRUPath);
        doc->SetProgramName("Tolvane Daemon Manager");
        doc->SetDescription("Tolvane Profile");
        doc->SetExtension("ftp");
        doc->SetUntitledFileName("untitled.ftp");
        doc->SetAddToTitle(true);
        doc->SetSaveAction(saPromptToSave);
        doc->OnClear = [this](TDocument&) { log << "clear"; };
        doc->OnRead = [this](TDocument& d, const QString& name) {
            log << "read " + name;
            if (setModifiedInRead)
                d.SetModified(true);
            return fail(readFailure);
        };
        doc->OnWrite = [this](TDocument&, const QString& name) {
            log << "write " + name;
            // An empty failOnlyAt applies writeFailure to every path. When it is set, a write to
            // another path gets Failure::None and succeeds.
            return fail(failOnlyAt.isEmpty() || name == failOnlyAt ? writeFailure : Failure::None);
        };
        doc->OnChangeModified = [this](TDocument& d) {
            // Logs the new state as a digit: "modified 1" when changes appear, "modified 0" when
            // they are saved or dropped.
            log << QStringLiteral("modified %1").arg(d.Modified());
        };
        // The signal comes only when the caption really differs. Logging is off unless logTitles
        // is set, so most expected logs need no "title" entries.
        QObject::connect(&form, &QWidget::windowTitleChanged, [this](const QString&) {
            if (logTitles)
                log << "title";
        });
        if (load)
            doc->Loaded();
    }

    // Acts out a Failure inside a handler. Despite the name, the result is the handler's answer:
    // true means success and is returned for None alone.
    static bool fail(Failure f) {
        // The text has no full stop at its end; the expected boxes show one added, as in "disk on
        // fire.".
        if (f == Failure::Throws)
            throw std::runtime_error("disk on fire");
        if (f == Failure::Reported)
            throw TDocument::Reported{};
        return f == Failure::None;
    }

    QStringList menuCaptions() const {
        QStringList captions;
        for (const QAction* a : recent->actions())
            captions << a->text();
        return captions;
    }
    // The full paths behind the captions, taken from the status tips. A separator or an item of
    // the menu's own would show up here too, so this suits menus that hold recent files alone.
    QStringList menuPaths() const {
        QStringList paths;
        for (const QAction* a : recent->actions())
            paths << a->statusTip();
        return paths;
    }
};

} // namespace

// Qt Test runs init() before each test and again before each data row, so rows share neither files
// nor settings. A _data slot runs ahead of init(), which is why the rows hold bare names or
// placeholders such as "%1" instead of paths in the test folder.
class TestTDocument : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> files_;

    // An existing profile file in the test's folder.
    QString file(const QString& name) {
        // Creates an empty file when there is none and leaves an existing one alone. The folder
        // must already be there, so tests that use subfolders make them first. Empty is enough, as
        // the read handler only logs the name.
        const QString path = files_->filePath(name);
        if (!QFile::exists(path)) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
        }
        return path;
    }

    // OpenFile of a name relative to the test's folder, with that folder as the current one.
    bool openInTestFolder(TDocument& doc, const QString& name) {
        // The current folder belongs to the whole process, so it is put back before returning,
        // whether or not the file was opened.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(files_->path());
        const bool answer = doc.OpenFile(name);
        QDir::setCurrent(cwd);
        return answer;
    }

private slots:
    void init() {
        testenv::WipeHome();
        // Assigning the new folder destroys the previous QTemporaryDir, which removes the last
        // test's files.
        files_ = std::make_unique<QTemporaryDir>();
        QVERIFY(files_->isValid());
    }

    // Uses a bare document, because Owner changes several of these values: MRUMax, for one, is 5
    // here and 20 there.
    void initialValues() {
        TDocument doc;
        QCOMPARE(doc.AutoRegister(), false);
        QCOMPARE(doc.RegKeyName(), QString());
        QCOMPARE(doc.AutoShowModified(), false);
        QCOMPARE(doc.MRUMenu(), nullptr);
        QCOMPARE(doc.MRUMax(), 5);
        QCOMPARE(doc.MRUPath(), QString());
        QCOMPARE(doc.AddToTitle(), true);
        QCOMPARE(doc.SaveAction(), saPromptToSave);
        QCOMPARE(doc.Modified(), false);
        QCOMPARE(doc.FileName(), QString());
    }

    // The expected form is an optional star, the file name, " - " and the program name. A part
    // that is switched off or empty disappears together with its separator.
    void title_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("addToTitle");
        QTest::addColumn<bool>("autoShowModified");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("title");
        const QString p = "Tolvane Daemon Manager";
        QTest::newRow("untitled") << p << true << true << false << false
                                  << "untitled.ftp - Tolvane Daemon Manager";
        QTest::newRow("untitled modified")
            << p << true << true << false << true << "*untitled.ftp - Tolvane Daemon Manager";
        QTest::newRow("named modified")
            << p << true << true << true << true << "*site.ftp - Tolvane Daemon Manager";
        QTest::newRow("no program name") << "" << true << true << true << false << "site.ftp";
        QTest::newRow("not added to title") << p << false << true << true << false << p;
        QTest::newRow("not added, modified")
            << p << false << true << true << true << "*Tolvane Daemon Manager";
        // The document is modified in this row, but without AutoShowModified the caption does not
        // tell.
        QTest::newRow("modified not shown")
            << p << true << false << true << true << "site.ftp - Tolvane Daemon Manager";
        // With neither a file name nor a program name left, the star stands alone.
        QTest::newRow("nothing to show") << "" << false << true << false << true << "*";
    }

    void title() {
        QFETCH(QString, program);
        QFETCH(bool, addToTitle);
        QFETCH(bool, autoShowModified);
        QFETCH(bool, named);
        QFETCH(bool, modified);
        QFETCH(QString, title);
        Owner o;
        o.doc->SetAddToTitle(addToTitle);
        o.doc->SetAutoShowModified(autoShowModified);
        o.doc->SetProgramName(program);
        if (named)
            QVERIFY(o.doc->OpenFile(file("site.ftp")));
        else
            QVERIFY(o.doc->New());
        // Set last, since New and OpenFile leave the document unmodified and would undo it.
        o.doc->SetModified(modified);
        QCOMPARE(o.doc->Title(), title);
        QCOMPARE(o.form.windowTitle(), title);
    }

    void titleWaitsForFirstChange() {
        Owner o;
        QCOMPARE(o.form.windowTitle(), QString("Stored caption")); // Loaded composes nothing
        // Any change that affects the title composes it anew, and from here on the stored caption
        // is lost.
        o.doc->SetUntitledFileName("other.ftp");
        QCOMPARE(o.form.windowTitle(), QString("other.ftp - Tolvane Daemon Manager"));
        o.doc->SetModified(true);
        QCOMPARE(o.form.windowTitle(), QString("*other.ftp - Tolvane Daemon Manager"));
    }

    // Opening the current file again, by whatever name, neither asks nor reads. Letter case is
    // no test of that on Linux: "SITE.FTP" beside "Site.ftp" is another file and is opened.
    void reopenCurrentFile_data() {
        QTest::addColumn<QString>("again"); // relative to the test folder
        QTest::addColumn<bool>("sameFile");
        QTest::newRow("same path") << "Site.ftp" << true;
        QTest::newRow("another spelling") << "./sub/../Site.ftp" << true;
        QTest::newRow("symbolic link to it") << "link.ftp" << true;
        QTest::newRow("other letter case, another file") << "SITE.FTP" << false;
    }

    void reopenCurrentFile() {
        QFETCH(QString, again);
        QFETCH(bool, sameFile);
        Owner o;
        const QString path = file("Site.ftp");
        // "./sub/../Site.ftp" passes through this folder, so it has to exist for the path to lead
        // to the file.
        QDir().mkpath(files_->filePath("sub"));
        QVERIFY(QFile::link(path, files_->filePath("link.ftp")));
        // Where letter case is ignored, file("SITE.FTP") finds "Site.ftp" and creates nothing. The
        // listing then lacks the new name, and the row has no second file to test with.
        if (!sameFile) {
            file(again);
            if (!QDir(files_->path()).entryList(QDir::Files).contains(again))
                QSKIP("the temporary folder ignores letter case");
        }
        QVERIFY(o.doc->OpenFile(path));
        o.doc->SetModified(true);
        // Used up only when another file is opened. For the same file no box may appear, and the
        // answer stays in the queue.
        o.dialogs.AnswerButton(MsgButton::No);
        o.log.clear();
        QVERIFY(openInTestFolder(*o.doc, again));
        if (sameFile) {
            QCOMPARE(o.log, QStringList()); // no query, no read
            QVERIFY(o.dialogs.ShownBoxes().isEmpty());
            // The document keeps the path it was first opened with, even when the second name was
            // the link.
            QCOMPARE(o.doc->FileName(), path);
            QVERIFY(o.doc->Modified());
        } else {
            const QString other = files_->filePath(again);
            // No drops the changes: the old contents are cleared and the flag falls before the new
            // file is read.
            QCOMPARE(o.log, QStringList({"box", "clear", "modified 0", "read " + other}));
            QCOMPARE(o.doc->FileName(), other);
        }
    }

    void openFileExpandsRelativeName() {
        Owner o;
        const QString path = file("rel.ftp");
        QVERIFY(openInTestFolder(*o.doc, "rel.ftp"));
        QCOMPARE(o.doc->FileName(), path);
        // There is no "modified 0" here, because the flag was already false and the event reports
        // changes only.
        QCOMPARE(o.log, QStringList({"clear", "read " + path}));
    }

    // OnGetModified matters only when its answer could change the outcome: under saPromptToSave
    // with the flag still false. A set flag already leads to the prompt, and the other two actions
    // do not depend on it.
    void getModifiedConsulted_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("consulted");
        QTest::newRow("prompt, not modified") << int(saPromptToSave) << false << true;
        QTest::newRow("prompt, modified") << int(saPromptToSave) << true << false;
        QTest::newRow("always save") << int(saAlwaysSave) << false << false;
        QTest::newRow("never save") << int(saNeverSave) << false << false;
    }

    void getModifiedConsulted() {
        QFETCH(int, action);
        QFETCH(bool, modified);
        QFETCH(bool, consulted);
        Owner o;
        QVERIFY(o.doc->OpenFile(file("site.ftp")));
        o.doc->SetSaveAction(TDocSaveAction(action));
        o.doc->SetModified(modified);
        int calls = 0;
        o.doc->OnGetModified = [&](TDocument&, bool& isModified) {
            ++calls;
            // A failing QVERIFY leaves just this lambda, but the failure is still recorded for the
            // test.
            QVERIFY(!isModified); // starts out False
        };
        // Needed by the row "prompt, modified" alone, the one that shows a box.
        o.dialogs.AnswerButton(MsgButton::No);
        QVERIFY(o.doc->CloseQuery());
        QCOMPARE(calls, consulted ? 1 : 0);
    }

    void getModifiedAnswerLeadsToPrompt() {
        Owner o;
        const QString path = file("site.ftp");
        QVERIFY(o.doc->OpenFile(path));
        o.doc->OnGetModified = [&](TDocument&, bool& isModified) { isModified = true; };
        o.log.clear();
        o.dialogs.AnswerButton(MsgButton::Cancel);
        QVERIFY(!o.doc->CloseQuery());
        // The handler's true is taken over into Modified, with its event, before the box appears.
        // It stays set after Cancel.
        QCOMPARE(o.log, QStringList({"modified 1", "box"}));
        QVERIFY(o.doc->Modified());
    }

    void closeQuery_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("named");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");     // MsgButton, None: no box expected
        QTest::addColumn<QString>("saveAs"); // the Save As answer; "-": no dialog expected
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("written");
        const int none = int(MsgButton::None);
        QTest::newRow("never save, modified")
            << int(saNeverSave) << true << true << none << "-" << true << false;
        QTest::newRow("always save, named")
            << int(saAlwaysSave) << true << true << none << "-" << true << true;
        // saAlwaysSave does not look at the flag: a named file is written even when nothing has
        // changed.
        QTest::newRow("always save, named, unmodified")
            << int(saAlwaysSave) << true << false << none << "-" << true << true;
        // Without a name there is no file to write to, and this action opens no dialog to ask for
        // one. The query still answers true.
        QTest::newRow("always save, untitled")
            << int(saAlwaysSave) << false << true << none << "-" << true << false;
        QTest::newRow("prompt, not modified")
            << int(saPromptToSave) << true << false << none << "-" << true << false;
        QTest::newRow("prompt, Yes")
            << int(saPromptToSave) << true << true << int(MsgButton::Yes) << "-" << true << true;
        QTest::newRow("prompt, No")
            << int(saPromptToSave) << true << true << int(MsgButton::No) << "-" << true << false;
        QTest::newRow("prompt, Cancel") << int(saPromptToSave) << true << true
                                        << int(MsgButton::Cancel) << "-" << false << false;
        // Cancelling Save As counts as cancelling the close, although the first answer was Yes.
        QTest::newRow("prompt untitled, Yes, Save As cancelled")
            << int(saPromptToSave) << false << true << int(MsgButton::Yes) << "" << false << false;
        QTest::newRow("prompt untitled, Yes, saved as")
            << int(saPromptToSave) << false << true << int(MsgButton::Yes) << "new.ftp" << true
            << true;
    }

    void closeQuery() {
        QFETCH(int, action);
        QFETCH(bool, named);
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(QString, saveAs);
        QFETCH(bool, result);
        QFETCH(bool, written);
        Owner o;
        const QString path = file("site.ftp");
        if (named)
            QVERIFY(o.doc->OpenFile(path));
        o.doc->SetSaveAction(TDocSaveAction(action));
        o.doc->SetModified(modified);
        if (answer != int(MsgButton::None))
            o.dialogs.AnswerButton(MsgButton(answer));
        // Three cases: "-" queues no file answer at all, an empty string queues an empty path,
        // which stands for a cancelled dialog, and a name such as "new.ftp" becomes a path in the
        // test folder.
        const QString saveAsPath = saveAs.isEmpty() ? QString() : files_->filePath(saveAs);
        if (saveAs != "-")
            o.dialogs.AnswerFile(saveAsPath);
        o.log.clear();

        QCOMPARE(o.doc->CloseQuery(), result);

        // No answer left over means each expected dialog was shown. The check below that no box
        // was unscripted covers the other direction, that no further one came up.
        QCOMPARE(o.dialogs.PendingAnswers(), 0);
        QStringList expected;
        if (answer != int(MsgButton::None))
            expected << "box";
        if (saveAs != "-")
            expected << "save dialog";
        if (written)
            expected << "write " + (named ? path : saveAsPath);
        // The filter leaves out "modified" and "clear" entries, so that the rows need to state
        // only questions and writes.
        QCOMPARE(o.log.filter(QRegularExpression("^(box|save dialog|write)")), expected);
        for (const auto& s : o.dialogs.ShownBoxes())
            QVERIFY(!s.unscripted);
        if (answer != int(MsgButton::None)) {
            const auto& box = o.dialogs.ShownBoxes().first();
            QCOMPARE(box.caption, QString("Tolvane Daemon Manager")); // the program's name
            QCOMPARE(box.buttons, MsgButton::Yes | MsgButton::No | MsgButton::Cancel);
            QCOMPARE(box.verbs,
                     ButtonVerbs({{MsgButton::Yes, "&Save"}, {MsgButton::No, "Do&n't Save"}}));
            // A named document is shown with its full path, an untitled one with its placeholder
            // name.
            QCOMPARE(box.text, named ? "Do you want to save your changes to '" + path + "'?"
                                     : QString("Do you want to save your changes to "
                                               "'untitled.ftp'?"));
        }
        if (!result)
            QCOMPARE(o.doc->Modified(), modified); // abandoned: document unchanged
        // Every close query stores the list, whatever it answers.
        QCOMPARE(StoredMru(), named ? QStringList{path} : QStringList{});
    }

    void newAbandonedByCancel() {
        Owner o;
        const QString path = file("site.ftp");
        QVERIFY(o.doc->OpenFile(path));
        o.doc->SetModified(true);
        o.dialogs.AnswerButton(MsgButton::Cancel);
        o.log.clear();
        QVERIFY(!o.doc->New());
        // Cancel ends New() before anything else happens: no clear, no change of the flag and no
        // write.
        QCOMPARE(o.log, QStringList{"box"});
        QCOMPARE(o.doc->FileName(), path);
        QVERIFY(o.doc->Modified());
    }

    void eventOrder_data() {
        QTest::addColumn<QString>("operation");
        // %1: the current file, %2: the other file; the current file is modified before.
        QTest::addColumn<QStringList>("events");
        // The first "title" is the star going away after the write, the second the change from
        // "site.ftp" to "untitled.ftp". The caption is already up to date when the handler hears
        // "modified 0".
        QTest::newRow("New, modified, Yes")
            << "new" << QStringList{"box", "write %1", "title", "modified 0", "clear", "title"};
        // Goes on like New, so the caption reads "untitled.ftp" for a moment, until the read has
        // succeeded and the new name is shown.
        QTest::newRow("OpenFile, modified, Yes")
            << "open" << QStringList{"box",   "write %1", "title",   "modified 0",
                                     "clear", "title",    "read %2", "title"};
        QTest::newRow("Save") << "save" << QStringList{"write %1", "title", "modified 0"};
        // The caption changes twice, for the new name and for the dropped star, and both come
        // before the event.
        QTest::newRow("SaveToFile")
            << "saveto" << QStringList{"write %2", "title", "title", "modified 0"};
    }

    void eventOrder() {
        QFETCH(QString, operation);
        QFETCH(QStringList, events);
        Owner o;
        const QString current = file("site.ftp");
        const QString other = file("other.ftp");
        QVERIFY(o.doc->OpenFile(current));
        o.doc->SetModified(true);
        // Only "new" and "open" ask and use this up. "save" and "saveto" write without a question.
        o.dialogs.AnswerButton(MsgButton::Yes);
        o.log.clear();
        // Switched on after the setup, so that the caption changes of opening and modifying are
        // not logged.
        o.logTitles = true;
        if (operation == "new")
            QVERIFY(o.doc->New());
        else if (operation == "open")
            QVERIFY(o.doc->OpenFile(other));
        else if (operation == "save")
            QVERIFY(o.doc->Save());
        else
            QVERIFY(o.doc->SaveToFile(other));
        // Fills in the real paths, which were not known yet when the rows were made.
        events.replaceInStrings("%1", current).replaceInStrings("%2", other);
        // "title" marks a change of the window's caption.
        QCOMPARE(o.log, events);
    }

    void failedRead_data() {
        QTest::addColumn<int>("failure");
        QTest::newRow("handler throws") << int(Failure::Throws);
        QTest::newRow("handler answers false") << int(Failure::AnswersFalse);
    }

    void failedRead() {
        QFETCH(int, failure);
        Owner o;
        const QString good = file("good.ftp");
        QVERIFY(o.doc->OpenFile(good));
        // Closing unmodified needs no answer, and the list it stores gives the failed open
        // something to leave intact.
        QVERIFY(o.doc->CloseQuery()); // stores [good]
        const QString bad = file("bad.ftp");
        o.readFailure = Failure(failure);
        o.log.clear();

        QVERIFY(!o.doc->OpenFile(bad)); // the old document is gone all the same

        // The first "clear" drops the old document, the second whatever the failed read left
        // behind. The document ends up untitled and empty and does not return to the old file.
        QCOMPARE(o.log, QStringList({"clear", "read " + bad, "box", "clear"}));
        QCOMPARE(o.dialogs.ShownBoxes().size(), 1);
        // The reason, when the handler gave one.
        QCOMPARE(o.dialogs.ShownBoxes().first().text,
                 "Cannot open '" + bad + "'." +
                     (Failure(failure) == Failure::Throws ? "\n\ndisk on fire." : ""));
        QCOMPARE(o.dialogs.ShownBoxes().first().caption, QString("Tolvane Daemon Manager"));
        QCOMPARE(o.dialogs.ShownBoxes().first().buttons, MsgButtons(MsgButton::OK));
        QCOMPARE(o.doc->FileName(), QString());
        QVERIFY(!o.doc->Modified());
        QCOMPARE(o.form.windowTitle(), QString("untitled.ftp - Tolvane Daemon Manager"));
        // A file enters the list after a successful read, so a name that cannot be opened never
        // pushes out a good one.
        QCOMPARE(o.menuPaths(), QStringList{good}); // the failed file is not added
    }

    // A write that fails must not cost the user the changes: the document stays as it was and
    // whatever asked for the save is abandoned.
    void failedWrite_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("target"); // the file the write went to
        QTest::newRow("Save") << "save" << true << "site.ftp";
        QTest::newRow("Save, untitled, through Save As") << "save" << false << "new.ftp";
        QTest::newRow("SaveToFile another name") << "saveto" << true << "other.ftp";
        QTest::newRow("close, prompt, Yes") << "close" << true << "site.ftp";
        QTest::newRow("close, always save") << "always" << true << "site.ftp";
        QTest::newRow("New, prompt, Yes") << "new" << true << "site.ftp";
        QTest::newRow("OpenFile, prompt, Yes") << "open" << true << "site.ftp";
    }

    void failedWrite() {
        QFETCH(QString, operation);
        QFETCH(bool, named);
        QFETCH(QString, target);
        Owner o;
        const QString earlier = file("earlier.ftp");
        const QString path = file("site.ftp");
        // Gives the recent list an earlier entry, so a change in order or content by the failed
        // save would show.
        QVERIFY(o.doc->OpenFile(earlier));
        if (named)
            QVERIFY(o.doc->OpenFile(path)); // stores [earlier], shows [site, earlier]
        else
            QVERIFY(o.doc->New());
        const QStringList menuBefore = o.menuPaths();
        const QString titleBefore =
            named ? "*site.ftp - Tolvane Daemon Manager" : "*untitled.ftp - Tolvane Daemon Manager";
        o.doc->SetModified(true);
        o.writeFailure = Failure::Throws;
        const QString targetPath = files_->filePath(target);
        // Saving an untitled document goes through Save As, which needs a file answer. The failing
        // write then goes to the chosen path.
        if (operation == "save" && !named)
            o.dialogs.AnswerFile(targetPath);
        // These operations first ask whether to save. Yes leads them into the failing write, whose
        // failure has to stop them.
        if (operation == "close" || operation == "new" || operation == "open")
            o.dialogs.AnswerButton(MsgButton::Yes);
        o.log.clear();

        // Starts as true, so the check below fails unless the operation itself reported the
        // failure.
        bool answer = true;
        if (operation == "save")
            answer = o.doc->Save();
        else if (operation == "saveto")
            answer = o.doc->SaveToFile(targetPath);
        else if (operation == "close")
            answer = o.doc->CloseQuery();
        else if (operation == "new")
            answer = o.doc->New();
        else if (operation == "open")
            answer = o.doc->OpenFile(file("third.ftp"));
        else {
            // Set only now, because with this action no question precedes the write.
            o.doc->SetSaveAction(saAlwaysSave);
            answer = o.doc->CloseQuery();
        }

        QVERIFY(!answer);
        // Shows that the queued answers went to the save question and the file dialog. The
        // failure's own box therefore had none and counts as not answered with Save As.
        QCOMPARE(o.dialogs.PendingAnswers(), 0);
        // One box with the reason, offering Save As; Close (scripted out) leaves it at that.
        QCOMPARE(o.dialogs.Texts().last(), "Cannot save '" + targetPath + "'.\n\ndisk on fire.");
        QCOMPARE(o.dialogs.ShownBoxes().last().caption, QString("Tolvane Daemon Manager"));
        QCOMPARE(o.dialogs.ShownBoxes().last().verbs.value(MsgButton::Yes),
                 QStringLiteral("Save &As..."));
        // A lone write with no "modified" entry also shows that the flag was not cleared and set
        // again in between.
        QCOMPARE(o.log.filter(QRegularExpression("^(write|clear|read|modified)")),
                 QStringList{"write " + targetPath}); // contents neither cleared nor replaced
        // For the untitled document the name chosen in Save As is not kept, since nothing was
        // stored there.
        QCOMPARE(o.doc->FileName(), named ? path : QString());
        QVERIFY(o.doc->Modified());
        QCOMPARE(o.form.windowTitle(), titleBefore);
        QCOMPARE(o.menuPaths(), menuBefore);
    }

    // Save As in the failure's box stores the changes elsewhere, and the save succeeds there; a
    // handler that showed its own box gets no second one.
    void saveAsFromTheFailureBoxAndReportedFailures() {
        Owner o;
        const QString path = file("site.ftp");
        QVERIFY(o.doc->OpenFile(path));
        o.doc->SetModified(true);
        o.writeFailure = Failure::Throws;
        const QString elsewhere = files_->filePath("elsewhere.ftp");
        // Save() on a named document asks nothing beforehand, so this Yes goes to the failure's
        // box, where it means Save As.
        o.dialogs.AnswerButton(MsgButton::Yes);
        o.dialogs.AnswerFile(elsewhere);
        o.log.clear();
        // Writes to the current path fail and all others succeed: the log gets the write to
        // site.ftp, then the one to elsewhere.ftp.
        o.failOnlyAt = path;
        QVERIFY(o.doc->Save());
        QCOMPARE(o.log.filter(QRegularExpression("^write")),
                 QStringList({"write " + path, "write " + elsewhere}));
        QCOMPARE(o.doc->FileName(), elsewhere);
        QVERIFY(!o.doc->Modified());

        o.doc->SetModified(true);
        // The document is now elsewhere.ftp, so the limit to the old path must go for the next
        // write to fail.
        o.failOnlyAt.clear();
        o.writeFailure = Failure::Reported;
        // Forgets the boxes of the first half, so the check for no box covers the reported failure
        // alone.
        o.dialogs.Clear();
        QVERIFY(!o.doc->Save());
        QVERIFY(o.dialogs.ShownBoxes().isEmpty());
        QVERIFY(o.doc->Modified());
    }

    // Two recent files of one name show their folders; every entry holds its path as tooltip.
    void recentNamesThatClashShowTheirFolders() {
        Owner o;
        QDir().mkpath(files_->filePath("a"));
        QDir().mkpath(files_->filePath("b"));
        const QString first = file("a/site.ftp");
        const QString second = file("b/site.ftp");
        const QString other = file("other & more.ftp");
        // The newest file comes first, so opening first, second, other gives the menu order other,
        // second, first.
        for (const QString& path : {first, second, other})
            QVERIFY(o.doc->OpenFile(path));
        // An ampersand in a file name is doubled, because a menu takes a single one as the mark of
        // a shortcut key. The folder is added just where names clash, so the first entry goes
        // without.
        QCOMPARE(o.menuCaptions(), QStringList({"&1  other && more.ftp",
                                                "&2  site.ftp (" + files_->filePath("b") + ")",
                                                "&3  site.ftp (" + files_->filePath("a") + ")"}));
        QStringList tips;
        for (const QAction* a : o.recent->actions())
            tips << a->toolTip();
        QCOMPARE(tips, QStringList({other, second, first}));
    }

    void writeAfterFailureSucceeds() {
        Owner o;
        const QString path = file("site.ftp");
        QVERIFY(o.doc->OpenFile(path));
        o.doc->SetModified(true);
        // Here the handler gives no reason, unlike the throwing one in failedWrite; the changes
        // must be kept all the same.
        o.writeFailure = Failure::AnswersFalse;
        QVERIFY(!o.doc->Save());
        o.writeFailure = Failure::None;
        QVERIFY(o.doc->Save()); // the kept changes can still be stored
        QVERIFY(!o.doc->Modified());
        QCOMPARE(o.form.windowTitle(), QString("site.ftp - Tolvane Daemon Manager"));
    }

    void readLeavesDocumentUnmodified() {
        Owner o;
        // The handler sets the flag in the middle of reading. OpenFile has to clear it afterwards,
        // or each file would look changed right after opening.
        o.setModifiedInRead = true;
        QVERIFY(o.doc->OpenFile(file("site.ftp")));
        QVERIFY(!o.doc->Modified());
        QCOMPARE(o.form.windowTitle(), QString("site.ftp - Tolvane Daemon Manager"));
    }

    void fileDialogs_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("untitledName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("dir"); // %1: the test folder
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        // Default filters come from the description and the extension that Owner sets. Open adds
        // an entry for all files, Save As does not.
        const QString openFilter = "Tolvane Profile (*.ftp)|*.ftp|All Files (*.*)|*.*";
        const QString saveFilter = "Tolvane Profile (*.ftp)|*.ftp";
        // Open proposes no name for an untitled document, whereas Save As below starts with the
        // placeholder name.
        QTest::newRow("open, untitled") << false << false << "untitled.ftp"
                                        << "Open"
                                        << ""
                                        << "" << openFilter;
        QTest::newRow("open, named") << false << true << "untitled.ftp"
                                     << "Open"
                                     << "%1/"
                                     << "site.ftp" << openFilter;
        QTest::newRow("save as, untitled") << true << false << "untitled.ftp"
                                           << "Save As"
                                           << ""
                                           << "untitled.ftp" << saveFilter;
        // A placeholder name with a folder is split: the folder becomes the starting place and the
        // rest the proposed name.
        QTest::newRow("save as, untitled with folder") << true << false << "/srv/ftp/untitled.ftp"
                                                       << "Save As"
                                                       << "/srv/ftp/"
                                                       << "untitled.ftp" << saveFilter;
        QTest::newRow("save as, named") << true << true << "untitled.ftp"
                                        << "Save As"
                                        << "%1/"
                                        << "site.ftp" << saveFilter;
    }

    void fileDialogs() {
        QFETCH(bool, save);
        QFETCH(bool, named);
        QFETCH(QString, untitledName);
        QFETCH(QString, title);
        QFETCH(QString, dir);
        QFETCH(QString, name);
        QFETCH(QString, filter);
        Owner o;
        o.doc->SetUntitledFileName(untitledName);
        if (named)
            QVERIFY(o.doc->OpenFile(file("site.ftp")));
        o.dialogs.AnswerCancelFile();
        // A cancelled dialog makes either call answer false; the request is recorded all the same.
        QVERIFY(!(save ? o.doc->SaveAs() : o.doc->Open()));
        QCOMPARE(o.dialogs.ShownBoxes().size(), 1);
        const auto& shown = o.dialogs.ShownBoxes().first();
        QCOMPARE(shown.call,
                 save ? ScriptedDialogs::Call::SaveFile : ScriptedDialogs::Call::OpenFile);
        const FileDialogRequest& r = shown.request;
        QCOMPARE(r.title, title);
        QCOMPARE(r.initialDir, QString(dir).replace("%1", files_->path()));
        QCOMPARE(r.fileName, name);
        QCOMPARE(r.defaultExt, QString("ftp"));
        QCOMPARE(r.filter, filter);
        QVERIFY(r.hideReadOnly);
        // The two flags are opposites: opening needs an existing file, and saving must ask before
        // replacing one.
        QCOMPARE(r.fileMustExist, !save);
        QCOMPARE(r.overwritePrompt, save);
    }

    void ownFilters() {
        Owner o;
        o.doc->SetFilterOpen("Any|*");
        o.doc->SetFilterSave("Profiles|*.ftp;*.ini");
        // One cancel for each of the two dialogs below.
        o.dialogs.AnswerCancelFile();
        o.dialogs.AnswerCancelFile();
        QVERIFY(!o.doc->Open());
        QVERIFY(!o.doc->SaveAs());
        // Filters set by the program go through unchanged, without an added entry for all files.
        QCOMPARE(o.dialogs.ShownBoxes().at(0).request.filter, QString("Any|*"));
        QCOMPARE(o.dialogs.ShownBoxes().at(1).request.filter, QString("Profiles|*.ftp;*.ini"));
    }

    void openThroughDialog() {
        Owner o;
        const QString path = file("chosen.ftp");
        o.dialogs.AnswerFile(path);
        // A file picked in the dialog is treated like one given to OpenFile: it becomes the
        // current name and heads the recent list.
        QVERIFY(o.doc->Open());
        QCOMPARE(o.doc->FileName(), path);
        QCOMPARE(o.menuCaptions(), QStringList{"&1  chosen.ftp"});
    }

    void mruLoadStopsAtGap() {
        // File3 is missing, so reading ends after File2 and File4 is left out although its file
        // exists. The list has to be stored before the Owner is made, because Loaded() reads it.
        StoreMru({{"File1", file("a.ftp")}, {"File2", file("b.ftp")}, {"File4", file("d.ftp")}});
        Owner o;
        QCOMPARE(o.menuCaptions(), QStringList({"&1  a.ftp", "&2  b.ftp"}));
    }

    void mruLoadSkipsVanishedFiles() {
        // Unlike a missing key, a key whose file is gone does not end the reading. The entry is
        // passed over, and File3 moves up to number 2.
        StoreMru({{"File1", file("a.ftp")},
                  {"File2", files_->filePath("gone.ftp")},
                  {"File3", file("c.ftp")}});
        Owner o;
        QCOMPARE(o.menuCaptions(), QStringList({"&1  a.ftp", "&2  c.ftp"}));
        QCOMPARE(o.menuPaths(),
                 QStringList({files_->filePath("a.ftp"), files_->filePath("c.ftp")}));
    }

    // A listed file opened again moves to the top, the list does not grow; a name that differs
    // only in letter case is another file on Linux and gets an entry of its own.
    void mruMovesListedPathToTop_data() {
        QTest::addColumn<QString>("again");
        QTest::addColumn<QStringList>("menu"); // names of the entries afterwards
        QTest::newRow("same path") << "b.ftp" << QStringList{"b.ftp", "c.ftp", "a.ftp"};
        // The link and its target count as one file, so the list keeps three entries, but the
        // entry takes the name used last.
        QTest::newRow("symbolic link to it")
            << "link.ftp" << QStringList{"link.ftp", "c.ftp", "a.ftp"};
        QTest::newRow("other letter case, another file")
            << "B.FTP" << QStringList{"B.FTP", "c.ftp", "b.ftp", "a.ftp"};
    }

    void mruMovesListedPathToTop() {
        QFETCH(QString, again);
        QFETCH(QStringList, menu);
        Owner o;
        for (const char* n : {"a.ftp", "b.ftp", "c.ftp"})
            QVERIFY(o.doc->OpenFile(file(n)));
        QCOMPARE(o.menuCaptions(), QStringList({"&1  c.ftp", "&2  b.ftp", "&3  a.ftp"}));
        // Made after b.ftp was opened, so the list knows the file under its own name when the link
        // is opened. For the link, file() creates nothing, because it exists already.
        QVERIFY(QFile::link(files_->filePath("b.ftp"), files_->filePath("link.ftp")));
        QVERIFY(o.doc->OpenFile(file(again)));
        QStringList paths;
        for (const QString& name : menu)
            paths << files_->filePath(name);
        QCOMPARE(o.menuPaths(), paths);
        QCOMPARE(o.menuCaptions().first(), "&1  " + again);
        QVERIFY(o.doc->CloseQuery());
        QCOMPARE(StoredMru(), paths);
    }

    void mruKeepsTwentyAcrossRestart() {
        QStringList opened;
        {
            Owner o;
            // One more than the maximum of 20 that Owner sets, so the last round has to push out
            // the oldest entry.
            for (int i = 1; i <= 21; ++i) {
                opened << file(QStringLiteral("p%1.ftp").arg(i));
                QVERIFY(o.doc->OpenFile(opened.last()));
            }
            QCOMPARE(o.recent->actions().size(), 20);
            QCOMPARE(o.menuPaths().last(), opened.at(1)); // p1, the oldest, dropped
            // Position i holds file 21 - i: position 0 is p21, position 9 is p12 and position 19
            // is p2, while the number in the caption is i + 1.
            QCOMPARE(o.menuCaptions().at(0), QString("&1  p21.ftp"));
            QCOMPARE(o.menuCaptions().at(9), QString("&10  p12.ftp"));
            QCOMPARE(o.menuCaptions().at(19), QString("&20  p2.ftp"));
            QVERIFY(o.doc->CloseQuery());
        }
        QStringList newestFirst;
        // File number i sits at index i - 1, so this runs from p21 down to p2 and leaves out p1.
        for (int i = 21; i >= 2; --i)
            newestFirst << opened.at(i - 1);
        QCOMPARE(StoredMru(), newestFirst);
        // Made after the first Owner is gone, so it can know the list only from the settings file.
        Owner restarted;
        QCOMPARE(restarted.menuPaths(), newestFirst);
        QCOMPARE(restarted.menuCaptions().at(10), QString("&11  p11.ftp"));
    }

    void mruStoredInSettingsFile() {
        {
            Owner o;
            QVERIFY(o.doc->OpenFile(file("a.ftp")));
            QVERIFY(o.doc->CloseQuery());
        }
        // Reads the key by its literal name instead of through StoredMru, which pins the group and
        // the numbering from 1 that existing settings files rely on.
        QSettings raw(SettingsFile(), QSettings::IniFormat);
        QCOMPARE(raw.value("MRU Files/File1").toString(), files_->filePath("a.ftp"));
    }

    void mruEmptyListLeavesStoredOne() {
        const QString vanished = files_->filePath("gone.ftp");
        StoreMru({{"File1", vanished}});
        Owner o;
        QVERIFY(o.recent->actions().isEmpty());
        QVERIFY(o.doc->CloseQuery());
        // An empty menu does not overwrite the stored list, so a file that is only absent for now
        // can appear again at a later start.
        QCOMPARE(StoredMru(), QStringList{vanished});
    }

    void mruSeparatorAfterMenuOwnItems() {
        Owner o(false);
        // Added before Loaded(), so that the document finds the menu already in use and puts its
        // entries behind.
        o.recent->addAction("Own entry");
        o.doc->Loaded();
        QVERIFY(o.doc->OpenFile(file("a.ftp")));
        QVERIFY(o.doc->OpenFile(file("b.ftp")));
        const QList<QAction*> actions = o.recent->actions();
        // Own entry, separator and two files. A second separator for the second file would make it
        // five.
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions.at(0)->text(), QString("Own entry"));
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(2)->text(), QString("&1  b.ftp"));
        QVERIFY(o.doc->CloseQuery());
        // The menu's own entry and the separator are not stored as files.
        QCOMPARE(StoredMru(), QStringList({files_->filePath("b.ftp"), files_->filePath("a.ftp")}));
    }

    void mruShownButNotStoredWithoutPath() {
        Owner o(false);
        o.doc->SetMRUPath("");
        o.doc->Loaded();
        QVERIFY(o.doc->OpenFile(file("a.ftp")));
        QVERIFY(o.doc->CloseQuery());
        QCOMPARE(o.recent->actions().size(), 1); // shown, not stored
        // init() has emptied the settings folder, so the file could exist only if the document had
        // written it.
        QVERIFY(!QFile::exists(SettingsFile()));
    }

    void mruItemClickOpensFile() {
        Owner o;
        const QString a = file("a.ftp");
        const QString b = file("b.ftp");
        QVERIFY(o.doc->OpenFile(a));
        QVERIFY(o.doc->OpenFile(b));
        // Entry 1 is a.ftp, the older of the two. The QPointer turns null when the action is
        // deleted.
        QPointer<QAction> clicked = o.recent->actions().at(1);
        o.log.clear();
        clicked->trigger();
        QCOMPARE(o.doc->FileName(), a);
        QCOMPARE(o.log, QStringList({"clear", "read " + a}));
        QCOMPARE(o.menuPaths(), QStringList({a, b}));
        // The menu is rebuilt while the action is still delivering its signal, so the old entry
        // may go only later, once the event loop runs. QTRY_VERIFY keeps the loop running until
        // then or until it times out.
        QTRY_VERIFY(clicked.isNull()); // the clicked entry was replaced and goes away
    }

    // Extension, key name, description and AutoRegister are all required; each row after the first
    // takes away one of them.
    void registration_data() {
        QTest::addColumn<bool>("autoRegister");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("written");
        QTest::newRow("profiles") << true << "ftp"
                                  << "Tolvane.Profile.1"
                                  << "Tolvane Profile" << true;
        QTest::newRow("no extension") << true << ""
                                      << "Tolvane.Profile.1"
                                      << "Tolvane Profile" << false;
        QTest::newRow("no key name") << true << "ftp"
                                     << ""
                                     << "Tolvane Profile" << false;
        QTest::newRow("no description") << true << "ftp"
                                        << "Tolvane.Profile.1"
                                        << "" << false;
        QTest::newRow("not asked for") << false << "ftp"
                                       << "Tolvane.Profile.1"
                                       << "Tolvane Profile" << false;
    }

    void registration() {
        QFETCH(bool, autoRegister);
        QFETCH(QString, extension);
        QFETCH(QString, key);
        QFETCH(QString, description);
        QFETCH(bool, written);
        const QString package = testenv::DataHome() + "/mime/packages/Tolvane.Profile.1.xml";
        const QString entry = testenv::DataHome() + "/applications/Tolvane.Profile.1.desktop";
        // The second start finds the files of the first. The package has been emptied and the
        // entry removed by then, so the contents below can come only from a new registration.
        for (int start = 1; start <= 2; ++start) {
            if (QFile::exists(package)) { // what the desktop held is overwritten at each start
                QFile f(package);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QFile::remove(entry);
            }
            // Registration happens in Loaded(), so the properties must be set before it is called.
            Owner o(false);
            o.doc->SetAutoRegister(autoRegister);
            o.doc->SetExtension(extension);
            o.doc->SetRegKeyName(key);
            o.doc->SetRegDescription(description);
            o.doc->SetRegIconName("org.example.Icon");
            o.doc->Loaded();
            QCOMPARE(QFile::exists(package), written);
            QCOMPARE(QFile::exists(entry), written);
            if (!written) {
                // The whole data folder is checked, since with an empty key name a stray file
                // would not have the name tested above.
                QVERIFY(QDir(testenv::DataHome()).isEmpty());
                continue;
            }
            QFile p(package);
            QVERIFY(p.open(QIODevice::ReadOnly));
            const QString xml = QString::fromUtf8(p.readAll());
            // The type is "application/x-" followed by the key name in lower case, while the file
            // names keep its capitals.
            QVERIFY2(xml.contains("<mime-type type=\"application/x-tolvane.profile.1\">"),
                     qPrintable(xml));
            QVERIFY(xml.contains("<comment>Tolvane Profile</comment>"));
            QVERIFY(xml.contains("<glob pattern=\"*.ftp\"/>"));
            QFile e(entry);
            QVERIFY(e.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(e.readAll()).split('\n');
            // The program's path is quoted so that spaces in it do no harm, and %f is where the
            // desktop puts the file to open.
            QVERIFY(lines.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\" %f"));
            // Must equal the type declared in the package, since that is what ties the file
            // extension to this program.
            QVERIFY(lines.contains("MimeType=application/x-tolvane.profile.1;"));
            QVERIFY(lines.contains("Name=Tolvane Daemon Manager"));
            QVERIFY(lines.contains("Icon=org.example.Icon"));
            // Lets the desktop match a running window to this entry, and so to its name and icon.
            QVERIFY(lines.contains("StartupWMClass=" + QCoreApplication::applicationName()));
        }
    }
};

// The include after this line brings in the generated code for the Q_OBJECT class, which has to be
// compiled here because the class is declared in a source file.
TVN_COMPONENTS_TEST_MAIN(TestTDocument)
#include "test_tdocument.moc"
