// tvnmgr: the Tolvane Daemon Manager.
#include "artwork.h"
#include "program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Without a display Qt would abort with a terse message; say what to do instead.
bool HasDisplay() {
    auto set = [](const char* name) {
        const char* value = getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        fprintf(stderr, "tvnmgr: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                        "Run a profile without a window with: tvnserve PROFILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane Daemon Manager"));
    QApplication::setWindowIcon(TolvaneIcon());
    TMainForm* form = StartProgram(QApplication::arguments().mid(1));
    const int result = QApplication::exec();
    EndProgram(form);
    return result;
}
