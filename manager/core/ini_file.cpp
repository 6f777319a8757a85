#include "ini_file.h"

#include "equals_ignoring_ascii_case.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn::ini {

namespace {

// One line of the file with its own line ending, so untouched lines are written back as read.
struct Line {
    std::string text;
    std::string eol;
};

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

struct Parsed {
    Kind kind;
    std::string_view name;  // section name of a header, key of an entry
    std::string_view value; // raw value of an entry
    size_t valueStart = 0;  // offset of the value in the line's text
};

Parsed Classify(const std::string& text) {
    std::string_view t = Trim(text);
    if (t.empty())
        return {Kind::Blank, {}, {}};
    if (t.front() == ';')
        return {Kind::Comment, {}, {}};
    if (t.front() == '[') {
        std::string_view inner = t.substr(1);
        size_t close = inner.find(']');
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

struct File {
    std::vector<Line> lines;
    std::string eol = "\n"; // ending for lines we add: the file's first, else LF
};

// Missing file: empty and true. Unreadable existing file: false.
bool Load(const std::string& path, File& file, std::string* error) {
    file = File();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        if (error)
            *error = std::string("open: ") + strerror(errno);
        return false;
    }
    std::string data;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = std::string("read: ") + strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buf, size_t(n));
    }
    close(fd);
    size_t pos = 0;
    bool first = true;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = data.substr(pos);
            pos = data.size();
        } else {
            line.text = data.substr(pos, nl - pos);
            line.eol = "\n";
            pos = nl + 1;
        }
        if (!line.eol.empty() && !line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.eol = "\r\n";
        }
        if (first && !line.eol.empty())
            file.eol = line.eol;
        first = false;
        file.lines.push_back(std::move(line));
    }
    return true;
}

bool Fail(std::string* error, const char* call) {
    if (error)
        *error = std::string(call) + ": " + strerror(errno);
    return false;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// SECURITY: profiles hold passwords in clear, so the file is always left mode 0600, also when
// it existed with wider permissions. A new version replaces the old by rename, so a failed
// write (a full disk) never leaves a truncated profile behind.
bool Save(const std::string& path, const File& file, std::string* error) {
    std::string data;
    for (const Line& line : file.lines)
        data += line.text + line.eol;

    std::string target = path;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Write through a link to the file it names, rather than replacing the link.
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved))
            return Fail(error, "realpath");
        target = resolved;
    }
    bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = EISDIR;
        return Fail(error, "open");
    }
    if (exists && access(target.c_str(), W_OK) != 0)
        return Fail(error, "open");

    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) {
        const char* call = nullptr;
        if (fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            call = "fchmod";
        else if (!WriteAll(fd, data))
            call = "write";
        int saved = errno;
        if (close(fd) != 0 && !call) {
            call = "close";
            saved = errno;
        }
        if (!call && rename(temp.c_str(), target.c_str()) != 0) {
            call = "rename";
            saved = errno;
        }
        if (!call)
            return true;
        unlink(temp.c_str());
        errno = saved;
        return Fail(error, call);
    }
    // The folder is not writable but the file may be: rewrite it in place.
    fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return Fail(error, "open");
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !WriteAll(fd, data)) {
        int saved = errno;
        close(fd);
        errno = saved;
        return Fail(error, "write");
    }
    if (close(fd) != 0)
        return Fail(error, "close");
    return true;
}

// Index of the first header of that section, or -1.
int FindSection(const File& file, std::string_view section) {
    for (size_t i = 0; i < file.lines.size(); ++i) {
        Parsed p = Classify(file.lines[i].text);
        if (p.kind == Kind::Header && EqualsIgnoringAsciiCase(p.name, section))
            return int(i);
    }
    return -1;
}

// The value as the caller sees it: blanks and one pair of matching quotes removed, then cut.
std::string Unquote(std::string_view raw) {
    std::string_view v = Trim(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v.substr(0, kMaxValueLength));
}

