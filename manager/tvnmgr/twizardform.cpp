#include "twizardform.h"

#include "artwork.h"
#include "tmainform.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A page: its texts as word-wrapped paragraphs, then room for its controls.
QVBoxLayout* AddPage(QTabWidget* pages, const char* name, const QString& caption,
                     const QStringList& texts) {
    auto* page = new QWidget(pages);
    page->setObjectName(QLatin1String(name));
    auto* column = new QVBoxLayout(page);
    for (const QString& text : texts) {
        auto* label = new QLabel(text, page);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    pages->addTab(page, caption);
    return column;
}

} // namespace

TWizardForm::TWizardForm(TMainForm* mainForm)
    : QDialog(mainForm, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      MainForm_(mainForm) {
    setObjectName(QStringLiteral("WizardForm"));
    setWindowTitle(QStringLiteral("Tolvane New Profile Wizard"));
    setWindowIcon(WizardIcon());
    setModal(true);

    auto* row = new QHBoxLayout(this);
    WizardControl = new QTabWidget(this);
    WizardControl->setObjectName(QStringLiteral("WizardControl"));
    WizardControl->tabBar()->hide();
    WizardControl->setDocumentMode(true);
    row->addWidget(WizardControl, 1);

    AddPage(WizardControl, "TabSheet1", QStringLiteral("Intro"),
            {QStringLiteral("This wizard will assist you in getting your FTP site up and running "
                            "with just a few simple questions."),
             QStringLiteral("To continue with this process, press the Next button.  Press the "
                            "Cancel button to close the wizard and return to your new, empty "
                            "Tolvane profile.")})
        ->addStretch(1);

    QVBoxLayout* address = AddPage(
        WizardControl, "TabSheet2", QStringLiteral("Address"),
        {QStringLiteral("Enter the Internet address (IP) and port number you want your Tolvane "
                        "FTP site to monitor for incoming connections."),
         QStringLiteral("The default provided should work with your system.  If your system uses "
                        "dynamic IP addressing, or you are not sure of your IP address, use "
                        "dynamic IP addressing.  Port 21 is the standard port for FTP servers.")});
    DynamicCheck = new QCheckBox(QStringLiteral("Use dynamic IP address assignment"));
    DynamicCheck->setObjectName(QStringLiteral("DynamicCheck"));
    DynamicCheck->setChecked(true);
    address->addWidget(DynamicCheck);
    auto* addressRow = new QHBoxLayout;
    AddrEdit = new QLineEdit;
    AddrEdit->setObjectName(QStringLiteral("AddrEdit"));
    AddrEdit->setEnabled(false);
    PortEdit = TMainForm::NewPortField(21);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    addressRow->addWidget(new QLabel(QStringLiteral("Listen on IP:")));
    addressRow->addWidget(AddrEdit, 1);
    addressRow->addWidget(new QLabel(QStringLiteral("on port:")));
    addressRow->addWidget(PortEdit);
    address->addLayout(addressRow);
    address->addStretch(1);

    QVBoxLayout* root = AddPage(
        WizardControl, "TabSheet3", QStringLiteral("Root"),
        {QStringLiteral("The root folder is a directory on your system which appears as the base "
                        "directory to users logging in to your Tolvane FTP site."),
         QStringLiteral("Users can navigate and download files from subdirectories of the root "
                        "folder, but they cannot change see directories higher than the root, "
                        "nor download files from them.")});
    root->addWidget(new QLabel(QStringLiteral("Root folder for site:")));
    RootEdit = new QLineEdit(QDir::homePath() + QStringLiteral("/TVNRoot"));
    RootEdit->setObjectName(QStringLiteral("RootEdit"));
    root->addWidget(RootEdit);
    root->addStretch(1);

    QVBoxLayout* guests = AddPage(
        WizardControl, "TabSheet4", QStringLiteral("Guests"),
        {QStringLiteral("FTP sites often permit guests to visit their sites.  User names and "
                        "passwords are largely ignored for the purpose of allowing guests to "
                        "login anonymously."),
         QStringLiteral("Guests can view and access all files and directories at or below the "
                        "root folder, except those marked HIDDEN or READ-ONLY.  They are "
                        "permitted to download files, but not upload them.")});
    GuestsCheck = new QCheckBox(QStringLiteral("Allow anonymous logins"));
    GuestsCheck->setObjectName(QStringLiteral("GuestsCheck"));
    GuestsCheck->setChecked(true);
    guests->addWidget(GuestsCheck);
    guests->addStretch(1);

    QVBoxLayout* passwords = AddPage(
        WizardControl, "Passwords", QStringLiteral("Passwords"),
        {QStringLiteral("To permit authorized users to login to your Tolvane FTP site, enter user "
                        "names and passwords in the text box below.  Each line should be in the "
                        "format USERNAME=PASSWORD."),
         QStringLiteral("Authorized users can view and access all files and directories at or "
                        "below the root folder, except those marked HIDDEN.  They are permitted "
                        "to both upload and download files.")});
    PasswordMemo = new QPlainTextEdit;
    PasswordMemo->setObjectName(QStringLiteral("PasswordMemo"));
    PasswordMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    passwords->addWidget(PasswordMemo, 1);

    QVBoxLayout* finish = AddPage(
        WizardControl, "TabSheet5", QStringLiteral("Finish"),
        {QStringLiteral("This completes the Tolvane New Profile Wizard!"),
         QStringLiteral("You will be prompted to save your profile when you press the Finish "
                        "button.  WARNING: DO NOT save your profile at or below the root folder "
                        "as users logging in will then have access to it and all passwords "
                        "stored inside.")});
    StartCheck = new QCheckBox(QStringLiteral("Start Tolvane FTP server immediately."));
    StartCheck->setObjectName(QStringLiteral("StartCheck"));
    StartCheck->setChecked(true);
    finish->addWidget(StartCheck);
    finish->addStretch(1);

    // Buttons at the right, the picture in the lower right corner.
    auto* side = new QVBoxLayout;
    NextBtn = new QPushButton(QStringLiteral("&Next"), this);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("&Back"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    NextBtn->setMinimumWidth(
        qMax(NextBtn->sizeHint().width(),
             NextBtn->fontMetrics().horizontalAdvance(QStringLiteral("Finish")) + 32));
    side->addWidget(NextBtn);
    side->addWidget(Button1);
    side->addWidget(Button2);
    side->addStretch(1);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(WizardPicture(96));
    Image1->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    side->addWidget(Image1);
    row->addLayout(side);

    connect(NextBtn, &QPushButton::clicked, this, &TWizardForm::NextBtnClick);
    connect(Button1, &QPushButton::clicked, this, &TWizardForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject); // Escape presses it too
    connect(DynamicCheck, &QCheckBox::toggled, this, &TWizardForm::DynamicCheckClick);

    resize(QSize(560, 330).expandedTo(sizeHint()));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormCreate();
}

void TWizardForm::FormCreate() {
    WizardControl->setCurrentIndex(0);
}

void TWizardForm::NextBtnClick() {
    if (WizardControl->currentIndex() == LastPage) {
        Finish();
        return;
    }
    WizardControl->setCurrentIndex(WizardControl->currentIndex() + 1);
    NextBtn->setText(WizardControl->currentIndex() == LastPage ? QStringLiteral("&Finish")
                                                               : QStringLiteral("&Next"));
}

void TWizardForm::Button1Click() {
    if (WizardControl->currentIndex() > 0)
        WizardControl->setCurrentIndex(WizardControl->currentIndex() - 1);
    NextBtn->setText(QStringLiteral("&Next"));
}

void TWizardForm::DynamicCheckClick() {
    if (DynamicCheck->isChecked())
        AddrEdit->clear();
    AddrEdit->setEnabled(!DynamicCheck->isChecked());
}

void TWizardForm::Finish() {
    TMainForm& main = *MainForm_;
    main.DynamicCheck->setChecked(DynamicCheck->isChecked());
    main.AddrEdit->setText(AddrEdit->text());
    main.PortEdit->setValue(TMainForm::PortFieldValue(PortEdit));
    main.RootEdit->setText(RootEdit->text());
    main.GuestsCheck->setChecked(GuestsCheck->isChecked());
    TMainForm::SetMemoLines(main.PasswordMemo, TMainForm::MemoLines(PasswordMemo));
    main.Document().Save();
    if (StartCheck->isChecked()) {
        main.SetListening(false);
        main.SetListening(true);
    }
    accept();
}

void ShowWizard(TMainForm* mainForm) {
    TWizardForm wizard(mainForm);
    wizard.exec();
}
