// SPDX-License-Identifier: MIT
// File management over real sockets: folders made and removed, files deleted, renamed and
// appended to, and everything it refuses (guests, the root, hidden and read-only entries,
// paths out of the site).
#include "extensions_fixture.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace tvn::test;

namespace {

using FileManagement = ExtensionsSession;

// Uses lstat, so a link counts as present by itself, whether or not its target exists. With stat,
// a link whose target was lost would look deleted.
bool Exists(const TempFolder& folder, const std::string& relative) {
    struct stat info;
    return lstat((folder.Path() + "/" + relative).c_str(), &info) == 0;
}

// Rows are sent in order on one session, so the current folder, a pending RNFR and files already
// changed carry over from row to row.
struct Case {
    const char* line;
    const char* reply;
};

} // namespace

// The right is checked before anything else: RNTO gets 550 rather than the 503 for a missing RNFR,
// and APPE is refused without a data connection having been set up.
TEST_F(FileManagement, GuestsMayChangeNothing) {
    root.Write("f.txt", "f");
    root.MakeFolder("sub");
    Start(false);
    for (const char* line :
         {"MKD new", "RMD sub", "DELE f.txt", "RNFR f.txt", "RNTO g.txt", "APPE f.txt"})
        EXPECT_EQ(Command(line), "550 Permission denied") << line;
    EXPECT_TRUE(Exists(root, "f.txt") && Exists(root, "sub") && !Exists(root, "new"));
}

