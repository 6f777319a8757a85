// SPDX-License-Identifier: MIT
// What the confined tvnserve may still reach: the files it serves, the settings a reload reads
// again, and the ports it binds. Everything else stays out of reach once the sandbox is on.
#pragma once

#include "serve_options.h"
#include "server_extensions.h"

#include <string>
#include <vector>

namespace tvn {

struct SandboxGrants {
    std::string rootFolder; // read beneath it always
    bool uploads = false;   // write, make and truncate regular files beneath the root
    // make and remove folders, remove files, rename from one folder to another
    bool fileManagement = false;
    // Read beneath each: the folders of the settings files, certificate and key (a save by
    // rename, an editor or logrotate replaces the files themselves), the time-zone data.
    std::vector<std::string> readFolders;
    std::vector<std::string> readFiles;  // single files the server opens again while it serves
    std::vector<std::string> logFolders; // write and make regular files beneath each
    std::vector<PortRange> bindPorts;    // TCP ports it may bind; {0, 0} is a port the kernel picks
};

// The grants for serving options on listeningPort (the port actually bound).
SandboxGrants GrantsFor(const ServeOptions& options, int listeningPort);

// What settings that need wanted would miss under granted, one reason each ("uploads",
// "the folder '/etc/x'", ...): a reload cannot widen a sandbox, only a restart can.
std::vector<std::string> MissingGrants(const SandboxGrants& granted, const SandboxGrants& wanted);

} // namespace tvn
