// SPDX-License-Identifier: MIT
#include "desktop_files.h"

#include "theme_icons.h"

#include <QFile>
#include <QStandardPaths>

// Looks for an installed desktop entry and MIME package, and writes icons to the user's data
// folder, all under the name DesktopId returns.
QString DesktopId() {
    return QStringLiteral(TVN_DESKTOP_ID);
}

bool InstalledDesktopFilesPresent() {
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        // The standard locations include the user's own folder, whose files do not count as an
        // install.
        if (folder == own)
            continue;
        if (QFile::exists(folder + "/applications/" + DesktopId() + ".desktop") &&
            QFile::exists(folder + "/mime/packages/" + DesktopId() + ".xml"))
            return true;
    }
    return false;
}

void WriteUserIcons() {
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty location would turn the path into "/icons/hicolor".
    if (!own.isEmpty())
        WriteThemeIcons(own + "/icons/hicolor", DesktopId());
}
