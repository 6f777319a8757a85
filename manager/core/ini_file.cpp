// SPDX-License-Identifier: MIT
#include "ini_file.h"

#include "atomic_file.h"
#include "equals_ignoring_ascii_case.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tvn::ini {

namespace {

// Keeps a profile as a list of lines, each with its own text and ending, and works on that list in
// memory. Load fills it and notes the byte-order mark and the ending for added lines. Lookups
// classify the lines afresh on each call, and edits change, insert or drop single lines, so that
// Save writes the untouched ones back unchanged. Nothing reaches the disk before Save. The free
// functions at the end run load, lookup or edit, and save on a Document of their own.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class Kind { Blank, Comment, Header, Entry, Other };

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The views point into the text given to Classify, so they hold only while that string is neither
// changed nor moved.
struct Parsed {
    Kind kind;
    std::string_view name;  // section name of a header, key of an entry
    std::string_view value; // raw value of an entry
    size_t valueStart = 0;  // offset of the value in the line's text
};

// Only ';' opens a comment, and any other line with '=' that does not begin with '[' is an entry.
// "Port = 21" gives the name "Port", the value " 21" and valueStart 6; blanks around the value
// stay for Unquote to remove.
Parsed Classify(const std::string& text) {
    std::string_view t = Trim(text);
    if (t.empty())
        return {Kind::Blank, {}, {}};
    if (t.front() == ';')
        return {Kind::Comment, {}, {}};
    if (t.front() == '[') {
        std::string_view inner = t.substr(1);
        size_t close = inner.find(']');
        // Text after the bracket is ignored, and a header without a closing bracket takes the rest
        // of the line as its name.
        if (close != std::string_view::npos)
            inner = inner.substr(0, close);
        return {Kind::Header, Trim(inner), {}};
    }
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return {Kind::Other, {}, {}};
    std::string_view whole(text);
    return {Kind::Entry, Trim(whole.substr(0, eq)), whole.substr(eq + 1), eq + 1};
}

// Reads at most kMaxFileBytes + 1 bytes: one more than that tells a file that is too large.
bool ReadBounded(int fd, std::string& data, std::string* error) {
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A signal that interrupts the read is no failure; the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = std::string("read: ") + strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        data.append(buf, size_t(n));
        // Checked after each chunk, so data exceeds the limit by one buffer at most. A file of
        // exactly kMaxFileBytes still passes.
        if (data.size() > kMaxFileBytes) {
            if (error)
                *error = "read: " + std::to_string(kMaxFileBytes >> 20) +
                         " MiB is the most a profile may hold";
            return false;
        }
    }
}

// "a\r\nb" becomes "a" with CR LF and "b" with an empty ending. Only the last line can lack an
// ending, and a file that ends with one gets no extra empty line.
std::vector<Line> SplitLines(std::string_view data) {
    std::vector<Line> lines;
    while (!data.empty()) {
        size_t end = data.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            lines.push_back({std::string(data), ""});
            break;
        }
        // The compare stops at the end of data, so a lone CR as the last byte counts as an ending
        // of length 1.
        size_t eolLength = data.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back(
            {std::string(data.substr(0, end)), std::string(data.substr(end, eolLength))});
        data.remove_prefix(end + eolLength);
    }
    return lines;
}

// The value as the caller sees it: blanks and one pair of matching quotes removed, then cut.
std::string Unquote(std::string_view raw) {
    std::string_view v = Trim(raw);
    // The size test keeps a lone quote, which is its own first and last character, from being
    // taken as a pair. Blanks inside the quotes survive.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    // Cut after the quotes are gone, so they do not count towards the limit.
    return std::string(v.substr(0, kMaxValueLength));
}

// Looks for the same characters SplitLines breaks at, so text that passes stays on one line when
// the file is read again.
bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

