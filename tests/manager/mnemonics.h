// SPDX-License-Identifier: MIT
// The Alt letters of a window's captions, for the tests that every control has one of its own,
// in every language the window speaks.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QMap>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>

// The letter after the '&' of a caption ("&&" is a literal ampersand), or 0.
inline QChar Mnemonic(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return caption[i + 1].toLower();
        ++i;
    }
    return {};
}

// Every button, check box, tab and label that names a field of window.
inline QStringList Captions(QWidget& window) {
    QStringList captions;
    for (auto* button : window.findChildren<QAbstractButton*>())
        if (button->window() == &window && !qobject_cast<QTabBar*>(button->parentWidget()))
            captions << button->text();
    for (auto* pages : window.findChildren<QTabWidget*>())
        if (pages->window() == &window && pages->tabBar()->isVisibleTo(&window))
            for (int i = 0; i < pages->count(); ++i)
                captions << pages->tabText(i);
    for (auto* label : window.findChildren<QLabel*>())
        if (label->window() == &window && label->buddy())
            captions << label->text();
    return captions;
}

// Why the captions fail to give each its own letter ("" when they do); the one Escape presses
// needs none.
inline QString MnemonicFault(const QStringList& captions, const QString& escapeCaption = {}) {
    QMap<QChar, QString> taken;
    for (const QString& caption : captions) {
        if (caption == escapeCaption)
            continue;
        const QChar letter = Mnemonic(caption);
        if (letter.isNull())
            return caption + " has no mnemonic";
        if (taken.contains(letter))
            return caption + " and " + taken.value(letter) + " share a letter";
        taken.insert(letter, caption);
    }
    return {};
}
