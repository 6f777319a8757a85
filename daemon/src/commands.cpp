// The command interpreter: one control line in, replies and state changes out.
#include "ascii_case.h"
#include "fixed_field.h"
#include "port_argument.h"
#include "transfer.h"
#include "user_session.h"
#include "virtual_path.h"
#include "worker_threads.h"

#include <array>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvn {

namespace {

bool WordIs(std::string_view word, std::string_view command) {
    if (word.size() != command.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (AsciiLower(word[i]) != command[i])
            return false;
    return true;
}

constexpr std::array kNotImplemented = {"pasv", "acct", "smnt", "stou", "appe", "allo",
                                        "rest", "rnfr", "rnto", "dele", "rmd",  "mkd",
                                        "nlst", "site", "syst", "stat", "help"};

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void UserSession::ExecuteCommand(std::string_view line) {
    if (connected == 0)
        return;
    auto self = shared_from_this();
    Notify(UsersChanged, nullptr);
    // The host may have killed this session from its callback.
    if (destroyed_ || connected == 0)
        return;

    size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return;
    line.remove_prefix(start);
    size_t space = line.find(' ');
    std::string_view word = line.substr(0, space);
    std::string_view argument = space == std::string_view::npos ? "" : line.substr(space + 1);

    if (WordIs(word, "user")) {
        ResetLogin();
        userName = argument;
        Reply(reply::kNeedPassword);
        return;
    }
    if (WordIs(word, "pass"))
        return HandlePass(argument);
    if (WordIs(word, "noop")) {
        Reply(reply::kOk);
        return;
    }
    if (!loggedIn) {
        Reply(reply::kNotLoggedIn);
        return;
    }
    if (WordIs(word, "type"))
        return HandleType(argument);
    if (WordIs(word, "mode")) {
        Reply(WordIs(argument, "s") ? reply::kModeStream : reply::kModeUnsupported);
        return;
    }
    if (WordIs(word, "stru")) {
        Reply(WordIs(argument, "f") ? reply::kStructureFile : reply::kStructureUnsupported);
        return;
    }
    if (WordIs(word, "port"))
        return HandlePort(argument);
    if (WordIs(word, "cwd"))
        return HandleChangeFolder(argument);
    if (WordIs(word, "cdup"))
        return HandleChangeFolder("..");
    if (WordIs(word, "pwd"))
        return HandlePrintFolder();
    if (WordIs(word, "list"))
        return HandleList(argument);
    if (WordIs(word, "retr"))
        return HandleRetrieve(argument);
    if (WordIs(word, "stor"))
        return HandleStore(argument);
    if (WordIs(word, "rein")) {
        Reply(reply::kLoggedOut);
        ResetLogin();
        return;
    }
    if (WordIs(word, "quit"))
        return Close();
    if (WordIs(word, "abor"))
        return HandleAbort();
    for (const char* command : kNotImplemented) {
        if (WordIs(word, command)) {
            Reply(reply::kNotImplemented);
            return;
        }
    }
    std::string text = "Command not recognized: '";
    text.append(word).append(argument).append("'");
    Reply(reply::kUnrecognizedCode, text);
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
    if (WordIs(argument, "a")) {
        transferType = kAscii;
        Reply(reply::kTypeAscii);
    } else if (WordIs(argument, "i")) {
        transferType = kImage;
        Reply(reply::kTypeImage);
    } else {
        Reply(reply::kTypeUnsupported);
    }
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
