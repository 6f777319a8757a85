// SPDX-License-Identifier: MIT
// Reports a socket error with no OnErrorOccurred handler, the way the manager meets one: the box
// is answered with the button named on the command line and its texts are printed, one per line,
// before the program ends. Arguments: handle, function name, error code, OK|Cancel.
#include "dialogs.h"
#include "tsockets.h"

#include <QApplication>

#include <cstdio>

namespace {

class PrintingDialogs : public Dialogs {
public:
    explicit PrintingDialogs(MsgButton answer) : answer_(answer) {}
    MsgButton ShowMessage(QWidget*, const QString& text, const QString& caption, MsgKind,
                          MsgButtons buttons, const ButtonVerbs&) override {
        std::printf("caption=%s\ntext=%s\nbuttons=%u\n", qPrintable(caption),
                    qPrintable(QString(text).replace("\r\n", "<CRLF>")), unsigned(buttons.toInt()));
        std::fflush(stdout);
        return answer_;
    }
    QString ChooseOpenFile(QWidget*, const FileDialogRequest&) override { return {}; }
    QString ChooseSaveFile(QWidget*, const FileDialogRequest&) override { return {}; }
    QString ChooseFolder(QWidget*, const FileDialogRequest&) override { return {}; }

private:
    MsgButton answer_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 5)
        return 64;
    PrintingDialogs dialogs(QByteArray(argv[4]) == "OK" ? MsgButton::OK : MsgButton::Cancel);
    DialogsOverride seam(dialogs);
    TSockets sockets;
    sockets.ReportError(QByteArray(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]),
                        QByteArray(argv[3]).toInt());
    std::printf("returned\n");
    return 0;
}
