// SPDX-License-Identifier: MIT
// RETR: sends a file over the data connection, as its bytes or as CR LF text.
#include "ascii_text.h"
#include "daemon_limits.h"
#include "file_transfer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>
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

// Reads what the page cache holds at the file's offset, up to capacity, without waiting for the
// disk; -1 (EAGAIN, or a file system that cannot tell) when nothing is there.
ssize_t ReadCached(int file, char* buffer, size_t capacity) {
    iovec piece{buffer, capacity};
    return preadv2(file, &piece, 1, -1, RWF_NOWAIT);
}

// On the event thread nothing waits, the disk neither: a small file that the page cache holds
// whole goes out from a copy, in one send when the client takes it; what is left is the
// worker's, from the file's offset on, which is put back to the first byte not sent. expected
// is what the file had to send when the command came.
Outcome SendCachedAtOnce(int file, DataConnection& data, int64_t expected) {
    const size_t capacity = size_t(kSmallDownload) + 1;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    ssize_t got = ReadCached(file, buffer.get(), capacity);
    if (got < 0)
        return Outcome::kUnfinished;
    size_t held = size_t(got);
    // A short read may be the end of the file, or the end of what is cached; one of all the file
    // had is its end, as it was when the command came (a download of a file that grows is
    // always of some moment).
    if (got > 0 && held < capacity && int64_t(held) != expected) {
        ssize_t more = ReadCached(file, buffer.get() + held, capacity - held);
        if (more != 0) {
            lseek(file, -off_t(held) - std::max<off_t>(more, 0), SEEK_CUR);
            return Outcome::kUnfinished;
        }
    }
    if (held == capacity) { // grown since RETR came: no small file any more
        lseek(file, -off_t(held), SEEK_CUR);
        return Outcome::kUnfinished;
    }
    for (std::string_view left(buffer.get(), held); !left.empty();) {
        size_t sent = 0;
        DataConnection::Io io = data.SendSome(left, sent);
        left.remove_prefix(sent);
        if (io == DataConnection::Io::kWouldWait)
            lseek(file, -off_t(left.size()), SEEK_CUR);
        if (io != DataConnection::Io::kDone)
            return OutcomeOf(io);
    }
    return Outcome::kComplete;
}

Outcome SendImage(int file, DataConnection& data, int64_t expected) {
    if (!data.MayWait())
        return SendCachedAtOnce(file, data, expected);
    // A file that fits sendfile's own pipe gains nothing from a pipe of ours; under TLS the
    // bytes must pass the encryption, which a pipe would go around.
    struct stat info;
    if (data.Encrypted() ||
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
            const TransferDescription& what = sending.description;
            return sending.transferType == kImage ? SendImage(file, data, what.size - what.offset)
                                                  : SendAscii(file, data);
        });
}

void RetrieveWorker(TransferOrder order) {
    RunOnWorker(Download(std::move(order)));
}

} // namespace tvn
