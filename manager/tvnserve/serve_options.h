// SPDX-License-Identifier: MIT
// The command line of tvnserve.
#pragma once

#include "password_list.h"
#include "server_encryption.h"
#include "server_extensions.h"
#include "server_limits.h"

#include <optional>
#include <string>

namespace tvn {

// What the command line asks for besides serving.
enum class ServeAction { Serve, ShowHelp, ShowVersion };

// Whether tvnserve confines itself with the kernel's Landlock and seccomp once it serves.
enum class SandboxMode { kOff, kWhereAvailable, kRequired };

struct ServeOptions {
    std::string address; // empty: every interface
    int port = 21;
    std::string rootFolder;
    std::string runAs; // empty: as root, the owner of the root folder
    PasswordList users;
    std::vector<std::string> usersAsked; // --user NAME: their passwords come from standard input
    std::vector<std::string> usersGiven; // --user NAME=PASSWORD, blanked in argv once read
    // Users who may only download, with the same three sources.
    PasswordList downloaders;
    std::vector<std::string> downloadersAsked; // read from standard input after usersAsked
    std::vector<std::string> downloadersGiven;
    bool allowGuests = false;
    ServerLimits limits = DefaultServerLimits();
    ServerExtensions extensions;
    ServerEncryption encryption;
    SandboxMode sandbox = SandboxMode::kWhereAvailable;
    // The files the settings came from, as named: a reload reads them again.
    std::string profileFile;
    std::vector<std::string> usersFiles;
    std::string transferLog; // empty: no transfer log
    bool showQr = false;
    bool announce = false;
    std::string announceName; // empty: the host's name
    // For the operator, printed before the server starts.
    std::vector<std::string> warnings;
};

// The short form shown after an error.
extern const std::string kServeUsage;
// The usage lines and every flag with its default, for --help.
std::string ServeHelp();

// Options, an action other than serving, or a reason for the usage line. One argument that is
// not an option, without --root, is a profile file, read with the rules of the manager (it must
// exist and be readable); the options given beside it override its keys. Passwords in argv are
// blanked once they are read.
struct ParsedCommandLine {
    std::optional<ServeOptions> options;
    std::string error;
    ServeAction action = ServeAction::Serve;
};
ParsedCommandLine ParseServeCommandLine(int argc, char** argv);

} // namespace tvn
