// SPDX-License-Identifier: MIT
/* Tolvane FTP daemon library: the interface between libTVNSRV.so and its host.
 *
 * Every export must be called on the host's thread, the thread that created the daemon.
 * Socket events of a daemon and of its control connections are delivered on that thread:
 * the host watches TVNGetEventFd() for readability and then calls TVNProcessEvents().
 * The host's DaemonNotifyProc is only ever called from inside TVNProcessEvents().
 */
#ifndef TVNSRV_H
#define TVNSRV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TVN_EXPORT __attribute__((visibility("default")))
#else
#define TVN_EXPORT
#endif

/* Opaque handles: a listening daemon and one user (control connection) of a daemon. */
typedef void* FtpDaemonHandle;
typedef void* UserHandle;

/* The status of one user, filled by TVNGetFirstUser and TVNGetNextUser. */
typedef struct UserInfo {
    char userName[256];      /* name given with USER; empty when not logged on */
    char origin[256];        /* "ADDRESS:PORT" or "[IPV6]:PORT" of the control connection */
    char transferFile[1024]; /* local path of the current or last download or upload */
    int32_t connected;       /* 1 while the control connection is open */
    int32_t loggedIn;        /* 1 after an accepted login */
    int32_t transferState;   /* 0 none, 1 sending to the client, 2 receiving from it */
} UserInfo;

/* Passed with LoginCheck; valid only during that call. The host sets the last two fields. */
typedef struct LoginRequest {
    char user[256];
    char password[256];
    int32_t accepted;   /* nonzero lets the user in */
    int32_t fullAccess; /* 1: uploads allowed, read-only entries visible */
} LoginRequest;

enum DaemonEvent {
    UsersChanged = 0, /* request is NULL; re-enumerate the users */
    LoginCheck = 1    /* request is filled; decide accepted and fullAccess */
};

typedef void (*DaemonNotifyProc)(int32_t event, LoginRequest* request);

/* Listens on address:port (port 0 picks a free port). address is numeric text: dotted IPv4,
 * or IPv6 with an optional "%scope" (an interface's name or number). NULL or an empty text
 * means all IPv4 interfaces, "::" all interfaces of both families (IPv4 clients then show as
 * plain IPv4); a host name fails. rootFolder is copied.
 * Returns NULL when the socket cannot be created, bound or put into listening; errno then
 * says why: EINVAL for a port outside 0..65535, an address that is no such text or a NULL
 * rootFolder, otherwise the errno of the call that failed (EADDRINUSE, EAFNOSUPPORT, ...). */
TVN_EXPORT FtpDaemonHandle TVNCreateDaemon(const char* address, int32_t port,
                                           const char* rootFolder, DaemonNotifyProc notify);
/* Disconnects every user without a reply, stops their transfers and closes the listener.
 * Returns 1, or 0 for a NULL handle. */
TVN_EXPORT int32_t TVNDestroyDaemon(FtpDaemonHandle daemon);
/* The oldest user, or NULL. info (may be NULL) is filled when a user is returned. */
TVN_EXPORT UserHandle TVNGetFirstUser(FtpDaemonHandle daemon, UserInfo* info);
/* The user after previous, or NULL at the end or when previous is not this daemon's. */
TVN_EXPORT UserHandle TVNGetNextUser(FtpDaemonHandle daemon, UserHandle previous, UserInfo* info);
/* Disconnects and removes a user without a reply. Returns 1, or 0 when a handle is NULL. */
TVN_EXPORT int32_t TVNKillUser(FtpDaemonHandle daemon, UserHandle user);
/* The listening address as numeric text (at most length-1 characters, always terminated)
 * and port. Returns 1 on success, 0 when a pointer is NULL or length is below 1. */
TVN_EXPORT int32_t TVNGetSocketInfo(FtpDaemonHandle daemon, char* address, int32_t length,
                                    int32_t* port);

/* Options of TVNSetDaemonOption. The numbers are fixed: the list only grows and a number is
 * never reused. Durations are in milliseconds; 0 means off / no limit. */
