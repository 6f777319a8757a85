// SPDX-License-Identifier: MIT
// ASCII type line-end conversion; memchr finds the line ends, so long lines cost one copy.
#include "ascii_text.h"

#include <cstring>

namespace tvn {

void AsciiEncoder::Feed(const char* data, size_t n, std::string& out) {
    if (n == 0)
        return;
    // At most every byte becomes two (each LF gains a CR), plus a CR held from the last piece.
    const size_t start = out.size();
    out.resize(start + 2 * n + 1);
    char* w = out.data() + start;
    const char* p = data;
    const char* const end = data + n;

    if (pendingCR_) {
        pendingCR_ = false;
        *w++ = '\r';
        if (*p == '\n') {
            *w++ = '\n';
            ++p;
            lineOpen_ = false;
        } else {
            lineOpen_ = true; // that CR was an ordinary byte
        }
    }

    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (lf == nullptr) {
            const char* stop = end;
            if (end[-1] == '\r') {
                pendingCR_ = true;
                --stop;
            }
            std::memcpy(w, p, size_t(stop - p));
            w += stop - p;
            if (stop > p)
                lineOpen_ = true;
            break;
        }
        // A CR right before the LF belongs to the line end, not to the text.
        const char* textEnd = (lf > p && lf[-1] == '\r') ? lf - 1 : lf;
        std::memcpy(w, p, size_t(textEnd - p));
        w += textEnd - p;
        *w++ = '\r';
        *w++ = '\n';
        lineOpen_ = false;
        p = lf + 1;
    }
    out.resize(size_t(w - out.data()));
}

void AsciiEncoder::Finish(std::string& out) {
    if (pendingCR_) {
        out += '\r';
        pendingCR_ = false;
        lineOpen_ = true;
    }
    if (lineOpen_)
        out += "\r\n";
    lineOpen_ = false;
}

void AsciiDecoder::Feed(const char* data, size_t n, std::string& out) {
    if (n == 0)
        return;
    // Output never exceeds the input plus a CR held from the last piece.
    const size_t start = out.size();
    out.resize(start + n + 1);
    char* w = out.data() + start;
    const char* p = data;
    const char* const end = data + n;

    if (pendingCR_) {
        pendingCR_ = false;
        if (*p == '\n') {
            *w++ = '\n'; // CR LF split across pieces: one line end
            ++p;
        } else {
            *w++ = '\r';
        }
    }

    while (p < end) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
        if (cr == nullptr) {
            std::memcpy(w, p, size_t(end - p));
            w += end - p;
            break;
        }
        std::memcpy(w, p, size_t(cr - p));
        w += cr - p;
        if (cr + 1 == end) {
            pendingCR_ = true;
            p = end;
        } else if (cr[1] == '\n') {
            *w++ = '\n';
            p = cr + 2;
        } else {
            *w++ = '\r'; // a lone CR is an ordinary byte
            p = cr + 1;
        }
    }
    out.resize(size_t(w - out.data()));
}

void AsciiDecoder::Finish(std::string& out) {
    if (pendingCR_)
        out += '\r';
    pendingCR_ = false;
}

} // namespace tvn
