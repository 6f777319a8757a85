// SPDX-License-Identifier: MIT
// The commands of the basic set: login, folders, the data port and the transfers.
#include "equals_ignoring_ascii_case.h"
#include "file_transfer.h"
#include "fixed_field.h"
#include "host_transfer.h"
#include "listing.h"
#include "port_argument.h"
#include "socket_util.h"
#include "transfer.h"
#include "user_session.h"
#include "virtual_path.h"
#include "worker_threads.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

namespace {

// Decides only whether LIST names a folder or a pattern; what is listed is judged on the
// folder's descriptor.
bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The process has no descriptor left for a transfer's file: the session goes on without it.
bool OutOfDescriptors() {
    return errno == EMFILE || errno == ENFILE;
}

} // namespace

void UserSession::HandleUser(std::string_view argument) {
    if (NeedsEncryptionFirst()) {
        Reply(reply::kLoginRequiresEncryption);
        return;
    }
    ResetLogin();
    RestartLoginClock();
    userName = argument;
    Reply(reply::kNeedPassword);
}

void UserSession::HandlePass(std::string_view argument) {
    if (loggedIn) {
        StopTransferSilently(); // before the reply: nothing of the transfer's may follow it
        Reply(reply::kAlreadyLoggedIn);
        return ResetLogin();
    }
    if (userName.empty()) {
        Reply(reply::kNeedUserName);
        return ResetLogin();
    }
    if (AddressTurnedAway())
        return Hangup(reply::kTooManyFailedLogins);
    password = argument;
    if (!notify)
        return RefuseLogin();
    LoginRequest request{};
    CopyField(request.user, userName);
    CopyField(request.password, password);
    request.accepted = 0;
    request.fullAccess = 0;
    notify(LoginCheck, &request);
    std::memset(request.password, 0, sizeof request.password);
    if (destroyed_ || connected == 0)
        return;
    if (request.accepted == 0)
        return RefuseLogin();
    fullAccess = request.fullAccess;
    loggedIn = 1;
    Reply(reply::kLoginOk);
    currentFolder = rootFolder;
    Notify(UsersChanged, nullptr);
}

void UserSession::HandleType(std::string_view argument) {
    if (EqualsIgnoringAsciiCase(argument, "a")) {
        transferType = kAscii;
        Reply(reply::kTypeAscii);
    } else if (EqualsIgnoringAsciiCase(argument, "i")) {
        transferType = kImage;
        Reply(reply::kTypeImage);
    } else {
        Reply(reply::kTypeUnsupported);
    }
}

void UserSession::HandleMode(std::string_view argument) {
    Reply(EqualsIgnoringAsciiCase(argument, "s") ? reply::kModeStream : reply::kModeUnsupported);
}

void UserSession::HandleStructure(std::string_view argument) {
    Reply(EqualsIgnoringAsciiCase(argument, "f") ? reply::kStructureFile
                                                 : reply::kStructureUnsupported);
}

void UserSession::HandlePort(std::string_view argument) {
    auto target = ParsePortArgument(argument);
    // SECURITY: data connections go only to the client's own address; anything else would
    // let a client make this server connect to third parties (the bounce attack). Nor to
    // the ports that only services use, or to this very daemon. PORT names IPv4 only, so an
    // IPv6 client's never matches.
    if (!target || target->host != peerAddress_ ||
        IsForbiddenDataPort(target->port, controlPort_)) {
        Reply(reply::kIllegalPort);
        return;
    }
    UseDataTarget(*target);
}

void UserSession::UseDataTarget(const DataTarget& target) {
    passive_.reset();
    dataHost = target.host;
    dataPort = target.port;
    Reply(reply::PortChanged(HostPortText(dataHost, dataPort)));
}

void UserSession::HandleChangeFolder(std::string_view argument) {
    std::string target = ResolvePath(rootFolder, currentFolder, argument);
    UniqueFd folder = site_->Open(target, fullAccess, O_PATH | O_DIRECTORY);
    // A folder one may not search is no current folder; looking "." up in it needs that right.
    if (!folder || !UniqueFd(openat(folder.Get(), ".", O_PATH | O_CLOEXEC))) {
        Reply(reply::kCannotChangeFolder);
        return;
    }
    Reply(reply::DirectoryChanged(argument));
    if (target.back() != '/')
        target += '/';
    // The path, not the descriptor: every later use resolves and judges it again.
    currentFolder = std::move(target);
}

void UserSession::HandlePrintFolder() {
    Reply(reply::WorkingDirectory(PrintWorkingDirectory(rootFolder, currentFolder)));
}

