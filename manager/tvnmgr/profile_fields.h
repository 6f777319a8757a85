// SPDX-License-Identifier: MIT
// The fields that edit a profile, shared by the main window's pages and the wizard: the values
// the wizard hands over, and the controls both of them build the same way.
#pragma once

#include <QString>
#include <QStringList>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QWidget;

// What the wizard's pages hold when it finishes, as the main window's fields take them.
struct ProfileFields {
    bool dynamicAddressing = true;
    QString address;
    int port = 21;
    QString rootFolder;
    bool allowGuests = true;
    QStringList passwords; // NAME=PASSWORD lines
    // How clients connect; the wizard proposes what most clients and file managers need.
    bool passiveMode = true;
    bool extendedCommands = true;
    bool fileManagement = true;
};

// The root folder a new profile proposes: TVNRoot in the desktop folder (XDG_DESKTOP_DIR).
QString DefaultRootFolder();

// A button that lets the user pick an existing folder for folderEdit.
QPushButton* NewBrowseButton(const QString& caption, QLineEdit* folderEdit);

// A button that lets the user pick an existing file for fileEdit; title names what it is for.
QPushButton* NewFileBrowseButton(const QString& caption, const QString& title, QLineEdit* fileEdit);

// A port field of 1 to 65535.
QSpinBox* NewPortField(int value, QWidget* parent = nullptr);
// The value of a port field: a text that is not an integer reads as 1, others are limited to
// 1..65535.
int PortFieldValue(const QSpinBox* field);

// The lines of a memo as the profile keeps them (a final line break adds no empty line).
QStringList MemoLines(const QPlainTextEdit* memo);
void SetMemoLines(QPlainTextEdit* memo, const QStringList& lines);
