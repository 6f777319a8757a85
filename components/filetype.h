// SPDX-License-Identifier: MIT
// Registers a document extension with the desktop: a shared-mime-info package for "*.<ext>"
// and a .desktop entry that opens such files with the running program, under $XDG_DATA_HOME;
// the entry may also be the program's launcher in the desktop's menu.
#pragma once

#include <QString>

struct FileTypeRegistration {
    QString extension;     // without the dot
    QString keyName;       // e.g. "Tolvane.Profile.1": names the package, entry and MIME type
    QString description;   // the type's comment
    QString programName;   // the entry's name; empty: the program's file name
    QString programPath;   // the program that opens the files
    QString iconName;      // the icon theme's name for the entry's icon; empty: no icon
    QString windowClass;   // the class of the program's windows, which ties them to the entry
    QString entryId;       // the entry's file name without ".desktop"; empty: keyName
    bool launcher = false; // shown in the menu, with genericName and categories
    QString genericName;
    QString categories; // "Network;FileTransfer;"
};

// The MIME type a key name stands for ("Tolvane.Profile.1" -> "application/x-tolvane.profile.1").
QString MimeTypeForKey(const QString& keyName);
// Writes (overwrites) the package and the entry, then refreshes the desktop's caches when their
// tools are installed. Failures are ignored.
void RegisterFileType(const FileTypeRegistration& registration);
// Removes what RegisterFileType wrote for registration (a stale entry of keyName too), then
// refreshes the caches. Failures are ignored.
void UnregisterFileType(const FileTypeRegistration& registration);
