// TWizardForm: the six pages that fill in a new profile, then save it and perhaps start it.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TMainForm;

class TWizardForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int LastPage = 5;

    explicit TWizardForm(TMainForm* mainForm);

    void FormCreate();
    void NextBtnClick();
    void Button1Click(); // Back
    void DynamicCheckClick();

    QTabWidget* WizardControl;
    QPushButton* NextBtn;
    QPushButton* Button1;
    QPushButton* Button2;
    QLabel* Image1;
    QCheckBox* DynamicCheck;
    QLineEdit* AddrEdit;
    QSpinBox* PortEdit;
    QLineEdit* RootEdit;
    QCheckBox* GuestsCheck;
    QPlainTextEdit* PasswordMemo;
    QCheckBox* StartCheck;

private:
    void Finish();
    TMainForm* MainForm_;
};

// Shows the wizard modally over the main window; returns when it has closed.
void ShowWizard(TMainForm* mainForm);
