// SPDX-License-Identifier: MIT
// Threads for the transfer workers, kept for a short while after a job so that the next
// transfer need not start one.
#pragma once

#include <functional>

namespace tvn {

// Runs the job on a waiting thread, or else on a new one; false when no thread could be started
// (the job is then dropped). A thread without a job ends after kWorkerIdleLimit.
bool RunOnWorkerThread(std::function<void()> job);

} // namespace tvn
