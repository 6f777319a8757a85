// SPDX-License-Identifier: MIT
#include "user_session.h"

#include "daemon_limits.h"
#include "fixed_field.h"
#include "socket_util.h"
#include "telnet_commands.h"
#include "transfer.h"

#include <cstring>
#include <memory>
#include <unistd.h>

namespace tvn {

std::shared_ptr<UserSession> UserSession::Create(std::shared_ptr<const SiteRoot> site,
                                                 DaemonNotifyProc notify,
                                                 std::shared_ptr<const DaemonOptions> options,
                                                 std::shared_ptr<ClientAddresses> addresses,
                                                 std::shared_ptr<uint64_t> transferEnds) {
    std::shared_ptr<UserSession> session(new UserSession());
    session->options_ = std::move(options);
    session->addresses_ = std::move(addresses);
    session->transferEnds_ = std::move(transferEnds);
    session->rootFolder = site->Folder();
    session->site_ = std::move(site);
    session->notify = notify;
    session->connected = 0;
    session->ResetLogin();
    return session;
}

UserSession::UserSession() : slot_([this](std::string_view line) { return SendLine(line); }) {}

UserSession::~UserSession() = default;

bool UserSession::AcceptConnection(int fd, std::string addressGroup) {
    if (!Attach(fd, false))
        return false;
    // The peer of a TCP connection never changes; keeping it lets a user who has left
    // still show where he came from.
    peer_ = PeerAddressOf(fd);
    addressGroup_ = std::move(addressGroup);
    if (peer_) {
        peerAddress_ = peer_->HostText();
        origin_ = peer_->Text();
    }
    localAddress_ = LocalAddressOf(fd);
    if (localAddress_)
        controlPort_ = localAddress_->Port();
    lastActivity_ = Clock::now();
    RestartLoginClock();
    return true;
}

void UserSession::ResetLogin() {
    loggedIn = 0;
    transferType = kAscii;
    userName.clear();
    password.clear();
    fullAccess = 0;
    StopTransferSilently();
    currentFolder = rootFolder;
    listPattern.clear();
    dataPort = 20;
    dataHost = peerAddress_;
    passive_.reset();
    restartOffset_ = 0;
    renameFrom_.reset();
}

bool UserSession::StopTransferSilently() {
    return slot_.Stop({});
}

void UserSession::OnReceive(int) {
    // On the heap: an array in thread storage would be cleared at the start of every thread
    // of the process, each transfer worker included, though only hosts read control lines.
    thread_local std::unique_ptr<char[]> chunk;
    if (!chunk)
        chunk = std::make_unique<char[]>(kControlReadChunk);
    auto self = shared_from_this(); // a command may kill this very session
    while (IsOpen() && !ReadingPaused()) {
        ssize_t got = ReceiveNoWait(chunk.get(), kControlReadChunk);
        if (got <= 0)
            return;
        TakeBytes(chunk.get(), size_t(got));
        if (size_t(got) < kControlReadChunk)
            return;
    }
}

void UserSession::TakeBytes(const char* data, size_t length) {
    const char* end = data + length;
    while (data < end && IsOpen() && !destroyed_) {
        const char* cr = static_cast<const char*>(memchr(data, '\r', size_t(end - data)));
        const char* stop = cr ? cr : end;
        // Only CR ends a command; LF is dropped wherever it stands.
        for (const char* piece = data; piece < stop;) {
            const char* lf = static_cast<const char*>(memchr(piece, '\n', size_t(stop - piece)));
            const char* pieceEnd = lf ? lf : stop;
            if (!discardingLongLine_) {
                // SECURITY: bound what one connection can make the daemon hold.
                size_t room = kMaxCommandLine - lineBuffer.size();
                size_t take = std::min(room, size_t(pieceEnd - piece));
                lineBuffer.append(piece, take);
                if (take < size_t(pieceEnd - piece)) {
                    discardingLongLine_ = true;
                    std::string().swap(lineBuffer);
                    Reply(reply::kLineTooLong);
                }
            }
            piece = lf ? lf + 1 : stop;
        }
        if (!cr)
            return;
        data = cr + 1;
        if (discardingLongLine_) {
            discardingLongLine_ = false;
            continue;
        }
        std::string line;
        line.swap(lineBuffer);
        RemoveTelnetCommands(line);
        bool wasTls = UsesTls();
        // Only a whole line counts: a client that trickles bytes without ending a line is
        // idle, and ends like one.
        lastActivity_ = Clock::now();
        TakeLine(std::move(line));
        WatchClock();
        // SECURITY: what came in clear behind AUTH TLS must not pass for what TLS protects.
        if (UsesTls() != wasTls)
            return;
    }
}

bool UserSession::ReadingPaused() const {
    // SECURITY: what a client may queue is bounded like one command line.
    return inputHeld_ || waitingBytes_ > kMaxCommandLine;
}

void UserSession::TakeLine(std::string line) {
    // ABOR, QUIT, REIN and USER reach a transfer that has not connected yet; every other line
    // waits its turn, so that its reply cannot overtake the transfer's 150 or 425.
    bool mustWait = inputHeld_ || slot_.HoldsCommands() || !waitingLines_.empty();
    if (!mustWait || (slot_.HoldsCommands() && InterruptsTransfer(line)))
        return ExecuteCommand(line);
    waitingBytes_ += line.size();
    waitingLines_.push_back(std::move(line));
    if (ReadingPaused())
        HoldEvents(true);
}

void UserSession::RunWaitingLines() {
    auto self = shared_from_this();
    while (!waitingLines_.empty() && IsOpen() && !destroyed_ && !inputHeld_ &&
           !slot_.HoldsCommands()) {
        std::string line = std::move(waitingLines_.front());
        waitingLines_.pop_front();
        waitingBytes_ -= line.size();
        bool wasTls = UsesTls();
        ExecuteCommand(line);
        WatchClock();
        // SECURITY: what came in clear behind AUTH TLS must not pass for what TLS protects.
        if (UsesTls() != wasTls) {
            waitingLines_.clear();
            waitingBytes_ = 0;
        }
    }
    if (!IsOpen() || destroyed_ || ReadingPaused())
        return;
    HoldEvents(false);
    // Bytes that TLS had already taken from the socket raise no event of their own.
    OnReceive(0);
}

void UserSession::OnClose(int) {
    Disconnect();
}

void UserSession::Disconnect() {
    auto self = shared_from_this();
    connected = 0;
    ResetLogin();
    // The session stays listed for the host, but its descriptor goes now: a host that
    // never kills users must not run out of descriptors.
    CloseSocket();
    Notify(UsersChanged, nullptr);
}

void UserSession::Hangup(const reply::Text& last) {
    auto self = shared_from_this();
    Reply(last);
    // Closing with unread input would reset the connection, and the client might lose the
    // reply: what has arrived is read and dropped first, within bounds.
    char discarded[4096];
    for (int i = 0; i < 16 && ReceiveNoWait(discarded, sizeof discarded) > 0; ++i) {
    }
    Disconnect();
}

void UserSession::CloseSocket() {
    if (const auto& reactor = EventReactor()) {
        reactor->Cancel(clockTimer_);
        reactor->Cancel(refusalTimer_);
    }
    clockTimer_ = refusalTimer_ = 0;
    inputHeld_ = false;
    waitingLines_.clear();
    waitingBytes_ = 0;
    EventSocket::Close();
}

void UserSession::Close() {
    if (connected == 0) {
        CloseSocket();
        return;
    }
    auto self = shared_from_this();
    if (StopTransferSilently())
        Reply(reply::kClosingData);
    Reply(reply::kClosingControl);
    ResetLogin();
    CloseSocket();
    connected = 0;
    // Without this the host would go on showing a user who has left.
    Notify(UsersChanged, nullptr);
}

void UserSession::Destroy() {
    destroyed_ = true;
    connected = 0;
    StopTransferSilently();
    passive_.reset();
    CloseSocket();
}

// The edge of every transfer: what one throws (no memory, say) ends it, never the host
// process.
void UserSession::RunGuarded(const std::function<void()>& job, uint64_t transfer) noexcept {
    try {
        job();
    } catch (...) {
        try {
            slot_.End(transfer,
                      ReplyLine(reply::kTransferFailed.code, reply::kTransferFailed.text));
            PostTransferChange();
        } catch (...) {
            // Not even the reply could be made; the client sees its data connection end.
        }
    }
}

std::function<void()> UserSession::WhileAlive(void (UserSession::*method)()) {
    return [weak = std::weak_ptr<UserSession>(Self()), method] {
        if (auto session = weak.lock())
            (session.get()->*method)();
    };
}

void UserSession::PostTransferChange() {
    EventReactor()->Post(WhileAlive(&UserSession::OnTransferChanged));
}

void UserSession::OnTransferChanged() {
    if (destroyed_)
        return;
    auto self = shared_from_this();
    // A transfer's start and end count as activity: a running transfer is never idle.
    lastActivity_ = Clock::now();
    // The host hears of an end while the transfer's progress record still describes it; the
    // commands that waited for that run after.
    if (slot_.EndSeen())
        ++*transferEnds_;
    Notify(UsersChanged, nullptr);
    if (!destroyed_)
        RunWaitingLines();
}

bool UserSession::Reply(int code, std::string_view text) {
    return SendLine(ReplyLine(code, text));
}

bool UserSession::ReplyLines(const reply::Lines& frame, const std::vector<std::string>& lines) {
    // One write, so that no reply of a worker can come between the lines.
    std::string text = std::to_string(frame.code) + "-" + frame.first;
    for (const std::string& line : lines)
        text.append("\r\n").append(line);
    text.append("\r\n").append(ReplyLine(frame.code, frame.last));
    return SendLine(text);
}

bool UserSession::SendLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    return SendNoWait(line);
}

void UserSession::Notify(int32_t event, LoginRequest* request) {
    if (notify)
        notify(event, request);
}

void UserSession::FillUserInfo(UserInfo* info) const {
    if (!info)
        return;
    std::memset(info, 0, sizeof *info);
    CopyField(info->userName, userName);
    CopyField(info->origin, origin_);
    CopyField(info->transferFile, transferFile);
    info->connected = connected;
    info->loggedIn = loggedIn;
    info->transferState = slot_.Shown();
}

void UserSession::FillTransferProgress(TransferProgress& progress) const {
    slot_.Meter().Fill(progress, clientName_);
}

} // namespace tvn