// Starts from an empty document, so a failed load leaves no lines of an earlier file behind.
bool Document::Load(const std::string& path, std::string* error) {
    *this = Document();
    // Non-blocking, so that a FIFO given as a profile reads as empty instead of waiting.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        if (error)
            *error = std::string("open: ") + strerror(errno);
        return false;
    }
    existed_ = true;
    // Failing to get the status does not fail the load; Permissions then gives 0, as for a missing
    // file.
    if (fstat(fd, &status_) != 0)
        status_ = {};
    std::string data;
    bool read = ReadBounded(fd, data, error);
    // ReadBounded has already put the reason into error, so whatever close does to errno cannot
    // change it.
    close(fd);
    if (!read)
        return false;
    std::string_view text(data);
    byteOrderMark_ = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    if (byteOrderMark_)
        text.remove_prefix(kByteOrderMark.size());
    lines_ = SplitLines(text);
    // An empty file, or a single line without an ending, leaves eol_ at LF.
    if (!lines_.empty() && !lines_.front().eol.empty())
        eol_ = lines_.front().eol;
    return true;
}

bool Document::Save(const std::string& path, std::string* error) const {
    std::string data = byteOrderMark_ ? std::string(kByteOrderMark) : std::string();
    for (const Line& line : lines_)
        data += line.text + line.eol;
    return WriteFileAtomically(path, data, error);
}

bool Document::IsBlank() const {
    for (const Line& line : lines_)
        if (!Trim(line.text).empty())
            return false;
    return true;
}

// Finds the first matching header only. When a section appears twice, lookups and SetString use
// the first one, while EraseSection removes both.
int Document::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        Parsed p = Classify(lines_[i].text);
        if (p.kind == Kind::Header && EqualsIgnoringAsciiCase(p.name, section))
            return int(i);
    }
    return -1;
}

bool Document::HasSection(std::string_view section) const {
    return FindSection(section) >= 0;
}

// The view points into lines_ and ends with the next edit. An entry "Key=" gives an empty value,
// which differs from the nullopt of a missing key.
std::optional<std::string_view> Document::FindValue(std::string_view section,
                                                    std::string_view key) const {
    int header = FindSection(section);
    if (header < 0)
        return std::nullopt;
    for (size_t i = size_t(header) + 1; i < lines_.size(); ++i) {
        Parsed p = Classify(lines_[i].text);
        if (p.kind == Kind::Header)
            break;
        if (p.kind == Kind::Entry && EqualsIgnoringAsciiCase(p.name, key))
            return p.value;
    }
    return std::nullopt;
}

std::string Document::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    auto value = FindValue(section, key);
    // An entry with an empty value gives an empty string, not the default. The default is cut to
    // length but keeps its blanks and quotes.
    return value ? Unquote(*value) : std::string(defaultValue.substr(0, kMaxValueLength));
}

bool Document::HasKey(std::string_view section, std::string_view key) const {
    return FindValue(section, key).has_value();
}

std::vector<std::string> Document::ReadKeys(std::string_view section) const {
    std::vector<std::string> keys;
    int header = FindSection(section);
    if (header < 0)
        return keys;
    size_t used = 1; // the NUL that closes the list
    for (size_t i = size_t(header) + 1; i < lines_.size(); ++i) {
        Parsed p = Classify(lines_[i].text);
        if (p.kind == Kind::Header)
            break;
        if (p.kind != Kind::Entry || p.name.empty())
            continue;
        // Each key costs its length plus a NUL: after "Port" and "Root" used is 1 + 5 + 5 = 11.
        // The first key that does not fit ends the list, even if a shorter one follows.
        if (used + p.name.size() + 1 > kKeyListBytes)
            break;
        used += p.name.size() + 1;
        keys.emplace_back(p.name);
    }
    return keys;
}

std::vector<std::pair<std::string, std::string>> Document::ReadEntriesBeforeSections() const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const Line& line : lines_) {
        Parsed p = Classify(line.text);
        if (p.kind == Kind::Header)
            break;
        // Repeated keys are all returned, in order; choosing among them is left to the caller.
        if (p.kind == Kind::Entry && !p.name.empty())
            entries.emplace_back(p.name, Unquote(p.value));
    }
    return entries;
}

