// SPDX-License-Identifier: MIT
#include "tgenaboutform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& family,
                  bool bold, int pixelSize, QPalette::ColorRole role) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->move(left, top);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font(family);
    font.setBold(bold);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, role == QPalette::NoRole
                                               ? QColor(Qt::black)
                                               : QApplication::palette().color(role));
    label->setPalette(palette);
    return label;
}

} // namespace

TGenAboutForm::TGenAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("GenAboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(8, 8, 32, 32);
    Image->setScaledContents(true);

    // The active caption colour of the original look is the selection highlight here.
    TitleLabel = MakeLabel(this, "TitleLabel", 48, 8, QStringLiteral("Times New Roman"), true, 27,
                           QPalette::Highlight);
    SubTitleLabel = MakeLabel(this, "SubTitleLabel", 48, 40, QStringLiteral("Arial"), true, 11,
                              QPalette::NoRole);
    CompanyLabel = MakeLabel(this, "CompanyLabel", 48, 56, QStringLiteral("Arial"), false, 11,
                             QPalette::ButtonText);

    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(0, 80, 73, 25);
    CloseBtn->setDefault(true);
    CloseBtn->setAutoDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

QString TGenAboutForm::CompanyLine(const QString& company, int year) {
    return QStringLiteral("Copyright \u00A9 %1 ").arg(year) + company;
}

void TGenAboutForm::Prepare(const QString& title, const QString& subTitle, const QString& company,
                            const QIcon& icon, const QDate& today) {
    setWindowTitle(QLatin1String("About ") + title);
    TitleLabel->setText(title);
    SubTitleLabel->setText(subTitle);
    CompanyLabel->setText(CompanyLine(company, today.year()));
    for (QLabel* label : {TitleLabel, SubTitleLabel, CompanyLabel})
        label->adjustSize();

    const int clientWidth = std::max({TitleLabel->x() + TitleLabel->width() + Image->x() + 8,
                                      SubTitleLabel->x() + SubTitleLabel->width() + Image->x(),
                                      CompanyLabel->x() + CompanyLabel->width() + Image->x()}) +
                            16;
    setFixedSize(clientWidth, ClientHeight);

    CompanyLabel->setGeometry(0, CompanyLabel->y(), clientWidth, CompanyLabel->height());
    Image->setPixmap(icon.pixmap(32, 32));
    CloseBtn->move(clientWidth / 2 - CloseBtn->width() / 2, CloseBtn->y());
}

void TGenAboutForm::keyPressEvent(QKeyEvent* event) {
    // Close is both the default and the cancel button: Escape presses it too.
    if (event->key() == Qt::Key_Escape) {
        CloseBtn->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowAbout(const QString& title, const QString& subTitle, const QString& company,
               QWidget* mainWindow) {
    auto* form = new TGenAboutForm;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->Prepare(title, subTitle, company,
                  mainWindow ? mainWindow->windowIcon() : QApplication::windowIcon(),
                  QDate::currentDate());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form->move(screen->availableGeometry().center() - form->rect().center());
    form->exec();
}
