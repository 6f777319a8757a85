// SPDX-License-Identifier: MIT
// Writes the program's icon as PNG files of the hicolor theme: OUTPUT/SIZExSIZE/apps/NAME.png.
// Run by the build, so the installed icons are the ones the window draws.
// Usage: tvnmgr_write_icons OUTPUT NAME
#include "theme_icons.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT NAME\n", argv[0]);
        return 2;
    }
    const QString failed =
        WriteThemeIcons(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(failed));
        return 1;
    }
    return 0;
}
