// SPDX-License-Identifier: MIT
// Reply codes and their fixed texts: what a client reads on its control connection.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tvn::reply {

// Keeps the wording of the daemon's FTP answers together, so that commands pick a reply instead of
// composing one. Fixed answers are Text constants pointing at string literals. Answers with a
// value are built into a Line, which owns its string, so the views passed in need only last for
// the call; Lines frames a multi-line answer. ReplyLine joins a code and a text for sending.
// Clients act mainly on the code, whose first digit means done (2), go on (3), try later (4) or
// refused (5), so changing a number changes what they do.
struct Text {
    int code;
    const char* text;
};

// A 3xx code leaves the login open: the client is expected to send PASS next.
constexpr Text kNeedPassword{331, "Need password"};
constexpr Text kOk{200, "OK"};
constexpr Text kNotLoggedIn{530, "Not logged in"};
// 503 is the code for commands in the wrong order; 530 is about the login itself.
constexpr Text kAlreadyLoggedIn{503, "Already logged in"};
constexpr Text kNeedUserName{503, "Need user name first"};
constexpr Text kLoginRefused{530, "User name and password not permitted"};
constexpr Text kLoginOk{230, "Login OK"};
constexpr Text kTypeAscii{200, "Type set to 'ASCII'"};
constexpr Text kTypeImage{200, "Type set to 'IMAGE'"};
constexpr Text kTypeUnsupported{504, "Type is unsupported"};
constexpr Text kModeStream{200, "Mode set to 'STREAM'"};
constexpr Text kModeUnsupported{504, "Mode is unsupported"};
constexpr Text kStructureFile{200, "Structure set to 'FILE'"};
constexpr Text kStructureUnsupported{504, "Structure is unsupported"};
constexpr Text kIllegalPort{501, "Illegal PORT command"};
constexpr Text kLoggedOut{220, "User logged out, ready for new login"};
// A success code, as in kNoTransfer, so a client that aborts just as its transfer ends reads no
// error in either case.
constexpr Text kAttemptingAbort{226, "Attempting abort"};
constexpr Text kNoTransfer{226, "No transfer in progress"};
constexpr Text kNotImplemented{502, "Command not implemented"};
// A refusal that no retry can change is permanent (5xx), so clients do not retry it; only a
// busy transfer slot is temporary.
constexpr Text kTransferInProgress{450, "Transfer in progress"};
constexpr Text kFileUnavailable{550, "File unavailable"};
constexpr Text kPathUnavailable{550, "Path unavailable"};
// Temporary, unlike kFileUnavailable: the same request may succeed once the file is free.
constexpr Text kFileBusy{450, "File busy"};
constexpr Text kUploadsNotPermitted{550, "Uploads not permitted"};
constexpr Text kCannotStartTransfer{451, "Cannot start transfer"};
constexpr Text kCannotChangeFolder{550, "Could not change to specified directory"};
constexpr Text kLineTooLong{500, "Command line too long"};
constexpr Text kClosingData{226, "Closing data connection"};
constexpr Text kClosingControl{221, "Closing control connection"};
constexpr Text kTransferComplete{226, "Transfer complete"};
constexpr Text kTransferFailed{550, "Transfer failed"};
// The 4xx code lets a client try the transfer again, where the 550 of kTransferFailed tells it not
// to.
constexpr Text kConnectionBroken{426, "Connection closed; transfer aborted"};
constexpr Text kListComplete{226, "List complete"};
// Code and text are the same as in kNoDescriptorForTransfer, so the client cannot tell the two
// causes apart.
constexpr Text kPassiveNotConnected{425, "Cannot open data connection"};
constexpr Text kPassiveUnavailable{425, "Cannot open passive connection"};
// The process has no descriptor for the transfer's file.
constexpr Text kNoDescriptorForTransfer{425, "Cannot open data connection"};
// The number in parentheses is a protocol number as EPRT uses it, 1 for IPv4 and 2 for IPv6, and
// names the one the client may use instead. Clients can read it from the text, so its form
// matters.
constexpr Text kNetworkProtocolUnsupported{522, "Network protocol not supported, use (1)"};
constexpr Text kNetworkProtocolUnsupportedIpv6{522, "Network protocol not supported, use (2)"};
constexpr Text kUseExtendedPassive{425, "Use EPSV"};
constexpr Text kIllegalExtendedPort{501, "Illegal EPRT command"};
constexpr Text kExtendedPassiveAll{200, "EPSV ALL OK"};
// Many clients look for the word UNIX here to decide how to read directory listings.
constexpr Text kSystemType{215, "UNIX Type: L8"};
// A restart offset counts bytes of the file, while a text transfer sends converted line ends, so
// the two would not line up.
constexpr Text kResumeNeedsImage{550, "Resume needs IMAGE type"};
constexpr Text kIllegalRestart{501, "Illegal REST argument"};
constexpr Text kUtf8On{200, "UTF8 mode on"};
constexpr Text kOptionNotUnderstood{501, "Option not understood"};
constexpr Text kSiteWordUnsupported{504, "SITE command not implemented"};
constexpr Text kIllegalTime{501, "Illegal time or path"};
constexpr Text kTimesChanged{200, "Times changed"};
constexpr Text kIllegalMode{501, "Illegal mode or path"};
constexpr Text kOnlyPermissionBits{550, "Only permission bits may be set"};
constexpr Text kModeChanged{200, "Mode changed"};
constexpr Text kStatusOfPathUnsupported{504, "STAT takes no argument"};
constexpr Text kNeedsFullAccess{550, "Permission denied"};
constexpr Text kCannotCreateFolder{550, "Cannot create folder"};
constexpr Text kCannotRemoveFolder{550, "Cannot remove folder"};
constexpr Text kCannotDeleteFile{550, "Cannot delete file"};
constexpr Text kCannotRename{550, "Cannot rename"};
constexpr Text kFileDeleted{250, "File deleted"};
constexpr Text kFolderRemoved{250, "Folder removed"};
// 350 keeps the rename open: RNFR has named the source and RNTO is to follow with the destination.
constexpr Text kReadyForDestination{350, "Ready for destination name"};
constexpr Text kRenamed{250, "Renamed"};
constexpr Text kNeedRenameFrom{503, "RNFR first"};
constexpr Text kAuthTlsOk{234, "AUTH TLS OK"};
constexpr Text kTlsAlreadyActive{503, "TLS already active"};
constexpr Text kSecurityMechanismUnsupported{504, "Security mechanism not understood"};
constexpr Text kTlsUnavailable{431, "TLS is unavailable"};
constexpr Text kSecurityExchangeIncomplete{503, "Security data exchange not completed"};
// TLS does its own framing of protected data, so zero is the one buffer size that applies.
constexpr Text kProtectionBufferSize{200, "PBSZ=0"};
constexpr Text kProtectionPrivate{200, "Protection level set to 'Private'"};
constexpr Text kProtectionClear{200, "Protection level set to 'Clear'"};
constexpr Text kProtectionLevelUnsupported{504, "Protection level not supported"};
constexpr Text kPolicyDenied{534, "Request denied for policy reasons"};
constexpr Text kLoginRequiresEncryption{530, "Login requires encryption"};
constexpr Text kDataMustBeEncrypted{521, "Data connections must be encrypted"};
// Shares 522 with the network protocol refusals, so only the text tells them apart.
constexpr Text kDataMustReuseSession{522, "Data connection must reuse the control session"};
constexpr Text kDataTlsFailed{425, "Cannot open data connection: TLS negotiation failed"};
// 421 announces that the control connection is being closed; this text and the three after it
// differ only in the reason they give.
constexpr Text kTooManyConnections{421, "Too many connections"};
constexpr Text kTooManyFailedLogins{421, "Too many failed logins"};
constexpr Text kLoginTimeout{421, "Login timeout"};
constexpr Text kIdleTimeout{421, "Idle timeout"};

