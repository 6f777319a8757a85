// SPDX-License-Identifier: MIT
#include "registry.h"

#include <QStringList>

std::unique_ptr<QSettings> OpenUserKey(const QString& path) {
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // Everything lives under Software\ in the original layout; the file system has no such level.
    if (!parts.isEmpty() &&
        parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    const QString organization = parts.isEmpty() ? QString() : parts.takeFirst();
    const QString application = parts.isEmpty() ? QString() : parts.takeFirst();
    // On Linux the native format is INI text, in "<Company>/<Program>.conf" of the config folder.
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                organization, application);
    for (const QString& group : parts)
        settings->beginGroup(group);
    return settings;
}

void MoveUserKeys(const QString& from, const QString& to) {
    const auto target = OpenUserKey(to);
    if (!target->allKeys().isEmpty())
        return;
    const auto source = OpenUserKey(from);
    for (const QString& key : source->allKeys())
        target->setValue(key, source->value(key));
}
