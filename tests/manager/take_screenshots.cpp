// SPDX-License-Identifier: MIT
// Draws the documentation's pictures of the real window on a real X server: the first run's
// wizard on its page about clients, the Settings page, or the window in a dark palette, each
// grabbed from the screen with the window manager's frame. scripts/screenshots.sh runs it under
// Xvfb and openbox as an unprivileged user.
#include "program.h"
#include "tmainform.h"
#include "twizardform.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// The window as the screen shows it, frame included, once the window manager has framed it.
bool Grab(QWidget& window, const QString& path) {
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QTest::qWait(500); // the frame and the first paint
    const QRect frame = window.frameGeometry();
    return window.screen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(path);
}

QPalette DarkPalette() {
    QPalette p = QStyleFactory::create("Fusion")->standardPalette();
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase})
        p.setColor(role, window);
    p.setColor(QPalette::Base, base);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

// A site in the user's home for the pictures of a profile.
QString WriteProfile(const QTemporaryDir& dir, bool autoListen) {
    const QString root = QDir::home().filePath("Shared files");
    QDir().mkpath(root);
    const QString path = dir.filePath("site.ftp");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("[Settings]\nLocalAddress=\nLocalPort=2121\nDynamicAddressing=1\nRootFolder=" +
                   QFile::encodeName(root) +
                   "\nAllowGuests=1\nAutoListen=" + (autoListen ? "1" : "0") +
                   "\nPassiveMode=1\nExtendedCommands=1\nFileManagement=1\nPassivePorts=\n"
                   "[Passwords]\nalice=secret\n");
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane Daemon Manager"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: take_screenshots wizard|settings|dark FILE.png\n");
        return 2;
    }
    const QString shot = arguments[1];
    const QString output = arguments[2];
    QTemporaryDir dir;
    bool saved = false;
    if (shot == "wizard") {
        // The first run opens the wizard; it is walked to its page about clients.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* wizard = qobject_cast<TWizardForm*>(QApplication::activeModalWidget());
            if (!wizard)
                return;
            poll.stop();
            auto* pages = wizard->findChild<QTabWidget*>("WizardControl");
            while (pages->currentWidget()->objectName() != "ClientsSheet")
                wizard->findChild<QPushButton*>("NextBtn")->click();
            saved = Grab(*wizard, output);
            wizard->reject();
        });
        poll.start(50);
        TMainForm* form = StartProgram({});
        EndProgram(form);
    } else {
        if (shot == "dark") {
            QApplication::setStyle(QStringLiteral("Fusion"));
            QApplication::setPalette(DarkPalette());
        }
        TMainForm* form = StartProgram({WriteProfile(dir, shot == "dark")});
        form->findChild<QTabWidget*>("MainPageControl")->setCurrentIndex(shot == "dark" ? 0 : 1);
        saved = Grab(*form, output);
        EndProgram(form);
    }
    if (!saved)
        std::fprintf(stderr, "take_screenshots: could not draw %s\n", qPrintable(output));
    return saved ? 0 : 1;
}
