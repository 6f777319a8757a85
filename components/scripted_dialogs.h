// SPDX-License-Identifier: MIT
// Dialogs that answer from a script and remember what was shown; for tests of the components
// and of the manager. Each shown box or dialog takes the next scripted answer; when the script
// has run out, a box answers as if Escape closed it (EscapeAnswer), a file dialog is cancelled,
// and the call is flagged as unscripted.
#pragma once

#include "dialogs.h"

#include <QList>
#include <QString>

class ScriptedDialogs : public Dialogs {
public:
    enum class Call { Message, OpenFile, SaveFile, Folder };

    struct Shown {
        Call call = Call::Message;
        QString text;    // message text
        QString caption; // message caption
        MsgKind kind = MsgKind::Information;
        MsgButtons buttons;
        ButtonVerbs verbs;
        FileDialogRequest request; // file and folder dialogs
        bool unscripted = false;   // nothing was scripted for it
    };

    struct Answer {
        MsgButton button = MsgButton::None; // for a message box
        QString path;                       // for a file or folder dialog; empty: cancelled
    };

    void AnswerButton(MsgButton button) { script_.append({button, {}}); }
    void AnswerFile(const QString& path) { script_.append({MsgButton::None, path}); }
    void AnswerCancelFile() { script_.append({MsgButton::None, {}}); }

    const QList<Shown>& ShownBoxes() const { return shown_; }
    QStringList Texts() const; // message texts in order
    int PendingAnswers() const { return int(script_.size()); }
    void Clear();

    MsgButton ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                          MsgKind kind, MsgButtons buttons, const ButtonVerbs& verbs = {}) override;
    QString ChooseOpenFile(QWidget* parent, const FileDialogRequest& request) override;
    QString ChooseSaveFile(QWidget* parent, const FileDialogRequest& request) override;
    QString ChooseFolder(QWidget* parent, const FileDialogRequest& request) override;

private:
    QString ChooseFile(Call call, const FileDialogRequest& request);

    QList<Answer> script_;
    QList<Shown> shown_;
};
