// SPDX-License-Identifier: MIT
#include "filetype.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace {

// Quoting of an Exec argument by the desktop entry rules: inside double quotes, backslash, quote,
// backquote and dollar are escaped; the file's own string escaping then doubles each backslash.
QString ExecQuoted(const QString& path) {
    QString quoted;
    for (QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Runs after the loop so that the backslashes just added are doubled too: a dollar sign ends
    // up behind two backslashes, and a single backslash becomes four.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // A percent sign starts a field code such as %f in an Exec line, so a literal one is doubled.
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Keys hold one line; a line break would start a new key.
QString EntryValue(QString value) {
    // Backslashes go first; done last, this would also double those that the line break
    // replacements add.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    value.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return value;
}

void WriteFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves the earlier file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(contents);
    file.commit();
}

void RunTool(const QString& tool, const QString& folder) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, {folder});
    // Bounded so that a hanging tool cannot hold up the program's start.
    if (!process.waitForFinished(5000))
        process.kill();
    // Lets a tool that was just killed end before process is destroyed; it returns at once when
    // the tool has already finished.
    process.waitForFinished(1000);
}

} // namespace

void UnregisterFileType(const FileTypeRegistration& r) {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return;
    const QString mimeFolder = dataHome + QLatin1String("/mime");
    const QString appFolder = dataHome + QLatin1String("/applications");
    bool removed =
        QFile::remove(mimeFolder + QLatin1String("/packages/") + r.keyName + QLatin1String(".xml"));
    // The entry lies under entryId when there is one, else under keyName, and an older one may
    // remain under keyName, so both names are tried. The |= operator evaluates its right side
    // regardless, so the second removal runs even after the first succeeded.
    for (const QString& id : {r.entryId, r.keyName})
        if (!id.isEmpty())
            removed |= QFile::remove(appFolder + QLatin1Char('/') + id + QLatin1String(".desktop"));
    // With nothing deleted the caches are still right, and a repeated call avoids waiting for two
    // tools.
    if (!removed)
        return;
    RunTool(QStringLiteral("update-mime-database"), mimeFolder);
    RunTool(QStringLiteral("update-desktop-database"), appFolder);
}

// Lowers the key and turns each character outside a-z, 0-9 and ". - + _" into a hyphen: "My
// Type/1" gives "application/x-my-type-1". Keys that differ only in case or in replaced characters
// therefore share one type.
QString MimeTypeForKey(const QString& keyName) {
    QString subtype;
    for (QChar c : keyName.toLower()) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             c == QLatin1Char('.') || c == QLatin1Char('-') ||
                             c == QLatin1Char('+') || c == QLatin1Char('_');
        subtype += allowed ? c : QLatin1Char('-');
    }
    return QLatin1String("application/x-") + subtype;
}

void RegisterFileType(const FileTypeRegistration& r) {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return;
    // Both files carry this type: the package ties the extension to it and the entry claims it. If
    // the two differed, the extension would no longer lead to the program.
    const QString mimeType = MimeTypeForKey(r.keyName);

    QByteArray package;
    QXmlStreamWriter xml(&package);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("mime-info"));
    xml.writeDefaultNamespace(
        QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    xml.writeStartElement(QStringLiteral("mime-type"));
    xml.writeAttribute(QStringLiteral("type"), mimeType);
    xml.writeTextElement(QStringLiteral("comment"), r.description);
    // An empty element still accepts attributes, so pattern lands on glob, and the two end calls
    // below close mime-type and mime-info.
    xml.writeEmptyElement(QStringLiteral("glob"));
    xml.writeAttribute(QStringLiteral("pattern"), QLatin1String("*.") + r.extension);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    const QString mimeFolder = dataHome + QLatin1String("/mime");
    WriteFile(mimeFolder + QLatin1String("/packages/") + r.keyName + QLatin1String(".xml"),
              package);

    const QString name =
        r.programName.isEmpty() ? QFileInfo(r.programPath).fileName() : r.programName;
    // Each key written from here on ends with a line break, so the optional ones below can simply
    // be appended. The %f stays outside the quoted path, where the desktop puts the file to open.
    // mimeType needs no escaping, as MimeTypeForKey leaves no special characters in it.
    QString entry = QLatin1String("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=") +
                    EntryValue(name) + QLatin1String("\nComment=") + EntryValue(r.description) +
                    QLatin1String("\nExec=") + ExecQuoted(r.programPath) +
                    QLatin1String(" %f\nMimeType=") + mimeType +
                    QLatin1String(";\nTerminal=false\n");
    if (r.launcher) {
        if (!r.genericName.isEmpty())
            entry += QLatin1String("GenericName=") + EntryValue(r.genericName) + QLatin1Char('\n');
        if (!r.categories.isEmpty())
            entry += QLatin1String("Categories=") + EntryValue(r.categories) + QLatin1Char('\n');
    } else {
        // Keeps the entry out of the menu while it can still open files of the type.
        entry += QLatin1String("NoDisplay=true\n");
    }
    if (!r.iconName.isEmpty())
        entry += QLatin1String("Icon=") + EntryValue(r.iconName) + QLatin1Char('\n');
    if (!r.windowClass.isEmpty())
        entry += QLatin1String("StartupWMClass=") + EntryValue(r.windowClass) + QLatin1Char('\n');
    const QString appFolder = dataHome + QLatin1String("/applications");
    const QString id = r.entryId.isEmpty() ? r.keyName : r.entryId;
    WriteFile(appFolder + QLatin1Char('/') + id + QLatin1String(".desktop"), entry.toUtf8());
    // An earlier version's entry under the type's own name would list the program twice.
    if (id != r.keyName)
        QFile::remove(appFolder + QLatin1Char('/') + r.keyName + QLatin1String(".desktop"));

    // The tools build their caches from what the folders hold, so they run after both files are
    // written and the old entry is gone. Each call blocks, for about six seconds at worst.
    RunTool(QStringLiteral("update-mime-database"), mimeFolder);
    RunTool(QStringLiteral("update-desktop-database"), appFolder);
}
