// SPDX-License-Identifier: MIT
// The users view's progress cell: a bar with the percent, rate and time left for a running
// download, the bytes and rate for an upload, nothing otherwise.
#pragma once

#include "tvnsrv.h"

class QTreeWidgetItem;

// Shows progress in column of row; returns the transfer's rate in bytes per second, or a
// negative number when nothing runs there.
double ShowProgressCell(QTreeWidgetItem& row, int column, const TransferProgress& progress);
