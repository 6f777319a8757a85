// SPDX-License-Identifier: MIT
// The private-profile rules the manager relies on, on real files in a temporary folder.
#include "ini_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tvn;
using tvn::test::ReadText;
using tvn::test::TempFolder;
using tvn::test::WriteText;

namespace {

// Exercises the ini functions on real files: a test writes a file's bytes into a TempFolder, calls
// a read, write or erase, and compares the answer or the bytes left behind. The reading tests fix
// how names, quotes and length limits are treated, the writing tests that other lines, line ends
// and links survive and that the file ends up with mode 0600. ModeOf returns the permission bits
// alone; its struct starts zeroed, so a failed stat gives 0 and cannot pass for 0600.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(IniFile, ReadsValuesByTheRulesOfPrivateProfiles) {
    TempFolder dir;
    std::string path = dir.File("a.ftp");
    WriteText(path, "top=level\n"
                    "[Settings]\n"
                    "  Plain  =  spaced value  \n"
                    "Double=\"quoted \"\n"
                    "Single='it'\n"
                    "Mixed=\"one'\n"
                    "Lone=\"\n"
                    "Empty=\n"
                    "Twice=first\n"
                    "twice=second\n"
                    "; Comment=not an entry\n"
                    "[ other ]\n"
                    "Plain=other section\n");
    // Section and key names match without regard to case, and the first of two equal keys wins.
    // Blanks around a value go, then one matching pair of quotes, but what stands inside the
    // quotes stays, as the blank in "quoted " shows. A key with nothing after its equals sign
    // gives an empty text, not the default.
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {"Settings", "Plain", "spaced value"},
        {"SETTINGS", "plain", "spaced value"},
        {"Settings", "Double", "quoted "},
        {"Settings", "Single", "it"},
        {"Settings", "Mixed", "\"one'"},
        {"Settings", "Lone", "\""},
        {"Settings", "Empty", ""},
        {"Settings", "Twice", "first"},
        {"Settings", "Comment", "default"},
        {"Settings", "; Comment", "default"},
        {"Settings", "Missing", "default"},
        {"Other", "plain", "other section"},
        {"Nowhere", "Plain", "default"},
        {"", "top", "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini::ReadString(path, c.section, c.key, "default"), c.expected);
    }
    EXPECT_EQ(ini::ReadString(dir.File("missing.ftp"), "Settings", "Plain", "dflt"), "dflt");
}

TEST(IniFile, CutsLongValuesTo1023Characters) {
    TempFolder dir;
    std::string path = dir.File("long.ftp");
    // K is cut from 1500 characters. Q is 1025 long with its quotes, and all 1023 characters
    // between them come back, so the quotes do not count toward the limit.
    WriteText(path,
              "[S]\nK=" + std::string(1500, 'v') + "\nQ=\"" + std::string(1023, 'q') + "\"\n");
    EXPECT_EQ(ini::ReadString(path, "S", "K", ""), std::string(1023, 'v'));
    EXPECT_EQ(ini::ReadString(path, "S", "Q", ""), std::string(1023, 'q'));
}

TEST(IniFile, ListsKeysInFileOrderAsFarAsTheBufferHolds) {
    TempFolder dir;
    std::string path = dir.File("keys.ftp");
    // A line with no name before its equals sign and a line without an equals sign give no key,
    // and the next header ends the list.
    WriteText(path, "[P]\nbob=1\n=nameless\nAlice = 2\nnot an entry\n[Q]\ncarol=3\n");
    EXPECT_EQ(ini::ReadKeys(path, "p"), (std::vector<std::string>{"bob", "Alice"}));
    EXPECT_TRUE(ini::ReadKeys(path, "missing").empty());

    // 100 keys of 99 characters take 100 bytes each: 81 fit with the closing NUL (8101 bytes).
    std::string text = "[Big]\n";
    for (int i = 0; i < 100; ++i) {
        // Three digits and 96 letters make 99 characters. The digits run from 100 to 199, so the
        // last key returned shows where the list was cut: the 81st is 180.
        std::string key = std::to_string(100 + i) + std::string(96, 'k');
        text += key + "=v\n";
    }
    WriteText(path, text);
    std::vector<std::string> keys = ini::ReadKeys(path, "Big");
    ASSERT_EQ(keys.size(), 81u);
    EXPECT_EQ(keys.front().substr(0, 3), "100");
    EXPECT_EQ(keys.back().substr(0, 3), "180");
}

