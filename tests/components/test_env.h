// SPDX-License-Identifier: MIT
// Runs a Qt Test object with the home, settings and data folders in a fresh temporary folder,
// so that no test reads or writes the user's real settings, MIME packages or desktop entries.
#pragma once

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace testenv {

// Must run before the first QSettings or QStandardPaths use: both cache what they find.
inline void IsolateHome(const QString& root) {
    const QByteArray base = QFile::encodeName(root);
    for (const char* sub : {"/home", "/config", "/data", "/cache"})
        QDir().mkpath(root + QLatin1String(sub));
    setenv("HOME", base + "/home", 1);
    setenv("XDG_CONFIG_HOME", base + "/config", 1);
    setenv("XDG_DATA_HOME", base + "/data", 1);
    setenv("XDG_CACHE_HOME", base + "/cache", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

inline QString ConfigHome() {
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
}
inline QString DataHome() {
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
}

// Empties the settings and data folders between tests.
inline void WipeHome() {
    for (const QString& folder : {ConfigHome(), DataHome()}) {
        QDir dir(folder);
        dir.removeRecursively();
        QDir().mkpath(folder);
    }
}

} // namespace testenv

#define TVN_COMPONENTS_TEST_MAIN(TestObject)                                                       \
    int main(int argc, char** argv) {                                                              \
        QTemporaryDir root;                                                                        \
        if (!root.isValid()) {                                                                     \
            std::fprintf(stderr, "cannot create a temporary folder\n");                            \
            return EXIT_FAILURE;                                                                   \
        }                                                                                          \
        testenv::IsolateHome(root.path());                                                         \
        QApplication app(argc, argv);                                                              \
        if (!QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)               \
                 .startsWith(root.path())) {                                                       \
            std::fprintf(stderr, "settings folder is not isolated\n");                             \
            return EXIT_FAILURE;                                                                   \
        }                                                                                          \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
