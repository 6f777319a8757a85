// Private-profile (INI) file access, one call per key with the file opened by name each time.
// Sections and keys match without regard to letter case; everything the caller does not touch
// (unknown sections and keys, comments, blank lines, line endings) is kept as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tvn::ini {

// A value is read through a 1024-character buffer: longer values are cut to this length.
inline constexpr size_t kMaxValueLength = 1023;
// A key listing is a 8192-byte buffer of NUL-terminated keys closed by a second NUL.
inline constexpr size_t kKeyListBytes = 8192;

// The value of section/key with surrounding blanks and one pair of matching quotes removed,
// or defaultValue when the file, section or key is missing.
std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue);

// The keys of a section in file order, as many as fit the listing buffer. Empty keys are not
// listed: in a NUL-separated list they would read as its end.
std::vector<std::string> ReadKeys(const std::string& path, std::string_view section);

// Replaces the value of the first entry with that key in the section, or adds the entry after
// the section's last entry; a missing section is added at the end, a missing file is created.
// The file is left readable and writable by its owner only. Returns false and fills error
// (when given) with "call: reason" on failure.
bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, std::string* error = nullptr);

// Removes every header line of that section with all its entries.
bool EraseSection(const std::string& path, std::string_view section, std::string* error = nullptr);

} // namespace tvn::ini
