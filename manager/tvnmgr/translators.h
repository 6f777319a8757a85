// SPDX-License-Identifier: MIT
// The window's words in the desktop's language.
#pragma once

class QLocale;

// Installs Qt's own translations (standard buttons, file dialogs; Debian's qt6-translations-l10n
// where it is installed) and the program's, embedded at build time, for the locale's languages.
// They live as long as the program.
void InstallTranslators(const QLocale& locale);
