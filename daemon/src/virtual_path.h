// Client paths mapped into the site's root folder, and the tests that keep every path the
// daemon acts on inside it. Pure functions of their arguments and the file system.
#pragma once

#include <string>
#include <string_view>

namespace tvn {

// A client's backslash separates like '/', so both become the local '/'.
std::string ToLocalSeparators(std::string_view path);
// The local separator already is the client's; kept so callers state the direction.
std::string ToClientSeparators(std::string_view path);

// Lexical normalisation of an absolute local path: runs of '/' count as one, "." is dropped,
// ".." removes the segment before it and is dropped at "/", a trailing '/' stays. A path
// that does not start with '/' is taken from "/". Touches no file system.
std::string NormalizeLocalPath(std::string_view path);

// The absolute local path that clientPath names. A leading separator starts at the top of
// the site (rootFolder), anything else at currentFolder (both end with '/'). An empty
// client path gives currentFolder without its trailing '/' ("/" stays "/"). Tests neither
// existence nor confinement: ".." may climb above the root here; IsInsideRoot refuses it.
std::string ResolvePath(std::string_view rootFolder, std::string_view currentFolder,
                        std::string_view clientPath);

// Whether localPath, once normalised, is rootFolder itself or lies below it. Lexical and
// case-sensitive; "/srv/ftp2" is not inside "/srv/ftp/". A path holding a NUL byte or not
// starting with '/' is never inside.
bool IsInsideRoot(std::string_view rootFolder, std::string_view localPath);

// Whether the item exists, lies inside the root (also by its real location, after every
// symbolic link) and may be seen by this user: a hidden item (own name begins with '.';
// never the root itself) by nobody, a read-only one (owner write bit clear) only when
// fullAccess is exactly 1. A path ending with '/' stands for that folder. Empty paths, paths
// holding a NUL byte and paths longer than PATH_MAX - 1 characters are unavailable.
bool IsAvailable(std::string_view rootFolder, int fullAccess, std::string_view localPath);

// Whether STOR may open localPath for writing: inside the root, its parent folder exists and
// resolves inside the real root, and an existing target (a symbolic link, say) does not
// resolve outside it. Existence, hidden and read-only are deliberately not tested. The
// check and the later open are separate steps: open with O_NOFOLLOW where it matters.
bool IsUploadTargetAllowed(std::string_view rootFolder, std::string_view localPath);

// The real location of the root folder, after every symbolic link, ending with '/'; empty when
// it does not resolve.
std::string RealRootOf(std::string_view rootFolder);
// Whether path, after every symbolic link, lies in realRoot (from RealRootOf). A path that does
// not resolve (missing, a dangling link) does not.
bool ResolvesInside(const std::string& realRoot, const std::string& path);

// The body of the PWD reply: the current folder relative to the top of the site, in double
// quotes, e.g. "\"/\"" or "\"pub/docs/\"". The caller appends " is now the current directory".
std::string PrintWorkingDirectory(std::string_view rootFolder, std::string_view currentFolder);

} // namespace tvn
