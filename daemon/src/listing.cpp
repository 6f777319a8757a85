// SPDX-License-Identifier: MIT
// Directory listings: entry filter, wildcard match and the long-form line.
#include "listing.h"

#include "ascii_case.h"
#include "equals_ignoring_ascii_case.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace tvn {

namespace {

static_assert(sizeof(time_t) >= 8, "file times after January 2038 need a 64-bit time_t");

// Fixed English names: the listing format must not follow the process's locale.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ls -l's idea of a recent time: half of an average Gregorian year.
constexpr int64_t kSixMonths = 31556952 / 2;
constexpr int64_t kAnHour = 60 * 60;

// A number right-aligned in a field of at least width characters.
template <typename Number> void AppendRightAligned(std::string& out, Number value, size_t width) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    const size_t length = size_t(end - digits);
    if (length < width)
        out.append(width - length, ' ');
    out.append(digits, length);
}

void AppendTwoDigits(std::string& out, int value) {
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

} // namespace

std::string FormatListLine(const ListEntry& entry, int64_t now) {
    std::string line;
    line.reserve(56 + entry.name.size());
    const char write = entry.readOnly ? '-' : 'w';
    const char exec = entry.isFolder ? 'x' : '-';
    line += entry.isFolder ? 'd' : '-';
    for (int i = 0; i < 3; ++i) {
        line += 'r';
        line += write;
        line += exec;
    }
    line += " 1 user user ";

    AppendRightAligned(line, entry.size, 12);

    const time_t when = time_t(entry.modified);
    struct tm local;
    if (localtime_r(&when, &local) != nullptr && local.tm_mon >= 0 && local.tm_mon < 12) {
        line += ' ';
        line += kMonths[local.tm_mon];
        line += ' ';
        AppendTwoDigits(line, local.tm_mday);
        line += ' ';
        if (entry.modified > now - kSixMonths && entry.modified <= now + kAnHour) {
            AppendTwoDigits(line, local.tm_hour);
            line += ':';
            AppendTwoDigits(line, local.tm_min);
        } else {
            AppendRightAligned(line, int64_t(local.tm_year) + 1900, 5); // as wide as "09:05"
        }
    }

    line += ' ';
    // SECURITY: LIST is read by people; a name's control characters (ESC sequences) would act
    // on the client's terminal, so they are shown as '?', as ls -q does.
    for (char c : entry.name)
        line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return line;
}

std::string_view ListPathOf(std::string_view argument) {
    while (argument.starts_with('-')) {
        const size_t next = argument.find_first_not_of(' ', argument.find(' '));
        argument.remove_prefix(std::min(next, argument.size()));
    }
    return argument;
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
    // Greedy match that remembers only the latest '*': an earlier star can never need to
    // take more, so hostile patterns cost O(pattern * name) rather than exponential time.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {
constexpr std::string_view kFactNames[] = {"type", "size", "modify", "perm"};
} // namespace

FactSet ParseFactList(std::string_view list) {
    FactSet facts = 0;
    while (!list.empty()) {
        const size_t end = std::min(list.find(';'), list.size());
        const std::string_view name = list.substr(0, end);
        for (size_t i = 0; i < std::size(kFactNames); ++i)
            if (EqualsIgnoringAsciiCase(name, kFactNames[i]))
                facts |= 1u << i;
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return facts;
}

std::string FactListText(FactSet chosen, bool marked) {
    std::string text;
    for (size_t i = 0; i < std::size(kFactNames); ++i) {
        const bool isChosen = (chosen >> i & 1) != 0;
        if (!isChosen && !marked)
            continue;
        text.append(kFactNames[i]).append(isChosen && marked ? "*;" : ";");
    }
    return text;
}

std::string FormatFacts(const ListEntry& entry, const EntryRights& rights, FactSet facts) {
    std::string perm;
    if (entry.isFolder) {
        perm = "el";
        if (rights.upload && !entry.readOnly)
            perm += rights.manage ? "cmfp" : "c";
    } else {
        perm = "r";
        if (rights.upload && !entry.readOnly)
            perm += rights.manage ? "wadf" : "w";
    }
    const std::string values[] = {entry.isFolder ? "dir" : "file", std::to_string(entry.size),
                                  UtcTimestamp(entry.modified), perm};
    std::string line;
    for (size_t i = 0; i < std::size(kFactNames); ++i)
        if (facts >> i & 1)
            line.append(kFactNames[i]).append("=").append(values[i]).append(";");
    return line + " " + entry.name;
}

void ListFolder(const SiteRoot& site, UniqueFd folder, std::string_view mask, bool atTopOfSite,
                int fullAccess, int64_t now,
                const std::function<bool(std::string_view line)>& sink) {
    ListFolderEntries(site, std::move(folder), mask, atTopOfSite, fullAccess,
                      [&](const ListEntry& entry) { return sink(FormatListLine(entry, now)); });
}

void ListFolderEntries(const SiteRoot& site, UniqueFd folder, std::string_view mask,
                       bool atTopOfSite, int fullAccess,
                       const std::function<bool(const ListEntry& entry)>& sink) {
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(folder.Get()));
    if (!dir)
        return;
    folder.Release(); // the DIR owns it now
    const int fd = dirfd(dir.get());

    while (const dirent* e = readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || (name == ".." && atTopOfSite))
            continue;
        if (name.front() == '.' && name != "..")
            continue; // hidden
        // SECURITY: a listing line ends at CR LF, so a name holding either would forge a line
        // of its own; such a name cannot be named in a command either.
        if (name.find_first_of("\r\n") != std::string_view::npos)
            continue;
        if (!MatchesWildcard(mask, name))
            continue;

        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // SECURITY: a link is shown only when it leads where a download could follow it,
            // and with the facts of what it leads to.
            UniqueFd target = site.OpenEntry(fd, name, fullAccess, O_PATH);
            if (!target || fstat(target.Get(), &st) != 0)
                continue;
        }

        ListEntry entry{std::string(name),           S_ISDIR(st.st_mode),
                        (st.st_mode & S_IWUSR) == 0, false,
                        uint64_t(st.st_size),        int64_t(st.st_mtim.tv_sec)};
        if (entry.readOnly && fullAccess != 1)
            continue;
        if (!sink(entry))
            return;
    }
}

} // namespace tvn
