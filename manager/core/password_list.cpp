// SPDX-License-Identifier: MIT
#include "password_list.h"

namespace tvn {

namespace {
// Looks names up by scanning the lines from the front, so the first of several equal names
// decides. Lines are kept as text and split at their first "=" on each use: "ann=a=b" gives the
// name "ann" and the password "a=b". A line without "=" counts as having an empty name.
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
    // An empty name can match a line without "=", hence the check.
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

void PasswordList::SetPasswordFor(std::string_view name, std::string_view password) {
    int i = FindName(name);
    if (password.empty()) {
        // Just the first match goes; a later line of the same name then becomes the one that
        // counts.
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

std::vector<std::string> NamesInBoth(const PasswordList& full, const PasswordList& downloaders) {
    std::vector<std::string> both;
    for (size_t i = 0; i < full.Lines().size(); ++i) {
        // With "Ann=1" and "ann=2" in full, FindName gives 0 for both, so index 1 is skipped.
        const std::string name = full.NameOf(i);
        if (name.empty() || downloaders.FindName(name) < 0 || full.FindName(name) != int(i))
            continue;
        both.push_back(name);
    }
    return both;
}

std::vector<std::string> BothListsWarnings(const PasswordList& full,
                                           const PasswordList& downloaders) {
    std::vector<std::string> warnings;
    for (const std::string& name : NamesInBoth(full, downloaders))
        warnings.push_back(name +
                           " may log in both with full access and download-only: full access is "
                           "given");
    return warnings;
}

} // namespace tvn
