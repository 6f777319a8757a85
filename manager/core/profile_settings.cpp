// SPDX-License-Identifier: MIT
#include "profile_settings.h"

#include "ascii_case.h"
#include "file_trust.h"
#include "ini_file.h"

#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tvn {

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kPasswords = "Passwords";
constexpr const char* kDownloadPasswords = "DownloadPasswords";
constexpr const char* kPassivePorts = "PassivePorts";
constexpr const char* kEncryption = "Encryption";
constexpr const char* kCertificateFile = "CertificateFile";
constexpr const char* kKeyFile = "KeyFile";
constexpr const char* kTransferLog = "TransferLog";
constexpr const char* kAnnounce = "Announce";

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One load of the profile file with what reading it found.
struct ProfileReader {
    ini::Document file;
    ProfileNotes notes;

    std::string Text(const char* key) const { return file.ReadString(kSettings, key, ""); }

    // A present value that is not a number reads as the default, as the profile's rules say;
    // a flag written as a word ("no") is then easily taken the wrong way, so it is reported.
    int32_t Integer(const char* key, int32_t defaultValue) {
        std::optional<int32_t> value = ProfileIntegerOf(Text(key));
        if (!value && file.HasKey(kSettings, key))
            Warn(key, "is not a number", defaultValue);
        return value.value_or(defaultValue);
    }

    void Limit(const LimitField& field, ServerLimits& limits) {
        int32_t defaultValue = limits.*field.value;
        int32_t value = Integer(field.key, defaultValue);
        if (value < 0 || value > field.max) {
            Warn(field.key, "is out of range", defaultValue);
            value = defaultValue;
        }
        limits.*field.value = value;
    }

    // SECURITY: a flag written as a word is read by its meaning, so that AllowGuests=no does
    // not open the site to guests; the warning still says that numbers are expected. Any other
    // word reads as the default.
    bool Flag(const char* key, bool defaultValue) {
        const std::string text = Text(key);
        if (std::optional<int32_t> value = ProfileIntegerOf(text))
            return *value != 0;
        const bool used = FlagWordOf(text).value_or(defaultValue);
        if (file.HasKey(kSettings, key))
            Warn(key, "is not a number", used);
        return used;
    }

    template <class Record> void Switch(const SwitchField<Record>& field, Record& record) {
        record.*field.value = Flag(field.key, DefaultOf(field));
    }

    ServerExtensions Extensions() {
        ServerExtensions extensions;
        for (const auto& field : kExtensionSwitches)
            Switch(field, extensions);
        if (auto range = ParsePortRange(Text(kPassivePorts)))
            extensions.passivePorts = *range;
        else
            notes.warnings.push_back(std::string(kPassivePorts) + "=" + Text(kPassivePorts) +
                                     " is not FIRST-LAST: any free port is used");
        return extensions;
    }

    // A value that is not one of the three modes reads as required: a misspelt wish for
    // encryption must not send the passwords in the clear.
    ServerEncryption Encryption() {
        constexpr int32_t kMisread = int32_t(tvn::Encryption::kRequired);
        int32_t mode = file.HasKey(kSettings, kEncryption) ? Integer(kEncryption, kMisread) : 0;
        if (mode < 0 || mode > kMisread) {
            Warn(kEncryption, "is not 0 (off), 1 (allowed) or 2 (required)", kMisread);
            mode = kMisread;
        }
        ServerEncryption encryption{tvn::Encryption(mode), Text(kCertificateFile), Text(kKeyFile)};
        for (const auto& field : kEncryptionSwitches)
            Switch(field, encryption);
        return encryption;
    }

    void Warn(const char* key, const char* problem, int32_t used) {
        notes.warnings.push_back(std::string(key) + "=" + Text(key) + " " + problem + ": read as " +
                                 std::to_string(used));
    }
};

std::string ProfileNamed(const std::string& path) {
    return "the profile '" + path + "'";
}

const char* Flag(bool on) {
    return on ? "1" : "0";
}

using KeyValue = std::pair<const char*, std::string>;

// The profile as it will be saved, edited in memory: a key that cannot be stored stops the save
// before anything reaches the disk.
struct ProfileEditor {
    ini::Document file;

    void Set(std::string_view key, std::string_view value) {
        if (!file.SetString(kSettings, key, value))
            throw ProfileWriteError("write: " + std::string(key) +
                                    " holds a line break, which a profile cannot store");
    }

