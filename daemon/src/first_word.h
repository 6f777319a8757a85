// SPDX-License-Identifier: MIT
// An argument that starts with a word of its own (SITE's word, MFMT's time, CHMOD's mode): the
// word, and what follows its first space, which is absent when there is no space at all.
#pragma once

#include <optional>
#include <string_view>

namespace tvn {

struct FirstWord {
    std::string_view word;
    std::optional<std::string_view> rest;
};

constexpr FirstWord SplitFirstWord(std::string_view argument) {
    const size_t space = argument.find(' ');
    if (space == std::string_view::npos)
        return {argument, std::nullopt};
    return {argument.substr(0, space), argument.substr(space + 1)};
}

} // namespace tvn
