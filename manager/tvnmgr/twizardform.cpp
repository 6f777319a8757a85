#include "twizardform.h"

#include "artwork.h"
#include "port_privilege.h"

#include <QCheckBox>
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

template <typename Widget> Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A label whose mnemonic moves the focus to buddy.
QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TWizardForm::TWizardForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("WizardForm"));
    setWindowTitle(QStringLiteral("Tolvane New Profile Wizard"));
    setWindowIcon(WizardIcon());
    setModal(true);

    auto* row = new QHBoxLayout(this);
    WizardControl = Named(new QTabWidget(this), "WizardControl");
    WizardControl->tabBar()->hide();
    WizardControl->setDocumentMode(true);
    // The pages change by Next and Back only; the focus belongs to the fields of the page.
    WizardControl->setFocusPolicy(Qt::NoFocus);
    WizardControl->tabBar()->setFocusPolicy(Qt::NoFocus);
    row->addWidget(WizardControl, 1);
    BuildIntroPage();
    BuildAddressPage();
    BuildRootPage();
    BuildGuestsPage();
    BuildPasswordsPage();
    BuildFinishPage();
    row->addLayout(BuildButtonColumn());

    connect(NextBtn, &QPushButton::clicked, this, &TWizardForm::NextBtnClick);
    connect(Button1, &QPushButton::clicked, this, &TWizardForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject); // Escape presses it too
    connect(DynamicCheck, &QCheckBox::toggled, this, &TWizardForm::DynamicCheckClick);
    connect(WizardControl, &QTabWidget::currentChanged, this, &TWizardForm::ShowPage);

    resize(QSize(560, 330).expandedTo(sizeHint()));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormCreate();
}

