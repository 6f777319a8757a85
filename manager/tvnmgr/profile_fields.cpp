// SPDX-License-Identifier: MIT
#include "profile_fields.h"

#include "dialogs.h"
#include "profile_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>

// Builds the controls that edit a profile's paths and port, and converts memo text to and from
// lines. The button makers return a button without a parent, for the caller to lay out; a click
// asks CurrentDialogs() for a path and writes it into the edit, while an empty answer leaves the
// edit as it was. Paths cross to byte strings and back in the file name encoding, since
// DefaultRootFolderIn works on bytes.
QString DefaultRootFolder() {
    const QByteArray desktop =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    return QFile::decodeName(
        QByteArray::fromStdString(tvn::DefaultRootFolderIn(desktop.toStdString())));
}

QPushButton* NewBrowseButton(const QString& caption, QLineEdit* folderEdit) {
    auto* button = new QPushButton(caption);
    // With the edit as context, the connection ends when the edit is destroyed, so the captured
    // pointer is never used after that.
    QObject::connect(button, &QPushButton::clicked, folderEdit, [folderEdit] {
        FileDialogRequest request;
        request.title = QCoreApplication::translate("ProfileFields", "Root folder for site");
        // A folder still to be made opens the dialog at the nearest one that exists.
        QString start = folderEdit->text().isEmpty()
                            ? QDir::homePath()
                            : QDir::cleanPath(QDir(folderEdit->text()).absolutePath());
        // With only /srv existing, /srv/a/b becomes /srv/a, then /srv. The path is absolute, so
        // the walk ends at / at the latest.
        while (!QFileInfo(start).isDir() && start != QLatin1String("/"))
            start = QFileInfo(start).path();
        request.initialDir = start;
        const QString chosen = CurrentDialogs().ChooseFolder(folderEdit->window(), request);
        if (!chosen.isEmpty())
            folderEdit->setText(QDir::toNativeSeparators(chosen));
    });
    return button;
}

QPushButton* NewFileBrowseButton(const QString& caption, const QString& title,
                                 QLineEdit* fileEdit) {
    auto* button = new QPushButton(caption);
    QObject::connect(button, &QPushButton::clicked, fileEdit, [fileEdit, title] {
        FileDialogRequest request;
        request.title = title;
        request.fileMustExist = true;
        request.filter = QCoreApplication::translate(
            "ProfileFields", "PEM files (*.pem *.crt *.key)|*.pem *.crt *.key|All files "
                             "(*)|*");
        if (!fileEdit->text().isEmpty())
            request.initialDir = QFileInfo(fileEdit->text()).absolutePath();
        const QString chosen = CurrentDialogs().ChooseOpenFile(fileEdit->window(), request);
        if (!chosen.isEmpty())
            fileEdit->setText(QDir::toNativeSeparators(chosen));
    });
    return button;
}

QSpinBox* NewPortField(int value, QWidget* parent) {
    auto* field = new QSpinBox(parent);
    // The range must come before the value: a new spin box holds 0 to 99 and would cut 2121 to 99.
    field->setRange(1, 65535);
    field->setValue(value);
    // Leaving the field with a value out of range puts the nearer bound in.
    field->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return field;
}

int PortFieldValue(const QSpinBox* field) {
    bool ok = false;
    // Reads the text as it stands, since value() may still hold the number from before the field
    // was emptied.
    const int value = field->cleanText().trimmed().toInt(&ok);
    if (!ok)
        return 1;
    return qBound(1, value, 65535);
}

QStringList MemoLines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits into a, b and an empty string, which goes; "a\n\n" still keeps one empty
    // line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void SetMemoLines(QPlainTextEdit* memo, const QStringList& lines) {
    memo->setPlainText(lines.join(QLatin1Char('\n')));
}
