// SPDX-License-Identifier: MIT
#include "scripted_dialogs.h"

// Plays back queued answers and logs each call, so a caller runs through its dialogs without a
// window. ShowMessage and ChooseFile, which serves the three file and folder calls, each take the
// front of one shared queue and append one record to shown_. Texts filters that log down to the
// messages.
QStringList ScriptedDialogs::Texts() const {
    QStringList result;
    for (const Shown& s : shown_) {
        if (s.call == Call::Message)
            result.append(s.text);
    }
    return result;
}

void ScriptedDialogs::Clear() {
    script_.clear();
    shown_.clear();
}

MsgButton ScriptedDialogs::ShowMessage(QWidget*, const QString& text, const QString& caption,
                                       MsgKind kind, MsgButtons buttons, const ButtonVerbs& verbs) {
    Shown shown;
    shown.call = Call::Message;
    shown.text = text;
    shown.caption = caption;
    shown.kind = kind;
    shown.buttons = buttons;
    shown.verbs = verbs;
    // Must be read before takeFirst, which may empty the script and make a scripted call look
    // unscripted.
    shown.unscripted = script_.isEmpty();
    const MsgButton answer = shown.unscripted ? EscapeAnswer(buttons) : script_.takeFirst().button;
    shown_.append(shown);
    return answer;
}

QString ScriptedDialogs::ChooseOpenFile(QWidget*, const FileDialogRequest& request) {
    return ChooseFile(Call::OpenFile, request);
}

QString ScriptedDialogs::ChooseSaveFile(QWidget*, const FileDialogRequest& request) {
    return ChooseFile(Call::SaveFile, request);
}

QString ScriptedDialogs::ChooseFolder(QWidget*, const FileDialogRequest& request) {
    return ChooseFile(Call::Folder, request);
}

QString ScriptedDialogs::ChooseFile(Call call, const FileDialogRequest& request) {
    Shown shown;
    shown.call = call;
    shown.request = request;
    QString answer;
    // The kind of answer is not checked: one queued by AnswerButton has an empty path and so reads
    // as a cancel.
    if (!script_.isEmpty())
        answer = script_.takeFirst().path;
    else
        shown.unscripted = true;
    shown_.append(shown);
    return answer;
}