bool UserSession::PrepareTransfer(TransferOrder& order) {
    // SECURITY: in required mode no file or listing crosses the network in clear.
    if (options_->tls && options_->tlsRequired && !DataTlsContext()) {
        Reply(reply::kDataMustBeEncrypted);
        return false;
    }
    // Held until the transfer ends, so that a second transfer command is refused even
    // before the first has connected.
    order.transfer = TransferHandle(Self(), slot_.Reserve());
    order.description.binary = transferType == kImage;
    slot_.Meter().Start(order.description);
    order.dataHost = dataHost;
    order.dataPort = dataPort;
    order.dataDeadline = DataConnectionDeadline();
    order.passive = std::exchange(passive_, std::nullopt);
    order.transferType = transferType;
    order.fullAccess = fullAccess;
    order.site = site_;
    order.tlsContext = DataTlsContext();
    order.tlsSessionContext = tlsSessionContext_;
    order.tlsSessionReuseRequired = options_->tlsSessionReuseRequired != 0;
    return true;
}

bool UserSession::HandOver(std::function<void()> job, uint64_t transfer, bool begun) {
    // Made here, before a worker can poll it. Without one (no descriptor left) a worker could
    // neither wait for its client nor be stopped: the transfer fails instead.
    const bool stoppable = slot_.StopSignal() >= 0;
    if (stoppable && RunOnWorkerThread([self = Self(), job = std::move(job), transfer]() mutable {
            self->RunGuarded(job, transfer);
            job = nullptr; // and with it the transfer's own hold on the session
            // The last hold may be this one: the session, its sockets and its TLS, which only
            // the host's thread uses, are let go there.
            const std::shared_ptr<Reactor> reactor = self->EventReactor();
            reactor->Post([session = std::move(self)] {});
        }))
        return true;
    // The 150 is out: the transfer ends as failed. Else it never started.
    const reply::Text& refusal = begun       ? reply::kTransferFailed
                                 : stoppable ? reply::kCannotStartTransfer
                                             : reply::kNoDescriptorForTransfer;
    slot_.End(transfer, ReplyLine(refusal.code, refusal.text));
    // As after every end: the host hears of it, and the lines that waited for it run.
    PostTransferChange();
    return begun;
}

bool UserSession::StartWorker(WorkerRoutine worker, TransferOrder order) {
    if (!PrepareTransfer(order))
        return false;
    const uint64_t transfer = order.transfer.transfer_;
    // Shared, because a job is copied into the thread's wait and the order holds a descriptor.
    auto shared = std::make_shared<TransferOrder>(std::move(order));
    return HandOver([worker, shared] { worker(std::move(*shared)); }, transfer, false);
}

bool UserSession::StartDownload(TransferOrder order, off_t bytesLeft) {
    // Under TLS the handshake, and in ASCII the conversion, would have to wait in the middle.
    if (DataTlsContext() || transferType != kImage || bytesLeft > kSmallDownload)
        return StartWorker(RetrieveWorker, std::move(order));
    if (!PrepareTransfer(order))
        return false;
    const uint64_t transfer = order.transfer.transfer_;
    // Its client is usually ready for it: a worker would only cost the hand-over and back.
    auto download = std::make_shared<FileTransfer>(Download(std::move(order)));
    RunGuarded([&] { download->Run(); }, transfer);
    if (slot_.IsFree()) // ended with its reply, or failed
        return true;
    // Where it waits for its client the reactor calls it again; only the disk needs a worker.
    HostTransfer::Continue(std::move(download), [self = Self(), transfer](auto waiting) {
        self->HandOver(
            [waiting] {
                waiting->AllowWaiting();
                waiting->Run();
            },
            transfer, true);
    });
    return true;
}

void UserSession::HandleList(std::string_view argument, ListStyle style) {
    if (style != ListStyle::kFacts)
        argument = ListPathOf(argument);
    std::string target =
        argument.empty() ? currentFolder : ResolvePath(rootFolder, currentFolder, argument);
    if (TransferBusy()) {
        Reply(reply::kTransferInProgress);
        return;
    }
    TransferOrder order;
    std::string folder = target;
    order.name = "*";
    if (target.back() != '/' && !IsFolder(target)) {
        folder = target.substr(0, target.rfind('/') + 1);
        order.name = target.substr(folder.size());
    }
    order.item = site_->Open(folder, fullAccess, O_RDONLY | O_DIRECTORY);
    if (!order.item && OutOfDescriptors()) {
        Reply(reply::kNoDescriptorForTransfer);
        return;
    }
    // MLSD lists folders only, without patterns.
    if (!order.item || (style == ListStyle::kFacts && order.name != "*")) {
        Reply(reply::kFileUnavailable);
        return;
    }
    // SECURITY: the ".." of the root folder would describe the folder above the site.
    order.atTopOfSite = currentFolder == rootFolder || site_->IsRootFolder(order.item.Get());
    order.listStyle = style;
    order.rights = {fullAccess == 1, fullAccess == 1 && options_->fileManagement != 0};
    order.facts = machineFacts_;
    listPattern = folder + order.name;
    restartOffset_ = 0;
    order.description = {TVN_TRANSFER_LISTING, SitePathOf(rootFolder, target), false, -1, 0};
    StartWorker(ListWorker, std::move(order));
}

