// SPDX-License-Identifier: MIT
// The transfer workers: each runs on a thread of its own with a copy of what it needs.
#pragma once

#include "listing.h"
#include "passive_listener.h"
#include "site_root.h"
#include "tls_context.h"
#include "transfer_handle.h"
#include "transfer_type.h"
#include "unique_fd.h"

#include <memory>
#include <optional>
#include <string>

namespace tvn {

// Taken from the session when the worker is started, so that commands carried out
// meanwhile (TYPE, PORT, CWD) do not change a running transfer. The worker acts only on the
// descriptor opened and judged when the command came, never on a name again.
struct TransferOrder {
    TransferHandle transfer;
    std::string dataHost;
    int32_t dataPort = 20;
    // When the daemon gives up connecting to dataHost.
    std::chrono::steady_clock::time_point dataDeadline =
        std::chrono::steady_clock::time_point::max();
    // Set after PASV or EPSV: the client connects here, instead of the daemon to dataHost.
    std::optional<PassivePort> passive;
    int32_t transferType = kAscii;
    // RETR: the file, open for reading. STOR and APPE: the file, open for writing (to append)
    // and locked. LIST: the folder.
    UniqueFd item;
    // LIST: the pattern of the names listed.
    std::string name;
    int32_t fullAccess = 0;
    // LIST: whether ".." is left out, and the root that judges links among the entries.
    bool atTopOfSite = false;
    // LIST, NLST or MLSD, and for MLSD what the user may do to the entries.
    ListStyle listStyle = ListStyle::kLong;
    EntryRights rights{};
    FactSet facts = kAllFacts;
    // STOR after REST: where writing starts; the file is then not emptied first. APPE: writing
    // starts at the end.
    uint64_t restartOffset = 0;
    bool append = false;
    std::shared_ptr<const SiteRoot> site;
    // Set when the data connection speaks TLS (PROT P).
    std::shared_ptr<TlsContext> tlsContext;
    std::string tlsSessionContext;
    bool tlsSessionReuseRequired = false;
    // What TVNGetTransferProgress tells of it.
    TransferDescription description;
};

class FileTransfer;

// A download that fits a socket's buffer: in binary it starts on the event thread, which hands
// it to a worker only where it would wait, for the client or for the disk.
constexpr off_t kSmallDownload = 64 * 1024;

// RETR's transfer, not started yet.
FileTransfer Download(TransferOrder order);
void RetrieveWorker(TransferOrder order);
void StoreWorker(TransferOrder order);
void ListWorker(TransferOrder order);

} // namespace tvn
