// SPDX-License-Identifier: MIT
// The user reports of tvnserve on its standard output, written by a thread of their own: a
// reader that stops reading (a paused terminal, a stuck log reader) must never stop the server.
// The thread starts with the first line, once the server serves: the sandbox must be in place
// before any thread starts.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace tvn {

class ReportOutput {
public:
    // Writes to fd, keeping at most capacity bytes that wait to be written.
    ReportOutput(int fd, size_t capacity);
    // Waits a moment for what is pending to be written; a reader that takes nothing does not
    // hold up the exit.
    ~ReportOutput();
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    // Queues line (without its '\n') and returns at once. A line that does not fit is dropped
    // and counted; once the output has drained, a line says how many were lost.
    void Line(std::string_view line);

private:
    // Shared with the writing thread, which may outlive this object while a write blocks.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::string pending;
        size_t dropped = 0;
        bool started = false; // the writing thread has been started
        bool writing = false;
        bool closing = false;
        bool finished = false; // the writing thread has ended
    };
    static void Write(int fd, std::shared_ptr<State> state);
    // Writes until closing finds nothing left or the output fails.
    static void Drain(int fd, State& state, std::unique_lock<std::mutex>& hold);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    int fd_;
    size_t capacity_;
};

} // namespace tvn
