// SPDX-License-Identifier: MIT
// RETR and STOR from the 150 to the closing reply, as steps that can stop where the data
// connection would have to wait and go on from there later: a small download starts on the
// event thread, and only what would wait is handed to a worker.
#pragma once

#include "transfer_common.h"

namespace tvn {

class FileTransfer {
public:
    // open gives the file once the data connection is open; move carries the bytes. A file that
    // cannot be opened, or whose close reports an error, makes the transfer fail.
    using OpenFile = UniqueFd (*)(TransferOrder& order);
    using MoveBytes = Outcome (*)(const TransferOrder& order, int file, DataConnection& data);

    FileTransfer(TransferOrder order, TransferState state, OpenFile open, MoveBytes move);

    // From now on the data connection waits, as a worker's does, until the session stops the
    // transfer. Before, nothing waits.
    void AllowWaiting();
    // Goes as far as it can without waiting, or, once waiting is allowed, to the end; true
    // once the transfer has ended with its reply.
    bool Run();
    // Where Run stopped: the socket it waits for, or fd -1 for the disk.
    const DataConnection::Pending& WaitingFor() const { return data_.WaitingFor(); }
    // Ends a transfer that was asked to stop while it waited; its reply is the slot's to drop.
    void Abandon();
    // Ends a transfer whose wait outlasted its deadline, as a worker's would end.
    void Expire();
    const TransferHandle& Handle() const { return order_.transfer; }

private:
    enum class Stage { kStarting, kConnecting, kMoving };

    TransferOrder order_;
    TransferState state_;
    OpenFile open_;
    MoveBytes move_;
    DataConnection data_;
    UniqueFd file_;
    Stage stage_ = Stage::kStarting;
};

// Runs the whole transfer on the calling worker.
void RunOnWorker(FileTransfer transfer);

} // namespace tvn
