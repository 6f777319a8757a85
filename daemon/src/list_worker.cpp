// SPDX-License-Identifier: MIT
// LIST, NLST and MLSD: send the listing of a folder or pattern.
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
    DataConnection data(order.transfer.StopSignal(),
                        [transfer = order.transfer] { return transfer.Wanted(); });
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
                          return batch.size() < kListBatch || (data.Wanted() && flush());
                      });
    if (!sendFailed && !batch.empty() && data.Wanted())
        flush();
    // Unlike a file transfer, a listing's data connection ends before its final reply.
    data.Close();
    EndTransfer(order, data,
                sendFailed || !data.Wanted() ? reply::kConnectionBroken : reply::kListComplete);
}

} // namespace tvn