// Gives the file's last line the end it lacked, before a line is added after it. A CR that ends
// its text would read as part of the new end, so that line ends with CR LF and keeps its CR.
void EndLastLine(Line& line, const std::string& eol) {
    if (!line.eol.empty())
        return;
    line.eol = !line.text.empty() && line.text.back() == '\r' ? "\r\n" : eol;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view defaultValue) {
    File file;
    if (!Load(path, file, nullptr))
        return std::string(defaultValue.substr(0, kMaxValueLength));
    int header = FindSection(file, section);
    if (header >= 0) {
        for (size_t i = size_t(header) + 1; i < file.lines.size(); ++i) {
            Parsed p = Classify(file.lines[i].text);
            if (p.kind == Kind::Header)
                break;
            if (p.kind == Kind::Entry && EqualsIgnoringAsciiCase(p.name, key))
                return Unquote(p.value);
        }
    }
    return std::string(defaultValue.substr(0, kMaxValueLength));
}

std::vector<std::string> ReadKeys(const std::string& path, std::string_view section) {
    std::vector<std::string> keys;
    File file;
    if (!Load(path, file, nullptr))
        return keys;
    int header = FindSection(file, section);
    if (header < 0)
        return keys;
    size_t used = 1; // the NUL that closes the list
    for (size_t i = size_t(header) + 1; i < file.lines.size(); ++i) {
        Parsed p = Classify(file.lines[i].text);
        if (p.kind == Kind::Header)
            break;
        if (p.kind != Kind::Entry || p.name.empty())
            continue;
        if (used + p.name.size() + 1 > kKeyListBytes)
            break;
        used += p.name.size() + 1;
        keys.emplace_back(p.name);
    }
    return keys;
}

bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, std::string* error) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        // A line break would turn the rest of the value into lines of their own.
        if (error)
            *error = "write: a line break cannot be stored in a profile";
        return false;
    }
    File file;
    if (!Load(path, file, error))
        return false;
    std::string entry = std::string(Trim(key)) + "=" + std::string(value);
    int header = FindSection(file, section);
    if (header < 0) {
        if (!file.lines.empty()) {
            EndLastLine(file.lines.back(), file.eol);
            if (Classify(file.lines.back().text).kind != Kind::Blank)
                file.lines.push_back({"", file.eol});
        }
        file.lines.push_back({"[" + std::string(section) + "]", file.eol});
        file.lines.push_back({entry, file.eol});
        return Save(path, file, error);
    }
    size_t insertAfter = size_t(header);
    for (size_t i = size_t(header) + 1; i < file.lines.size(); ++i) {
        Line& line = file.lines[i];
        Parsed p = Classify(line.text);
        if (p.kind == Kind::Header)
            break;
        if (p.kind != Kind::Entry)
            continue;
        if (EqualsIgnoringAsciiCase(p.name, Trim(key))) {
            line.text = line.text.substr(0, p.valueStart) + std::string(value);
            return Save(path, file, error);
        }
        insertAfter = i;
    }
    EndLastLine(file.lines[insertAfter], file.eol);
    file.lines.insert(file.lines.begin() + insertAfter + 1, Line{entry, file.eol});
    return Save(path, file, error);
}

bool EraseSection(const std::string& path, std::string_view section, std::string* error) {
    File file;
    if (!Load(path, file, error))
        return false;
    std::vector<Line> kept;
    bool erasing = false;
    bool erased = false;
    for (Line& line : file.lines) {
        Parsed p = Classify(line.text);
        if (p.kind == Kind::Header)
            erasing = EqualsIgnoringAsciiCase(p.name, section);
        if (erasing)
            erased = true;
        else
            kept.push_back(std::move(line));
    }
    if (!erased)
        return true;
    file.lines = std::move(kept);
    return Save(path, file, error);
}

} // namespace tvn::ini
