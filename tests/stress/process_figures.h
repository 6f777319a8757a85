// SPDX-License-Identifier: MIT
// What a process holds, read from /proc: open descriptors, threads and resident memory.
#pragma once

#include <string>
#include <sys/types.h>

namespace tvn::stress {

struct ProcessFigures {
    int descriptors = 0;
    int threads = 0;
    long residentKiB = 0;
};

ProcessFigures Measure(pid_t pid);

// Samples a process until stopped, keeping the highest figures seen.
class PeakWatch {
public:
    explicit PeakWatch(pid_t pid);
    ~PeakWatch();
    ProcessFigures Peak() const;

private:
    struct State;
    State* state_;
};

// Waits, up to seconds, until the descriptors and threads of pid are back to baseline.
ProcessFigures SettleTo(pid_t pid, const ProcessFigures& baseline, int seconds);

std::string Describe(const ProcessFigures& before, const ProcessFigures& peak,
                     const ProcessFigures& after);

} // namespace tvn::stress
