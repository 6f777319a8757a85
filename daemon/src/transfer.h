// The transfer workers: each runs on a thread of its own with a copy of what it needs.
#pragma once

#include "user_session.h"

#include <memory>
#include <string>

namespace tvn {

// Taken from the session when the worker is started, so that commands carried out
// meanwhile (TYPE, PORT, CWD) do not change a running transfer.
struct TransferOrder {
    std::shared_ptr<UserSession> session;
    uint64_t epoch = 0;
    std::string dataHost;
    int32_t dataPort = 20;
    int32_t transferType = kAscii;
    std::string path; // the file, or the listing's pattern
    std::string rootFolder;
    std::string currentFolder;
    int32_t fullAccess = 0;
};

void RetrieveWorker(TransferOrder order);
void StoreWorker(TransferOrder order);
void ListWorker(TransferOrder order);

} // namespace tvn
