// Writes the program's icon as PNG files of the hicolor theme: OUTPUT/SIZExSIZE/apps/NAME.png.
// Run by the build, so the installed icons are the ones the window draws.
// Usage: tvnmgr_write_icons OUTPUT NAME SIZE...
#include "artwork.h"

#include <QDir>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTPUT NAME SIZE...\n", argv[0]);
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        const QString path = folder + QLatin1Char('/') + QString::fromLocal8Bit(argv[2]) + ".png";
        if (size <= 0 || !QDir().mkpath(folder) || !TolvaneIconImage(size).save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    return 0;
}
