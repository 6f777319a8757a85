// The commands of the basic set: login, folders, the data port and the transfers.
#include "equals_ignoring_ascii_case.h"
#include "fixed_field.h"
#include "port_argument.h"
#include "transfer.h"
#include "user_session.h"
#include "virtual_path.h"
#include "worker_threads.h"

#include <cstring>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

namespace {

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void UserSession::HandleUser(std::string_view argument) {
    ResetLogin();
    userName = argument;
    Reply(reply::kNeedPassword);
}

void UserSession::HandlePass(std::string_view argument) {
    if (loggedIn) {
        Reply(reply::kAlreadyLoggedIn);
        return ResetLogin();
    }
    if (userName.empty()) {
        Reply(reply::kNeedUserName);
        return ResetLogin();
    }
    password = argument;
    if (!notify) {
        Reply(reply::kLoginRefused);
        return ResetLogin();
    }
    LoginRequest request{};
    CopyField(request.user, userName);
    CopyField(request.password, password);
    request.accepted = 0;
    request.fullAccess = 0;
    notify(LoginCheck, &request);
    std::memset(request.password, 0, sizeof request.password);
    if (destroyed_ || connected == 0)
        return;
    if (request.accepted == 0) {
        Reply(reply::kLoginRefused);
        return ResetLogin();
    }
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
    // let a client make this server connect to third parties (the bounce attack).
    if (!target || target->host != peerAddress_) {
        Reply(reply::kIllegalPort);
        return;
    }
    dataHost = target->host;
    dataPort = target->port;
    Reply(reply::kPortChangedCode,
          "Data port changed to '" + dataHost + ":" + std::to_string(dataPort) + "'");
}

void UserSession::HandleChangeFolder(std::string_view argument) {
    std::string target = ResolvePath(rootFolder, currentFolder, argument);
    if (!IsAvailable(rootFolder, fullAccess, target) || !IsFolder(target) ||
        access(target.c_str(), X_OK) != 0) {
        Reply(reply::kCannotChangeFolder);
        return;
    }
    Reply(reply::kDirectoryChangedCode, "Directory changed to '" + std::string(argument) + "'");
    if (target.back() != '/')
        target += '/';
    currentFolder = std::move(target);
}

void UserSession::HandlePrintFolder() {
    Reply(reply::kWorkingDirectoryCode,
          PrintWorkingDirectory(rootFolder, currentFolder) + " is now the current directory");
}

bool UserSession::TransferBusy() const {
    return transferState != kNoTransfer || transferReserved_;
}

bool UserSession::StartWorker(WorkerRoutine worker, std::string path) {
    if (stopSignal_ < 0)
        stopSignal_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Held until the worker ends, so that a second transfer command is refused even
    // before the first has connected.
    transferReserved_ = true;
    TransferOrder order;
    order.session = std::static_pointer_cast<UserSession>(shared_from_this());
    order.epoch = stopEpoch_;
    order.dataHost = dataHost;
    order.dataPort = dataPort;
    order.transferType = transferType;
    order.path = std::move(path);
    order.rootFolder = rootFolder;
    order.currentFolder = currentFolder;
    order.fullAccess = fullAccess;
    ++workersAlive_;
    if (RunOnWorkerThread([worker, order = std::move(order)]() mutable {
            auto session = order.session;
            worker(std::move(order));
            session->WorkerDone();
        }))
        return true;
    --workersAlive_;
    transferReserved_ = false;
    Reply(reply::kCannotStartTransfer);
    return false;
}

void UserSession::HandleList(std::string_view argument) {
    std::string target =
        argument.empty() ? currentFolder + "*" : ResolvePath(rootFolder, currentFolder, argument);
    if (target.back() == '/')
        target += '*';
    else if (IsFolder(target))
        target += "/*";
    if (TransferBusy()) {
        Reply(reply::kTransferInProgress);
        return;
    }
    std::string folder = target.substr(0, target.rfind('/') + 1) + ".";
    if (!IsAvailable(rootFolder, fullAccess, folder)) {
        Reply(reply::kFileUnavailable);
        return;
    }
    listPattern = target;
    StartWorker(ListWorker, listPattern);
}

void UserSession::HandleRetrieve(std::string_view argument) {
    std::string file = ResolvePath(rootFolder, currentFolder, argument);
    if (TransferBusy()) {
        Reply(reply::kTransferInProgress);
        return;
    }
    if (!IsAvailable(rootFolder, fullAccess, file)) {
        Reply(reply::kFileUnavailable);
        return;
    }
    transferFile = file;
    if (StartWorker(RetrieveWorker, file))
        Notify(UsersChanged, nullptr);
}

void UserSession::HandleStore(std::string_view argument) {
    std::string file = ResolvePath(rootFolder, currentFolder, argument);
    if (fullAccess != 1) {
        Reply(reply::kUploadsNotPermitted);
        return;
    }
    if (TransferBusy()) {
        Reply(reply::kTransferInProgress);
        return;
    }
    if (!IsUploadTargetAllowed(rootFolder, file)) {
        Reply(reply::kPathUnavailable);
        return;
    }
    transferFile = file;
    if (StartWorker(StoreWorker, file))
        Notify(UsersChanged, nullptr);
}

void UserSession::HandleReinitialize() {
    Reply(reply::kLoggedOut);
    ResetLogin();
}

void UserSession::HandleAbort() {
    if (transferState == kNoTransfer) {
        Reply(reply::kNoTransfer);
        return;
    }
    Reply(reply::kAttemptingAbort);
    transferState = kNoTransfer;
    RequestTransferStop();
}

} // namespace tvn
