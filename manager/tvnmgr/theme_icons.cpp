// SPDX-License-Identifier: MIT
#include "theme_icons.h"

#include "artwork.h"

#include <QDir>
#include <QImage>
#include <QSaveFile>

namespace {

// The build's list, so that what it installs and what a user's folder gets are the same sizes.
constexpr int kSizes[] = {TVN_ICON_SIZES};

} // namespace

QString WriteThemeIcons(const QString& themeFolder, const QString& name) {
    for (int size : kSizes) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(themeFolder).arg(size);
        const QString path = folder + QLatin1Char('/') + name + QLatin1String(".png");
        // Whole or not at all: a desktop may read the icon while it is written.
        QSaveFile file(path);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
            !TolvaneIconImage(size).save(&file, "PNG") || !file.commit())
            return path;
    }
    return {};
}