// Covers both the names the site accepts and the entries it protects. Afterwards the disk is
// checked too, since a refusal in the reply alone would not prove that nothing happened.
TEST_F(FileManagement, FoldersAreMadeAndRemovedInsideTheSite) {
    root.MakeFolder("full");
    root.Write("full/x", "x");
    root.MakeFolder("kept");
    // Removing a folder needs write permission on its parent, not on the folder itself. The system
    // would let this empty one go, so the refusal has to come from the daemon.
    chmod((root.Path() + "/kept").c_str(), 0555);
    root.MakeFolder(".git");
    Start();
    // A trailing slash is dropped from the reported path. After CWD new, the relative name deeper
    // becomes /new/deeper; CWD / then brings the later names back to the root. RMD is refused for
    // a folder with content (full), for a file (full/x) and for the root under both its names.
    const Case cases[] = {
        {"MKD new", "257 \"/new\" created"},
        {"MKD new/inner/", "257 \"/new/inner\" created"},
        {"MKD new", "550 Cannot create folder"},
        {"MKD .secret", "550 Cannot create folder"},
        {"MKD .git/hooks", "550 Cannot create folder"},
        {"MKD ../outside", "550 Cannot create folder"},
        {"MKD missing/inner", "550 Cannot create folder"},
        {"CWD new", "250 Directory changed to 'new'"},
        {"MKD deeper", "257 \"/new/deeper\" created"},
        {"RMD deeper", "250 Folder removed"},
        {"CWD /", "250 Directory changed to '/'"},
        {"RMD full", "550 Cannot remove folder"},
        {"RMD kept", "550 Cannot remove folder"},
        {"RMD .git", "550 Cannot remove folder"},
        {"RMD /", "550 Cannot remove folder"},
        {"RMD .", "550 Cannot remove folder"},
        {"RMD full/x", "550 Cannot remove folder"},
        {"RMD new/inner", "250 Folder removed"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(Command(each.line), each.reply) << each.line;
    EXPECT_TRUE(Exists(root, "new") && !Exists(root, "new/inner") && !Exists(root, ".secret"));
    // MKD ../outside, taken literally, would land in the parent of the temporary root, so that is
    // where to look for it.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(root.Path()).parent_path() / "outside"));
    EXPECT_TRUE(Exists(root, "full/x") && Exists(root, "kept") && Exists(root, ".git"));
}

// Deletion acts on the entry itself: a link is removed and its target left alone. Folders are not
// accepted, even empty ones.
TEST_F(FileManagement, DeletingSparesReadOnlyHiddenAndWhatLinksLeadTo) {
    TempFolder outside;
    outside.Write("precious", "keep me");
    root.Write("gone.txt", "g");
    root.Write("ro.txt", "r");
    chmod((root.Path() + "/ro.txt").c_str(), 0444);
    root.Write(".profile", "p");
    root.MakeFolder("sub");
    ASSERT_EQ(symlink((outside.Path() + "/precious").c_str(), (root.Path() + "/link").c_str()), 0);
    Start();
    // The second DELE gone.txt must fail because the first one worked. The link row succeeds
    // although its target lies outside the site, as only the name inside goes away.
    const Case cases[] = {
        {"DELE gone.txt", "250 File deleted"},     {"DELE gone.txt", "550 Cannot delete file"},
        {"DELE ro.txt", "550 Cannot delete file"}, {"DELE .profile", "550 Cannot delete file"},
        {"DELE sub", "550 Cannot delete file"},    {"DELE link", "250 File deleted"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(Command(each.line), each.reply) << each.line;
    EXPECT_TRUE(Exists(root, "ro.txt") && Exists(root, ".profile") && Exists(root, "sub"));
    EXPECT_FALSE(Exists(root, "link"));
    // The link was deleted just before; had DELE followed it, this file would be gone.
    EXPECT_EQ(outside.Read("precious"), "keep me");
}

// A source named by RNFR serves one RNTO: after the rename succeeds, another RNTO gets 503. Every
// attempt in the table that is meant to fail at the destination therefore gets an RNFR of its own.
TEST_F(FileManagement, RenamingKeepsToTheSiteAndItsRules) {
    root.Write("a.txt", "a");
    root.Write("ro.txt", "r");
    chmod((root.Path() + "/ro.txt").c_str(), 0444);
    root.MakeFolder("sub");
    Start();
    // a.txt moves to sub/b.txt, the three refused destinations leave it there, and renaming sub to
    // folder carries it along. It has to end up as folder/b.txt.
    const Case cases[] = {
        {"RNTO b.txt", "503 RNFR first"},
        {"RNFR a.txt", "350 Ready for destination name"},
        {"RNTO sub/b.txt", "250 Renamed"},
        {"RNTO c.txt", "503 RNFR first"},
        {"RNFR missing", "550 File unavailable"},
        {"RNFR ro.txt", "550 File unavailable"},
        {"RNFR /", "550 File unavailable"},
        {"RNFR sub/b.txt", "350 Ready for destination name"},
        {"RNTO .hidden", "550 Cannot rename"},
        {"RNFR sub/b.txt", "350 Ready for destination name"},
        {"RNTO ../escaped", "550 Cannot rename"},
        {"RNFR sub/b.txt", "350 Ready for destination name"},
        {"RNTO ro.txt", "550 Cannot rename"},
        {"RNFR sub", "350 Ready for destination name"},
        {"RNTO folder", "250 Renamed"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(Command(each.line), each.reply) << each.line;
    EXPECT_EQ(root.Read("folder/b.txt"), "a");
    // ro.txt was also a rename destination; had it been replaced, it would now read "a".
    EXPECT_EQ(root.Read("ro.txt"), "r");
    EXPECT_FALSE(Exists(root, ".hidden"));
}

// After RNFR, a local user moves the source's folder out of the site, or puts another item
// at the source's name: RNTO renames nothing, and nothing from outside comes in.
TEST_F(FileManagement, RenameToLooksItsSourceUpAgain) {
    TempFolder outside;
    root.MakeFolder("sub");
    root.Write("sub/f.txt", "inside");
    root.Write("swap.txt", "first");
    Start();
    ASSERT_EQ(Command("RNFR sub/f.txt"), "350 Ready for destination name");
    // Moves the folder with its content while the RNFR is pending. std::filesystem::rename throws
    // if the two temporary folders are on different file systems.
    std::filesystem::rename(root.Path() + "/sub", outside.Path() + "/sub");
    EXPECT_EQ(Command("RNTO pulled.txt"), "550 Path unavailable");
    ASSERT_EQ(Command("RNFR swap.txt"), "350 Ready for destination name");
    root.Write("swap.new", "second");
    // The rename replaces swap.txt in one step, so the name exists throughout but now stands for
    // another file. Checking only that the source name still exists would let this RNTO through.
    std::filesystem::rename(root.Path() + "/swap.new", root.Path() + "/swap.txt");
    EXPECT_EQ(Command("RNTO swapped.txt"), "550 Path unavailable");
    // The source named by its site path, whatever the current folder is at RNTO.
    root.MakeFolder("other");
    // The new file is named afresh by this RNFR, so it may now be renamed.
    ASSERT_EQ(Command("RNFR swap.txt"), "350 Ready for destination name");
    ASSERT_EQ(Command("CWD other"), "250 Directory changed to 'other'");
    // The two names are resolved at different times: the source against the root, current at RNFR,
    // and the destination against other, current at RNTO. The file therefore goes from /swap.txt
    // to /other/moved.txt.
    EXPECT_EQ(Command("RNTO moved.txt"), "250 Renamed");
    EXPECT_FALSE(Exists(root, "pulled.txt") || Exists(root, "swapped.txt"));
    EXPECT_EQ(root.Read("other/moved.txt"), "second");
    EXPECT_EQ(outside.Read("sub/f.txt"), "inside");
}

TEST_F(FileManagement, AppendingAddsToTheEndAndShowsAsUploading) {
    root.Write("log.txt", "one\n");
    root.Write("ro.txt", "r");
    chmod((root.Path() + "/ro.txt").c_str(), 0444);
    Start();
    // Binary type, so the line ends arrive unaltered and the files can be compared byte for byte.
    Command("TYPE I");
    EXPECT_EQ(Send("APPE log.txt", "two\n"), "226 Transfer complete");
    // Appending to a name that does not exist creates the file.
    EXPECT_EQ(Send("APPE new.txt", "first\n"), "226 Transfer complete");
    EXPECT_EQ(root.Read("log.txt"), "one\ntwo\n");
    EXPECT_EQ(root.Read("new.txt"), "first\n");
    EXPECT_EQ(Command("APPE ro.txt"), "550 Path unavailable");
    EXPECT_EQ(Command("APPE .hidden"), "550 Path unavailable");

    // The transfer is driven by hand here, because the data connection must stay open while the
    // host's list of users is looked at.
    int port = PassivePortOf(Command("PASV"));
    ASSERT_EQ(Command("APPE log.txt").substr(0, 4), "150 ");
    PassiveData data(host, port);
    data.SendAll("three\n");
    // Polled, since the control reply 150 does not say when the list will show the transfer. The
    // one user is the fixture's own session.
    EXPECT_TRUE(host.WaitUntil([&] {
        auto users = host.Users();
        return users.size() == 1 && users[0].transferState == 2;
    }));
    // Closing the data connection marks the end of the file, so the 226 can only be awaited after
    // it.
    data.CloseData();
    EXPECT_EQ(client->ReadLine(), "226 Transfer complete");
    EXPECT_EQ(root.Read("log.txt"), "one\ntwo\nthree\n");
}

// Two sessions append to one file at once: every byte of both lands. A STOR or REST STOR of
// the file meets 450 while an upload of it runs, and an upload meets it while a STOR runs;
// downloads go on meanwhile.
TEST_F(FileManagement, ParallelAppendsKeepEveryByteAndAStorRunsAlone) {
    root.Write("shared.log", "start\n");
    Start();
    Command("TYPE I");
    Client second(host);
    ASSERT_EQ(second.Login(), "230 Login OK");
    second.Command("TYPE I");
    Client third(host);
    ASSERT_EQ(third.Login(), "230 Login OK");
    third.Command("TYPE I");
    // Starts an upload and returns its data connection still open. The caller has to send the
    // bytes, close it and read the 226 from the session; an unread 226 would be taken as the
    // answer to the next command.
    auto upload = [&](Client& session, const std::string& command) {
        int port = PassivePortOf(session.Command("PASV"));
        EXPECT_EQ(session.Command(command).substr(0, 4), "150 ") << command;
        return std::make_unique<PassiveData>(host, port);
    };
    // Each session sends 1 MiB of one letter. The first stops halfway while the second sends all
    // of its own, then goes on: writing at an offset remembered from the start would overwrite the
    // other's bytes.
    const size_t kHalf = 512 * 1024;
    const std::string a(2 * kHalf, 'x');
    const std::string b(2 * kHalf, 'y');

    auto first = upload(*client, "APPE shared.log");
    first->SendAll(a.substr(0, kHalf));
    auto other = upload(second, "APPE shared.log");
    // No PASV comes before these, as the refusal is given before any data connection is needed.
    // REST 6 points just past "start\n"; resuming at an offset is refused like a plain STOR.
    EXPECT_EQ(third.Command("STOR shared.log"), "450 File busy");
    ASSERT_EQ(third.Command("REST 6").substr(0, 4), "350 ");
    EXPECT_EQ(third.Command("STOR shared.log"), "450 File busy");
    other->SendAll(b);
    other->CloseData();
    EXPECT_EQ(second.ReadLine(), "226 Transfer complete");
    first->SendAll(a.substr(kHalf));
    first->CloseData();
    EXPECT_EQ(client->ReadLine(), "226 Transfer complete");
    const std::string appended = root.Read("shared.log");
    // The 6 is the length of "start\n", so 6 + 1048576 + 1048576 = 2097158 bytes are expected.
    EXPECT_EQ(appended.size(), 6 + a.size() + b.size());
    // How the two streams interleave is not fixed, so letters are counted instead of comparing
    // content. "start\n" contains neither x nor y and does not disturb the counts.
    EXPECT_EQ(std::count(appended.begin(), appended.end(), 'x'), ptrdiff_t(a.size()));
    EXPECT_EQ(std::count(appended.begin(), appended.end(), 'y'), ptrdiff_t(b.size()));

    // The earlier connection was closed and its 226 read, so the handle can be reused. No append
    // is running any more, which is why STOR is now accepted.
    first = upload(*client, "STOR shared.log");
    first->SendAll("new ");
    EXPECT_EQ(second.Command("APPE shared.log"), "450 File busy");
    EXPECT_EQ(third.Command("STOR shared.log"), "450 File busy");
    int port = PassivePortOf(third.Command("PASV"));
    ASSERT_EQ(third.Command("RETR shared.log").substr(0, 4), "150 ");
    PassiveData download(host, port);
    // What the download contains depends on how much has been written by then, so only its
    // completion is checked.
    download.ReadAll();
    EXPECT_EQ(third.ReadLine(), "226 Transfer complete");
    first->SendAll("bytes\n");
    first->CloseData();
    EXPECT_EQ(client->ReadLine(), "226 Transfer complete");
    EXPECT_EQ(root.Read("shared.log"), "new bytes\n");
    // The file is free again once STOR has finished, and its earlier two megabytes are gone: the
    // result holds nothing but the new bytes.
    EXPECT_EQ(Send("APPE shared.log", "more\n"), "226 Transfer complete");
    EXPECT_EQ(root.Read("shared.log"), "new bytes\nmore\n");
}

// A local user swaps a folder of the site with a link to a folder outside while a user with
// full access makes, renames, deletes and removes entries in it: nothing outside changes.
TEST_F(FileManagement, ChangesStayInsideWhileAFolderIsSwappedForALinkOut) {
    constexpr int kRounds = 100;
    TempFolder outside;
    outside.Write("victim", "outside bytes");
    root.MakeFolder("dir");
    ASSERT_EQ(symlink(outside.Path().c_str(), (root.Path() + "/dir-link").c_str()), 0);
    // The folder inside, held by its descriptor whatever its name is meanwhile.
    const int inside = open((root.Path() + "/dir").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(inside, 0);
    Start();
    {
        // The inner block limits the swapper's lifetime to the rounds, so it is destroyed before
        // the outside folder is examined.
        NameSwapper swapper(root.Path(), {{"dir", "dir-link"}});
        for (int round = 0; round < kRounds; ++round) {
            // Puts a victim back into the inner folder for each round, so that rename and delete
            // have something to work on there. The file outside has the same name, so a command
            // led astray would hit it.
            close(openat(inside, "victim", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            const std::string made = "dir/made" + std::to_string(round);
            // The replies are not checked: whether a command succeeds depends on which item bears
            // the name dir at that moment.
            Command("MKD " + made);
            Command("RMD " + made);
            Command("RNFR dir/victim");
            Command("RNTO dir/renamed");
            // Either name may be left, depending on whether the rename went through, so both are
            // deleted.
            Command("DELE dir/renamed");
            Command("DELE dir/victim");
        }
    }
    close(inside);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside.Path()))
        names.push_back(entry.path().filename().string());
    // Exactly one entry may be there: a folder made outside would add a name, and a rename or
    // delete would take victim away. The content check after it catches a file that was replaced
    // or overwritten under the same name.
    EXPECT_EQ(names, std::vector<std::string>{"victim"});
    EXPECT_EQ(outside.Read("victim"), "outside bytes");
}
