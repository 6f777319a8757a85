// SPDX-License-Identifier: MIT
// Client paths mapped into the site's root folder, by their text alone: what a path names and
// whether it stays inside the root. Opening and judging items is SiteRoot's.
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

// A local path inside the root as the client sees it from the top of the site: "/",
// "/pub/a.iso".
std::string SitePathOf(std::string_view rootFolder, std::string_view localPath);

// The body of the PWD reply: the current folder as an absolute client path from the top of
// the site, in double quotes, a quote inside it doubled: "\"/\"", "\"/pub/docs\"",
// "\"/say \"\"hi\"\"\"". The caller appends " is now the current directory".
std::string PrintWorkingDirectory(std::string_view rootFolder, std::string_view currentFolder);

} // namespace tvn
