// SPDX-License-Identifier: MIT
// The window in German, as LANG=de_DE.UTF-8 LANGUAGE=de starts it (ctest sets them): the
// translation is found for the desktop's language, and its captions keep one Alt letter each.
#include "mnemonics.h"
#include "translators.h"
#include "window_fixture.h"

#include <QLocale>
#include <QMenu>
#include <QPushButton>

class TestTranslation : public QObject, public WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCOMPARE(QLocale().uiLanguages().value(0).left(2), QStringLiteral("de"));
        InstallTranslators(QLocale());
    }
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void theWindowSpeaksGerman() {
        TMainForm& form = Start();
        auto* pages = Child<QTabWidget>(form, "MainPageControl");
        QCOMPARE(pages->tabText(0), QStringLiteral("Ben&utzer"));
        QCOMPARE(pages->tabText(1), QStringLiteral("&Einstellungen"));
        QCOMPARE(pages->tabText(2), QStringLiteral("Pass&wörter"));
        QCOMPARE(Child<QPushButton>(form, "ListenBtn")->text(), QStringLiteral("&Starten"));
        QCOMPARE(Child<QLabel>(form, "StatusLabel")->text(),
                 QStringLiteral("Nicht empfangsbereit"));
        QCOMPARE(Child<QPushButton>(form, "CloseBtn")->toolTip(),
                 QStringLiteral("Stoppt den Server und schließt das Fenster (Strg+Q)"));
        TWizardForm wizard(&form);
        QCOMPARE(wizard.windowTitle(), QStringLiteral("Tolvane-Assistent für neue Profile"));
        QCOMPARE(Child<QPushButton>(wizard, "NextBtn")->text(), QStringLiteral("&Weiter"));
    }

    // Alt and a letter reach one control each, in the window and in the wizard, and one entry
    // each in the Profiles menu; the desktop's keys stay those of every language.
    void eachCaptionKeepsALetterOfItsOwn() {
        TMainForm& form = Start();
        TWizardForm wizard(&form);
        for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&wizard)}) {
            const QStringList captions = Captions(*window);
            const QString fault = MnemonicFault(captions, QStringLiteral("Abbrechen"));
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            QVERIFY(captions.size() > 5);
        }
        QStringList entries;
        QStringList keys;
        for (QAction* item : Child<QMenu>(form, "ProfileMenu")->actions()) {
            if (item->isSeparator())
                continue;
            entries << item->text();
            if (!item->menu())
                keys << item->shortcut().toString();
        }
        QCOMPARE(entries, QStringList({"&Neu...", "Ö&ffnen...", "&Speichern", "Speichern &unter...",
                                       "S&chließen", "&Zuletzt geöffnet", "&Hilfe", "&Beenden"}));
        const QString fault = MnemonicFault(entries);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(keys, QStringList({"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+W", "F1",
                                    "Ctrl+Q"}));
    }
};

TVN_COMPONENTS_TEST_MAIN(TestTranslation)
#include "test_translation.moc"
