// SPDX-License-Identifier: MIT
// The one seam through which components and the manager show message boxes and file dialogs.
// The program uses QtDialogs (real QMessageBox / QFileDialog); tests install a scripted
// implementation so no modal dialog ever blocks and the exact texts can be asserted.
#pragma once

#include <QFlags>
#include <QMap>
#include <QString>

class QWidget;

enum class MsgKind { Information, Warning, Error, Confirmation };

enum class MsgButton : unsigned {
    None = 0,
    Yes = 1u << 0,
    No = 1u << 1,
    OK = 1u << 2,
    Cancel = 1u << 3,
};
Q_DECLARE_FLAGS(MsgButtons, MsgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MsgButtons)

// What a box's buttons say instead of the standard words: verbs that name the action
// ("Stop Server" for Yes, "Don't Save" for No).
using ButtonVerbs = QMap<MsgButton, QString>;

// The answer of a box closed without a button (Escape, the window's close): Cancel, else No,
// else OK.
MsgButton EscapeAnswer(MsgButtons buttons);

// What an open or save dialog is asked to show. Filter is in the "label|pattern|label|pattern"
// form the document component composes; QtDialogs turns it into Qt's ";;" form.
struct FileDialogRequest {
    QString title;
    QString initialDir; // empty: the dialog's default
    QString fileName;   // proposed name, empty: none
    QString defaultExt; // without the dot
    QString filter;
    bool hideReadOnly = false;
    bool fileMustExist = false;
    bool overwritePrompt = false;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a modal box and answers the button pressed (one of buttons), each button captioned
    // by its verb when it has one.
    virtual MsgButton ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                                  MsgKind kind, MsgButtons buttons,
                                  const ButtonVerbs& verbs = {}) = 0;
    // Answer the chosen full path, or an empty string when the user cancelled.
    virtual QString ChooseOpenFile(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual QString ChooseSaveFile(QWidget* parent, const FileDialogRequest& request) = 0;
    // An existing folder (request's title and initialDir), or an empty string.
    virtual QString ChooseFolder(QWidget* parent, const FileDialogRequest& request) = 0;
};

// Real Qt dialogs.
class QtDialogs : public Dialogs {
public:
    MsgButton ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                          MsgKind kind, MsgButtons buttons, const ButtonVerbs& verbs = {}) override;
    QString ChooseOpenFile(QWidget* parent, const FileDialogRequest& request) override;
    QString ChooseSaveFile(QWidget* parent, const FileDialogRequest& request) override;
    QString ChooseFolder(QWidget* parent, const FileDialogRequest& request) override;

    // Qt's ";;" filter list for a "label|pattern|..." filter ("*.*" becomes "*").
    static QString QtFilter(const QString& barFilter);
};

// The dialogs in use: QtDialogs unless something else was installed.
Dialogs& CurrentDialogs();
// Installs dialogs (not owned); nullptr restores QtDialogs.
void SetDialogs(Dialogs* dialogs);

// Installs dialogs for the lifetime of the guard and restores the previous ones afterwards.
class DialogsOverride {
public:
    explicit DialogsOverride(Dialogs& dialogs);
    ~DialogsOverride();
    DialogsOverride(const DialogsOverride&) = delete;
    DialogsOverride& operator=(const DialogsOverride&) = delete;

private:
    Dialogs* previous_;
};
