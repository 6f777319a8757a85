// SPDX-License-Identifier: MIT
// One client's control connection and everything the daemon keeps about that client.
#pragma once

#include "client_addresses.h"
#include "daemon_options.h"
#include "event_socket.h"
#include "listing.h"
#include "passive_listener.h"
#include "replies.h"
#include "site_root.h"
#include "socket_util.h"
#include "transfer_handle.h"
#include "transfer_slot.h"
#include "transfer_type.h"
#include "tvnsrv.h"
#include "unique_fd.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tvn {

struct DataTarget;
struct TransferOrder;

class UserSession final : public EventSocket {
public:
    // site is the daemon's root and options are its options, shared by its sessions and their
    // workers, as is what it knows of each client address and its count of ended transfers
    // (kept on the host's thread); a session may outlive its daemon.
    static std::shared_ptr<UserSession> Create(std::shared_ptr<const SiteRoot> site,
                                               DaemonNotifyProc notify,
                                               std::shared_ptr<const DaemonOptions> options,
                                               std::shared_ptr<ClientAddresses> addresses,
                                               std::shared_ptr<uint64_t> transferEnds);
    ~UserSession() override;

    // Takes an accepted connection; the session reports its events on this thread.
    bool AcceptConnection(int fd, std::string addressGroup);

    void ResetLogin();
    void OnReceive(int error) override;
    void OnClose(int error) override;
    // QUIT: stops a running transfer without a reply of its own, then says goodbye.
    void Close() override;
    // Kill: closes without a reply and stops any transfer; the object lives on while a
    // worker still holds it.
    void Destroy();

    bool Reply(int code, std::string_view text);
    bool Reply(const reply::Text& fixed) { return Reply(fixed.code, fixed.text); }
    bool Reply(const reply::Line& line) { return Reply(line.code, line.text); }
    // The multi-line form: "CODE-first", each of lines as it is, "CODE last".
    bool ReplyLines(const reply::Lines& frame, const std::vector<std::string>& lines);
    bool SendLine(std::string_view text);

    void ExecuteCommand(std::string_view line);
    void FillUserInfo(UserInfo* info) const;
    // The running or last transfer, for TVNGetTransferProgress.
    void FillTransferProgress(TransferProgress& progress) const;

    const std::string& PeerAddress() const { return peerAddress_; }
    const std::string& AddressGroup() const { return addressGroup_; }
    // What the client said it is with CLNT; empty when it did not.
    const std::string& ClientName() const { return clientName_; }
    // The TLS settings a data connection of this session takes: nullptr while data goes clear.
    std::shared_ptr<TlsContext> DataTlsContext() const;
    const std::string& TlsSessionContext() const { return tlsSessionContext_; }

    // The record, in the order the daemon has always kept it.
    std::string lineBuffer;
    std::string password;
    int32_t fullAccess = 0;
    int32_t transferType = kAscii;
    int32_t dataPort = 20;
    std::string dataHost;
    std::string rootFolder;
    std::string currentFolder;
    std::string listPattern;
    DaemonNotifyProc notify = nullptr;
    std::string userName;
    int32_t loggedIn = 0;
    int32_t connected = 0;
    std::string transferFile;

private:
    friend class TransferHandle;
    UserSession();
    void TakeBytes(const char* data, size_t length);
    // A whole command line: carried out now, or queued while earlier ones or the transfer wait.
    void TakeLine(std::string line);
    // Carries out the queued lines, in order, as far as nothing holds them.
    void RunWaitingLines();
    bool ReadingPaused() const;
    void Notify(int32_t event, LoginRequest* request);
    std::shared_ptr<UserSession> Self() {
        return std::static_pointer_cast<UserSession>(shared_from_this());
    }
    // A task for the reactor that calls method on this session, unless it is gone by then.
    std::function<void()> WhileAlive(void (UserSession::*method)());
    // Stops the transfer in any state without a reply of its own; true when there was one.
    bool StopTransferSilently();
    // Runs OnTransferChanged on the host's thread.
    void PostTransferChange();
    void OnTransferChanged();
    bool TransferBusy() const { return !slot_.IsFree(); }
    // Closes the descriptor and drops the session's timers; on the host's thread.
    void CloseSocket();
    // The connection ends as when the peer leaves: the session stays listed, not connected.
    void Disconnect();
    // Sends a last reply, then disconnects.
    void Hangup(const reply::Text& last);