// Replies that carry a value; every text of the daemon is here, with the ones above.
struct Line {
    int code;
    std::string text;
};

inline Line Greeting(std::string_view address) {
    return {220,
            "Connected to " + std::string(address) + ", another Tolvane site by Pellmoor Software"};
}
// Intended: word and argument stand side by side, without a space, as clients have always read
// this answer.
inline Line Unrecognized(std::string_view word, std::string_view argument) {
    // Word "FOO" with argument "bar" gives: Command not recognized: 'FOObar'.
    return {500, "Command not recognized: '" + std::string(word) + std::string(argument) + "'"};
}
inline Line PortChanged(std::string_view hostPort) {
    return {200, "Data port changed to '" + std::string(hostPort) + "'"};
}
inline Line DirectoryChanged(std::string_view argument) {
    return {250, "Directory changed to '" + std::string(argument) + "'"};
}
// The path must arrive already quoted; FolderCreated, by contrast, adds the quotes itself.
inline Line WorkingDirectory(std::string_view quotedPath) {
    return {257, std::string(quotedPath) + " is now the current directory"};
}
inline Line FolderCreated(std::string_view path) {
    return {257, "\"" + std::string(path) + "\" created"};
}
inline Line OpeningData(std::string_view hostPort) {
    return {150, "Opening data connection to '" + std::string(hostPort) + "'"};
}
inline Line OpeningPassiveData(std::string_view hostPort) {
    return {150, "Opening passive data connection on '" + std::string(hostPort) + "'"};
}
// The number is printed as passed; nothing here translates it from another set of error codes.
inline Line CannotOpenData(int winSockError) {
    return {425, "Cannot open data connection, WinSock error: " + std::to_string(winSockError)};
}
// host holds an IPv4 address with its first number in the top eight bits, so an address in network
// byte order must be converted before the call on a little-endian machine. Clients parse the six
// numbers: 0xC0A80105 and port 50000 give (192,168,1,5,195,80), as 195 * 256 + 80 is 50000.
inline Line PassiveMode(uint32_t host, unsigned port) {
    char text[64];
    // With a 16-bit port the longest text is 47 characters, so the buffer cannot cut it short.
    std::snprintf(text, sizeof text, "Entering Passive Mode (%u,%u,%u,%u,%u,%u)", host >> 24,
                  host >> 16 & 255, host >> 8 & 255, host & 255, port >> 8, port & 255);
    return {227, text};
}
// The three bars in a row leave protocol and address empty: the client connects to the host of its
// control connection and takes only the port from here, as in (|||50000|).
inline Line ExtendedPassiveMode(unsigned port) {
    return {229, "Entering Extended Passive Mode (|||" + std::to_string(port) + "|)"};
}
inline Line FileStatus(std::string_view value) {
    return {213, std::string(value)};
}
// The semicolon ends the fact and the single space after it starts the path, which may hold spaces
// itself; clients split the line there.
inline Line Modified(std::string_view time, std::string_view path) {
    return {213, "Modify=" + std::string(time) + "; " + std::string(path)};
}
// 350, not 2xx: the offset takes effect only with the transfer command that follows. It is 64 bits
// wide, so offsets past 2 GB print correctly.
inline Line Restarting(int64_t offset) {
    return {350, "Restarting at " + std::to_string(offset) +
                     ". Send STORE or RETRIEVE to initiate transfer"};
}
inline Line MachineListOptions(std::string_view chosen) {
    // With nothing chosen the text ends at OPTS, without a trailing space.
    return {200, "MLST OPTS" + (chosen.empty() ? "" : " " + std::string(chosen))};
}

