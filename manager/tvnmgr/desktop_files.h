// SPDX-License-Identifier: MIT
// The manager's files on the desktop: what an install puts under share/ (desktop entry, MIME
// package, icons), the name they go by, and the icons a program that is not installed gives
// the user's own data folder.
#pragma once

#include <QString>

// The desktop entry's name without ".desktop"; also the icon's and the MIME package's.
QString DesktopId();
// Whether an install's entry and MIME package are in a system data folder: then they tell the
// desktop about profiles, and the program registers nothing in the user's own folder.
bool InstalledDesktopFilesPresent();
// Draws the icon into the hicolor theme of the user's data folder ($XDG_DATA_HOME), where the
// user's own file-type entry finds it. Failures are ignored, as that entry's.
void WriteUserIcons();