    // Login and idle time (session_clock.cpp).
    using Clock = Reactor::Clock;
    void RestartLoginClock();
    std::optional<Clock::time_point> ClockDeadline() const;
    // Makes sure a timer is set for the deadline of the login or the idle time.
    void WatchClock();
    void OnClockDue();
    // Refused logins (login_refusal.cpp): the 530 waits for the failure delay, and the input
    // with it; the last one allowed closes the connection.
    void RefuseLogin();
    // SECURITY: an address in its back-off may not log in, not even with the right password:
    // guesses on connections it opened before would go on otherwise.
    bool AddressTurnedAway() const;
    void AnswerRefusal();

    // Commands
    struct Command;
    static std::span<const Command> CommandTable();
    bool IsSwitchedOn(const Command& command) const;
    const Command* FindCommand(std::string_view word) const;
    // The line's command acts on a transfer at once, ahead of the lines queued before it.
    bool InterruptsTransfer(std::string_view line) const;
    void HandleUser(std::string_view argument);
    void HandlePass(std::string_view argument);
    void HandleType(std::string_view argument);
    void HandleMode(std::string_view argument);
    void HandleStructure(std::string_view argument);
    void HandlePort(std::string_view argument);
    void HandlePassive();
    void HandleExtendedPassive(std::string_view argument);
    void HandleExtendedPort(std::string_view argument);
    // EPSV's and EPRT's number of the control connection's family: 1 IPv4, 2 IPv6.
    int32_t ControlProtocol() const;
    void ReplyProtocolUnsupported();
    // PORT and EPRT: the next transfer connects to target.
    void UseDataTarget(const DataTarget& target);
    // PASV and EPSV: listens for the next transfer's connection; replies itself on failure.
    bool OpenPassivePort();
    // A passive port not taken by a transfer within the data-connection time is closed.
    void ClosePassivePortWhenDue();
    // When a data connection asked for now must be open.
    Clock::time_point DataConnectionDeadline() const;
    void HandleChangeFolder(std::string_view argument);
    void HandlePrintFolder();
    void HandleList(std::string_view argument, ListStyle style);
    void HandleRetrieve(std::string_view argument);
    void HandleStore(std::string_view argument);
    void HandleReinitialize();
    void HandleAbort();
    // The extended commands
    void HandleFeatures();
    void HandleSize(std::string_view argument);
    void HandleModificationTime(std::string_view argument);
    void HandleRestart(std::string_view argument);
    void HandleFacts(std::string_view argument);
    void HandleOptions(std::string_view argument);
    void HandleHelp();
    void HandleStatus(std::string_view argument);
    // OPTS MLST: the facts MLST and MLSD send from now on.
    void HandleFactOptions(std::string_view list);
    void HandleClient(std::string_view argument);
    // SITE, and its words of site_commands.cpp.
    struct SiteCommand;
    static std::span<const SiteCommand> SiteCommandTable();
    void HandleSite(std::string_view argument);
    void HandleSiteHelp();
    // MFMT, SITE UTIME and SITE CHMOD (file_attributes.cpp).
    void HandleSetModificationTime(std::string_view argument);
    void HandleSiteTime(std::string_view argument);
    void HandleSiteMode(std::string_view argument);
    // A regular file or folder, not read-only, opened beneath the root for a change of its
    // attributes.
    UniqueFd OpenForChange(std::string_view argument) const;
    // Sets the times of what argument names; false after the refusal.
    bool SetModificationTime(std::string_view argument, const timespec& accessed,
                             const timespec& modified);
    // A regular file or folder the user may see, opened to read its facts.
    UniqueFd OpenForFacts(std::string_view argument, struct stat& info) const;
    // The words of the rows that are switched on and carried out.
    std::vector<std::string> CommandWords() const;
    // The file management commands
    void HandleMakeFolder(std::string_view argument);
    void HandleRemoveFolder(std::string_view argument);
    void HandleDelete(std::string_view argument);
    void HandleRenameFrom(std::string_view argument);
    void HandleRenameTo(std::string_view argument);
    void HandleAppend(std::string_view argument);
    // Where a transfer about to start begins (REST's offset, used once), or nothing once its
    // refusal is sent: one transfer at a time, and a restart only in IMAGE type.
    std::optional<uint64_t> TakeTransferOffset();
    // STOR and APPE: append writes at the end of an existing file.
    void StartUpload(std::string_view argument, bool append);
    // The folder an existing entry named by argument lies in, opened beneath the root and
    // judged, and the entry's name: nothing for the root itself and for hidden names.
    std::optional<SiteRoot::Place> OpenEntryPlace(std::string_view argument,
                                                  std::string* localPath = nullptr) const;
    void HandleAuth(std::string_view argument);
    void HandleProtectionBufferSize();
    void HandleProtection(std::string_view argument);
    // TLS is on and required, and this connection does not speak it yet.
    bool NeedsEncryptionFirst() const;
    using WorkerRoutine = void (*)(TransferOrder);
    // Fills in what every transfer takes from the session and reserves the transfer slot; false
    // after the refusal.
    bool PrepareTransfer(TransferOrder& order);
    // Runs job on a worker thread. When none can start, a transfer not begun yet is refused, and
    // one begun (its 150 sent) ends as failed; false when refused.
    bool HandOver(std::function<void()> job, uint64_t transfer, bool begun);
    bool StartWorker(WorkerRoutine worker, TransferOrder order);
    // RETR: a small binary download runs on this thread as far as it can without waiting.
    bool StartDownload(TransferOrder order, off_t bytesLeft);
    // What a transfer throws (no memory, say) ends it as failed, never the host process.
    void RunGuarded(const std::function<void()>& job, uint64_t transfer) noexcept;

