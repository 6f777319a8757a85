// SPDX-License-Identifier: MIT
// STOR: writes what the client sends into a file, as bytes or with LF line ends.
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

bool WriteAll(int file, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(file, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

// Moves count bytes waiting in the pipe into the file; a file system that refuses splice
// gets them through a buffer, this time and from then on.
bool WriteFromPipe(const PiecePipe& pipe, int file, size_t count, std::unique_ptr<char[]>& buffer) {
    while (count > 0 && !buffer) {
        ssize_t written = splice(pipe.ReadEnd(), nullptr, file, nullptr, count, SPLICE_F_MOVE);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EINVAL)
            buffer = std::make_unique<char[]>(kReceiveBuffer);
        else if (written <= 0)
            return false;
        else
            count -= size_t(written);
    }
    while (count > 0) {
        ssize_t got = read(pipe.ReadEnd(), buffer.get(), std::min(count, kReceiveBuffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || !WriteAll(file, std::string_view(buffer.get(), size_t(got))))
            return false;
        count -= size_t(got);
    }
    return true;
}

Outcome ReceiveImage(int file, const PiecePipe& pipe, DataConnection& data) {
    std::unique_ptr<char[]> fallback;
    for (;;) {
        size_t got = 0;
        if (DataConnection::Io io = data.ReceiveToPipe(pipe.WriteEnd(), kTransferPiece, got);
            io != DataConnection::Io::kDone)
            return OutcomeOf(io);
        if (got == 0)
            return Outcome::kComplete;
        if (!data.Wanted())
            return Outcome::kStopped; // what was just received is not written
        if (!WriteFromPipe(pipe, file, got, fallback))
            return Outcome::kFailed;
    }
}

Outcome Receive(int file, bool ascii, DataConnection& data) {
    // Under TLS the bytes must pass the decryption, which a pipe would go around.
    if (!ascii && !data.Encrypted()) {
        PiecePipe pipe;
        if (pipe.IsOpen())
            return ReceiveImage(file, pipe, data);
    }
    auto buffer = std::make_unique<char[]>(kReceiveBuffer);
    AsciiDecoder decoder;
    std::string local;
    for (;;) {
        size_t got = 0;
        if (DataConnection::Io io = data.ReceiveSome(buffer.get(), kReceiveBuffer, got);
            io != DataConnection::Io::kDone)
            return OutcomeOf(io);
        if (got > 0 && !data.Wanted())
            return Outcome::kStopped; // what was just received is not written
        std::string_view bytes(buffer.get(), got);
        if (ascii) {
            local.clear();
            if (got == 0)
                decoder.Finish(local);
            else
                decoder.Feed(buffer.get(), got, local);
            bytes = local;
        }
        if (!WriteAll(file, bytes))
            return Outcome::kFailed;
        if (got == 0)
            return Outcome::kComplete;
    }
}

// Where the upload's bytes go: over what was there, from REST's offset on, or after the end
// (the file was opened to append). An empty file is not truncated: on ext4 that marks it as
// replaced, and its close would then wait to start writing all of the upload out (74 ms of a
// 225 ms upload of 256 MiB).
bool PositionForWriting(int file, off_t size, const TransferOrder& order) {
    if (order.append)
        return true;
    if (order.restartOffset != 0)
        return lseek(file, off_t(order.restartOffset), SEEK_SET) >= 0;
    return size == 0 || ftruncate(file, 0) == 0;
}

// The file STOR opened and locked; its lock goes with its descriptor.
UniqueFd PositionedFile(TransferOrder& order) {
    UniqueFd file = std::move(order.item);
    struct stat info;
    if (!file || fstat(file.Get(), &info) != 0 ||
        !PositionForWriting(file.Get(), info.st_size, order))
        return {};
    return file;
}

} // namespace

void StoreWorker(TransferOrder order) {
    RunOnWorker(FileTransfer(std::move(order), kReceiving, PositionedFile,
                             [](const TransferOrder& receiving, int file, DataConnection& data) {
                                 return Receive(file, receiving.transferType == kAscii, data);
                             }));
}

} // namespace tvn
