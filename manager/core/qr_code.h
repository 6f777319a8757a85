// SPDX-License-Identifier: MIT
// A QR code of a short text (the site's URL), made with libqrencode, and drawn for a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvn {

// The square of modules; the quiet zone around it is the drawer's.
class QrCode {
public:
    // Nothing when the text does not fit a QR code or libqrencode fails.
    static std::optional<QrCode> Of(std::string_view text);

    int Width() const { return width_; }
    bool IsDark(int x, int y) const { return dark_[size_t(y) * size_t(width_) + size_t(x)]; }

private:
    int width_ = 0;
    std::vector<bool> dark_;
};

// The modules around a quiet zone of kQuietModules, two rows per line in half blocks, light
// modules drawn white on a black ground, whatever the terminal's own colours.
inline constexpr int kQuietModules = 4;
std::string TerminalQr(const QrCode& code);

} // namespace tvn
