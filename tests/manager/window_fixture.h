// SPDX-License-Identifier: MIT
// What the window tests share: the program started on a real main window with scripted dialogs,
// profile files and site folders in a temporary folder, and looks at the users view.
#pragma once

#include "free_port.h"
#include "ftp_test_client.h"
#include "program.h"
#include "scripted_dialogs.h"
#include "test_env.h"
#include "tmainform.h"
#include "twizardform.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

// A widget of a window by its objectName, as the window names it; a missing one stops the run.
template <typename Widget> Widget* Child(const QObject& window, const char* name) {
    Widget* child = window.findChild<Widget*>(QLatin1String(name));
    if (!child)
        qFatal("%s has no %s named %s", qPrintable(window.objectName()),
               Widget::staticMetaObject.className(), name);
    return child;
}

class WindowFixture {
public:
    // Per test: fresh settings, dialogs that answer from a script, and an empty folder.
    void SetUp() {
        testenv::WipeHome();
        dialogs_ = std::make_unique<ScriptedDialogs>();
        seam_ = std::make_unique<DialogsOverride>(*dialogs_);
        dir_ = std::make_unique<QTemporaryDir>();
    }

    // Ends the program as main() does; every dialog shown must have had its scripted answer.
    void TearDown() {
        if (form_)
            EndProgram(form_);
        form_ = nullptr;
        seam_.reset();
        if (dialogs_) {
            for (const ScriptedDialogs::Shown& shown : dialogs_->ShownBoxes())
                QVERIFY2(!shown.unscripted, qPrintable("unscripted: " + shown.text));
            QCOMPARE(dialogs_->PendingAnswers(), 0);
        }
        dialogs_.reset();
        dir_.reset();
    }

    // The program as started with arguments. A first start opens the wizard, which firstRun
    // drives (by default it is cancelled, leaving the cleared profile).
    TMainForm& Start(const QStringList& arguments = {},
                     std::function<void(TWizardForm&)> firstRun = {}) {
        firstRunWizards_ = 0;
        QPointer<QTimer> poll = WhenModal([&](QWidget* modal) {
            if (auto* wizard = qobject_cast<TWizardForm*>(modal)) {
                ++firstRunWizards_;
                if (firstRun)
                    firstRun(*wizard);
                if (wizard->isVisible())
                    wizard->reject();
            }
        });
        form_ = StartProgram(arguments);
        delete poll;
        return *form_;
    }
    // How many wizards the last Start opened by itself.
    int FirstRunWizards() const { return firstRunWizards_; }
    TMainForm& Form() { return *form_; }
    ScriptedDialogs& Dialogs() { return *dialogs_; }

    QString Path(const QString& name) const { return dir_->filePath(name); }
    QString TempPath() const { return dir_->path(); }

    // A folder in the temporary folder, made when missing.
    QString Folder(const QString& name) const {
        QDir().mkpath(Path(name));
        return Path(name);
    }

    // A profile (".ftp") is made owner-only, as the window saves it: one that others can read
    // gets a warning when it is opened.
    QString WriteFile(const QString& name, const QByteArray& text) const {
        QFile file(Path(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        if (name.endsWith(".ftp"))
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return Path(name);
    }

    QByteArray ReadFile(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A profile that listens on 127.0.0.1 at a port the system picks (LocalPort 0).
    static QByteArray LoopbackProfile(const QString& root, const QByteArray& settings = {},
                                      const QByteArray& passwords = {}) {
        return "[Settings]\nLocalAddress=127.0.0.1\nLocalPort=0\nDynamicAddressing=0\n"
               "RootFolder=" +
               QFile::encodeName(root) + "\n" + settings + "[Passwords]\n" + passwords;
    }

    // The port the daemon listens on, as the header shows it.
    quint16 ListeningPort() const {
        return quint16(Child<QLineEdit>(*form_, "DPortEdit")->text().toUInt());
    }

    QTreeWidget* UsersView() const { return Child<QTreeWidget>(*form_, "StatusView"); }
    int Rows() const { return UsersView()->topLevelItemCount(); }
    // "user | origin | status" of row i.
    QString Row(int i) const {
        QTreeWidgetItem* row = UsersView()->topLevelItem(i);
        return row ? row->text(0) + " | " + row->text(1) + " | " + row->text(2) : QString();
    }
    int RowOf(const QString& origin) const {
        for (int i = 0; i < Rows(); ++i)
            if (UsersView()->topLevelItem(i)->text(1) == origin)
                return i;
        return -1;
    }
    QString SelectedOrigin() const {
        const auto selected = UsersView()->selectedItems();
        return selected.isEmpty() ? QString() : selected.first()->text(1);
    }

    // Runs action once a modal window is up (a modal loop blocks the caller until it closes).
    // The poll ends after the action; deleting the timer returned cancels it before.
    static QTimer* WhenModal(std::function<void(QWidget*)> action) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                poll->stop();
                poll->deleteLater();
                action(modal);
            }
        });
        poll->start(10);
        return poll;
    }

private:
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<DialogsOverride> seam_;
    std::unique_ptr<QTemporaryDir> dir_;
    TMainForm* form_ = nullptr;
    int firstRunWizards_ = 0;
};
