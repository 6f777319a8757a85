// SPDX-License-Identifier: MIT
// The real Qt side of the dialog seam: filters, and a message box answered from the keyboard.
#include "dialogs.h"
#include "scripted_dialogs.h"
#include "test_env.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// Checks the conversion of filter strings, the answer and look of a real QMessageBox, and the
// scope of DialogsOverride. Each _data slot feeds rows to the slot of the same name. The message
// box runs modally inside ShowMessage, so a timer started beforehand has to inspect and answer it
// from within.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void qtFilter_data() {
        QTest::addColumn<QString>("bars");
        QTest::addColumn<QString>("qt");
        // "*.*" becomes "*", because as a glob it would miss names without a dot.
        QTest::newRow("open") << "Tolvane Profile (*.ftp)|*.ftp|All Files (*.*)|*.*"
                              << "Tolvane Profile (*.ftp);;All Files (*)";
        QTest::newRow("save") << "Tolvane Profile (*.ftp)|*.ftp"
                              << "Tolvane Profile (*.ftp)";
        // A label without patterns gets them appended, with the semicolons turned into spaces.
        QTest::newRow("label without patterns") << "Text|*.txt;*.log"
                                                << "Text (*.txt *.log)";
    }

    void qtFilter() {
        QFETCH(QString, bars);
        QFETCH(QString, qt);
        QCOMPARE(QtDialogs::QtFilter(bars), qt);
    }

    void messageBox_data() {
        QTest::addColumn<int>("press"); // a MsgButton to click, None: Escape
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << int(MsgButton::Yes) << int(MsgButton::Yes);
        QTest::newRow("No") << int(MsgButton::No) << int(MsgButton::No);
        QTest::newRow("Escape is Cancel") << int(MsgButton::None) << int(MsgButton::Cancel);
    }

    void messageBox() {
        QFETCH(int, press);
        QFETCH(int, answer);
        QString text;
        QString caption;
        int buttons = 0;
        QString yesCaption;
        QString noCaption;
        QTimer poll;
        poll.setInterval(0);
        // Ticks until the box is the active modal widget. Everything to be compared is copied
        // here, because the box is gone once ShowMessage has returned.
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the click, so that no later tick answers a second time.
            poll.stop();
            text = box->text();
            caption = box->windowTitle();
            buttons = int(box->standardButtons());
            yesCaption = box->button(QMessageBox::Yes)->text();
            noCaption = box->button(QMessageBox::No)->text();
            if (press == int(MsgButton::None))
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(press == int(MsgButton::Yes) ? QMessageBox::Yes : QMessageBox::No)
                    ->click();
        });
        poll.start();
        QtDialogs dialogs;
        const MsgButton pressed = dialogs.ShowMessage(
            nullptr, "First line\r\nSecond", "Confirm", MsgKind::Confirmation,
            MsgButton::Yes | MsgButton::No | MsgButton::Cancel, {{MsgButton::Yes, "Stop Server"}});
        QCOMPARE(int(pressed), answer);
        // A button with a verb says it; the others keep the standard words.
        QCOMPARE(yesCaption, QStringLiteral("Stop Server"));
        // Only contains, since the standard caption may carry a mnemonic mark, as in "&No".
        QVERIFY(noCaption.contains("No"));
        QCOMPARE(text, QString("First line\nSecond"));
        QCOMPARE(caption, QString("Confirm"));
        QCOMPARE(buttons, int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
    }

    void overrideRestores() {
        Dialogs* before = &CurrentDialogs();
        ScriptedDialogs scripted;
        {
            DialogsOverride seam(scripted);
            QCOMPARE(&CurrentDialogs(), static_cast<Dialogs*>(&scripted));
            // No answer is queued for this call, so the box is recorded with unscripted set, which
            // also shows that the call reached the override.
            CurrentDialogs().ShowMessage(nullptr, "t", "c", MsgKind::Warning, MsgButton::OK);
        }
        QCOMPARE(&CurrentDialogs(), before);
        QCOMPARE(scripted.ShownBoxes().size(), 1);
        QVERIFY(scripted.ShownBoxes().first().unscripted);
    }
};

TVN_COMPONENTS_TEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
