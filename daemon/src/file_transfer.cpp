// SPDX-License-Identifier: MIT
#include "file_transfer.h"

#include "socket_util.h"

#include <cerrno>
#include <utility>

namespace tvn {

FileTransfer::FileTransfer(TransferOrder order, TransferState state, OpenFile open, MoveBytes move)
    : order_(std::move(order)), state_(state), open_(open), move_(move) {}

void FileTransfer::AllowWaiting() {
    // The callback captures its own copy of the transfer handle rather than this object, so it
    // does not depend on where the FileTransfer lives.
    data_.AllowWaiting(order_.transfer.StopSignal(),
                       [transfer = order_.transfer] { return transfer.Wanted(); });
}

bool FileTransfer::Run() {
    data_.ForgetWaiting();
    switch (stage_) {
    case Stage::kStarting:
        ReplyOpening(order_);
        // Set before connecting, so that a call after a wait resumes at ConnectData and does not
        // send the opening reply twice.
        stage_ = Stage::kConnecting;
        [[fallthrough]];
    case Stage::kConnecting: {
        int error = 0;
        DataConnection::Io connected = ConnectData(order_, data_, error);
        if (connected == DataConnection::Io::kWouldWait)
            return false;
        if (!FinishOpening(order_, state_, data_, connected, error))
            return true;
        file_ = open_(order_);
        if (!file_) {
            EndTransfer(order_, data_, ClosingReplyOf(Outcome::kFailed));
            return true;
        }
        stage_ = Stage::kMoving;
        [[fallthrough]];
    }
    case Stage::kMoving:
        break;
    }
    Outcome outcome = move_(order_, file_.Get(), data_);
    if (outcome == Outcome::kUnfinished)
        return false;
    // Closed before the closing reply is chosen, since a close error can still turn kComplete into
    // kFailed; other outcomes stand.
    if (file_.Reset() != 0 && outcome == Outcome::kComplete)
        outcome = Outcome::kFailed;
    EndTransfer(order_, data_, ClosingReplyOf(outcome));
    return true;
}

void FileTransfer::Abandon() {
    EndTransfer(order_, data_, ClosingReplyOf(Outcome::kStopped));
    order_.passive.reset();
    file_.Reset();
}

void FileTransfer::Expire() {
    if (stage_ == Stage::kMoving) {
        file_.Reset();
        EndTransfer(order_, data_, ClosingReplyOf(Outcome::kBroken));
        return;
    }
    // Before kMoving no file is open, so the missed deadline is passed on as a connection attempt
    // that failed with ETIMEDOUT.
    FinishOpening(order_, state_, data_, DataConnection::Io::kFailed,
                  WinSockErrorFromErrno(ETIMEDOUT));
    order_.passive.reset();
}

void RunOnWorker(FileTransfer transfer) {
    // Must precede Run, whose result is dropped here: if it stopped to wait, nothing would call it
    // again.
    transfer.AllowWaiting();
    transfer.Run();
}

} // namespace tvn
