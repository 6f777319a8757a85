// SPDX-License-Identifier: MIT
// TWizardForm: the seven pages that fill in a new profile. Finish hands their values to the
// window that opened it (Completed), which saves the profile and perhaps starts it.
#pragma once

#include "profile_fields.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;

class TWizardForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int LastPage = 6;

    explicit TWizardForm(QWidget* parent);

    void FormCreate();
    void NextBtnClick();
    void Button1Click(); // Back
    void DynamicCheckClick();

    // The values of the pages as they stand.
    ProfileFields Fields() const;

signals:
    // Finish was pressed; listen: start the server at once. The wizard closes after it.
    void Completed(const ProfileFields& fields, bool listen);

private:
    // One function per page, each adding its page to WizardControl.
    void BuildIntroPage();
    void BuildAddressPage();
    void BuildRootPage();
    void BuildGuestsPage();
    void BuildPasswordsPage();
    void BuildClientsPage();
    void BuildFinishPage();
    QVBoxLayout* BuildButtonColumn();
    // A page: its texts as word-wrapped paragraphs, then room for its controls.
    QVBoxLayout* AddPage(const char* name, const QString& caption, const QStringList& texts);
    // Back and the focus as the current page needs them.
    void ShowPage();
    void Finish();

    QTabWidget* wizardControl_;
    QPushButton* nextBtn_;
    QPushButton* button1_;
    QPushButton* button2_;
    QLabel* image1_;
    QCheckBox* dynamicCheck_;
    QLineEdit* addrEdit_;
    QSpinBox* portEdit_;
    QLineEdit* rootEdit_;
    QCheckBox* guestsCheck_;
    QPlainTextEdit* passwordMemo_;
    QCheckBox* passiveCheck_;
    QCheckBox* extendedCheck_;
    QCheckBox* fileManagementCheck_;
    QCheckBox* startCheck_;
};
