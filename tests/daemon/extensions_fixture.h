// SPDX-License-Identifier: MIT
// A logged-in client of a daemon with its extensions switched on, and transfers over passive
// data connections, for the tests of the extended commands and of file management.
#pragma once

#include "ftp_harness.h"

#include <gtest/gtest.h>
#include <vector>

namespace tvn::test {

struct ExtensionsSession : ::testing::Test {
    TempFolder root;
    TestHost host{root.Path()};
    std::unique_ptr<Client> client;

    // Logs in as a user with full access, or as a guest.
    void Start(bool fullAccess = true) {
        for (int32_t option :
             {TVN_OPTION_PASSIVE_MODE, TVN_OPTION_EXTENDED_COMMANDS, TVN_OPTION_FILE_MANAGEMENT})
            ASSERT_EQ(TVNSetDaemonOption(host.Daemon(), option, 1), 1);
        host.loginPolicy = [fullAccess](LoginRequest& request) {
            request.accepted = 1;
            request.fullAccess = fullAccess;
        };
        client = std::make_unique<Client>(host);
        ASSERT_EQ(client->Login(), "230 Login OK");
    }
    std::string Command(const std::string& line) { return client->Command(line); }
    // The lines of a multi-line reply, its last line included.
    std::vector<std::string> Lines(const std::string& line) {
        std::vector<std::string> lines{Command(line)};
        const std::string last = lines.front().substr(0, 3) + " ";
        while (lines.back().substr(0, 4) != last && !lines.back().empty())
            lines.push_back(client->ReadLine());
        return lines;
    }
    // What a command that sends data over a passive connection sent, and its final reply.
    std::pair<std::string, std::string> Receive(const std::string& command) {
        int port = PassivePortOf(Command("PASV"));
        std::string opening = Command(command);
        if (opening.substr(0, 4) != "150 ")
            return {"", opening};
        PassiveData data(host, port);
        std::string bytes = data.ReadAll();
        return {bytes, client->ReadLine()};
    }
    // The final reply of a command that receives bytes over a passive connection.
    std::string Send(const std::string& command, const std::string& bytes) {
        int port = PassivePortOf(Command("PASV"));
        std::string opening = Command(command);
        if (opening.substr(0, 4) != "150 ")
            return opening;
        PassiveData data(host, port);
        data.SendAll(bytes);
        data.CloseData();
        return client->ReadLine();
    }
};

} // namespace tvn::test
