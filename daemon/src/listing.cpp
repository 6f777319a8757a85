// Directory listings: entry filter, wildcard match and the long-form line.
#include "listing.h"

#include "ascii_case.h"
#include "virtual_path.h"

#include <charconv>
#include <cstdlib>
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

void AppendTwoDigits(std::string& out, int value) {
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

} // namespace

std::string FormatListLine(const ListEntry& entry) {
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

    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, entry.size);
    const size_t length = size_t(end - digits);
    if (length < 12)
        line.append(12 - length, ' ');
    line.append(digits, length);

    const time_t when = time_t(entry.modified);
    struct tm local;
    if (localtime_r(&when, &local) != nullptr && local.tm_mon >= 0 && local.tm_mon < 12) {
        line += ' ';
        line += kMonths[local.tm_mon];
        line += ' ';
        AppendTwoDigits(line, local.tm_mday);
        line += ' ';
        AppendTwoDigits(line, local.tm_hour);
        line += ':';
        AppendTwoDigits(line, local.tm_min);
    }

    line += ' ';
    line += entry.name;
    return line;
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

void ListFolder(std::string_view listPattern, std::string_view rootFolder, bool atTopOfSite,
                int fullAccess, const std::function<bool(std::string_view line)>& sink) {
    const size_t slash = listPattern.rfind('/');
    if (slash == std::string_view::npos || listPattern.find('\0') != std::string_view::npos)
        return;
    const std::string folder(listPattern.substr(0, slash + 1));
    const std::string_view mask = listPattern.substr(slash + 1);

    // SECURITY: the folder itself must really be inside the site, whatever links lead to it.
    const std::string realRoot = RealRootOf(rootFolder);
    if (!ResolvesInside(realRoot, folder))
        return;

    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir)
        return;
    const int fd = dirfd(dir.get());

    while (const dirent* e = readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || (name == ".." && atTopOfSite))
            continue;
        if (name.front() == '.' && name != "..")
            continue; // hidden
        if (!MatchesWildcard(mask, name))
            continue;

        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // SECURITY: a link is shown only when it leads somewhere inside the site; a
            // dangling one has no real location and is left out as well.
            if (!ResolvesInside(realRoot, folder + e->d_name))
                continue;
            if (fstatat(fd, e->d_name, &st, 0) != 0)
                continue;
        }

        ListEntry entry{std::string(name),           S_ISDIR(st.st_mode),
                        (st.st_mode & S_IWUSR) == 0, false,
                        uint64_t(st.st_size),        int64_t(st.st_mtim.tv_sec)};
        if (entry.readOnly && fullAccess != 1)
            continue;
        if (!sink(FormatListLine(entry)))
            return;
    }
}

} // namespace tvn
