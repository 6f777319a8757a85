// SPDX-License-Identifier: MIT
// A local user swaps names inside the site between a real item and a link out of it while a
// client keeps using those names: nothing outside is ever sent, written, created or listed.
#include "ftp_harness.h"
#include "open_beneath.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <stdio.h>

using namespace tvn::test;

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 150;
const std::string kSecret = "OUTSIDE-SECRET-BYTES";
// The parameter takes the walk instead of openat2.
struct ConfinementRace : ::testing::TestWithParam<bool> {
    TempFolder root;
    TempFolder outside;
    TestHost host{root.Path()};
    Client client{host};

    void SetUp() override {
        tvn::AlwaysWalkBeneath(GetParam());
        outside.Write("secret", kSecret);
        outside.MakeFolder("dir");
        outside.Write("dir/outside-entry", kSecret);
        root.Write("file", "inside-bytes");
        fs::create_symlink(outside.Path() + "/secret", root.Path() + "/file-link");
        root.MakeFolder("dir");
        root.Write("dir/inside-entry", "x");
        fs::create_directory_symlink(outside.Path() + "/dir", root.Path() + "/dir-link");
        client.ReadLine();
        client.Command("USER bob");
        ASSERT_EQ(client.Command("PASS pw"), "230 Login OK");
        client.Command("TYPE I");
    }
    void TearDown() override { tvn::AlwaysWalkBeneath(false); }

    // The command over a fresh data connection: what came over it, or nothing when the
    // command was refused at once.
    std::optional<std::string> Transfer(const std::string& command, const std::string& upload) {
        DataListener data(host);
        client.Command(data.PortCommand());
        std::string reply = client.Command(command);
        if (!reply.starts_with("150 "))
            return std::nullopt;
        std::string received;
        if (upload.empty()) {
            received = data.ReadAll();
        } else if (data.Accept()) {
            data.SendAll(upload);
            data.CloseData();
        }
        EXPECT_FALSE(client.ReadLine().empty()) << command;
        return received;
    }
    // What the outside folders hold, by name and content.
    std::map<std::string, std::string> OutsideState() const {
        std::map<std::string, std::string> state;
        for (const auto& entry : fs::recursive_directory_iterator(outside.Path())) {
            const std::string relative = entry.path().string().substr(outside.Path().size());
            state[relative] = entry.is_regular_file() ? outside.Read(relative.substr(1)) : "";
        }
        return state;
    }
};

INSTANTIATE_TEST_SUITE_P(OpenBeneath, ConfinementRace, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Walk" : "Openat2"; });

TEST_P(ConfinementRace, SwappedNamesNeverLeadOutside) {
    const auto before = OutsideState();
    {
        NameSwapper swapper(root.Path(), {{"file", "file-link"}, {"dir", "dir-link"}});
        for (int round = 0; round < kRounds; ++round) {
            if (auto got = Transfer("RETR file", "")) {
                ASSERT_EQ(got->find("OUTSIDE"), std::string::npos) << "round " << round;
            }
            Transfer("STOR file", "uploaded-bytes");
            Transfer("STOR dir/new-" + std::to_string(round), "uploaded-bytes");
            if (auto listing = Transfer("LIST dir", "")) {
                ASSERT_EQ(listing->find("outside-entry"), std::string::npos) << "round " << round;
            }
            // A current folder is a path, resolved again at each use.
            client.Command("CWD dir");
            if (auto listing = Transfer("LIST", "")) {
                ASSERT_EQ(listing->find("outside-entry"), std::string::npos) << "round " << round;
            }
            client.Command("CWD /");
            ASSERT_EQ(OutsideState(), before) << "round " << round;
        }
    }
}

} // namespace
