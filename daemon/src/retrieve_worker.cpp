// RETR: sends a file over the data connection, as its bytes or as CR LF text.
#include "ascii_text.h"
#include "daemon_limits.h"
#include "file_transfer.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

namespace {

Outcome SendFileByFile(int file, DataConnection& data) {
    for (;;) {
        if (!data.Wanted())
            return Outcome::kStopped;
        size_t sent = 0;
        DataConnection::Io io = data.SendFile(file, kTransferPiece, sent);
        if (io != DataConnection::Io::kDone)
            return OutcomeOf(io);
        if (sent == 0)
            return Outcome::kComplete;
    }
}

Outcome SendImage(int file, DataConnection& data) {
    // A file that fits sendfile's own pipe gains nothing from a pipe of ours; under TLS the
    // bytes must pass the encryption, which a pipe would go around. A connection that may not
    // wait takes sendfile too: where it stops, the file's offset says where to go on.
    struct stat info;
    if (data.Encrypted() || !data.MayWait() ||
        (fstat(file, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kSmallDownload))
        return SendFileByFile(file, data);
    PiecePipe pipe;
    if (!pipe.IsOpen())
        return SendFileByFile(file, data);
    for (bool first = true;; first = false) {
        if (!data.Wanted())
            return Outcome::kStopped;
        ssize_t got =
            splice(file, nullptr, pipe.WriteEnd(), nullptr, kTransferPiece, SPLICE_F_MOVE);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EINVAL && first)
            return SendFileByFile(file, data); // a file system without splice
        if (got < 0)
            return Outcome::kFailed;
        if (got == 0)
            return Outcome::kComplete;
        if (DataConnection::Io io = data.SendFromPipe(pipe.ReadEnd(), size_t(got));
            io != DataConnection::Io::kDone)
            return OutcomeOf(io);
    }
}

Outcome SendAscii(int file, DataConnection& data) {
    auto buffer = std::make_unique<char[]>(kReceiveBuffer);
    AsciiEncoder encoder;
    std::string wire;
    for (;;) {
        if (!data.Wanted())
            return Outcome::kStopped;
        ssize_t got = read(file, buffer.get(), kReceiveBuffer);
        if (got < 0)
            return Outcome::kFailed;
        wire.clear();
        if (got == 0)
            encoder.Finish(wire);
        else
            encoder.Feed(buffer.get(), size_t(got), wire);
        if (DataConnection::Io io = data.SendAll(wire); io != DataConnection::Io::kDone)
            return OutcomeOf(io);
        if (got == 0)
            return Outcome::kComplete;
    }
}

} // namespace

FileTransfer Download(TransferOrder order) {
    return FileTransfer(
        std::move(order), kSending, [](TransferOrder& opening) { return std::move(opening.item); },
        [](const TransferOrder& sending, int file, DataConnection& data) {
            return sending.transferType == kImage ? SendImage(file, data) : SendAscii(file, data);
        });
}

void RetrieveWorker(TransferOrder order) {
    RunOnWorker(Download(std::move(order)));
}

} // namespace tvn
