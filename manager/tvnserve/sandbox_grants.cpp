// SPDX-License-Identifier: MIT
#include "sandbox_grants.h"

#include "leak_checker.h"
#include "login_decision.h"
#include "tls_certificate.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace tvn {

namespace {

// Where glibc finds the time-zone rules unless TZDIR says otherwise.
constexpr const char* kZoneInfo = "/usr/share/zoneinfo";
// The daemon reads the kernel's range for the passive ports it picks itself, and keeps its
// spare descriptor on /dev/null (opened again each time it turns a connection away).
constexpr const char* kLocalPortRange = "/proc/sys/net/ipv4/ip_local_port_range";
constexpr const char* kServerFiles[] = {"/dev/null", "/etc/localtime", kLocalPortRange};

// The folder that holds file, absolute, links resolved, so that grants compare by place.
std::string FolderOf(const std::string& file) {
    // "users.ini" gives ".", "/users.ini" gives "/" and "/etc/x/users.ini" gives "/etc/x".
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : file.substr(0, slash);
    char resolved[PATH_MAX];
    // A folder that cannot be resolved stays as written, so it may still be relative and then
    // compares by its spelling.
    return realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
}

// One named user who is no guest and has a password is enough. GrantsFor passes only
// options.users, so accounts in the downloaders list never open the root for writing.
bool AnyUserMayUpload(const PasswordList& users) {
    for (size_t i = 0; i < users.Lines().size(); ++i) {
        const std::string name = users.NameOf(i);
        if (!name.empty() && !IsGuestName(name) && !users.PasswordFor(name).empty())
            return true;
    }
    return false;
}

// The ports the kernel picks from for port 0, which the daemon also searches itself: granting
// them grants nothing that port 0 would not.
PortRange KernelPortRange() {
    // Stands when the kernel's file cannot be opened or holds no usable range.
    PortRange range{32768, 60999};
    if (FILE* file = std::fopen(kLocalPortRange, "re")) {
        PortRange read;
        // Both numbers must be there, in order and within 1 to 65535; "40000 30000" leaves the
        // fallback in place.
        if (std::fscanf(file, "%d %d", &read.first, &read.last) == 2 && read.first >= 1 &&
            read.first <= read.last && read.last <= 65535)
            range = read;
        std::fclose(file);
    }
    return range;
}

// One granted range must hold all of wanted; neighbours are not joined. With 5000-5010 and
// 5011-5020 granted, 5005-5015 counts as not covered.
bool Covers(const std::vector<PortRange>& ranges, const PortRange& wanted) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const PortRange& range) {
        return range.first <= wanted.first && wanted.last <= range.last;
    });
}

void AddOnce(std::vector<std::string>& list, std::string item) {
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

} // namespace

// Confine takes the result for the sandbox, and MissingGrants compares two such results. Anything
// the server opens or binds after confinement therefore needs an entry here, or the kernel refuses
// it.
SandboxGrants GrantsFor(const ServeOptions& options, int listeningPort) {
    SandboxGrants grants;
    grants.rootFolder = options.rootFolder;
    grants.uploads = AnyUserMayUpload(options.users);
    // File management follows uploads: with no user who may upload, the extension being on grants
    // nothing more.
    grants.fileManagement = grants.uploads && options.extensions.fileManagement;
    const char* zoneInfo = std::getenv("TZDIR");
    // An empty TZDIR counts as unset.
    AddOnce(grants.readFolders, zoneInfo && *zoneInfo ? zoneInfo : kZoneInfo);
    if (kLeakCheckerBuild)
        grants.readFolders.push_back("/proc");
    // Gathers file names first; only the folders that hold them are granted, below.
    std::vector<std::string> settings = options.usersFiles;
    if (!options.profileFile.empty())
        settings.push_back(options.profileFile);
    const ServerEncryption& encryption = options.encryption;
    // With neither file named, the default folder is granted. FolderOf cuts the file name off
    // again, so one path stands for whatever lies in that folder.
    if (encryption.mode != Encryption::kOff && encryption.certificateFile.empty() &&
        encryption.keyFile.empty())
        settings.push_back(DefaultTlsFolder() + "/certificate.pem"); // the site's own
    else if (encryption.mode != Encryption::kOff)
        settings.insert(settings.end(), {encryption.certificateFile, encryption.keyFile});
    // A certificate or key left empty is skipped, as FolderOf would turn it into the working
    // folder. Files that share a folder give one entry: "/etc/x/a" and "/etc/x/b" both become
    // "/etc/x".
    for (const std::string& file : settings)
        if (!file.empty())
            AddOnce(grants.readFolders, FolderOf(file));
    if (!options.transferLog.empty())
        grants.logFolders.push_back(FolderOf(options.transferLog));
    grants.readFiles.assign(std::begin(kServerFiles), std::end(kServerFiles));
    grants.bindPorts.push_back({listeningPort, listeningPort});
    if (options.extensions.passiveMode) {
        const PortRange& passive = options.extensions.passivePorts;
        // A range equal to a default-made PortRange means that none was chosen. The passive ports
        // then come from the kernel, so port 0 and the range it picks from are both granted.
        if (passive != PortRange{}) {
            grants.bindPorts.push_back(passive);
        } else {
            grants.bindPorts.push_back({0, 0});
            grants.bindPorts.push_back(KernelPortRange());
        }
    }
    return grants;
}

// Looks one way only: a grant that wanted no longer needs is not reported. readFiles is left out
// because GrantsFor fills it with the same fixed list each time.
std::vector<std::string> MissingGrants(const SandboxGrants& granted, const SandboxGrants& wanted) {
    std::vector<std::string> missing;
    // The paths must be equal; even a folder beneath the granted root is reported.
    if (wanted.rootFolder != granted.rootFolder)
        missing.push_back("the root folder '" + wanted.rootFolder + "'");
    if (wanted.uploads && !granted.uploads)
        missing.push_back("uploads");
    if (wanted.fileManagement && !granted.fileManagement)
        missing.push_back("file management");
    auto addFolders = [&](const std::vector<std::string>& want,
                          const std::vector<std::string>& have) {
        for (const std::string& folder : want)
            if (std::find(have.begin(), have.end(), folder) == have.end())
                missing.push_back("the folder '" + folder + "'");
    };
    addFolders(wanted.readFolders, granted.readFolders);
    addFolders(wanted.logFolders, granted.logFolders);
    // With 50000-50100 granted, a wanted 50010-50020 passes, while 50050-50200 is reported whole
    // and not just the part beyond 50100.
    for (const PortRange& ports : wanted.bindPorts)
        if (!Covers(granted.bindPorts, ports))
            missing.push_back(ports.first == ports.last ? "port " + std::to_string(ports.first)
                                                        : "ports " + PortRangeText(ports));
    return missing;
}

} // namespace tvn
