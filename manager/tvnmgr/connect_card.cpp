// SPDX-License-Identifier: MIT
#include "connect_card.h"

#include "qr_code.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

// Dark modules on white with the quiet zone, as scanners expect whatever the window's theme.
QImage QrImageOf(const QString& text) {
    // When the text yields no code, the caller gets a null image.
    std::optional<tvn::QrCode> code = tvn::QrCode::Of(text.toStdString());
    if (!code)
        return {};
    // The quiet zone lies on both sides, hence twice; the same margin shifts each module when it
    // is drawn below.
    const int side = code->Width() + 2 * tvn::kQuietModules;
    // A mono image stores indexes into its colour table, not colours: 0 is white and 1 is black
    // here, so fill(0) clears to white and setPixel takes 1 for a dark module.
    QImage image(side, side, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    image.fill(0);
    for (int y = 0; y < code->Width(); ++y)
        for (int x = 0; x < code->Width(); ++x)
            if (code->IsDark(x, y))
                image.setPixel(x + tvn::kQuietModules, y + tvn::kQuietModules, 1);
    return image;
}

} // namespace

ConnectCard::ConnectCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ConnectCard"));
    setFrameShape(QFrame::StyledPanel);
    urlLabel_ = new QLabel(this);
    urlLabel_->setObjectName(QStringLiteral("ConnectUrlLabel"));
    urlLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = urlLabel_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.2);
    urlLabel_->setFont(big);
    // The ampersand makes Alt+3 press the button.
    copyUrlBtn_ = new QPushButton(QStringLiteral("Copy (&3)"), this);
    copyUrlBtn_->setObjectName(QStringLiteral("CopyUrlBtn"));
    qrLabel_ = new QLabel(this);
    qrLabel_->setObjectName(QStringLiteral("ConnectQrLabel"));
    tlsLabel_ = new QLabel(this);
    tlsLabel_->setObjectName(QStringLiteral("ConnectTlsLabel"));
    tlsLabel_->setWordWrap(true);
    tlsLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    announceLabel_ = new QLabel(this);
    announceLabel_->setObjectName(QStringLiteral("AnnounceLabel"));
    announceLabel_->setWordWrap(true);
    auto* hint = new QLabel(QStringLiteral("Give clients this address, or scan the code:"), this);
    hint->setObjectName(QStringLiteral("ConnectHintLabel"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(hint, 0, 0, 1, 2);
    grid->addWidget(urlLabel_, 1, 0);
    grid->addWidget(copyUrlBtn_, 1, 1, Qt::AlignLeft);
    grid->addWidget(tlsLabel_, 2, 0, 1, 2);
    grid->addWidget(announceLabel_, 3, 0, 1, 2);
    // Row 4 holds only the end of the QR code's span. It takes the spare height, so the text rows
    // stay together at the top instead of spreading out beside the code.
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);
    grid->addWidget(qrLabel_, 0, 2, 5, 1, Qt::AlignRight | Qt::AlignTop);
    connect(copyUrlBtn_, &QPushButton::clicked, this, &ConnectCard::CopyUrlBtnClick);
    // Hides the card until a site is shown. It clears the labels, so it has to come after they are
    // created.
    Clear();
}

void ConnectCard::ShowSite(const QString& url, const QString& fingerprint) {
    url_ = url;
    urlLabel_->setText(url);
    // Kept at one pixel per module for QrImage(); only the label gets the enlarged copy, in which
    // a 33-pixel side becomes 132.
    qrImage_ = QrImageOf(url);
    // Four pixels a module: big enough for a phone's camera at arm's length, small enough
    // for the header.
    qrLabel_->setPixmap(QPixmap::fromImage(qrImage_.scaled(qrImage_.size() * 4)));
    tlsLabel_->setText(fingerprint.isEmpty()
                           ? QString()
                           : "Encrypted (TLS): the client should show the certificate "
                             "SHA-256 fingerprint " +
                                 fingerprint);
    // Hidden when there is no fingerprint, so that an empty label takes no room in the grid.
    tlsLabel_->setVisible(!fingerprint.isEmpty());
    setVisible(true);
}

// Also drops the announcement, which ShowSite leaves alone: without this, an old line would
// reappear with the next site.
void ConnectCard::Clear() {
    url_.clear();
    qrImage_ = QImage();
    urlLabel_->clear();
    qrLabel_->clear();
    tlsLabel_->clear();
    announceLabel_->clear();
    setVisible(false);
}

// Sets the text only; a hidden card stays hidden until ShowSite.
void ConnectCard::ShowAnnouncement(const QString& line) {
    announceLabel_->setText(line);
}

void ConnectCard::CopyUrlBtnClick() {
    // Copies the stored address, the same text that ShowSite gave the label and the QR code.
    QGuiApplication::clipboard()->setText(url_);
}
