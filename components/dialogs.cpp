// SPDX-License-Identifier: MIT
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace {

// Shows message boxes and file choosers through Qt and decides which Dialogs object the callers of
// CurrentDialogs reach. While g_current is null that is the static QtDialogs, built on first use;
// DialogsOverride swaps the pointer and later puts the earlier one back. Open and save requests
// pass through ApplyCommon, which fills the dialog, and RunFileDialog, which reduces the result to
// one path or an empty string. ShowMessage uses one button table in both directions, to add
// buttons and to translate the one pressed.
QtDialogs& RealDialogs() {
    static QtDialogs instance;
    return instance;
}

// Nothing here deletes the object, so it must stay alive for as long as it is installed.
Dialogs* g_current = nullptr;

QMessageBox::Icon IconFor(MsgKind kind) {
    switch (kind) {
    case MsgKind::Information:
        return QMessageBox::Information;
    case MsgKind::Warning:
        return QMessageBox::Warning;
    case MsgKind::Error:
        return QMessageBox::Critical;
    case MsgKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

struct ButtonPair {
    MsgButton ours;
    QMessageBox::StandardButton qt;
};

// The order matters: ShowMessage adds buttons in this order and makes the first one present the
// default, so Yes with No and Cancel defaults to Yes, and OK with Cancel to OK.
constexpr ButtonPair kButtons[] = {
    {MsgButton::Yes, QMessageBox::Yes},
    {MsgButton::No, QMessageBox::No},
    {MsgButton::OK, QMessageBox::Ok},
    {MsgButton::Cancel, QMessageBox::Cancel},
};

void ApplyCommon(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setWindowTitle(request.title);
    if (!request.initialDir.isEmpty())
        dialog.setDirectory(request.initialDir);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    dialog.setDefaultSuffix(request.defaultExt);
    dialog.setNameFilter(QtDialogs::QtFilter(request.filter));
    // The read-only box of the original dialogs does not exist in Qt's, so hiding it is implied.
}

QString RunFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

MsgButton EscapeAnswer(MsgButtons buttons) {
    if (buttons.testFlag(MsgButton::Cancel))
        return MsgButton::Cancel;
    if (buttons.testFlag(MsgButton::No))
        return MsgButton::No;
    // Also the answer for Yes alone or for an empty set: closing a box never counts as Yes.
    return MsgButton::OK;
}

MsgButton QtDialogs::ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                                 MsgKind kind, MsgButtons buttons, const ButtonVerbs& verbs) {
    QMessageBox box(IconFor(kind), caption, QString(text).replace(QLatin1String("\r\n"), "\n"),
                    QMessageBox::NoButton, parent);
    QMessageBox::StandardButton first = QMessageBox::NoButton;
    for (const ButtonPair& pair : kButtons) {
        if (buttons.testFlag(pair.ours)) {
            QPushButton* button = box.addButton(pair.qt);
            // Only the caption changes; exec still reports the standard button, so the lookup
            // below works with any verb.
            if (verbs.contains(pair.ours))
                button->setText(verbs.value(pair.ours));
            if (first == QMessageBox::NoButton)
                first = pair.qt;
        }
    }
    // None of the four flags was set, so the box gets an OK button and can still be answered.
    if (first == QMessageBox::NoButton) {
        box.addButton(QMessageBox::Ok);
        first = QMessageBox::Ok;
    }
    box.setDefaultButton(first);
    const int pressed = box.exec();
    for (const ButtonPair& pair : kButtons) {
        if (pressed == pair.qt)
            return pair.ours;
    }
    return EscapeAnswer(buttons);
}

QString QtDialogs::ChooseOpenFile(QWidget* parent, const FileDialogRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    ApplyCommon(dialog, request);
    return RunFileDialog(dialog);
}

QString QtDialogs::ChooseSaveFile(QWidget* parent, const FileDialogRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The option is the negative of the request: with overwritePrompt left false, Qt replaces the
    // question with silence.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    ApplyCommon(dialog, request);
    return RunFileDialog(dialog);
}

QString QtDialogs::ChooseFolder(QWidget* parent, const FileDialogRequest& request) {
    return QFileDialog::getExistingDirectory(parent, request.title, request.initialDir);
}

// Takes the parts in pairs: "Profile (*.ftp)|*.ftp|All Files (*.*)|*.*" becomes "Profile
// (*.ftp);;All Files (*)". A last label without a pattern is dropped, and an empty filter gives an
// empty result.
QString QtDialogs::QtFilter(const QString& barFilter) {
    const QStringList parts = barFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i].trimmed();
        // Qt reads the patterns from the label's last parentheses, so put the real ones there.
        const qsizetype open = label.lastIndexOf(QLatin1Char('('));
        // Above zero, not from zero: a label that is nothing but parentheses is kept, as cutting
        // it would leave no name.
        if (open > 0 && label.endsWith(QLatin1Char(')')))
            label = label.left(open).trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*"); // on Linux a name need not have a dot
        }
        filters.append(label + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return filters.join(QLatin1String(";;"));
}

Dialogs& CurrentDialogs() {
    return g_current ? *g_current : RealDialogs();
}

void SetDialogs(Dialogs* dialogs) {
    g_current = dialogs;
}

// The initializer saves the old pointer before the body replaces it. Nested guards must end in
// reverse order, or an earlier one would bring back the wrong dialogs.
DialogsOverride::DialogsOverride(Dialogs& dialogs) : previous_(g_current) {
    SetDialogs(&dialogs);
}

DialogsOverride::~DialogsOverride() {
    SetDialogs(previous_);
}
