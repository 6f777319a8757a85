// STOR: writes what the client sends into a file, as bytes or with LF line ends.
#include "ascii_text.h"
#include "daemon_limits.h"
#include "transfer_common.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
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

Outcome Receive(int file, bool ascii, DataConnection& data) {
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

} // namespace

void StoreWorker(TransferOrder order) {
    UserSession& session = *order.session;
    DataConnection data(session.StopSignal(),
                        [&session, epoch = order.epoch] { return session.ShouldContinue(epoch); });
    if (!OpenDataConnection(order, kReceiving, data))
        return;
    Outcome outcome = Outcome::kFailed;
    int file = open(order.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file >= 0) {
        outcome = Receive(file, order.transferType == kAscii, data);
        if (close(file) != 0 && outcome == Outcome::kComplete)
            outcome = Outcome::kFailed;
    }
    EndTransfer(order, data, ClosingReplyOf(outcome));
}

} // namespace tvn
