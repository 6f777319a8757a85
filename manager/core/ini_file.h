// SPDX-License-Identifier: MIT
// Private-profile (INI) file access. Sections and keys match without regard to letter case;
// everything the caller does not touch (unknown sections and keys, comments, blank lines, line
// endings, a byte-order mark) is kept as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tvn::ini {

// A value is read through a 1024-character buffer: longer values are cut to this length.
inline constexpr size_t kMaxValueLength = 1023;
// A key listing is a 8192-byte buffer of NUL-terminated keys closed by a second NUL.
inline constexpr size_t kKeyListBytes = 8192;
// SECURITY: a larger file (or an endless one such as /dev/zero) is not a profile and is not
// read, so that a mistaken path cannot exhaust the memory of the program that opens it.
inline constexpr size_t kMaxFileBytes = 4u << 20;

// One line of the file with its own line ending, so untouched lines are written back as read.
struct Line {
    std::string text;
    std::string eol;
};

// A whole file, read once. Lines end with CR LF, LF or CR; a UTF-8 byte-order mark at the start
// is not part of the first line and is written back.
class Document {
public:
    // Reads path. A missing file loads as an empty document; a file that cannot be read or is
    // longer than kMaxFileBytes fails with "call: reason" in error (when given).
    bool Load(const std::string& path, std::string* error = nullptr);
    // Writes the document over path (WriteFileAtomically).
    bool Save(const std::string& path, std::string* error = nullptr) const;

    bool Existed() const { return existed_; }
    // The permission bits of the file as it was read (0 when it was missing).
    mode_t Permissions() const { return status_.st_mode & 07777; }
    // What the file read was (its owner, group and mode), zero when it was missing.
    const struct stat& Status() const { return status_; }
    // The file holds nothing but blanks and line ends.
    bool IsBlank() const;
    bool HasSection(std::string_view section) const;

    // The value of section/key with surrounding blanks and one pair of matching quotes removed,
    // or defaultValue when the section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Whether the section holds an entry with that key.
    bool HasKey(std::string_view section, std::string_view key) const;
    // The keys of a section in file order, as many as fit the listing buffer. Empty keys are
    // not listed: in a NUL-separated list they would read as its end.
    std::vector<std::string> ReadKeys(std::string_view section) const;
    // The entries before the first section header (a file of bare KEY=VALUE lines), in file
    // order, their values read as ReadString reads them; entries with an empty key are left out.
    std::vector<std::pair<std::string, std::string>> ReadEntriesBeforeSections() const;

    // Replaces the value of the first entry with that key in the section, or adds the entry
    // after the section's last entry; a missing section is added at the end. Refuses (false) a
    // section, key or value with a line break, which would turn the rest into lines of their own.
    bool SetString(std::string_view section, std::string_view key, std::string_view value);
    // Removes every header line of that section with all its entries; false when there was none.
    bool EraseSection(std::string_view section);
    // Erases the section, then adds it at the end with the entries, as SetString would add them
    // one after another: an entry whose key matches an earlier one's replaces that value. In one
    // pass whatever the number of entries. Refuses (false, nothing changed) a line break.
    bool ReplaceSection(std::string_view section,
                        const std::vector<std::pair<std::string, std::string>>& entries);

private:
    int FindSection(std::string_view section) const;
    // Ends the last line and adds a blank one after it, before a section added at the end.
    void SeparateNewSection();
    // The raw value of the first entry with that key in the section.
    std::optional<std::string_view> FindValue(std::string_view section, std::string_view key) const;

    std::vector<Line> lines_;
    std::string eol_ = "\n"; // ending for lines we add: the file's first, else LF
    bool byteOrderMark_ = false;
    bool existed_ = false;
    struct stat status_ = {};
};

// One-call forms that load the file each time, with the rules of Document.
std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue);
std::vector<std::string> ReadKeys(const std::string& path, std::string_view section);
// A missing file is created. The file is left readable and writable by its owner only. Returns
// false and fills error (when given) with "call: reason" on failure.
bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, std::string* error = nullptr);
bool EraseSection(const std::string& path, std::string_view section, std::string* error = nullptr);

} // namespace tvn::ini
