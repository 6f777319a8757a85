// SPDX-License-Identifier: MIT
// Listing lines, wildcards and the entry filter, against real folders.
#include "listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tvn {
namespace {

namespace fs = std::filesystem;

// Checks what LIST prints in three layers: single lines from FormatListLine, the argument and
// wildcard helpers on tables of strings, and ListFolder over a temporary tree. The time zone is
// pinned and each listing is made against a fixed present, so expected dates can stand as literal
// text and do not change with the day of the run. ListFolderSite builds its tree on top of the
// pinned zone. Apart from the sink test, its tests go through List, which opens the folder part by
// SiteRoot, gathers the sink's lines and sorts them; Names then cuts lines down to their names.
constexpr int64_t kWinter = 1709453100;    // 2024-03-03 08:05 UTC, 09:05 in Berlin (CET)
constexpr int64_t kSummer = 1721027100;    // 2024-07-15 07:05 UTC, 09:05 in Berlin (CEST)
constexpr int64_t kAfter2038 = 2209032000; // 2040-01-01 12:00 UTC
// This is 2024-07-16 09:05 in Berlin, the moment from which the ages in the tests below are
// counted.
constexpr int64_t kNow = kSummer + 86400;  // the listing's own time: a day after kSummer

// Listing times are local: pin the zone for the test and put the old one back after.
class ListTimeZone : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer from getenv leads into the environment, which setenv may overwrite, so the
        // old value is copied before TZ is changed.
        if (const char* tz = getenv("TZ"))
            oldTz_ = tz;
        else
            hadNoTz_ = true;
        setenv("TZ", "Europe/Berlin", 1);
        // Applies the new TZ now, since localtime_r is not required to read the variable again by
        // itself.
        tzset();
    }
    void TearDown() override {
        // An absent TZ is a state of its own, so it is restored by removal and not by setting some
        // value.
        if (hadNoTz_)
            unsetenv("TZ");
        else
            setenv("TZ", oldTz_.c_str(), 1);
        tzset();
    }
    std::string oldTz_;
    bool hadNoTz_ = false;
};

using ListLine = ListTimeZone;

// The first flag makes the entry a folder, with a leading d and the x bits, and the second takes
// away every w. The size is right-aligned in 12 columns after one blank: 1234 gets eight blanks of
// padding.
TEST_F(ListLine, FieldsOfFilesAndFolders) {
    EXPECT_EQ(FormatListLine({"readme.txt", false, false, false, 1234, kWinter}, kNow),
              "-rw-rw-rw- 1 user user         1234 Mar 03 09:05 readme.txt");
    EXPECT_EQ(FormatListLine({"pub", true, false, false, 4096, kWinter}, kNow),
              "drwxrwxrwx 1 user user         4096 Mar 03 09:05 pub");
    EXPECT_EQ(FormatListLine({"ro", true, true, false, 0, kWinter}, kNow),
              "dr-xr-xr-x 1 user user            0 Mar 03 09:05 ro");
    EXPECT_EQ(FormatListLine({"my notes.txt", false, true, false, 7, kWinter}, kNow),
              "-r--r--r-- 1 user user            7 Mar 03 09:05 my notes.txt");
}

// kNow lies in summer time, so using its two hours of offset for both files would show kWinter as
// 10:05. The cut starts at 35 because the mode, count and owners take 23 characters and the size
// 12; the next 13 are a blank and the time.
TEST_F(ListLine, LocalTimeUsesTheOffsetOfTheFilesOwnDate) {
    // Both instants are 09:05 on the wall clock although their UTC hours differ.
    EXPECT_EQ(FormatListLine({"w", false, false, false, 1, kWinter}, kNow).substr(35, 13),
              " Mar 03 09:05");
    EXPECT_EQ(FormatListLine({"s", false, false, false, 1, kSummer}, kNow).substr(35, 13),
              " Jul 15 09:05");
}

TEST_F(ListLine, SizesUseAllSixtyFourBits) {
    EXPECT_EQ(FormatListLine({"big.iso", false, false, false, 5368709120ull, kSummer}, kNow),
              "-rw-rw-rw- 1 user user   5368709120 Jul 15 09:05 big.iso");
    // The largest unsigned 64-bit value has 20 digits, more than the 12 columns of the field. The
    // field grows instead of cutting digits, which moves the time and the name eight columns to
    // the right.
    EXPECT_EQ(FormatListLine({"huge", false, false, false, 18446744073709551615ull, kSummer}, kNow),
              "-rw-rw-rw- 1 user user 18446744073709551615 Jul 15 09:05 huge");
}

