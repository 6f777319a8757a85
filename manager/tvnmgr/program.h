// SPDX-License-Identifier: MIT
// Start and end of tvnmgr, apart from main() so that tests run them on a real window.
#pragma once

#include <QStringList>

class TMainForm;

// Creates the main window and runs its FormCreate with the program's arguments (only the
// first is used).
TMainForm* StartProgram(const QStringList& arguments);

// After the message loop: a running daemon is destroyed while the window still exists, then
// the sockets component's instances, then the window.
void EndProgram(TMainForm* mainForm);
