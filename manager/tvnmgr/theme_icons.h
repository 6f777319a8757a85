// SPDX-License-Identifier: MIT
// The program's icon as PNG files of the hicolor theme, drawn from the window's own artwork:
// by the build for the install, and at start into the user's data folder when not installed.
#pragma once

#include <QString>

// Writes (overwrites) THEME/SIZExSIZE/apps/NAME.png at each of the theme's sizes. Answers the
// first file that could not be written, else an empty string.
QString WriteThemeIcons(const QString& themeFolder, const QString& name);
