// SPDX-License-Identifier: MIT
// Line-end conversion for the ASCII transfer type, between the local text convention (lines
// end with LF) and the wire's (CR LF). Only line ends change: lines are never split, a lone
// CR and Ctrl-Z are ordinary bytes. Both converters stream: feed pieces of any size, then
// call Finish once. Output is appended to `out`.
#pragma once

#include <cstddef>
#include <string>

namespace tvn {

// Local file to wire: LF and CR LF become CR LF; a last line without a line end gets one;
// an empty file gives nothing.
class AsciiEncoder {
public:
    void Feed(const char* data, size_t n, std::string& out);
    void Finish(std::string& out);

private:
    bool pendingCR_ = false; // the last piece ended with CR; its meaning waits for the next
    bool lineOpen_ = false;  // bytes were sent since the last line end
};

// Wire to local file: CR LF and a lone LF become LF; a lone CR is kept. Nothing is added at
// the end.
class AsciiDecoder {
public:
    void Feed(const char* data, size_t n, std::string& out);
    void Finish(std::string& out);

private:
    bool pendingCR_ = false;
};

} // namespace tvn
