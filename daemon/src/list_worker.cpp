// SPDX-License-Identifier: MIT
// LIST, NLST and MLSD: send the listing of a folder or pattern. A listing has no stop test: it
// runs to its end unless the session is destroyed.
#include "daemon_limits.h"
#include "listing.h"
#include "transfer_common.h"

#include <ctime>

namespace tvn {

namespace {
// Lines are gathered so that a large folder does not cost one write per entry.
constexpr size_t kListBatch = 64 * 1024;
} // namespace

void ListWorker(TransferOrder order) {
    UserSession& session = *order.session;
    DataConnection data(session.StopSignal(), [&session] { return !session.IsDestroyed(); });
    if (!OpenDataConnection(order, kSending, data))
        return;
    std::string batch;
    bool sendFailed = false;
    auto flush = [&] {
        sendFailed = data.SendAll(batch) != DataConnection::Io::kDone;
        batch.clear();
        return !sendFailed;
    };
    const int64_t now = time(nullptr);
    ListFolderEntries(*order.site, std::move(order.item), order.name, order.atTopOfSite,
                      order.fullAccess, [&](const ListEntry& entry) {
                          if (order.listStyle == ListStyle::kLong)
                              batch.append(FormatListLine(entry, now));
                          else if (entry.name == "..")
                              return true; // names and facts are of the folder's own entries
                          else if (order.listStyle == ListStyle::kNames)
                              batch.append(entry.name);
                          else
                              batch.append(FormatFacts(entry, order.rights, order.facts));
                          batch.append("\r\n");
                          return batch.size() < kListBatch || flush();
                      });
    if (!sendFailed && !batch.empty())
        flush();
    // Unlike a file transfer, a listing's data connection ends before its final reply.
    data.Close();
    EndTransfer(order, data, sendFailed ? reply::kConnectionBroken : reply::kListComplete);
}

} // namespace tvn
