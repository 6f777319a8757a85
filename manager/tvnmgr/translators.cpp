// SPDX-License-Identifier: MIT
#include "translators.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Loads two catalogues for the locale, Qt's from its library folder and the program's from its
// resources, and installs each only if it loads, so a text without a translation keeps its source
// wording.
void InstallTranslators(const QLocale& locale) {
    auto* qtWords = new QTranslator(QCoreApplication::instance());
    if (qtWords->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtWords);
    // Installed last, so Qt searches it before Qt's own catalogue.
    auto* ownWords = new QTranslator(QCoreApplication::instance());
    if (ownWords->load(locale, QStringLiteral("tvnmgr"), QStringLiteral("_"),
                       QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(ownWords);
}
