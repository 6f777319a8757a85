// SPDX-License-Identifier: MIT
#include "qr_code.h"

#include <memory>
#include <qrencode.h>

namespace tvn {

std::optional<QrCode> QrCode::Of(std::string_view text) {
    const std::string terminated(text);
    // Level M: a phone reads it off a screen at an angle, and a URL stays a small code.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> encoded(
        QRcode_encodeString8bit(terminated.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!encoded)
        return std::nullopt;
    QrCode code;
    code.width_ = encoded->width;
    code.dark_.resize(size_t(code.width_) * size_t(code.width_));
    for (size_t i = 0; i < code.dark_.size(); ++i)
        code.dark_[i] = (encoded->data[i] & 1) != 0; // the lowest bit is the module's colour
    return code;
}

std::string TerminalQr(const QrCode& code) {
    const int side = code.Width() + 2 * kQuietModules;
    auto light = [&](int x, int y) {
        x -= kQuietModules;
        y -= kQuietModules;
        const bool inside = x >= 0 && y >= 0 && x < code.Width() && y < code.Width();
        return !inside || !code.IsDark(x, y);
    };
    std::string drawn;
    for (int y = 0; y < side; y += 2) {
        drawn += "\x1b[97;40m";
        for (int x = 0; x < side; ++x) {
            const bool top = light(x, y);
            const bool bottom = y + 1 < side && light(x, y + 1);
            drawn += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        drawn += "\x1b[0m\n";
    }
    return drawn;
}

} // namespace tvn
