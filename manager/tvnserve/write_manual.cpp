// SPDX-License-Identifier: MIT
// Fills the manual page's template with what the program itself knows: the flags of tvnserve
// and the limit keys of a profile, at the template's comment lines `.\" flags` and
// `.\" limit keys`, so that the installed page lists every one of them.
// Usage: tvnserve_write_manual TEMPLATE OUTPUT
#include "serve_flags.h"
#include "server_limits.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Text as roff reads it: a backslash is written twice and a minus is a minus, not a hyphen.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '-')
            out += '\\';
        out += c;
    }
    return out;
}

std::string FlagEntries() {
    std::ostringstream out;
    for (const tvn::ServeFlag& flag : tvn::ServeFlags()) {
        out << ".TP\n\\fB\\-\\-" << Roff(flag.name) << "\\fR";
        if (flag.valueName)
            out << (flag.valueOptional ? "[=\\fI" : "=\\fI") << Roff(flag.valueName)
                << (flag.valueOptional ? "\\fR]" : "\\fR");
        out << "\n" << Roff(flag.help);
        if (flag.defaultText)
            out << " (default: " << Roff(flag.defaultText) << ")";
        out << ".\n";
    }
    return out.str();
}

const tvn::ServeFlag* FlagNamed(const char* name) {
    for (const tvn::ServeFlag& flag : tvn::ServeFlags())
        if (std::string(flag.name) == name)
            return &flag;
    return nullptr;
}

// A limit key says what its flag says, when tvnserve has one.
std::string LimitKeyEntries() {
    std::ostringstream out;
    for (const tvn::LimitField& field : tvn::kLimitFields) {
        out << ".TP\n\\fB" << field.key << "\\fR=\\fIN\\fR\n";
        if (const tvn::ServeFlag* flag = FlagNamed(field.flag))
            out << Roff(flag->help) << ", as \\fB\\-\\-" << Roff(field.flag) << "\\fR; ";
        if (*field.unit)
            out << "in " << field.unit << ", ";
        out << "from 0 to " << field.max << "; 0 turns it off.\n";
    }
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream source(argv[1]);
    std::ostringstream page;
    for (std::string line; std::getline(source, line);) {
        if (line == ".\\\" flags")
            page << FlagEntries();
        else if (line == ".\\\" limit keys")
            page << LimitKeyEntries();
        else
            page << line << "\n";
    }
    std::ofstream out(argv[2]);
    out << page.str();
    if (!source.eof() || !out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s from %s\n", argv[0], argv[2], argv[1]);
        return 1;
    }
    return 0;
}
