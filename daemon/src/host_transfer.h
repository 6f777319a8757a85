// SPDX-License-Identifier: MIT
// A small download that goes on on the host's thread where it would have to wait for its client:
// the reactor reports the socket it waits for, the stop signal, or its deadline, and the same
// FileTransfer takes its next step. Only a wait for the disk, which no event reports, goes to a
// worker.
#pragma once

#include "file_transfer.h"
#include "reactor.h"

#include <functional>
#include <memory>

namespace tvn {

class HostTransfer final : public EventHandler, public std::enable_shared_from_this<HostTransfer> {
public:
    using ToWorker = std::function<void(std::shared_ptr<FileTransfer>)>;

    // transfer has just stopped where it would wait; it lives on until it ends.
    static void Continue(std::shared_ptr<FileTransfer> transfer, ToWorker toWorker);

    HostTransfer(std::shared_ptr<FileTransfer> transfer, ToWorker toWorker);
    void HandleEvents(uint32_t epollEvents) override;

private:
    // Waits for what the transfer waits for, hands it to a worker, or lets go once it has ended.
    void WaitOrLetGo();
    void StopWatching();
    // Runs one step, as far as it goes without waiting; step says whether the transfer ended.
    void Step(bool (*step)(FileTransfer&));

    std::shared_ptr<Reactor> reactor_ = Reactor::ForThisThread();
    std::shared_ptr<FileTransfer> transfer_;
    ToWorker toWorker_;
    // Holds this object while a watch or timer may call it.
    std::shared_ptr<HostTransfer> self_;
    int watchedFd_ = -1;
    uint64_t watch_ = 0;
    uint64_t stopWatch_ = 0;
    uint64_t timer_ = 0;
};

} // namespace tvn
