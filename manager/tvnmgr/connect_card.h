// SPDX-License-Identifier: MIT
// The connect card in the window's header: while the daemon listens, the URL to give to
// clients with a Copy button and its QR code for a phone, the certificate's fingerprint when
// the site is encrypted, and what became of the LAN announcement.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>

class QLabel;
class QPushButton;

class ConnectCard : public QFrame {
    Q_OBJECT

public:
    explicit ConnectCard(QWidget* parent = nullptr);

    // Shows the card for url; fingerprint empty when the site is not encrypted.
    void ShowSite(const QString& url, const QString& fingerprint);
    // Hides the card: nothing is served.
    void Clear();
    void ShowAnnouncement(const QString& line);

    QString Url() const { return url_; }
    // The QR code as drawn, one module per pixel within its quiet zone.
    QImage QrImage() const { return qrImage_; }

private:
    void CopyUrlBtnClick();

    QString url_;
    QImage qrImage_;
    QLabel* urlLabel_;
    QPushButton* copyUrlBtn_;
    QLabel* qrLabel_;
    QLabel* tlsLabel_;
    QLabel* announceLabel_;
};
