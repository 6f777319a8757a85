// SPDX-License-Identifier: MIT
#include "password_list.h"

namespace tvn {

namespace {
std::string_view NameOfLine(std::string_view line) {
    size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}
} // namespace

std::string PasswordList::NameOf(size_t i) const {
    return i < lines_.size() ? std::string(NameOfLine(lines_[i])) : std::string();
}

int PasswordList::FindName(std::string_view name) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (EqualsIgnoringAsciiCase(NameOfLine(lines_[i]), name))
            return int(i);
    return -1;
}

std::string PasswordList::PasswordFor(std::string_view name) const {
    int i = FindName(name);
    if (i < 0)
        return {};
    const std::string& line = lines_[i];
    size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

void PasswordList::SetPasswordFor(std::string_view name, std::string_view password) {
    int i = FindName(name);
    if (password.empty()) {
        if (i >= 0)
            lines_.erase(lines_.begin() + i);
        return;
    }
    std::string line = std::string(name) + "=" + std::string(password);
    if (i >= 0)
        lines_[i] = std::move(line);
    else
        lines_.push_back(std::move(line));
}

} // namespace tvn