// The time does not fit a signed 32-bit counter, which ends at 2147483647. It is also passed as
// the present, so the entry counts as recent and shows its hour, 12:00 UTC being 13:00 in Berlin.
TEST_F(ListLine, TimesAfter2038AreShown) {
    EXPECT_EQ(FormatListLine({"later", false, false, false, 1, kAfter2038}, kAfter2038),
              "-rw-rw-rw- 1 user user            1 Jan 01 13:00 later");
}

// As ls -l: the hour for the six months before now and up to an hour after, else the year.
TEST_F(ListLine, TimesOutsideTheRecentSixMonthsShowTheYear) {
    // Half of an average Gregorian year of 365.2425 days, 15778476 seconds. Counted back from kNow
    // it ends on Jan 15 at 17:10:24; a file of exactly that age already shows its year, one a
    // second younger still its hour.
    constexpr int64_t kSixMonths = 31556952 / 2;
    const std::pair<int64_t, std::string> cases[] = {
        {kNow - 7200, "Jul 16 07:05"},           // today
        {kNow - 7 * 30 * 86400, "Dec 19  2023"}, // seven months ago
        {kNow + 365 * 86400, "Jul 16  2025"},    // next year
        {-30 * 86400, "Dec 02  1969"},           // before the epoch
        {kAfter2038, "Jan 01  2040"},            // after 2038
        {kNow + 3600, "Jul 16 10:05"},           // a clock an hour ahead
        {kNow + 3601, "Jul 16  2024"},           // further ahead
        {kNow - kSixMonths + 1, "Jan 15 17:10"}, // just recent
        {kNow - kSixMonths, "Jan 15  2024"},     // just not
    };
    // The year is written with one more blank before it, so "Dec 19  2023" is as wide as "Jul 16
    // 07:05" and the name starts in the same column in both forms.
    for (const auto& [when, shown] : cases)
        EXPECT_EQ(FormatListLine({"f", false, false, false, 1, when}, kNow),
                  "-rw-rw-rw- 1 user user            1 " + shown + " f")
            << when;
}

// Words with a leading dash are dropped together with the blanks after them, up to the first other
// word. From there the rest is kept whole: "-l -a  pub/docs" gives "pub/docs", while "-la my
// notes.txt" keeps the blank inside the name.
TEST(ListArgument, LeadingOptionWordsAreSkipped) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"pub", "pub"},
        {"-a", ""},
        {"-la", ""},
        {"-la pub", "pub"},
        {"-l -a  pub/docs", "pub/docs"},
        {"-la my notes.txt", "my notes.txt"},
        {"pub -la", "pub -la"}, // only leading words are options
        {"./-name", "./-name"}, // the way to a name with a leading dash
        {"*.txt", "*.txt"},
    };
    for (const auto& [argument, path] : cases)
        EXPECT_EQ(ListPathOf(argument), path) << argument;
}

