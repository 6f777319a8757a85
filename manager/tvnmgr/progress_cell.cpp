// SPDX-License-Identifier: MIT
#include "progress_cell.h"

#include "printable_text.h"
#include "transfer_progress.h"

#include <cstring>

#include <QProgressBar>
#include <QTreeWidget>

double ShowProgressCell(QTreeWidgetItem& row, int column, const TransferProgress& progress) {
    QTreeWidget* view = row.treeWidget();
    const bool running =
        progress.outcome == TVN_TRANSFER_RUNNING &&
        (progress.kind == TVN_TRANSFER_DOWNLOAD || progress.kind == TVN_TRANSFER_UPLOAD);
    auto* bar = qobject_cast<QProgressBar*>(view->itemWidget(&row, column));
    const tvn::ProgressFigures figures = tvn::FiguresOf(progress);
    // Without a size (an upload) there is no bar to fill: the bytes and the rate say it.
    const bool barShown = running && figures.percent >= 0;
    if (!barShown && bar)
        view->removeItemWidget(&row, column);
    // What the client said of itself with CLNT, over its progress.
    const QString client = QString::fromUtf8(tvn::Printable(
        std::string(progress.client, strnlen(progress.client, sizeof progress.client))));
    row.setToolTip(column, client.isEmpty() ? QString() : "Client: " + client);
    if (!running) {
        row.setText(column, {});
        return -1;
    }
    const QString text = QString::fromStdString(tvn::ProgressText(figures));
    // The text stays in the cell too, for tests and screen readers; a bar covers it.
    row.setText(column, text);
    if (!barShown)
        return figures.rate;
    if (!bar) {
        bar = new QProgressBar(view);
        bar->setObjectName(QStringLiteral("TransferProgressBar"));
        bar->setTextVisible(true);
        view->setItemWidget(&row, column, bar);
    }
    bar->setRange(0, 100);
    bar->setValue(figures.percent);
    bar->setFormat(text);
    return figures.rate;
}
