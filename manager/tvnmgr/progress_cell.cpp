// SPDX-License-Identifier: MIT
#include "progress_cell.h"

#include "transfer_progress.h"

#include <QProgressBar>
#include <QTreeWidget>

double ShowProgressCell(QTreeWidgetItem& row, int column, const TransferProgress& progress) {
    QTreeWidget* view = row.treeWidget();
    const bool running =
        progress.outcome == TVN_TRANSFER_RUNNING &&
        (progress.kind == TVN_TRANSFER_DOWNLOAD || progress.kind == TVN_TRANSFER_UPLOAD);
    auto* bar = qobject_cast<QProgressBar*>(view->itemWidget(&row, column));
    if (!running) {
        if (bar)
            view->removeItemWidget(&row, column);
        row.setText(column, {});
        return -1;
    }
    const tvn::ProgressFigures figures = tvn::FiguresOf(progress);
    const QString text = QString::fromStdString(tvn::ProgressText(figures));
    // The text stays in the cell too, for tests and screen readers; the bar covers it.
    row.setText(column, text);
    if (!bar) {
        bar = new QProgressBar(view);
        bar->setObjectName(QStringLiteral("TransferProgressBar"));
        bar->setTextVisible(true);
        view->setItemWidget(&row, column, bar);
    }
    // An upload's size is not known: the bar then only moves.
    bar->setRange(0, figures.percent >= 0 ? 100 : 0);
    bar->setValue(std::max(figures.percent, 0));
    bar->setFormat(text);
    return figures.rate;
}