enum DaemonOption {
    TVN_OPTION_PASSIVE_MODE = 1, /* 0/1: PASV, EPSV, EPRT */
    /* 0/1: FEAT SYST SIZE MDTM REST NLST MLSD MLST OPTS HELP STAT CLNT, SITE HELP */
    TVN_OPTION_EXTENDED_COMMANDS = 2,
    /* 0/1: MKD RMD DELE RNFR RNTO APPE MFMT, SITE CHMOD and UTIME for full access */
    TVN_OPTION_FILE_MANAGEMENT = 3,
    TVN_OPTION_PASSIVE_PORT_FIRST = 4, /* 0 or 1..65535: passive port range */
    TVN_OPTION_PASSIVE_PORT_LAST = 5,
    TVN_OPTION_MAX_CONNECTIONS = 6, /* connections in all */
    TVN_OPTION_MAX_PER_ADDRESS = 7, /* connections per client address */
    TVN_OPTION_LOGIN_TIMEOUT_MS = 8,
    TVN_OPTION_IDLE_TIMEOUT_MS = 9,
    TVN_OPTION_LOGIN_FAILURE_DELAY_MS = 10,
    TVN_OPTION_LOGIN_FAILURE_LIMIT = 11, /* refusals on one connection before it is closed */
    /* 0/1: AUTH TLS, PBSZ, PROT, CCC; switching on needs a matching certificate and key */
    TVN_OPTION_TLS = 12,
    /* 0/1: no login before AUTH TLS, no data connection without PROT P */
    TVN_OPTION_TLS_REQUIRED = 13,
    /* 0/1: a data connection must resume the TLS session of its control connection */
    TVN_OPTION_TLS_SESSION_REUSE_REQUIRED = 14,
    /* How long a transfer waits for its data connection (the client's connection to a passive
     * port, or the daemon's to a PORT target), and a passive port for its transfer from the
     * PASV or EPSV reply on; then 425. 300000 unless set; 0: no limit */
    TVN_OPTION_DATA_CONNECTION_TIMEOUT_MS = 15,
    /* Refused logins from one client address, over all its connections, after which that
     * address is turned away at connect with 421 for a back-off. */
    TVN_OPTION_ADDRESS_FAILURE_LIMIT = 16,
    TVN_OPTION_ADDRESS_FAILURE_WINDOW_MS = 17, /* the refusals counted; 0: all since the last */
    TVN_OPTION_ADDRESS_BACKOFF_MS = 18,        /* the first back-off; 0: none */
    /* each repeat doubles the back-off up to this; 0 or less than the first: no doubling */
    TVN_OPTION_ADDRESS_BACKOFF_MAX_MS = 19
};
/* Returns 1, or 0 for a NULL handle, an unknown option or a value out of range (then nothing
 * changes). Call on the host's thread; applies to commands that arrive after it. */
TVN_EXPORT int32_t TVNSetDaemonOption(FtpDaemonHandle daemon, int32_t option, int32_t value);

/* Options of TVNSetDaemonTextOption, numbered as DaemonOption. */
enum DaemonTextOption {
    TVN_TEXT_OPTION_CERTIFICATE_FILE = 1, /* PEM: the server's certificate, then its chain */
    TVN_TEXT_OPTION_KEY_FILE = 2          /* PEM: the certificate's private key, unencrypted */
};
/* Returns 1, or 0 for a NULL handle or value, an unknown option, or a file that cannot be read
 * as what the option names (then nothing changes). Once the certificate and key belong
 * together, connections that start TLS after the call use them. */
TVN_EXPORT int32_t TVNSetDaemonTextOption(FtpDaemonHandle daemon, int32_t option,
                                          const char* value);

/* The running or last transfer of one user, filled by TVNGetTransferProgress. The record grows
 * at its end: the caller sets structSize to the size it knows, and the library fills no more
 * than that and sets structSize to what it filled. */
