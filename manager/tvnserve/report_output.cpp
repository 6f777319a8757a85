// SPDX-License-Identifier: MIT
#include "report_output.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tvn {

namespace {
// How long the exit waits for a reader to take what is pending.
constexpr auto kDrainAtExit = std::chrono::seconds(2);

// Writes all of text, or until the output fails for good.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(size_t(written));
    }
    return true;
}
} // namespace

ReportOutput::ReportOutput(int fd, size_t capacity) : fd_(fd), capacity_(capacity) {}

ReportOutput::~ReportOutput() {
    std::unique_lock hold(state_->lock);
    state_->closing = true;
    state_->changed.notify_all();
    state_->changed.wait_for(hold, kDrainAtExit, [&] {
        return state_->finished ||
               (state_->pending.empty() && state_->dropped == 0 && !state_->writing);
    });
}

void ReportOutput::Line(std::string_view line) {
    bool first = false, start;
    {
        std::lock_guard hold(state_->lock);
        start = !std::exchange(state_->started, true);
        if (state_->pending.size() + line.size() + 1 > capacity_) {
            ++state_->dropped;
        } else {
            first = state_->pending.empty();
            state_->pending.append(line).append(1, '\n');
        }
    }
    if (start)
        std::thread(Write, fd_, state_).detach();
    // Only the first pending line needs the writer woken: it takes all of them at once. Woken
    // after the lock is free, it does not wake only to wait for the lock again.
    else if (first)
        state_->changed.notify_all();
}

void ReportOutput::Write(int fd, std::shared_ptr<State> state) {
    std::unique_lock hold(state->lock);
    Drain(fd, *state, hold);
    state->finished = true;
    state->changed.notify_all();
}

void ReportOutput::Drain(int fd, State& state, std::unique_lock<std::mutex>& hold) {
    for (;;) {
        state.changed.wait(
            hold, [&] { return !state.pending.empty() || state.dropped != 0 || state.closing; });
        std::string text;
        text.swap(state.pending);
        // The count of what was lost follows once everything that was kept is out.
        if (text.empty() && state.dropped != 0) {
            text = "tvnserve: " + std::to_string(state.dropped) +
                   " report lines dropped; the output was not read\n";
            state.dropped = 0;
        }
        if (text.empty())
            return; // closing, with nothing left
        state.writing = true;
        hold.unlock();
        const bool written = WriteAll(fd, text);
        hold.lock();
        state.writing = false;
        state.changed.notify_all();
        if (!written)
            return;
    }
}

} // namespace tvn
