// SPDX-License-Identifier: MIT
#include "host_transfer.h"

#include <poll.h>
#include <unistd.h>

namespace tvn {

void HostTransfer::Continue(std::shared_ptr<FileTransfer> transfer, ToWorker toWorker) {
    auto host = std::make_shared<HostTransfer>(std::move(transfer), std::move(toWorker));
    host->self_ = host;
    host->WaitOrLetGo();
}

HostTransfer::HostTransfer(std::shared_ptr<FileTransfer> transfer, ToWorker toWorker)
    : transfer_(std::move(transfer)), toWorker_(std::move(toWorker)) {}

void HostTransfer::WaitOrLetGo() {
    if (!transfer_) {
        self_.reset();
        return;
    }
    const DataConnection::Pending& pending = transfer_->WaitingFor();
    if (pending.fd < 0 || !reactor_) {
        toWorker_(std::move(transfer_));
        self_.reset();
        return;
    }
    const std::weak_ptr<EventHandler> me = weak_from_this();
    watchedFd_ = pending.fd;
    watch_ = pending.events & POLLOUT ? reactor_->WatchOutput(watchedFd_, me)
                                      : reactor_->Watch(watchedFd_, me);
    stopWatch_ = reactor_->Watch(transfer_->Handle().StopSignal(), me);
    if (pending.giveUp != Reactor::Clock::time_point::max())
        timer_ = reactor_->RunAt(pending.giveUp, [weak = weak_from_this()] {
            if (auto host = weak.lock()) {
                host->timer_ = 0;
                host->Step([](FileTransfer& transfer) { return transfer.Expire(), true; });
            }
        });
    // Without a watch nothing would ever call again: the wait goes to a worker instead.
    if (watch_ == 0 || stopWatch_ == 0) {
        StopWatching();
        toWorker_(std::move(transfer_));
        self_.reset();
    }
}

void HostTransfer::StopWatching() {
    if (watch_ != 0)
        reactor_->Unwatch(watchedFd_, watch_);
    if (stopWatch_ != 0)
        reactor_->Unwatch(transfer_->Handle().StopSignal(), stopWatch_);
    reactor_->Cancel(timer_);
    watch_ = stopWatch_ = timer_ = 0;
}

void HostTransfer::HandleEvents(uint32_t) {
    // A stop asked for earlier, of a transfer that has ended, leaves a count behind: read, so
    // that it does not report again.
    uint64_t stops;
    [[maybe_unused]] ssize_t got = read(transfer_->Handle().StopSignal(), &stops, sizeof stops);
    if (!transfer_->Handle().Wanted())
        return Step([](FileTransfer& transfer) { return transfer.Abandon(), true; });
    Step([](FileTransfer& transfer) { return transfer.Run(); });
}

void HostTransfer::Step(bool (*step)(FileTransfer&)) {
    auto hold = self_;
    StopWatching();
    try {
        if (step(*transfer_))
            transfer_.reset();
    } catch (...) {
        // What a transfer throws (no memory, say) ends it as failed, never the host process.
        transfer_->Handle().End(reply::kTransferFailed);
        transfer_.reset();
    }
    WaitOrLetGo();
}

} // namespace tvn
