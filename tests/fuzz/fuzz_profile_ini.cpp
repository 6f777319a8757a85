// SPDX-License-Identifier: MIT
// Any profile file: reading never fails and gives only what the buffers allow, and writing one
// key sets that key and changes no other line of the file.
#include "fuzz_support.h"
#include "ini_file.h"
#include "profile_settings.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace tvn;

std::string Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Store(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The lines as the reader takes them: they end with CR LF, LF or CR, and a byte-order mark
// before the first is not part of it.
std::vector<std::string> Lines(std::string bytes) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    std::vector<std::string> lines;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A key and a value that the reader gives back exactly as written: no line break, no '=' in the
// key, nothing that makes a line a comment or a header, no surrounding blanks or quotes.
bool ReadsBackAsWritten(const std::string& key, const std::string& value) {
    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos || key[0] == ';' ||
        key[0] == '[' || IsBlank(key.front()) || IsBlank(key.back()))
        return false;
    if (value.size() > ini::kMaxValueLength || value.find_first_of("\r\n") != std::string::npos)
        return false;
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())))
        return false;
    return value.size() < 2 || !(value.front() == '"' || value.front() == '\'') ||
           value.back() != value.front();
}

void CheckRecord(const ProfileSettings& settings) {
    FUZZ_CHECK(settings.LocalAddress().size() <= ini::kMaxValueLength);
    FUZZ_CHECK(settings.RootFolder().size() <= ini::kMaxValueLength);
    FUZZ_CHECK(!settings.RootFolder().empty());
    if (settings.DynamicAddressing())
        FUZZ_CHECK(settings.LocalAddress().empty());
    for (size_t i = 0; i < settings.Passwords().Lines().size(); ++i)
        FUZZ_CHECK(!settings.Passwords().NameOf(i).empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchFolder() + "/profile.ftp";
    fuzz::InputReader input(data, size);
    const std::string section = input.Text();
    const std::string key = input.Text();
    const std::string value = input.Text();
    const std::string otherKey = input.Text();
    const std::string before = input.Rest();
    Store(path, before);

    CheckRecord(ReadProfileFile(path, "/home/user/Desktop/TVNRoot"));
    size_t listed = 1;
    for (const std::string& name : ini::ReadKeys(path, section)) {
        FUZZ_CHECK(!name.empty() && name.find('=') == std::string::npos);
        FUZZ_CHECK(!IsBlank(name.front()) && !IsBlank(name.back()));
        listed += name.size() + 1;
    }
    FUZZ_CHECK(listed <= ini::kKeyListBytes);
    FUZZ_CHECK(ini::ReadString(path, section, key, "").size() <= ini::kMaxValueLength);

    const std::string otherBefore = ini::ReadString(path, section, otherKey, "\x01");
    std::string error;
    const bool written = ini::WriteString(path, section, key, value, &error);
    const bool hasBreak = (section + key + value).find_first_of("\r\n") != std::string::npos;
    FUZZ_CHECK(written == !hasBreak);
    if (!written)
        return 0;
    const bool plainSection =
        section.find(']') == std::string::npos &&
        (section.empty() || (!IsBlank(section.front()) && !IsBlank(section.back())));
    if (ReadsBackAsWritten(key, value) && plainSection) {
        FUZZ_CHECK(ini::ReadString(path, section, key, "\x01") == value);
        if (!EqualsIgnoringAsciiCase(key, otherKey))
            FUZZ_CHECK(ini::ReadString(path, section, otherKey, "\x01") == otherBefore);
    }

    // Every line that was there is still there, in order: one was rewritten, or one block of
    // new lines (the entry, or a section header with it) went in at one place.
    const auto old = Lines(before);
    const auto now = Lines(Load(path));
    size_t first = 0;
    while (first < old.size() && first < now.size() && old[first] == now[first])
        ++first;
    if (now.size() == old.size()) {
        for (size_t i = first + 1; i < old.size(); ++i)
            FUZZ_CHECK(old[i] == now[i]);
    } else {
        FUZZ_CHECK(now.size() > old.size() && now.size() - old.size() <= 3);
        const size_t added = now.size() - old.size();
        for (size_t i = first; i < old.size(); ++i)
            FUZZ_CHECK(old[i] == now[i + added]);
    }
    return 0;
}
