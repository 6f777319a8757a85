// SPDX-License-Identifier: MIT
// The profile's users: ordered "NAME=PASSWORD" lines, names compared without regard to case.
#pragma once

#include "equals_ignoring_ascii_case.h"

#include <string>
#include <string_view>
#include <vector>

namespace tvn {

class PasswordList {
public:
    const std::vector<std::string>& Lines() const { return lines_; }
    void SetLines(std::vector<std::string> lines) { lines_ = std::move(lines); }
    void Clear() { lines_.clear(); }

    // The text before the first "=" of line i; empty when the line has none.
    std::string NameOf(size_t i) const;
    // The text after "=" on the first line whose name matches; empty when there is none.
    std::string PasswordFor(std::string_view name) const;
    // Replaces or appends the first line of that name; an empty password removes it.
    void SetPasswordFor(std::string_view name, std::string_view password);

private:
    friend std::vector<std::string> NamesInBoth(const PasswordList&, const PasswordList&);
    int FindName(std::string_view name) const;
    std::vector<std::string> lines_;
};

// The names of full that downloaders lists too, as full spells them, each once.
std::vector<std::string> NamesInBoth(const PasswordList& full, const PasswordList& downloaders);
// A warning for each of those names, for the operator.
std::vector<std::string> BothListsWarnings(const PasswordList& full,
                                           const PasswordList& downloaders);

} // namespace tvn
