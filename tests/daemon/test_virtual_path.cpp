// SPDX-License-Identifier: MIT
// Client path resolution and the text test of root confinement.
#include "virtual_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tvn {
namespace {

// These tests pin down how a client path becomes a local one, when a local path counts as inside
// the root, and how the current folder is shown to the client. ResolvePath only works out the text
// of the path and may well return one above the root. IsInsideRoot is the separate check that
// refuses such a result, so the confinement cases run both in that order. The folders passed in
// end with a slash, while a resolved path keeps a trailing slash only if the client wrote one, or
// if nothing but the top is left.
TEST(VirtualPathResolve, FollowsTheLexicalRules) {
    const std::string root = "/srv/ftp/";
    const std::string current = "/srv/ftp/pub/";
    struct Case {
        const char* client;
        const char* expected;
    } cases[] = {
        {"", "/srv/ftp/pub"},
        {".", "/srv/ftp/pub"},
        {"./", "/srv/ftp/pub/"},
        {"a.txt", "/srv/ftp/pub/a.txt"},
        {"/", "/srv/ftp/"},
        {"/a.txt", "/srv/ftp/a.txt"},
        {"/pub/docs/", "/srv/ftp/pub/docs/"},
        {"docs\\x.txt", "/srv/ftp/pub/docs/x.txt"},
        {"\\x", "/srv/ftp/x"},
        {"a//b///", "/srv/ftp/pub/a/b/"},
        {"..//docs/./x", "/srv/ftp/docs/x"},
        {"..", "/srv/ftp"},
        {"../..", "/srv"},
        {"/../x", "/srv/x"},
        {"../../../../../../etc/passwd", "/etc/passwd"},
        {"C:/x", "/srv/ftp/pub/C:/x"}, // no drive letters here
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePath(root, current, c.client), c.expected) << "client path " << c.client;
}

// Elsewhere an empty path drops the current folder's trailing slash; here that slash is the whole
// path, and dropping it would leave an empty string.
TEST(VirtualPathResolve, EmptyPathInTopOfVolumeStaysTheVolumeTop) {
    EXPECT_EQ(ResolvePath("/", "/", ""), "/");
    EXPECT_EQ(ResolvePath("/", "/", "/pub"), "/pub");
}

// An empty path resolves to /srv/ftp, shorter than the root by its slash, yet it must count as
// inside. A bare prefix test without that slash would also let /srv/ftp2 through.
TEST(VirtualPathConfinement, ClientPathsCannotLeaveTheRoot) {
    const std::string root = "/srv/ftp/";
    struct Case {
        const char* current;
        const char* client;
        bool inside;
    } cases[] = {
        {"/srv/ftp/", "", true},
        {"/srv/ftp/", "/", true},
        {"/srv/ftp/", "pub/..", true},
        {"/srv/ftp/", "pub\\docs", true},
        {"/srv/ftp/pub/", "..", true},
        {"/srv/ftp/", "..", false},
        {"/srv/ftp/", "/..", false},
        {"/srv/ftp/", "/../x", false},
        {"/srv/ftp/", "../ftp2", false}, // sibling whose name starts with the root's
        {"/srv/ftp/", "/../ftp2/file", false},
        {"/srv/ftp/", "..\\ftp2", false},
        {"/srv/ftp/", "\\..\\..\\etc\\passwd", false},
        {"/srv/ftp/pub/", "docs/../../../ftp2", false},
        {"/srv/ftp/", "/FTP", true}, // a name below the root, not the root in other case
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInsideRoot(root, ResolvePath(root, c.current, c.client)), c.inside)
            << "CWD " << c.client << " from " << c.current;
}

TEST(VirtualPathConfinement, LocalPathsAreComparedExactlyAfterNormalising) {
    const std::string root = "/srv/ftp/";
    EXPECT_TRUE(IsInsideRoot(root, "/srv/ftp"));
    EXPECT_TRUE(IsInsideRoot(root, "/srv/ftp/pub/."));
    EXPECT_FALSE(IsInsideRoot(root, "/srv/ftp2"));
    EXPECT_FALSE(IsInsideRoot(root, "/srv/ftp/pub/../.."));
    EXPECT_FALSE(IsInsideRoot(root, "/SRV/FTP/pub")); // the file system distinguishes case
    EXPECT_FALSE(IsInsideRoot(root, "srv/ftp/pub"));
    // The explicit length 15 keeps the NUL: 12 characters, the NUL, then /x. Built from the plain
    // literal, the string would end at /srv/ftp/pub, which is inside.
    EXPECT_FALSE(IsInsideRoot(root, std::string("/srv/ftp/pub\0/x", 15)));
    EXPECT_TRUE(IsInsideRoot("/", "/anything/at/all"));
}

TEST(VirtualPathPwd, ShowsTheAbsoluteFolderFromTheTopWithQuotesDoubled) {
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/ftp/", "\"/\""},
        {"/srv/ftp/pub/", "\"/pub\""},
        {"/srv/ftp/pub/docs/", "\"/pub/docs\""},
        {"/srv/ftp/say \"hi\"/", "\"/say \"\"hi\"\"\""},
        {"/srv/ftp/\"/", "\"/\"\"\""},
    };
    for (const auto& [current, shown] : cases)
        EXPECT_EQ(PrintWorkingDirectory("/srv/ftp/", current), shown) << current;
    // The top is shown as a lone slash, although other folders lose their trailing one.
    EXPECT_EQ(PrintWorkingDirectory("/", "/"), "\"/\"");
    EXPECT_EQ(PrintWorkingDirectory("/", "/pub/"), "\"/pub\"");
}

} // namespace
} // namespace tvn
