// SPDX-License-Identifier: MIT
#include "process_figures.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace tvn::stress {

namespace {
// Uses the error_code forms so that a folder that cannot be opened, as when the process has ended,
// gives 0 instead of an exception; an error midway ends the count there.
int CountEntries(const std::string& folder) {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

// Skips the six characters of the label and lets atol pass the blanks and stop at the unit, so
// "VmRSS:  2048 kB" gives 2048. A file that cannot be read, or has no such line, gives 0.
long ResidentKiB(const std::string& statusFile) {
    std::ifstream status(statusFile);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}
} // namespace

ProcessFigures Measure(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    // When pid is the calling process, the descriptor open for listing the fd folder is counted
    // too, in every measurement alike, so comparisons still hold.
    return {CountEntries(base + "/fd"), CountEntries(base + "/task"),
            ResidentKiB(base + "/status")};
}

struct PeakWatch::State {
    pid_t pid;
    std::atomic<bool> stop{false};
    mutable std::mutex lock;
    ProcessFigures peak;
    std::thread sampler;
};

PeakWatch::PeakWatch(pid_t pid) : state_(new State) {
    state_->pid = pid;
    state_->sampler = std::thread([state = state_] {
        while (!state->stop) {
            // Measured before taking the lock, so Peak never waits for the reads of /proc.
            ProcessFigures now = Measure(state->pid);
            {
                std::lock_guard hold(state->lock);
                // Each figure keeps its own maximum, so the three may come from different moments.
                state->peak.descriptors = std::max(state->peak.descriptors, now.descriptors);
                state->peak.threads = std::max(state->peak.threads, now.threads);
                state->peak.residentKiB = std::max(state->peak.residentKiB, now.residentKiB);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

PeakWatch::~PeakWatch() {
    state_->stop = true;
    // The sampler uses the state until it returns, so the join must come before the delete; it can
    // wait out one 100 ms sleep.
    state_->sampler.join();
    delete state_;
}

ProcessFigures PeakWatch::Peak() const {
    std::lock_guard hold(state_->lock);
    return state_->peak;
}

ProcessFigures SettleTo(pid_t pid, const ProcessFigures& baseline, int seconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        ProcessFigures now = Measure(pid);
        // Memory is left out of the test, so only descriptors and threads decide.
        bool settled = now.descriptors <= baseline.descriptors && now.threads <= baseline.threads;
        // Returns the last figures on timeout too, so the caller must compare them itself.
        if (settled || std::chrono::steady_clock::now() >= giveUp)
            return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string Describe(const ProcessFigures& before, const ProcessFigures& peak,
                     const ProcessFigures& after) {
    // Rounds to the nearest MiB: 1535 KiB gives 1, 1536 gives 2.
    auto mib = [](long kib) { return std::to_string((kib + 512) / 1024) + " MiB"; };
    return "descriptors " + std::to_string(before.descriptors) + " -> " +
           std::to_string(after.descriptors) + " (peak " + std::to_string(peak.descriptors) +
           "), threads " + std::to_string(before.threads) + " -> " + std::to_string(after.threads) +
           " (peak " + std::to_string(peak.threads) + "), memory " + mib(before.residentKiB) +
           " -> " + mib(after.residentKiB) + " (peak " + mib(peak.residentKiB) + ")";
}

} // namespace tvn::stress
