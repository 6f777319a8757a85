// SPDX-License-Identifier: MIT
// Fills the manual page's template with what the program itself knows: the flags of tvnserve
// and the switch and limit keys of a profile, at the template's comment lines `.\" flags`,
// `.\" switch keys` and `.\" limit keys`, so that the installed page lists every one of them.
// Usage: tvnserve_write_manual TEMPLATE OUTPUT
#include "serve_flags.h"
#include "server_encryption.h"
#include "server_extensions.h"
#include "server_limits.h"

#include <cstdio>
#include <fstream>
#include <span>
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
        if (!flag.defaultText.empty())
            out << " (default: " << Roff(flag.defaultText) << ")";
        out << ".\n";
    }
    return out.str();
}

// A switch key says what its flag does, and which value the flag sets.
template <class Record>
void AddSwitchKeys(std::ostringstream& out, std::span<const tvn::SwitchField<Record>> fields) {
    for (const auto& field : fields) {
        const bool byFlag = !tvn::DefaultOf(field);
        out << ".TP\n\\fB" << field.key << "\\fR=\\fB0\\fR|\\fB1\\fR\n"
            << byFlag << ": " << Roff(field.help) << ", as \\fB\\-\\-" << Roff(field.flag)
            << "\\fR (default: " << !byFlag << ").\n";
    }
}

std::string SwitchKeyEntries() {
    std::ostringstream out;
    AddSwitchKeys<tvn::ServerExtensions>(out, tvn::kExtensionSwitches);
    AddSwitchKeys<tvn::ServerEncryption>(out, tvn::kEncryptionSwitches);
    return out.str();
}

// A limit key says what its flag says.
std::string LimitKeyEntries() {
    std::ostringstream out;
    for (const tvn::LimitField& field : tvn::kLimitFields) {
        out << ".TP\n\\fB" << field.key << "\\fR=\\fIN\\fR\n";
        out << Roff(field.help) << ", as \\fB\\-\\-" << Roff(field.flag) << "\\fR; ";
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
        else if (line == ".\\\" switch keys")
            page << SwitchKeyEntries();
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