// A multi-line reply's first and last lines; the lines between are the command's.
struct Lines {
    // One code serves both ends, since a client recognises the end of a multi-line reply by the
    // code it began with. FTP puts a hyphen after the code in the first line and a space in the
    // last.
    int code;
    std::string first;
    std::string last;
};

inline Lines Features() {
    return {211, "Features:", "End"};
}
inline Lines Status() {
    return {211, "Tolvane FTP server status:", "End of status"};
}
inline Lines Help() {
    return {214, "The following commands are recognized:", "Help OK"};
}
inline Lines SiteHelp() {
    return {214, "The following SITE commands are recognized:", "Help OK"};
}
// 250 rather than the 226 of kListComplete, which speaks of a data connection; this listing stands
// between the reply's own lines.
inline Lines Listing(std::string_view path) {
    return {250, "Listing " + std::string(path), "End"};
}

} // namespace tvn::reply

namespace tvn {

// A reply as it goes on the wire, without its line end: "CODE text".
inline std::string ReplyLine(int code, std::string_view text) {
    // Room for any int with its space and terminator, so length is always the number of characters
    // really written.
    char prefix[16];
    // The space after the code marks a single-line reply or the last line of a longer one, so this
    // form does not suit the opening line of a Lines reply. Code 226 with "Transfer complete"
    // gives "226 Transfer complete"; the padding keeps the code at three digits at least.
    int length = std::snprintf(prefix, sizeof prefix, "%03d ", code);
    std::string line(prefix, size_t(length));
    line.append(text);
    return line;
}

} // namespace tvn
