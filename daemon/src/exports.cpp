// SPDX-License-Identifier: MIT
// The C interface of libTVNSRV.so. Nothing is thrown across it.
#include "ftp_daemon.h"
#include "reactor.h"
#include "tvnsrv.h"

#include <cerrno>
#include <cstring>

using tvn::FtpDaemon;
using tvn::UserSession;

namespace {

// A handle owns its daemon; the reactor holds further references only while it dispatches.
struct DaemonBox {
    // Not null while the box exists, since a box is made only around a daemon that was created;
    // DaemonOf therefore tests just the handle.
    std::shared_ptr<FtpDaemon> daemon;
};

FtpDaemon* DaemonOf(FtpDaemonHandle handle) {
    return handle ? static_cast<DaemonBox*>(handle)->daemon.get() : nullptr;
}

// Runs body and turns whatever it throws into failure. The type of failure is also the type
// returned, so -1 makes it an int.
template <typename Body, typename Result> Result Guarded(Result failure, Body body) {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

} // namespace

extern "C" {

FtpDaemonHandle TVNCreateDaemon(const char* address, int32_t port, const char* rootFolder,
                                DaemonNotifyProc notify) {
    try {
        auto daemon = FtpDaemon::Create(address, port, rootFolder, notify);
        // When Create gives no daemon, null is returned with errno as Create left it; only the
        // catch below sets it here.
        return daemon ? new DaemonBox{std::move(daemon)} : nullptr;
    } catch (...) {
        errno = ENOMEM; // the only thing that throws here is an allocation
        return nullptr;
    }
}

int32_t TVNDestroyDaemon(FtpDaemonHandle handle) {
    if (!handle)
        return 0;
    auto* box = static_cast<DaemonBox*>(handle);
    // An exception from Destroy is swallowed so that the box is still deleted and 1 returned. The
    // handle must not be used after that.
    Guarded<>(0, [&] {
        box->daemon->Destroy();
        return 0;
    });
    delete box;
    return 1;
}

UserHandle TVNGetFirstUser(FtpDaemonHandle handle, UserInfo* info) {
    FtpDaemon* daemon = DaemonOf(handle);
    if (!daemon)
        return nullptr;
    // The user handle is the plain session pointer and holds no reference. A null return, with
    // info left untouched, means there is no user to show.
    UserSession* user = daemon->FirstUser();
    if (user)
        user->FillUserInfo(info);
    return user;
}

UserHandle TVNGetNextUser(FtpDaemonHandle handle, UserHandle previous, UserInfo* info) {
    FtpDaemon* daemon = DaemonOf(handle);
    if (!daemon || !previous)
        return nullptr;
    // The handle from the call before is the position in the walk; null ends it.
    UserSession* user = daemon->NextUser(static_cast<UserSession*>(previous));
    if (user)
        user->FillUserInfo(info);
    return user;
}

int32_t TVNKillUser(FtpDaemonHandle handle, UserHandle user) {
    FtpDaemon* daemon = DaemonOf(handle);
    if (!daemon || !user)
        return 0;
    daemon->KillUser(static_cast<UserSession*>(user));
    return 1;
}

int32_t TVNGetSocketInfo(FtpDaemonHandle handle, char* address, int32_t length, int32_t* port) {
    FtpDaemon* daemon = DaemonOf(handle);
    // A length below 1 has to be refused here, because the subtraction below would wrap to a huge
    // size or leave no room for the terminator.
    if (!daemon || !address || !port || length < 1)
        return 0;
    return Guarded<>(0, [&] {
        std::string text;
        int localPort = 0;
        if (!daemon->LocalAddress(text, localPort))
            return 0;
        size_t copied = std::min(text.size(), size_t(length) - 1);
        std::memcpy(address, text.data(), copied);
        address[copied] = '\0';
        *port = localPort;
        return 1;
    });
}

int32_t TVNGetTransferProgress(FtpDaemonHandle handle, UserHandle user,
                               TransferProgress* progress) {
    FtpDaemon* daemon = DaemonOf(handle);
    // The first version of the record is the smallest a caller may pass.
    if (!daemon || !user || !progress || progress->structSize < sizeof(TransferProgress) ||
        !daemon->Holds(user))
        return 0;
    // Holds has confirmed the handle by now, so the cast below is reached only for a session this
    // daemon knows.
    return Guarded<>(0, [&] {
        // A caller that knows a larger record keeps its later fields as they were.
        const uint32_t callersSize = progress->structSize;
        TransferProgress filled{};
        static_cast<UserSession*>(user)->FillTransferProgress(filled);
        // The copy overwrites the caller's structSize as well, so it must be set first. It tells a
        // caller with a larger record how many bytes were filled.
        filled.structSize = std::min<uint32_t>(callersSize, sizeof filled);
        std::memcpy(progress, &filled, sizeof filled);
        return 1;
    });
}

uint64_t TVNGetTransferEnds(FtpDaemonHandle handle) {
    FtpDaemon* daemon = DaemonOf(handle);
    // A null handle gives 0, which a caller cannot tell from a real count of 0.
    return daemon ? daemon->TransferEnds() : 0;
}

int32_t TVNSetDaemonOption(FtpDaemonHandle handle, int32_t option, int32_t value) {
    FtpDaemon* daemon = DaemonOf(handle);
    // A null handle and an option that Set turns down both come back as 0.
    return daemon && daemon->Options().Set(option, value) ? 1 : 0;
}

int32_t TVNSetDaemonTextOption(FtpDaemonHandle handle, int32_t option, const char* value) {
    FtpDaemon* daemon = DaemonOf(handle);
    if (!daemon || !value)
        return 0;
    return Guarded<>(0, [&] { return daemon->Options().SetText(option, value) ? 1 : 0; });
}

int TVNGetEventFd(void) {
    // The reactor is looked up for the calling thread, so this and TVNProcessEvents must be called
    // on the thread whose sockets are to be served. Failure is -1 because 0 is a valid descriptor.
    return Guarded<>(-1, [] {
        auto reactor = tvn::Reactor::ForThisThread();
        return reactor ? reactor->Fd() : -1;
    });
}

int TVNProcessEvents(void) {
    return Guarded<>(0, [] {
        auto reactor = tvn::Reactor::ForThisThread();
        return reactor ? reactor->ProcessEvents() : 0;
    });
}

} // extern "C"
