// SPDX-License-Identifier: MIT
// Directory listings for LIST: which entries a user sees, and the long-form line of each.
#pragma once

#include "site_root.h"
#include "unique_fd.h"
#include "utc_timestamp.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tvn {

// LIST's long lines, NLST's names, MLSD's facts.
enum class ListStyle { kLong, kNames, kFacts };

struct ListEntry {
    std::string name;
    bool isFolder;
    bool readOnly;
    bool hidden;
    uint64_t size;
    int64_t modified; // seconds since the epoch, UTC
};

// One listing line without its CR LF, e.g.
// "-rw-rw-rw- 1 user user         1234 Mar 03 09:05 readme.txt". The time is local time at
// the file's own date, written as ls -l does: the hour for a time from the six months
// before now (or up to an hour after it), the year otherwise ("Mar 03  2015"), in a field
// of the same width. It is left out (with its space) only when the C library cannot
// convert it. Control characters of the name (0x00-0x1F, 0x7F) are shown as '?'.
std::string FormatListLine(const ListEntry& entry, int64_t now);

// The path or pattern of a LIST argument. Clients send ls options ("-la", "-a pub"): leading
// words that begin with '-' are skipped, so a name with a leading dash is reached as "./-x".
std::string_view ListPathOf(std::string_view argument);

// '*' matches any run of characters, '?' any one; letters match without regard to ASCII
// case. Nothing else is special: "*.*" needs a dot. Runs in O(pattern * name) at worst.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// Lists folder (opened for reading) in file-system order, keeping the names that match mask,
// and hands each visible entry's line (no CR LF) to sink until sink returns false. Entry facts
// come from the folder's descriptor, not from a path. Skipped: ".", ".." at the top of the
// site, names holding CR or LF, hidden entries, read-only ones unless fullAccess is 1, and symbolic
// links that site would not follow (out of the root, absolute, dangling, or through something
// hidden). Times are written against now.
void ListFolder(const SiteRoot& site, UniqueFd folder, std::string_view mask, bool atTopOfSite,
                int fullAccess, int64_t now,
                const std::function<bool(std::string_view line)>& sink);
// As ListFolder, with each entry's facts instead of its line.
void ListFolderEntries(const SiteRoot& site, UniqueFd folder, std::string_view mask,
                       bool atTopOfSite, int fullAccess,
                       const std::function<bool(const ListEntry& entry)>& sink);

// What a user may do to the entries beyond reading them: upload (full access), and create,
// rename and delete (file management as well).
struct EntryRights {
    bool upload;
    bool manage;
};
// The facts that MLSD and MLST send, in the order they are offered: type, size, modify, perm.
using FactSet = unsigned;
constexpr FactSet kAllFacts = 0b1111;
// OPTS MLST's list ("type;size;"): the offered facts it names, in any letter case; names not
// offered are ignored.
FactSet ParseFactList(std::string_view list);
// "type;size;": the facts of chosen. With marked, every offered fact, the chosen ones followed
// by '*' as FEAT shows them: "type*;size*;modify;perm;".
std::string FactListText(FactSet chosen, bool marked);

// One machine-readable line of MLSD and MLST without its CR LF, with the facts of the set:
// "type=file;size=1234;modify=20240303090500;perm=r; readme.txt". A read-only entry has the
// reading rights only.
std::string FormatFacts(const ListEntry& entry, const EntryRights& rights,
                        FactSet facts = kAllFacts);

} // namespace tvn