QVBoxLayout* TWizardForm::AddPage(const char* name, const QString& caption,
                                  const QStringList& texts) {
    auto* page = Named(new QWidget(WizardControl), name);
    auto* column = new QVBoxLayout(page);
    for (const QString& text : texts) {
        auto* label = new QLabel(text, page);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    WizardControl->addTab(page, caption);
    return column;
}

void TWizardForm::BuildIntroPage() {
    AddPage("TabSheet1", QStringLiteral("Intro"),
            {QStringLiteral("This wizard will assist you in getting your FTP site up and running "
                            "with just a few simple questions."),
             QStringLiteral("To continue with this process, press the Next button.  Press the "
                            "Cancel button to close the wizard and return to your new, empty "
                            "Tolvane profile.")})
        ->addStretch(1);
}

void TWizardForm::BuildAddressPage() {
    // Port 21 stays the profiles' default, but most programs may not listen below 1024.
    const bool standardPortOpen = tvn::MayListenOn(21);
    QStringList texts = {
        QStringLiteral("Enter the Internet address (IP) and port number you want your Tolvane "
                       "FTP site to monitor for incoming connections."),
        QStringLiteral("The default provided should work with your system.  If your system uses "
                       "dynamic IP addressing, or you are not sure of your IP address, use "
                       "dynamic IP addressing.  Port 21 is the standard port for FTP servers.")};
    if (!standardPortOpen)
        texts << QStringLiteral("This system lets only privileged programs listen on ports below "
                                "1024, so port 2121 is proposed; clients then name the port, as "
                                "in ftp://host:2121/.");
    QVBoxLayout* page = AddPage("TabSheet2", QStringLiteral("Address"), texts);
    DynamicCheck =
        Named(new QCheckBox(QStringLiteral("Use &dynamic IP address assignment")), "DynamicCheck");
    DynamicCheck->setChecked(true);
    page->addWidget(DynamicCheck);
    AddrEdit = Named(new QLineEdit, "AddrEdit");
    AddrEdit->setEnabled(false);
    PortEdit = Named(NewPortField(standardPortOpen ? 21 : 2121), "PortEdit");
    auto* row = new QHBoxLayout;
    row->addWidget(BuddyLabel(QStringLiteral("Listen on &IP:"), AddrEdit));
    row->addWidget(AddrEdit, 1);
    row->addWidget(BuddyLabel(QStringLiteral("on &port:"), PortEdit));
    row->addWidget(PortEdit);
    page->addLayout(row);
    page->addStretch(1);
}

void TWizardForm::BuildRootPage() {
    QVBoxLayout* page = AddPage(
        "TabSheet3", QStringLiteral("Root"),
        {QStringLiteral("The root folder is a directory on your system which appears as the base "
                        "directory to users logging in to your Tolvane FTP site."),
         QStringLiteral("Users can navigate and download files from subdirectories of the root "
                        "folder, but they cannot see directories higher than the root, "
                        "nor download files from them.")});
    RootEdit = Named(new QLineEdit(DefaultRootFolder()), "RootEdit");
    page->addWidget(BuddyLabel(QStringLiteral("Root &folder for site:"), RootEdit));
    auto* row = new QHBoxLayout;
    row->addWidget(RootEdit, 1);
    row->addWidget(Named(NewBrowseButton(QStringLiteral("B&rowse..."), RootEdit), "BrowseBtn"));
    page->addLayout(row);
    page->addStretch(1);
}

void TWizardForm::BuildGuestsPage() {
    QVBoxLayout* page = AddPage(
        "TabSheet4", QStringLiteral("Guests"),
        {QStringLiteral("FTP sites often permit guests to visit their sites.  User names and "
                        "passwords are largely ignored for the purpose of allowing guests to "
                        "login anonymously."),
         QStringLiteral("Guests can view and access all files and directories at or below the "
                        "root folder, except hidden ones (names that begin with a dot) and "
                        "read-only ones (files and folders without write permission for their "
                        "owner).  They are permitted to download files, but not upload them.")});
    GuestsCheck = Named(new QCheckBox(QStringLiteral("Allow &anonymous logins")), "GuestsCheck");
    GuestsCheck->setChecked(true);
    page->addWidget(GuestsCheck);
    page->addStretch(1);
}

void TWizardForm::BuildPasswordsPage() {
    QVBoxLayout* page = AddPage(
        "Passwords", QStringLiteral("Passwords"),
        {QStringLiteral("To permit authorized users to login to your Tolvane FTP site, enter user "
                        "names and passwords in the text box below.  Each line should be in the "
                        "format USERNAME=PASSWORD."),
         QStringLiteral("Authorized users can view and access all files and directories at or "
                        "below the root folder, except hidden ones.  They are permitted to both "
                        "upload and download files.")});
    PasswordMemo = Named(new QPlainTextEdit, "PasswordMemo");
    PasswordMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    PasswordMemo->setTabChangesFocus(true); // no password holds a tab; the keyboard moves on
    page->addWidget(PasswordMemo, 1);
}

void TWizardForm::BuildFinishPage() {
    QVBoxLayout* page = AddPage(
        "TabSheet5", QStringLiteral("Finish"),
        {QStringLiteral("This completes the Tolvane New Profile Wizard!"),
         QStringLiteral("You will be prompted to save your profile when you press the Finish "
                        "button.  WARNING: DO NOT save your profile at or below the root folder "
                        "as users logging in will then have access to it and all passwords "
                        "stored inside.")});
    StartCheck = Named(new QCheckBox(QStringLiteral("&Start Tolvane FTP server immediately.")),
                       "StartCheck");
    StartCheck->setChecked(true);
    page->addWidget(StartCheck);
    page->addStretch(1);
}

// The buttons at the right, the picture in the lower right corner.
QVBoxLayout* TWizardForm::BuildButtonColumn() {
    NextBtn = Named(new QPushButton(QStringLiteral("&Next"), this), "NextBtn");
    NextBtn->setDefault(true);
    NextBtn->setMinimumWidth(
        qMax(NextBtn->sizeHint().width(),
             NextBtn->fontMetrics().horizontalAdvance(QStringLiteral("Finish")) + 32));
    Button1 = Named(new QPushButton(QStringLiteral("&Back"), this), "Button1");
    Button2 = Named(new QPushButton(QStringLiteral("Cancel"), this), "Button2");
    Image1 = Named(new QLabel(this), "Image1");
    Image1->setPixmap(WizardPicture(96));
    Image1->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    auto* column = new QVBoxLayout;
    column->addWidget(NextBtn);
    column->addWidget(Button1);
    column->addWidget(Button2);
    column->addStretch(1);
    column->addWidget(Image1);
    return column;
}

void TWizardForm::FormCreate() {
    WizardControl->setCurrentIndex(0);
    ShowPage();
}

void TWizardForm::ShowPage() {
    Button1->setEnabled(WizardControl->currentIndex() > 0);
    // The first field of the page takes the keyboard; a page of text only leaves it to Next.
    for (QWidget* field : WizardControl->currentWidget()->findChildren<QWidget*>()) {
        if ((field->focusPolicy() & Qt::TabFocus) && field->isEnabled()) {
            field->setFocus();
            return;
        }
    }
    NextBtn->setFocus();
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

ProfileFields TWizardForm::Fields() const {
    ProfileFields fields;
    fields.dynamicAddressing = DynamicCheck->isChecked();
    fields.address = AddrEdit->text();
    fields.port = PortFieldValue(PortEdit);
    fields.rootFolder = RootEdit->text();
    fields.allowGuests = GuestsCheck->isChecked();
    fields.passwords = MemoLines(PasswordMemo);
    return fields;
}

void TWizardForm::Finish() {
    emit Completed(Fields(), StartCheck->isChecked());
    accept();
}
