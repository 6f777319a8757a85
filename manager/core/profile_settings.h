// SPDX-License-Identifier: MIT
// One site profile: its settings record, and how it is cleared, read from and written to its
// INI file (sections Settings and Passwords). Shared by tvnmgr and tvnserve.
#pragma once

#include "password_list.h"
#include "server_encryption.h"
#include "server_extensions.h"
#include "server_limits.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tvn {

// Default port of a cleared profile and of an unreadable LocalPort.
inline constexpr int32_t kDefaultPort = 21;

// The integer rules of the profile: "0x"/"0X" (when more follows) means "$"; then leading
// spaces, an optional sign, and decimal digits or "$" and hexadecimal digits to the end.
// Anything else gives defaultValue (nullopt).
int32_t ParseProfileInteger(std::string_view text, int32_t defaultValue);
std::optional<int32_t> ProfileIntegerOf(std::string_view text);
// A flag written as a word: no, false, off (false) or yes, true, on (true), in any case.
std::optional<bool> FlagWordOf(std::string_view text);

// desktopFolder + "/TVNRoot" (no second "/" when the folder already ends with one).
std::string DefaultRootFolderIn(std::string_view desktopFolder);

// The settings record. Every change goes through a setter; the record has no other rules.
class ProfileSettings {
public:
    explicit ProfileSettings(std::string defaultRootFolder = {})
        : defaultRootFolder_(std::move(defaultRootFolder)) {}

    const std::string& LocalAddress() const { return localAddress_; }
    int32_t LocalPort() const { return localPort_; }
    bool DynamicAddressing() const { return dynamicAddressing_; }
    const std::string& RootFolder() const { return rootFolder_; }
    bool AllowGuests() const { return allowGuests_; }
    bool AutoListen() const { return autoListen_; }
    const PasswordList& Passwords() const { return passwords_; }
    PasswordList& Passwords() { return passwords_; }
    // Users who may only download: the DownloadPasswords section, with the rules of Passwords.
    const PasswordList& DownloadPasswords() const { return downloadPasswords_; }
    PasswordList& DownloadPasswords() { return downloadPasswords_; }
    // The hosts' limits; kept in the profile by hand (the window does not write them).
    const ServerLimits& Limits() const { return limits_; }
    ServerLimits& Limits() { return limits_; }
    // Off in a cleared profile and in one without their keys.
    const ServerExtensions& Extensions() const { return extensions_; }
    // Off, with the site's own certificate, in a cleared profile and in one without its keys.
    const ServerEncryption& Encryption() const { return encryption_; }
    const std::string& DefaultRootFolder() const { return defaultRootFolder_; }
    // The hosts' transfer log file (empty: none) and whether the site is announced on the
    // local network; none and off in a cleared profile.
    const std::string& TransferLog() const { return transferLog_; }
    bool Announce() const { return announce_; }

    void SetLocalAddress(std::string address) { localAddress_ = std::move(address); }
    void SetLocalPort(int32_t port) { localPort_ = port; } // no range check
    // True empties LocalAddress: the address is then found at each start.
    void SetDynamicAddressing(bool on);
    // An empty folder stores the default root folder.
    void SetRootFolder(std::string folder);
    void SetAllowGuests(bool on) { allowGuests_ = on; }
    void SetAutoListen(bool on) { autoListen_ = on; }
    void SetExtensions(const ServerExtensions& extensions) { extensions_ = extensions; }
    void SetEncryption(const ServerEncryption& encryption) { encryption_ = encryption; }
    void SetTransferLog(std::string file) { transferLog_ = std::move(file); }
    void SetAnnounce(bool on) { announce_ = on; }

private:
    std::string defaultRootFolder_;
    // Before the first clear or read the record is empty, as the window starts.
    std::string localAddress_;
    int32_t localPort_ = 0;
    bool dynamicAddressing_ = false;
    std::string rootFolder_;
    bool allowGuests_ = false;
    bool autoListen_ = false;
    PasswordList passwords_;
    PasswordList downloadPasswords_;
    ServerLimits limits_ = DefaultServerLimits();
    ServerExtensions extensions_;
    ServerEncryption encryption_;
    std::string transferLog_;
    bool announce_ = false;
};

// The two flags behind the Apply button: the profile has unsaved changes, and among them one
// that the daemon takes only when it starts (address, port, root folder, dynamic addressing).
class ProfileChanges {
public:
    bool SettingsModified() const { return settingsModified_; }
    bool ResetNeeded() const { return resetNeeded_; }

    // A profile without unsaved changes has no restart pending either.
    void SetModified(bool modified) {
        settingsModified_ = modified;
        if (!modified)
            resetNeeded_ = false;
    }
    void NeedReset() { resetNeeded_ = true; }

private:
    bool settingsModified_ = false;
    bool resetNeeded_ = false;
};

// A cleared profile: no address, port 21, dynamic addressing, the default root folder, guests
// allowed, no automatic listening, no passwords, the hosts' default limits.
void ClearProfile(ProfileSettings& settings);

// What reading a profile found that the operator should hear of; none of it stops the reading.
struct ProfileNotes {
    bool existed = false;
    // The file holds text but no Settings section: it is likely not a profile at all.
    bool heldNoSettings = false;
    // Why other users may change the file, so that it cannot decide who logs in: the hosts
    // refuse to serve it ("" when only its owner may).
    std::string untrusted;
    // Numbers that are text (read by the profile's rules, which often means the default), and
    // passwords that other users can read.
    std::vector<std::string> warnings;
};

struct ProfileReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fills the record from a profile file, read once. A missing file, section or key and
// unreadable numbers give the defaults. Throws ProfileReadError ("call: reason") when the file
// exists but cannot be read, or is too large to be a profile.
ProfileNotes ReadProfile(const std::string& path, ProfileSettings& settings);

// Why other users may change the profile at path as it is now (WhyOthersMayChange), or "".
std::string WhyOthersMayChangeProfile(const std::string& path);

// Reads a whole profile into a fresh record.
ProfileSettings ReadProfileFile(const std::string& path, const std::string& defaultRootFolder,
                                ProfileNotes* notes = nullptr);

struct ProfileWriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Stores the record in one step: the file is loaded once, every key is changed in memory (the
// six Settings keys in order, the extensions' keys and then the encryption's where they are on
// or already in the file, so that a profile that never had them stays as it was, then the
// Passwords section anew, one key per name with the password of its first line), and the whole
// is written over the old file (WriteFileAtomically). Throws ProfileWriteError with the reason
// when it cannot be saved; the old file is then as it was.
void WriteProfile(const std::string& path, const ProfileSettings& settings);

} // namespace tvn