std::optional<uint64_t> UserSession::TakeTransferOffset() {
    if (TransferBusy()) {
        Reply(reply::kTransferInProgress);
        return std::nullopt;
    }
    const uint64_t offset = std::exchange(restartOffset_, 0);
    if (offset != 0 && transferType != kImage) {
        Reply(reply::kResumeNeedsImage);
        return std::nullopt;
    }
    return offset;
}

void UserSession::HandleRetrieve(std::string_view argument) {
    std::string file = ResolvePath(rootFolder, currentFolder, argument);
    const std::optional<uint64_t> offset = TakeTransferOffset();
    if (!offset)
        return;
    // SECURITY: the file is opened now and the worker reads only this descriptor; without
    // waiting, since a FIFO would block, and only a regular file is sent: a device or a FIFO
    // is no file to download.
    TransferOrder order;
    struct stat info;
    order.item = site_->Open(file, fullAccess, O_RDONLY | O_NONBLOCK, &info);
    if (!order.item && OutOfDescriptors()) {
        Reply(reply::kNoDescriptorForTransfer);
        return;
    }
    if (!order.item || !S_ISREG(info.st_mode) ||
        (*offset != 0 && lseek(order.item.Get(), off_t(*offset), SEEK_SET) < 0)) {
        Reply(reply::kFileUnavailable);
        return;
    }
    transferFile = file;
    order.description = {TVN_TRANSFER_DOWNLOAD, SitePathOf(rootFolder, file), false,
                         int64_t(info.st_size), int64_t(*offset)};
    if (StartDownload(std::move(order), info.st_size - off_t(*offset)))
        Notify(UsersChanged, nullptr);
}

void UserSession::HandleStore(std::string_view argument) {
    StartUpload(argument, false);
}

void UserSession::StartUpload(std::string_view argument, bool append) {
    std::string file = ResolvePath(rootFolder, currentFolder, argument);
    const std::optional<uint64_t> offset = TakeTransferOffset();
    if (!offset)
        return;
    // SECURITY: the folder is opened now and the file in it, never through a link (one swapped
    // in since would write wherever it points), and only a regular file is written: a FIFO or
    // a device would block the worker or reach something that is not a file.
    auto place = site_->OpenParent(file, fullAccess);
    struct stat info;
    const bool appending =
        append && place &&
        fstatat(place->folder.Get(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    // A read-only file is not appended to.
    if (!place || (appending && (info.st_mode & S_IWUSR) == 0)) {
        Reply(reply::kPathUnavailable);
        return;
    }
    // Not truncated yet: the worker empties it once the lock is held and the data comes.
    TransferOrder order;
    order.item.Reset(openat(
        place->folder.Get(), place->name.c_str(),
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0), 0666));
    if (!order.item && OutOfDescriptors()) {
        Reply(reply::kNoDescriptorForTransfer);
        return;
    }
    if (!order.item || fstat(order.item.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Reply(reply::kPathUnavailable);
        return;
    }
    // Appends, each at the end of the moment, run side by side; a STOR, which writes over what
    // is there, runs alone.
    if (flock(order.item.Get(), (append ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        Reply(reply::kFileBusy);
        return;
    }
    order.restartOffset = *offset;
    order.append = append;
    transferFile = file;
    order.description = {TVN_TRANSFER_UPLOAD, SitePathOf(rootFolder, file), false, -1,
                         appending ? int64_t(info.st_size) : int64_t(*offset)};
    if (StartWorker(StoreWorker, std::move(order)))
        Notify(UsersChanged, nullptr);
}

void UserSession::HandleReinitialize() {
    StopTransferSilently(); // before the reply: nothing of the transfer's may follow it
    Reply(reply::kLoggedOut);
    ResetLogin();
    RestartLoginClock();
}

void UserSession::HandleAbort() {
    // Whatever the transfer's state, even before its 150: its own final reply, then ABOR's.
    const reply::Text& stopped = reply::kConnectionBroken;
    const reply::Text& aborted = reply::kAttemptingAbort;
    if (!slot_.Stop({ReplyLine(stopped.code, stopped.text), ReplyLine(aborted.code, aborted.text)}))
        Reply(reply::kNoTransfer);
}

} // namespace tvn