bool Document::SetString(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    // The value is written as given. A caller that needs its outer blanks to survive ReadString
    // has to put quotes around it.
    std::string entry = std::string(Trim(key)) + "=" + std::string(value);
    int header = FindSection(section);
    if (header < 0) {
        SeparateNewSection();
        lines_.push_back({"[" + std::string(section) + "]", eol_});
        lines_.push_back({entry, eol_});
        return true;
    }
    // Without entries in the section the new one goes right under the header. Otherwise it follows
    // the last entry, ahead of the comments and blank lines that trail it.
    size_t insertAfter = size_t(header);
    for (size_t i = size_t(header) + 1; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        Parsed p = Classify(line.text);
        if (p.kind == Kind::Header)
            break;
        if (p.kind != Kind::Entry)
            continue;
        if (EqualsIgnoringAsciiCase(p.name, Trim(key))) {
            // Keeps the key's spelling and everything through the '='. Setting "Port = 21" to 2121
            // gives "Port =2121".
            line.text = line.text.substr(0, p.valueStart) + std::string(value);
            return true;
        }
        insertAfter = i;
    }
    // The file's last line may have no ending; without this the new entry would run on from it.
    if (lines_[insertAfter].eol.empty())
        lines_[insertAfter].eol = eol_;
    lines_.insert(lines_.begin() + insertAfter + 1, Line{entry, eol_});
    return true;
}

void Document::SeparateNewSection() {
    if (lines_.empty())
        return;
    if (lines_.back().eol.empty())
        lines_.back().eol = eol_;
    // A blank line already at the end serves as the separator, so repeated additions do not pile
    // up empty lines.
    if (Classify(lines_.back().text).kind != Kind::Blank)
        lines_.push_back({"", eol_});
}

bool Document::EraseSection(std::string_view section) {
    std::vector<Line> kept;
    bool erasing = false;
    bool erased = false;
    for (Line& line : lines_) {
        Parsed p = Classify(line.text);
        // Each header decides anew, so lines before the first header are kept, and comments and
        // blank lines inside the section go with it.
        if (p.kind == Kind::Header)
            erasing = EqualsIgnoringAsciiCase(p.name, section);
        if (erasing)
            erased = true;
        else
            kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    return erased;
}

bool Document::ReplaceSection(std::string_view section,
                              const std::vector<std::pair<std::string, std::string>>& entries) {
    // All the text is checked before the first change, so a refusal leaves the document as it was.
    if (HasLineBreak(section))
        return false;
    for (const auto& [key, value] : entries)
        if (HasLineBreak(key) || HasLineBreak(value))
            return false;
    // Port=21, Root=/srv, PORT=2121 merge into Port=2121, Root=/srv: the first spelling and
    // position, the last value.
    std::vector<std::pair<std::string, std::string>> merged; // key as first written, last value
    std::unordered_map<std::string, size_t> indexOfKey;      // by the key in lower case
    for (const auto& [key, value] : entries) {
        std::string_view trimmed = Trim(key);
        std::string folded(trimmed);
        for (char& c : folded)
            c = AsciiLower(c);
        // merged.size() is the index the new element is about to get. For a known key try_emplace
        // leaves the stored index alone.
        auto [at, added] = indexOfKey.try_emplace(std::move(folded), merged.size());
        if (added)
            merged.emplace_back(trimmed, value);
        else
            merged[at->second].second = value;
    }
    EraseSection(section);
    // With no entries the section stays erased, and no bare header is written.
    if (merged.empty())
        return true;
    SeparateNewSection();
    lines_.push_back({"[" + std::string(section) + "]", eol_});
    for (const auto& [key, value] : merged)
        lines_.push_back({key + "=" + value, eol_});
    return true;
}

std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue) {
    Document file;
    // The result can be ignored: a failed load leaves an empty document, so the caller gets the
    // default.
    file.Load(path);
    return file.ReadString(section, key, defaultValue);
}

std::vector<std::string> ReadKeys(const std::string& path, std::string_view section) {
    Document file;
    file.Load(path);
    return file.ReadKeys(section);
}

bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, std::string* error) {
    // Tested here to give the caller a reason, which SetString cannot, and before the file is
    // opened. SetString below therefore cannot refuse.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        if (error)
            *error = "write: a line break cannot be stored in a profile";
        return false;
    }
    Document file;
    // Has to stop here: saving after a failed load would replace the whole file with this one
    // entry.
    if (!file.Load(path, error))
        return false;
    file.SetString(section, key, value);
    return file.Save(path, error);
}

bool EraseSection(const std::string& path, std::string_view section, std::string* error) {
    Document file;
    if (!file.Load(path, error))
        return false;
    // Saves only when something was removed. A missing section or file counts as success, and no
    // file is created.
    return !file.EraseSection(section) || file.Save(path, error);
}

} // namespace tvn::ini