    std::shared_ptr<const DaemonOptions> options_;
    std::shared_ptr<ClientAddresses> addresses_;
    std::shared_ptr<uint64_t> transferEnds_;
    // The port the next transfer takes its data connection on; closed by PORT, EPRT, a new
    // PASV or EPSV, a login reset and a kill, or handed to the transfer.
    std::optional<PassivePort> passive_;
    uint64_t passiveTimer_ = 0;
    // REST: where the next RETR or STOR starts; used once.
    uint64_t restartOffset_ = 0;
    // RNFR: the site path of the entry the next RNTO renames, and the item it named then.
    struct RenameSource {
        std::string path;
        dev_t device;
        ino_t inode;
    };
    std::optional<RenameSource> renameFrom_;
    FactSet machineFacts_ = kAllFacts;
    std::string clientName_;
    std::optional<SocketAddress> peer_;
    // What the limits per address count this client as (address_group.h).
    std::string addressGroup_;
    std::string peerAddress_;
    std::string origin_;
    bool discardingLongLine_ = false;
    bool destroyed_ = false;
    TransferSlot slot_;
    // Lines that came while the transfer was not yet connected, or while a refused login
    // waited: carried out in order once nothing holds them.
    std::deque<std::string> waitingLines_;
    size_t waitingBytes_ = 0;
    std::shared_ptr<const SiteRoot> site_;
    // Set by AUTH TLS: the context the control connection took, which its data connections
    // share so that they can resume its session, and the value that binds resumption to it.
    std::shared_ptr<TlsContext> tlsContext_;
    std::string tlsSessionContext_;
    bool protectData_ = false; // PROT P

    // The port the client connected to: the daemon's own.
    int32_t controlPort_ = 0;
    // This end of the control connection, where passive ports listen.
    std::optional<SocketAddress> localAddress_;
    Clock::time_point loginClock_{};   // since connecting, the last USER or REIN
    Clock::time_point lastActivity_{}; // the last command, or a transfer starting or ending
    uint64_t clockTimer_ = 0;
    Clock::time_point clockDue_{};
    uint64_t refusalTimer_ = 0;
    int32_t refusedLogins_ = 0;
    // While a refusal waits, nothing more is read, and what was read waits in waitingLines_.
    bool inputHeld_ = false;
};

} // namespace tvn