enum TransferKind {
    TVN_TRANSFER_NONE = 0,     /* the session has had no transfer yet */
    TVN_TRANSFER_DOWNLOAD = 1, /* RETR */
    TVN_TRANSFER_UPLOAD = 2,   /* STOR, APPE */
    TVN_TRANSFER_LISTING = 3   /* LIST, NLST, MLSD */
};
enum TransferOutcome {
    TVN_TRANSFER_RUNNING = 0,
    TVN_TRANSFER_COMPLETED = 1, /* its final reply was 226 */
    TVN_TRANSFER_ABORTED = 2,   /* stopped by ABOR, QUIT, REIN, USER, a kill or the daemon's end */
    TVN_TRANSFER_FAILED = 3     /* ended with an error reply (425, 426, 451, 550...) */
};
typedef struct TransferProgress {
    uint32_t structSize;
    int32_t kind;        /* TransferKind */
    int32_t outcome;     /* TransferOutcome */
    uint32_t number;     /* the session's transfers counted from 1: another number, another one */
    int32_t binary;      /* 1 for TYPE I, 0 for TYPE A */
    int32_t reserved;    /* 0 */
    int64_t bytes;       /* moved so far over the data connection */
    int64_t size;        /* downloads: the file's size; -1 when not known (uploads, listings) */
    int64_t offset;      /* where in the file it started (REST; APPE: the file's end), else 0 */
    int64_t startedMs;   /* when the command came, in milliseconds since 1970 (UTC) */
    int64_t elapsedMs;   /* from then until now, or until its end once it has ended */
    char sitePath[1024]; /* as the client sees it from the root: "/pub/a.iso"; "" for none */
    char client[256];    /* what the client said of itself with CLNT; "" when it did not */
} TransferProgress;

/* Fills progress for user. Returns 1, or 0 (nothing written) for a NULL pointer, a user that is
 * not this daemon's or a structSize below the first version's 1344 bytes. */
TVN_EXPORT int32_t TVNGetTransferProgress(FtpDaemonHandle daemon, UserHandle user,
                                          TransferProgress* progress);
/* How many transfers (downloads, uploads, listings) of this daemon's users have ended since it
 * was created; 0 for NULL. The count has grown by the time of the UsersChanged that follows an
 * end, and commands alone never change it: a host that looks for finished transfers only when
 * it has changed need not walk every user at every command. */
TVN_EXPORT uint64_t TVNGetTransferEnds(FtpDaemonHandle daemon);

/* The calling thread's event descriptor: readable while events wait for TVNProcessEvents. */
TVN_EXPORT int TVNGetEventFd(void);
/* Handles every waiting event of the calling thread without blocking; returns how many. */
TVN_EXPORT int TVNProcessEvents(void);

#ifdef __cplusplus
}
#endif

/* The records are shared with hosts written in other languages: their layout is fixed. */
#ifdef __cplusplus
#define TVN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TVN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
TVN_STATIC_ASSERT(sizeof(UserInfo) == 1548, "UserInfo is 1548 bytes");
TVN_STATIC_ASSERT(offsetof(UserInfo, userName) == 0, "UserInfo.userName");
TVN_STATIC_ASSERT(offsetof(UserInfo, origin) == 256, "UserInfo.origin");
TVN_STATIC_ASSERT(offsetof(UserInfo, transferFile) == 512, "UserInfo.transferFile");
TVN_STATIC_ASSERT(offsetof(UserInfo, connected) == 1536, "UserInfo.connected");
TVN_STATIC_ASSERT(offsetof(UserInfo, loggedIn) == 1540, "UserInfo.loggedIn");
TVN_STATIC_ASSERT(offsetof(UserInfo, transferState) == 1544, "UserInfo.transferState");
TVN_STATIC_ASSERT(sizeof(TransferProgress) == 1344, "TransferProgress is 1344 bytes");
TVN_STATIC_ASSERT(offsetof(TransferProgress, bytes) == 24, "TransferProgress.bytes");
TVN_STATIC_ASSERT(offsetof(TransferProgress, sitePath) == 64, "TransferProgress.sitePath");
TVN_STATIC_ASSERT(offsetof(TransferProgress, client) == 1088, "TransferProgress.client");
TVN_STATIC_ASSERT(sizeof(LoginRequest) == 520, "LoginRequest is 520 bytes");
TVN_STATIC_ASSERT(offsetof(LoginRequest, user) == 0, "LoginRequest.user");
TVN_STATIC_ASSERT(offsetof(LoginRequest, password) == 256, "LoginRequest.password");
TVN_STATIC_ASSERT(offsetof(LoginRequest, accepted) == 512, "LoginRequest.accepted");
TVN_STATIC_ASSERT(offsetof(LoginRequest, fullAccess) == 516, "LoginRequest.fullAccess");

#endif /* TVNSRV_H */
