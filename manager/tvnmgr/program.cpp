// SPDX-License-Identifier: MIT
#include "program.h"

#include "tmainform.h"
#include "tsockets.h"

// Creates the main window and later tears everything down; the caller holds the returned form
// until EndProgram deletes it.
TMainForm* StartProgram(const QStringList& arguments) {
    DaemonHandle = nullptr;
    auto* form = new TMainForm;
    form->FormCreate(arguments);
    return form;
}

void EndProgram(TMainForm* mainForm) {
    if (DaemonHandle) {
        TVNDestroyDaemon(DaemonHandle);
        // The window's destructor tests this handle too and would destroy the daemon again.
        DaemonHandle = nullptr;
    }
    TSockets::DestroyAll();
    delete mainForm;
}