// A pattern must cover the whole name: a star takes any run, also an empty one, and a question
// mark exactly one character. "*a" against "banana" needs a retry, because the first a the star
// can stop at is not the end of the name. "*.*" asks for a real dot, so README does not match.
TEST(ListWildcard, Matches) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*", "readme.txt", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"*.txt", "README.TXT", true},
        {"*.TXT", "readme.txt", true},
        {"read?e.txt", "readme.txt", true},
        {"?", "", false},
        {"a?c", "ac", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcd", false},
        {"*a", "banana", true},
        {"**x**", "x", true},
        {"*.*", "README", false},
        {"[a]", "[A]", true}, // brackets are plain characters
        {"readme.txt", "readme.txt.bak", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

// Trying every way to place 40 letters among 20000 would practically never end. Going back only to
// the latest star is enough for a right answer and costs at most about the pattern length times
// the name length, here 82 times 20000 steps. The second name ends in b, so the same long search
// must also be able to succeed.
TEST(ListWildcard, HostilePatternFinishes) {
    std::string pattern;
    for (int i = 0; i < 40; ++i)
        pattern += "*a";
    pattern += "*b";
    EXPECT_FALSE(MatchesWildcard(pattern, std::string(20000, 'a')));
    EXPECT_TRUE(MatchesWildcard(pattern, std::string(20000, 'a') + "b"));
}

// base/ftp/   pub/, readme.txt (5 bytes), .hidden, rofile (0444), link_in -> readme.txt,
//             link_out -> base/outside.txt, dir_out -> base/other, dangling -> base/nowhere
// base/ftp/pub/   inner.txt
// base/other/     secret.txt
class ListFolderSite : public ListTimeZone {
protected:
    void SetUp() override {
        ListTimeZone::SetUp();
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array.
        char templ[] = "/tmp/tvn_list_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        base_ = templ;
        const fs::path ftp = base_ / "ftp";
        fs::create_directories(ftp / "pub");
        fs::create_directories(base_ / "other");
        Write(ftp / "readme.txt", "hello");
        Write(ftp / ".hidden", "x");
        Write(ftp / "rofile", "abc");
        Write(ftp / "pub" / "inner.txt", "inner");
        Write(base_ / "outside.txt", "outside");
        Write(base_ / "other" / "secret.txt", "secret");
        // The mode is taken away only after the content is written, as an ordinary user could not
        // open the file for writing afterwards.
        chmod((ftp / "rofile").c_str(), 0444);
        fs::create_symlink("readme.txt", ftp / "link_in");
        fs::create_symlink(base_ / "outside.txt", ftp / "link_out");
        fs::create_directory_symlink(base_ / "other", ftp / "dir_out");
        fs::create_symlink(base_ / "nowhere", ftp / "dangling");
        // Times are set once the tree is complete, because creating an entry changes the
        // modification time of its folder: inner.txt would otherwise give pub the present time.
        for (const char* name : {"pub", "readme.txt", "rofile", "pub/inner.txt"})
            SetTime(ftp / name, kWinter);
        SetTime(ftp, kSummer);
        // The closing slash lets tests append a pattern directly, and makes List take the whole
        // root as the folder part of root_ + "*".
        root_ = ftp.string() + "/";
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp; base_ is then still empty if
        // mkdtemp made no folder. remove_all deletes links themselves and does not follow them.
        if (!base_.empty())
            fs::remove_all(base_);
        ListTimeZone::TearDown();
    }
    static void Write(const fs::path& p, const char* text) { std::ofstream(p) << text; }
    static void SetTime(const fs::path& p, int64_t when) {
        struct timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        utimensat(AT_FDCWD, p.c_str(), times, 0);
    }

    // Lines in file-system order, sorted here so that the expectation can be written down.
    // The folder part of pattern is opened as LIST opens it; one that cannot be lists nothing.
    std::vector<std::string> List(const std::string& pattern, bool atTop, int fullAccess) {
        const SiteRoot site(root_);
        const size_t slash = pattern.rfind('/');
        UniqueFd folder =
            site.Open(pattern.substr(0, slash + 1), fullAccess, O_RDONLY | O_DIRECTORY);
        std::vector<std::string> lines;
        if (!folder)
            return lines;
        // The descriptor is handed over by move, so folder must not be used after this call. The
        // sink copies each line out of its view and returns true to ask for the next one.
        ListFolder(site, std::move(folder), pattern.substr(slash + 1), atTop, fullAccess, kNow,
                   [&](std::string_view line) {
                       lines.emplace_back(line);
                       return true;
                   });
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // The name field of each line (the text after the time).
    static std::vector<std::string> Names(const std::vector<std::string>& lines) {
        std::vector<std::string> names;
        // The name starts at column 49: 23 characters up to the owners, 12 of size and 14 for the
        // time with its two blanks. This holds for sizes of up to 12 digits; substr throws on a
        // line shorter than 49.
        for (const std::string& line : lines)
            names.push_back(line.substr(49));
        // Whole lines were sorted by their mode first, which puts files before folders, so the
        // names need a sort of their own.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path base_;
    std::string root_;
};

// Of the eight entries in the folder four remain: the hidden file and the three links that lead
// outside or nowhere are left out, and the top of the site has no parent entry.
TEST_F(ListFolderSite, TopOfSiteForAFullUser) {
    const auto lines = List(root_ + "*", true, 1);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Names(lines), (std::vector<std::string>{"link_in", "pub", "readme.txt", "rofile"}));
    for (const std::string& line : lines) {
        if (line.ends_with(" readme.txt")) {
            EXPECT_EQ(line, "-rw-rw-rw- 1 user user            5 Mar 03 09:05 readme.txt");
        } else if (line.ends_with(" rofile")) {
            EXPECT_EQ(line, "-r--r--r-- 1 user user            3 Mar 03 09:05 rofile");
        } else if (line.ends_with(" pub")) {
            // Only the start of the line is compared, since the size of a folder depends on the
            // file system.
            EXPECT_TRUE(line.starts_with("drwxrwxrwx 1 user user ")) << line;
        } else {
            // A link inside the site shows what it points to.
            EXPECT_EQ(line, "-rw-rw-rw- 1 user user            5 Mar 03 09:05 link_in");
        }
    }
}

TEST_F(ListFolderSite, RestrictedUserDoesNotSeeReadOnlyEntries) {
    EXPECT_EQ(Names(List(root_ + "*", true, 0)),
              (std::vector<std::string>{"link_in", "pub", "readme.txt"}));
}

TEST_F(ListFolderSite, SubfolderShowsTheParentEntry) {
    const auto lines = List(root_ + "pub/*", false, 0);
    EXPECT_EQ(Names(lines), (std::vector<std::string>{"..", "inner.txt"}));
    for (const std::string& line : lines) {
        if (line.ends_with(" ..")) {
            EXPECT_EQ(line.substr(0, 23), "drwxrwxrwx 1 user user ");
        }
    }
}

// The pattern is held against the entry's own name, so link_in is not found by "*.TXT" although
// its target is readme.txt. In the last case rofile matches "r*" too, but the restricted user's
// filter still drops it.
TEST_F(ListFolderSite, PatternSelectsEntriesWithoutRegardToCase) {
    EXPECT_EQ(Names(List(root_ + "*.TXT", true, 1)), (std::vector<std::string>{"readme.txt"}));
    EXPECT_EQ(Names(List(root_ + "readme.txt", true, 1)), (std::vector<std::string>{"readme.txt"}));
    EXPECT_EQ(Names(List(root_ + "r*", true, 0)), (std::vector<std::string>{"readme.txt"}));
}

// Asking for .hidden by its exact name does not reveal it. "-la" is taken here as a plain pattern,
// because ListFolder does not skip option words; that is the work of ListPathOf.
TEST_F(ListFolderSite, NothingForMissingFoldersUnmatchedPatternsOrHiddenNames) {
    EXPECT_TRUE(List(root_ + "missing/*", false, 1).empty());
    EXPECT_TRUE(List(root_ + "*.iso", true, 1).empty());
    EXPECT_TRUE(List(root_ + "-la", true, 1).empty());
    EXPECT_TRUE(List(root_ + ".hidden", true, 1).empty());
}

TEST_F(ListFolderSite, LinksOutOfTheSiteAreNeverListed) {
    for (int fullAccess : {0, 1}) {
        const auto names = Names(List(root_ + "*", true, fullAccess));
        for (const char* name : {"link_out", "dir_out", "dangling"})
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
    }
    // Nor can the folder part itself lead outside.
    EXPECT_TRUE(List(root_ + "dir_out/*", false, 1).empty());
    // The folder exists and holds secret.txt, and a subfolder that opens would give at least its
    // parent entry with "*". An empty result therefore means that the folder was refused, not that
    // it had nothing to show.
    EXPECT_TRUE(List(root_ + "../other/*", false, 1).empty());
}

TEST_F(ListFolderSite, LinksIntoHiddenOrReadOnlyPlacesAreNotListed) {
    const fs::path ftp = base_ / "ftp";
    fs::create_symlink(".hidden", ftp / "to_hidden");
    fs::create_directory(ftp / "closed");
    std::ofstream(ftp / "closed" / "inside.txt") << "x";
    fs::create_symlink("closed/inside.txt", ftp / "to_closed");
    // Closed only after inside.txt and the link are in place. The file itself stays writable, so
    // what hides to_closed from the restricted user is the folder on the way to the link's target.
    chmod((ftp / "closed").c_str(), 0555);
    EXPECT_EQ(Names(List(root_ + "to_*", true, 1)), (std::vector<std::string>{"to_closed"}));
    EXPECT_TRUE(List(root_ + "to_*", true, 0).empty());
    // Nor is anything inside a read-only folder, for a restricted user.
    EXPECT_TRUE(List(root_ + "closed/*", false, 0).empty());
    EXPECT_EQ(Names(List(root_ + "closed/*", false, 1)),
              (std::vector<std::string>{"..", "inside.txt"}));
    // Write permission has to come back before TearDown, or an ordinary user could not delete
    // inside.txt from the folder.
    chmod((ftp / "closed").c_str(), 0755);
}

// Four entries would pass for a full user, so a single call shows that a false from the sink ends
// the listing at once.
TEST_F(ListFolderSite, StopsWhenTheSinkRefuses) {
    int calls = 0;
    const SiteRoot site(root_);
    ListFolder(site, site.Open(root_, 1, O_RDONLY | O_DIRECTORY), "*", true, 1, kNow,
               [&](std::string_view) {
                   ++calls;
                   return false;
               });
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace tvn
