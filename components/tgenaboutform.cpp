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

// Labels in the desktop's font, scaled, and in the palette's text colour, so that the box reads
// in every theme.
QLabel* MakeLabel(QWidget* parent, const char* name, qreal scale, bool bold) {
    // The parent owns the label, so nothing here deletes it. The scale multiplies the point size:
    // a 10 point desktop font with scale 2.0 gives 20 points.
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setForegroundRole(QPalette::WindowText);
    QFont font = QApplication::font(label);
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

// Builds the widgets with fixed places only for the icon; the texts and the final size come from
// Prepare, which must run before the box is shown. The window flags ask for a title bar without
// the usual system menu and close button.
TGenAboutForm::TGenAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("GenAboutForm"));
    setWindowTitle(tr("About"));
    setModal(true);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(kMargin, kMargin, kIconSize, kIconSize);
    Image->setScaledContents(true);

    TitleLabel = MakeLabel(this, "TitleLabel", 2.0, true);
    SubTitleLabel = MakeLabel(this, "SubTitleLabel", 1.0, true);
    CompanyLabel = MakeLabel(this, "CompanyLabel", 1.0, false);

    CloseBtn = new QPushButton(tr("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    // The button is at least 73 by 25 but grows with a longer translation or a larger font: a size
    // hint of 60 by 30 gives 73 by 30.
    CloseBtn->resize(CloseBtn->sizeHint().expandedTo(QSize(73, 25)));
    CloseBtn->setDefault(true);
    CloseBtn->setAutoDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
}

QString TGenAboutForm::CompanyLine(const QString& company, int year) {
    // The year is put in first; being digits only, it cannot bring in a place marker that the
    // company name would then fill.
    return tr("Copyright \u00A9 %1 %2").arg(year).arg(company);
}

void TGenAboutForm::Prepare(const QString& title, const QString& subTitle, const QString& company,
                            const QIcon& icon, const QDate& today) {
    setWindowTitle(tr("About %1").arg(title));
    TitleLabel->setText(title);
    SubTitleLabel->setText(subTitle);
    CompanyLabel->setText(CompanyLine(company, today.year()));
    for (QLabel* label : {TitleLabel, SubTitleLabel, CompanyLabel})
        label->adjustSize();
    // The texts stand beside the icon, one under the other, as tall as the desktop's font
    // makes them; Close is centred below.
    const int left = kMargin + kIconSize + kMargin;
    // adjustSize must have run by now, since each label's place depends on the height of the one
    // above. bottom() is the last row inside a label, hence the + 1: a title at 8 with height 30
    // ends at 37, and the subtitle starts at 38.
    TitleLabel->move(left, kMargin);
    SubTitleLabel->move(left, TitleLabel->geometry().bottom() + 1);
    CompanyLabel->move(left, SubTitleLabel->geometry().bottom() + 1);

    // The widest row decides. Texts start at 48 (8 + 32 + 8), so a title 200 wide needs 48 + 200 +
    // 8 + 8 = 264, and the final 16 makes the box 280 wide.
    const int clientWidth = std::max({TitleLabel->x() + TitleLabel->width() + Image->x() + 8,
                                      SubTitleLabel->x() + SubTitleLabel->width() + Image->x(),
                                      CompanyLabel->x() + CompanyLabel->width() + Image->x()}) +
                            16;
    // Now that its natural width has been counted, the company label is stretched over the whole
    // box so that its text is centred there; doing this earlier would spoil the measurement.
    CompanyLabel->setGeometry(0, CompanyLabel->y(), clientWidth, CompanyLabel->height());
    Image->setPixmap(icon.pixmap(kIconSize, kIconSize));
    CloseBtn->move(clientWidth / 2 - CloseBtn->width() / 2,
                   CompanyLabel->geometry().bottom() + 1 + kMargin * 2);
    setFixedSize(clientWidth, CloseBtn->geometry().bottom() + 1 + kMargin);
}

void TGenAboutForm::keyPressEvent(QKeyEvent* event) {
    // Close is both the default and the cancel button: Escape presses it too.
    if (event->key() == Qt::Key_Escape) {
        // Clicking the button ends the dialog through accept, whereas the base class would reject
        // it on Escape.
        CloseBtn->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowAbout(const QString& title, const QString& subTitle, const QString& company,
               QWidget* mainWindow) {
    auto* form = new TGenAboutForm;
    // The form has no parent; this attribute frees it once it is closed, so the pointer must not
    // be used after exec returns.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->Prepare(title, subTitle, company,
                  mainWindow ? mainWindow->windowIcon() : QApplication::windowIcon(),
                  QDate::currentDate());
    // Centring needs the final size, so it follows Prepare.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form->move(screen->availableGeometry().center() - form->rect().center());
    form->exec();
}
