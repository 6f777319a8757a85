// The manager's files on the desktop: what an install puts under share/ (desktop entry, MIME
// package) and the name they go by.
#pragma once

#include <QString>

// The desktop entry's name without ".desktop"; also the icon's and the MIME package's.
QString DesktopId();
// Whether an install's entry and MIME package are in a system data folder: then they tell the
// desktop about profiles, and the program registers nothing in the user's own folder.
bool InstalledDesktopFilesPresent();