TEST(IniFile, WritesReplaceOrAppendAndKeepEverythingElse) {
    TempFolder dir;
    std::string path = dir.File("w.ftp");
    WriteText(path, "; my notes\n"
                    "[Settings]\n"
                    "LocalPort = 21\n"
                    "Custom=kept\n"
                    "; trailing comment\n"
                    "\n"
                    "[Extra]\n"
                    "x=y\n");
    // Only the text after the equals sign is replaced. The file's own spelling and the blank
    // before the sign stay, which gives "LocalPort =2121".
    ASSERT_TRUE(ini::WriteString(path, "settings", "localport", "2121"));
    // A new entry goes behind the last entry of its section, before the trailing comment and the
    // blank line.
    ASSERT_TRUE(ini::WriteString(path, "Settings", "AutoListen", "1"));
    // A section the file lacks is added at its end, set off by a blank line.
    ASSERT_TRUE(ini::WriteString(path, "Passwords", "bob", "pw"));
    EXPECT_EQ(ReadText(path), "; my notes\n"
                              "[Settings]\n"
                              "LocalPort =2121\n"
                              "Custom=kept\n"
                              "AutoListen=1\n"
                              "; trailing comment\n"
                              "\n"
                              "[Extra]\n"
                              "x=y\n"
                              "\n"
                              "[Passwords]\n"
                              "bob=pw\n");
}

TEST(IniFile, KeepsWindowsLineEndsAndAFinalLineWithoutOne) {
    TempFolder dir;
    std::string path = dir.File("crlf.ftp");
    // The last line has no line end. Without one added first, b=2 and c=3 would run together, and
    // the one added must be CR LF like the others.
    WriteText(path, "[S]\r\na=1\r\nb=2");
    ASSERT_TRUE(ini::WriteString(path, "S", "c", "3"));
    EXPECT_EQ(ReadText(path), "[S]\r\na=1\r\nb=2\r\nc=3\r\n");
    EXPECT_EQ(ini::ReadString(path, "S", "a", ""), "1");
}

TEST(IniFile, CreatesAMissingFileOwnerOnly) {
    TempFolder dir;
    std::string path = dir.File("new.ftp");
    ASSERT_TRUE(ini::WriteString(path, "Settings", "LocalPort", "21"));
    EXPECT_EQ(ReadText(path), "[Settings]\nLocalPort=21\n");
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(IniFile, SavingOverAWiderFileLeavesItOwnerOnly) {
    TempFolder dir;
    std::string path = dir.File("wide.ftp");
    WriteText(path, "[Passwords]\nbob=secret\n");
    // chmod sets the wide mode outright, since the mode of a newly made file depends on the umask.
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(ini::WriteString(path, "Passwords", "bob", "other"));
    EXPECT_EQ(ModeOf(path), 0600u);
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST(IniFile, WritesThroughASymbolicLink) {
    TempFolder dir;
    std::string real = dir.File("real.ftp");
    std::string link = dir.File("link.ftp");
    WriteText(real, "[S]\n");
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(ini::WriteString(link, "S", "k", "v"));
    // Had the link itself been replaced by a plain file, real.ftp would have stayed without the
    // new key.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadText(real), "[S]\nk=v\n");
}

TEST(IniFile, AFailedWriteSaysWhy) {
    TempFolder dir;
    std::string error;
    EXPECT_FALSE(ini::WriteString(dir.File("no/such/folder.ftp"), "S", "k", "v", &error));
    // rfind from position 0 can only match at the start, so the message must begin with the step
    // that failed.
    EXPECT_EQ(error.rfind("open: ", 0), 0u) << error;
    // A line break would turn the rest of the value into a line of its own, so such a value is
    // refused.
    EXPECT_FALSE(ini::WriteString(dir.File("x.ftp"), "S", "k", "two\nlines", &error));
    EXPECT_FALSE(ini::WriteString(dir.Path().string(), "S", "k", "v", &error));
}

TEST(IniFile, ErasingASectionRemovesItsHeaderAndEntries) {
    TempFolder dir;
    std::string path = dir.File("e.ftp");
    // The section stands here twice in different case. Both copies go, and the blank line that
    // followed the first goes with it.
    WriteText(path, "[Settings]\na=1\n\n[passwords]\nbob=1\n\n[Other]\nz=9\n[PASSWORDS]\nx=2\n");
    ASSERT_TRUE(ini::EraseSection(path, "Passwords"));
    EXPECT_EQ(ReadText(path), "[Settings]\na=1\n\n[Other]\nz=9\n");
    // A missing file counts as success, as it holds nothing to erase.
    EXPECT_TRUE(ini::EraseSection(dir.File("missing.ftp"), "Passwords"));
}
