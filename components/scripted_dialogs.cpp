#include "scripted_dialogs.h"

QStringList ScriptedDialogs::texts() const {
    QStringList result;
    for (const Shown& s : m_shown) {
        if (s.call == Call::Message)
            result.append(s.text);
    }
    return result;
}

void ScriptedDialogs::clear() {
    m_script.clear();
    m_shown.clear();
}

MsgButton ScriptedDialogs::ShowMessage(QWidget*, const QString& text, const QString& caption,
                                       MsgKind kind, MsgButtons buttons) {
    Shown shown;
    shown.call = Call::Message;
    shown.text = text;
    shown.caption = caption;
    shown.kind = kind;
    shown.buttons = buttons;
    shown.unscripted = m_script.isEmpty();
    const MsgButton answer = shown.unscripted ? EscapeAnswer(buttons) : m_script.takeFirst().button;
    m_shown.append(shown);
    return answer;
}

QString ScriptedDialogs::ChooseOpenFile(QWidget*, const FileDialogRequest& request) {
    return chooseFile(Call::OpenFile, request);
}

QString ScriptedDialogs::ChooseSaveFile(QWidget*, const FileDialogRequest& request) {
    return chooseFile(Call::SaveFile, request);
}

QString ScriptedDialogs::chooseFile(Call call, const FileDialogRequest& request) {
    Shown shown;
    shown.call = call;
    shown.request = request;
    QString answer;
    if (!m_script.isEmpty())
        answer = m_script.takeFirst().path;
    else
        shown.unscripted = true;
    m_shown.append(shown);
    return answer;
}
