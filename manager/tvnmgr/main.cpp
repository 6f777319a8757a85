// SPDX-License-Identifier: MIT
// tvnmgr: the Tolvane Daemon Manager.
#include "artwork.h"
#include "desktop_files.h"
#include "profile_settings.h"
#include "program.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Without a display Qt would abort with a terse message.
bool HasDisplay() {
    auto set = [](const char* name) {
        const char* value = getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// A port that is free on every address of both families now, as tvnserve listens; the system
// picks it above the privileged ones. IPv4 alone where the machine has no IPv6.
int FreePort() {
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = sizeof(sockaddr_in6);
    address.ss_family = AF_INET6;
    if (fd >= 0) {
        int off = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    } else {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        length = sizeof(sockaddr_in);
        address.ss_family = AF_INET;
    }
    if (fd < 0)
        return -1;
    int port = -1;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (bind(fd, raw, length) == 0 && getsockname(fd, raw, &length) == 0)
        port = ntohs(address.ss_family == AF_INET6
                         ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    close(fd);
    return port;
}

// The console host beside this program (installed or built), else the one on the PATH; empty
// when there is none.
std::string ConsoleHostPath() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string path(self);
        path.replace(path.rfind('/') + 1, std::string::npos, "tvnserve");
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("tvnserve")))
        .toStdString();
}

// Without a display the profile given is run by the console host; without one, the default
// site folder is served to guests (downloads only) on a free port, in passive mode and with the
// extended commands.
int ServeWithoutWindow(int argc, char** argv) {
    // Nothing is announced before it is known what will serve it.
    const std::string host = ConsoleHostPath();
    if (host.empty()) {
        std::fprintf(stderr,
                     "tvnmgr: there is no display (DISPLAY and WAYLAND_DISPLAY are not set), and "
                     "no tvnserve to serve without a window, neither beside this program nor on "
                     "the PATH; install tvnserve or run tvnmgr on a desktop.\n");
        return 1;
    }
    std::fprintf(stderr,
                 "tvnmgr: there is no display (DISPLAY and WAYLAND_DISPLAY are not set), so %s "
                 "serves without a window.\n",
                 host.c_str());
    if (argc > 1) {
        std::fprintf(stderr, "tvnmgr: serving the profile %s; Ctrl+C stops it.\n", argv[1]);
        execl(host.c_str(), host.c_str(), argv[1], static_cast<char*>(nullptr));
    } else {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const std::string root = tvn::DefaultRootFolderIn(QFile::encodeName(desktop).toStdString());
        if (!QDir().mkpath(QFile::decodeName(root.c_str()))) {
            std::fprintf(stderr, "tvnmgr: could not create the site folder %s\n", root.c_str());
            return 1;
        }
        const int port = FreePort();
        if (port <= 0) {
            std::fprintf(stderr, "tvnmgr: no free port: %s\n", strerror(errno));
            return 1;
        }
        const std::string portText = std::to_string(port);
        // Passive mode and the extended commands are on, so that clients work as typed.
        std::printf("Serving %s to guests on port %d (downloads only); Ctrl+C stops it.\n"
                    "Connect with:\n"
                    "  curl ftp://127.0.0.1:%d/\n"
                    "  lftp ftp://127.0.0.1:%d\n",
                    root.c_str(), port, port, port);
        std::fflush(stdout);
        execl(host.c_str(), host.c_str(), "--port", portText.c_str(), "--root", root.c_str(),
              "--guests", "--passive", "--extended", static_cast<char*>(nullptr));
    }
    std::fprintf(stderr, "tvnmgr: cannot start %s: %s\n", host.c_str(), strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Before any profile is read: the default connection limit is derived from it.
    if (const std::string raised = tvn::RaiseDescriptorLimit(); !raised.empty())
        std::fprintf(stderr, "tvnmgr: %s\n", raised.c_str());
    if (!HasDisplay())
        return ServeWithoutWindow(argc, argv);
    QApplication app(argc, argv);
    // Qt's own words (standard buttons, file dialogs) in the desktop's language, from Debian's
    // qt6-translations-l10n where it is installed.
    QTranslator qtWords;
    if (qtWords.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtWords);
    // Also the class of the program's X11 windows, which the desktop entries name as their
    // StartupWMClass.
    QApplication::setApplicationName(QStringLiteral("Tolvane Daemon Manager"));
    QApplication::setWindowIcon(TolvaneIcon());
    // Ties the window to the installed entry and its icon (Wayland names windows by it).
    QApplication::setDesktopFileName(DesktopId());
    TMainForm* form = StartProgram(QApplication::arguments().mid(1));
    const int result = QApplication::exec();
    EndProgram(form);
    return result;
}
