#include "profile_settings.h"

#include "ini_file.h"

namespace tvn {

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kPasswords = "Passwords";

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int32_t ReadInteger(const std::string& path, const char* key, int32_t defaultValue) {
    return ParseProfileInteger(ini::ReadString(path, kSettings, key, ""), defaultValue);
}

void Write(const std::string& path, std::string_view section, std::string_view key,
           std::string_view value) {
    std::string error;
    if (!ini::WriteString(path, section, key, value, &error))
        throw ProfileWriteError(error);
}

const char* Flag(bool on) {
    return on ? "1" : "0";
}

} // namespace

int32_t ParseProfileInteger(std::string_view text, int32_t defaultValue) {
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
        return defaultValue;
    int64_t value = 0;
    for (char c : s) {
        int digit = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return defaultValue;
        value = value * (hex ? 16 : 10) + digit;
        // Hexadecimal may use all 32 bits (wrapping to negative); decimal must fit the type.
        if (value > (hex ? int64_t(UINT32_MAX) : int64_t(INT32_MAX) + negative))
            return defaultValue;
    }
    if (hex)
        value = int64_t(int32_t(uint32_t(value)));
    return int32_t(negative ? -value : value);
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
}

void ReadProfile(const std::string& path, ProfileSettings& settings) {
    settings.SetLocalAddress(ini::ReadString(path, kSettings, "LocalAddress", ""));
    settings.SetLocalPort(ReadInteger(path, "LocalPort", kDefaultPort));
    settings.SetDynamicAddressing(ReadInteger(path, "DynamicAddressing", 1) != 0);
    settings.SetRootFolder(ini::ReadString(path, kSettings, "RootFolder", ""));
    settings.SetAllowGuests(ReadInteger(path, "AllowGuests", 1) != 0);
    settings.SetAutoListen(ReadInteger(path, "AutoListen", 0) != 0);
    PasswordList& passwords = settings.Passwords();
    passwords.Clear();
    for (const std::string& name : ini::ReadKeys(path, kPasswords))
        passwords.SetPasswordFor(name, ini::ReadString(path, kPasswords, name, ""));
}

ProfileSettings ReadProfileFile(const std::string& path, const std::string& defaultRootFolder) {
    ProfileSettings settings(defaultRootFolder);
    ReadProfile(path, settings);
    return settings;
}

void WriteProfile(const std::string& path, const ProfileSettings& settings) {
    Write(path, kSettings, "LocalAddress", settings.LocalAddress());
    Write(path, kSettings, "LocalPort", std::to_string(settings.LocalPort()));
    Write(path, kSettings, "DynamicAddressing", Flag(settings.DynamicAddressing()));
    Write(path, kSettings, "RootFolder", settings.RootFolder());
    Write(path, kSettings, "AllowGuests", Flag(settings.AllowGuests()));
    Write(path, kSettings, "AutoListen", Flag(settings.AutoListen()));
    std::string error;
    if (!ini::EraseSection(path, kPasswords, &error))
        throw ProfileWriteError(error);
    const PasswordList& passwords = settings.Passwords();
    for (size_t i = 0; i < passwords.Lines().size(); ++i) {
        std::string name = passwords.NameOf(i);
        Write(path, kPasswords, name, passwords.PasswordFor(name));
    }
}

} // namespace tvn
