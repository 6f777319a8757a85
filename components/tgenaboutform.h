// SPDX-License-Identifier: MIT
// The About box: title, subtitle, a line with the current year and the company, and the main
// window's icon, in the desktop's font and the palette's colours; it sizes itself to its texts and
// centres its Close button.
#pragma once

#include <QDate>
#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

class TGenAboutForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMargin = 8;
    static constexpr int kIconSize = 32;

    explicit TGenAboutForm(QWidget* parent = nullptr);

    // Fills the texts and lays the box out for them; today gives the year of the company line.
    void Prepare(const QString& title, const QString& subTitle, const QString& company,
                 const QIcon& icon, const QDate& today);

    QLabel* Image;
    QLabel* TitleLabel;
    QLabel* SubTitleLabel;
    QLabel* CompanyLabel;
    QPushButton* CloseBtn;

    // The company line for a year.
    static QString CompanyLine(const QString& company, int year);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Shows the About box modally and returns when it was closed. The icon is that of mainWindow,
// or the application's when none is given.
void ShowAbout(const QString& title, const QString& subTitle, const QString& company,
               QWidget* mainWindow = nullptr);