    // The keys of something beyond the seed: all of them once it is switched on, and afterwards
    // those the file holds, so that a profile which never had it stays as it was.
    void SetBeyondTheSeed(std::span<const KeyValue> keys, bool on) {
        for (const auto& [key, value] : keys)
            if (on || file.HasKey(kSettings, key))
                Set(key, value);
    }

    // Each line under its name with the password of the first line of that name, as writing
    // them one by one always did: a name that occurs twice keeps its first password.
    void SetPasswords(const char* section, const PasswordList& passwords) {
        std::unordered_map<std::string, std::string> firstPassword; // by the name in lower case
        std::vector<std::pair<std::string, std::string>> entries;
        for (size_t i = 0; i < passwords.Lines().size(); ++i) {
            const std::string& line = passwords.Lines()[i];
            std::string name = passwords.NameOf(i);
            size_t eq = line.find('=');
            auto first = firstPassword.try_emplace(
                LowerCase(name), eq == std::string::npos ? std::string() : line.substr(eq + 1));
            entries.emplace_back(std::move(name), first.first->second);
        }
        if (!file.ReplaceSection(section, entries))
            throw ProfileWriteError("write: a password holds a line break, which a profile "
                                    "cannot store");
    }

    static std::string LowerCase(std::string text) {
        for (char& c : text)
            c = AsciiLower(c);
        return text;
    }
};

void SetExtensions(ProfileEditor& editor, const ServerExtensions& extensions) {
    std::vector<KeyValue> keys;
    for (const auto& field : kExtensionSwitches)
        keys.emplace_back(field.key, Flag(extensions.*field.value));
    keys.emplace_back(kPassivePorts, PortRangeText(extensions.passivePorts));
    editor.SetBeyondTheSeed(keys, extensions != ServerExtensions{});
}

void SetEncryption(ProfileEditor& editor, const ServerEncryption& encryption) {
    std::vector<KeyValue> keys = {
        {kEncryption, std::to_string(int(encryption.mode))},
        {kCertificateFile, encryption.certificateFile},
        {kKeyFile, encryption.keyFile},
    };
    for (const auto& field : kEncryptionSwitches)
        keys.emplace_back(field.key, Flag(encryption.*field.value));
    editor.SetBeyondTheSeed(keys, encryption != ServerEncryption{});
}

// Each key once it is set, and kept as it is set afterwards.
void SetVisibility(ProfileEditor& editor, const ProfileSettings& settings) {
    const KeyValue log[] = {{kTransferLog, settings.TransferLog()}};
    editor.SetBeyondTheSeed(log, !settings.TransferLog().empty());
    const KeyValue announce[] = {{kAnnounce, Flag(settings.Announce())}};
    editor.SetBeyondTheSeed(announce, settings.Announce());
}

} // namespace

std::optional<int32_t> ProfileIntegerOf(std::string_view text) {
    std::string converted(text);
    if (converted.size() > 2 && converted[0] == '0' && (converted[1] == 'x' || converted[1] == 'X'))
        converted.replace(0, 2, "$");
    std::string_view s(converted);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool hex = !s.empty() && s.front() == '$';
    if (hex)
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : s) {
        int digit = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        // Hexadecimal may use all 32 bits (wrapping to negative); decimal must fit the type.
        if (value > (hex ? int64_t(UINT32_MAX) : int64_t(INT32_MAX) + negative))
            return std::nullopt;
    }
    if (hex)
        value = int64_t(int32_t(uint32_t(value)));
    return int32_t(negative ? -value : value);
}

std::optional<bool> FlagWordOf(std::string_view text) {
    for (const char* word : {"no", "false", "off"})
        if (EqualsIgnoringAsciiCase(text, word))
            return false;
    for (const char* word : {"yes", "true", "on"})
        if (EqualsIgnoringAsciiCase(text, word))
            return true;
    return std::nullopt;
}

int32_t ParseProfileInteger(std::string_view text, int32_t defaultValue) {
    return ProfileIntegerOf(text).value_or(defaultValue);
}

std::string DefaultRootFolderIn(std::string_view desktopFolder) {
    std::string root(desktopFolder);
    if (root.empty() || root.back() != '/')
        root += '/';
    return root + "TVNRoot";
}

void ProfileSettings::SetDynamicAddressing(bool on) {
    dynamicAddressing_ = on;
    if (on)
        localAddress_.clear();
}

void ProfileSettings::SetRootFolder(std::string folder) {
    rootFolder_ = folder.empty() ? defaultRootFolder_ : std::move(folder);
}

