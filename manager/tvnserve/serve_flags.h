// SPDX-License-Identifier: MIT
// The flags of tvnserve, one row each: the parser, --help and the manual's check all read them.
#pragma once

#include "serve_options.h"

#include <functional>
#include <span>
#include <string>

namespace tvn {

struct ServeFlag {
    const char* name;        // the long option, without "--"
    const char* valueName;   // nullptr: the flag takes no value
    const char* help;        // one line for --help
    std::string defaultText; // shown as "(default: ...)"; empty: none
    // Sets the option from its value (nullptr when the flag takes none) and returns why the
    // value is refused, or an empty text. It may overwrite the value in place (a password).
    std::function<std::string(ServeOptions& options, char* value)> apply;
    ServeAction action = ServeAction::Serve; // a flag without apply ends the parse with this
    bool valueOptional = false;              // --flag alone or --flag=VALUE, never --flag VALUE
};

std::span<const ServeFlag> ServeFlags();

// How the flag is written: "--port=N", "--announce[=NAME]", "--qr".
std::string FlagSyntax(const ServeFlag& flag);

} // namespace tvn