void ClearProfile(ProfileSettings& settings) {
    settings.SetLocalAddress("");
    settings.SetLocalPort(kDefaultPort);
    settings.SetDynamicAddressing(true);
    settings.SetRootFolder("");
    settings.SetAllowGuests(true);
    settings.SetAutoListen(false);
    settings.Passwords().Clear();
    settings.DownloadPasswords().Clear();
    settings.Limits() = DefaultServerLimits();
    settings.SetExtensions({});
    settings.SetEncryption({});
    settings.SetTransferLog("");
    settings.SetAnnounce(false);
}

ProfileNotes ReadProfile(const std::string& path, ProfileSettings& settings) {
    ProfileReader reader;
    std::string error;
    if (!reader.file.Load(path, &error))
        throw ProfileReadError(error);
    const ini::Document& file = reader.file;
    settings.SetLocalAddress(reader.Text("LocalAddress"));
    settings.SetLocalPort(reader.Integer("LocalPort", kDefaultPort));
    settings.SetDynamicAddressing(reader.Flag("DynamicAddressing", true));
    settings.SetRootFolder(reader.Text("RootFolder"));
    settings.SetAllowGuests(reader.Flag("AllowGuests", true));
    settings.SetAutoListen(reader.Flag("AutoListen", false));
    settings.Limits() = DefaultServerLimits();
    for (const LimitField& field : kLimitFields)
        reader.Limit(field, settings.Limits());
    settings.SetExtensions(reader.Extensions());
    settings.SetEncryption(reader.Encryption());
    settings.SetTransferLog(reader.Text(kTransferLog));
    settings.SetAnnounce(reader.Integer(kAnnounce, 0) != 0);
    PasswordList& passwords = settings.Passwords();
    passwords.Clear();
    for (const std::string& name : file.ReadKeys(kPasswords))
        passwords.SetPasswordFor(name, file.ReadString(kPasswords, name, ""));
    PasswordList& downloaders = settings.DownloadPasswords();
    downloaders.Clear();
    for (const std::string& name : file.ReadKeys(kDownloadPasswords))
        downloaders.SetPasswordFor(name, file.ReadString(kDownloadPasswords, name, ""));

    ProfileNotes& notes = reader.notes;
    notes.existed = file.Existed();
    notes.heldNoSettings = file.Existed() && !file.IsBlank() && !file.HasSection(kSettings);
    if (file.Existed())
        notes.untrusted = WhyOthersMayChange(ProfileNamed(path), path, file.Status());
    // SECURITY: the passwords stand in the file in clear. The reader's own group may read them:
    // a system service reads its site through its group, which holds no one else.
    const bool othersRead = (file.Permissions() & S_IROTH) ||
                            ((file.Permissions() & S_IRGRP) && file.Status().st_gid != getegid());
    if ((!passwords.Lines().empty() || !downloaders.Lines().empty()) && othersRead)
        notes.warnings.push_back("other users of this computer can read the passwords of this "
                                 "profile (chmod 600 makes it private)");
    return notes;
}

std::string WhyOthersMayChangeProfile(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return {};
    return WhyOthersMayChange(ProfileNamed(path), path, status);
}

ProfileSettings ReadProfileFile(const std::string& path, const std::string& defaultRootFolder,
                                ProfileNotes* notes) {
    ProfileSettings settings(defaultRootFolder);
    ProfileNotes found = ReadProfile(path, settings);
    if (notes)
        *notes = std::move(found);
    return settings;
}

void WriteProfile(const std::string& path, const ProfileSettings& settings) {
    ProfileEditor editor;
    std::string error;
    if (!editor.file.Load(path, &error))
        throw ProfileWriteError(error);
    editor.Set("LocalAddress", settings.LocalAddress());
    editor.Set("LocalPort", std::to_string(settings.LocalPort()));
    editor.Set("DynamicAddressing", Flag(settings.DynamicAddressing()));
    editor.Set("RootFolder", settings.RootFolder());
    editor.Set("AllowGuests", Flag(settings.AllowGuests()));
    editor.Set("AutoListen", Flag(settings.AutoListen()));
    SetExtensions(editor, settings.Extensions());
    SetEncryption(editor, settings.Encryption());
    SetVisibility(editor, settings);
    editor.SetPasswords(kPasswords, settings.Passwords());
    // Beyond the seed: a profile that never had download-only users stays as it was.
    if (!settings.DownloadPasswords().Lines().empty() || editor.file.HasSection(kDownloadPasswords))
        editor.SetPasswords(kDownloadPasswords, settings.DownloadPasswords());
    if (!editor.file.Save(path, &error))
        throw ProfileWriteError(error);
}

} // namespace tvn
