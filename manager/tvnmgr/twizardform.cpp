// SPDX-License-Identifier: MIT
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
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Asks for the settings of a new profile page by page and hands them over in one signal. The
// constructor builds the pages in order, then the buttons, and connects the signals only once the
// widgets exist. Next and Back merely change the tab index; the tab widget's change signal then
// runs ShowPage, which sets the Back button and the focus. The answers live in the widgets until
// Finish gathers them with Fields and emits Completed. Nothing is saved or started here, and
// Cancel emits no Completed.
template <typename Widget> Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A label whose mnemonic moves the focus to buddy.
QLabel* BuddyLabel(const QString& text, QWidget* buddy) {
    // Made without a parent: the layout it is added to gives it one, and with that an owner. The
    // text needs an ampersand for the mnemonic to exist.
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// CustomizeWindowHint with the title alone asks for a title bar without a close button, which
// leaves Cancel, Escape and Finish as the ways out.
TWizardForm::TWizardForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("WizardForm"));
    setWindowTitle(tr("Tolvane New Profile Wizard"));
    setWindowIcon(WizardIcon());
    setModal(true);

    auto* row = new QHBoxLayout(this);
    wizardControl_ = Named(new QTabWidget(this), "WizardControl");
    // With the bar hidden the page captions are not seen, and no click on a tab can skip a page.
    wizardControl_->tabBar()->hide();
    wizardControl_->setDocumentMode(true);
    // The pages change by Next and Back only; the focus belongs to the fields of the page.
    wizardControl_->setFocusPolicy(Qt::NoFocus);
    wizardControl_->tabBar()->setFocusPolicy(Qt::NoFocus);
    row->addWidget(wizardControl_, 1);
    // The order of these calls is the order of the pages, because AddPage appends. The finish page
    // has to sit at index LastPage: NextBtnClick compares with it to tell a step from the end.
    BuildIntroPage();
    BuildAddressPage();
    BuildRootPage();
    BuildGuestsPage();
    BuildPasswordsPage();
    BuildClientsPage();
    BuildFinishPage();
    // Creates the buttons that the connections below and ShowPage use, so it must run before them.
    row->addLayout(BuildButtonColumn());

    connect(nextBtn_, &QPushButton::clicked, this, &TWizardForm::NextBtnClick);
    connect(button1_, &QPushButton::clicked, this, &TWizardForm::Button1Click);
    connect(button2_, &QPushButton::clicked, this, &QDialog::reject); // Escape presses it too
    connect(dynamicCheck_, &QCheckBox::toggled, this, &TWizardForm::DynamicCheckClick);
    // Connected after the pages are built: adding the first tab already changes the current index,
    // and ShowPage needs the buttons. From here on, any index change refreshes the page without a
    // call from the handlers.
    connect(wizardControl_, &QTabWidget::currentChanged, this, &TWizardForm::ShowPage);

    // Takes the larger value in each direction: a size hint of 600 by 300 would give 600 by 330,
    // so longer translated texts still fit.
    resize(QSize(560, 330).expandedTo(sizeHint()));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the frame on the part of the primary screen that panels leave free. Without a
        // screen the position is left to the window system.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormCreate();
}

// Adds a page with one wrapped label per text and returns its column, so that the caller appends
// its fields below the texts. The layout belongs to the page, so widgets created without a parent
// become the page's children when they are added.
QVBoxLayout* TWizardForm::AddPage(const char* name, const QString& caption,
                                  const QStringList& texts) {
    auto* page = Named(new QWidget(wizardControl_), name);
    auto* column = new QVBoxLayout(page);
    for (const QString& text : texts) {
        auto* label = new QLabel(text, page);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    wizardControl_->addTab(page, caption);
    return column;
}

// Has no fields, so ShowPage leaves the keyboard on Next here.
void TWizardForm::BuildIntroPage() {
    AddPage("TabSheet1", tr("Intro"),
            {tr("This wizard will assist you in getting your FTP site up and running "
                "with just a few simple questions."),
             tr("To continue with this process, press the Next button.  Press the "
                "Cancel button to close the wizard and return to your new, empty "
                "Tolvane profile.")})
        ->addStretch(1);
}

void TWizardForm::BuildAddressPage() {
    // Port 21 stays the profiles' default, but most programs may not listen below 1024.
    const int proposedPort = tvn::ProposedPort();
    QStringList texts = {
        tr("Enter the Internet address (IP) and port number you want your Tolvane "
           "FTP site to monitor for incoming connections."),
        tr("The default provided should work with your system.  If your system uses "
           "dynamic IP addressing, or you are not sure of your IP address, use "
           "dynamic IP addressing.  Port 21 is the standard port for FTP servers.")};
    // The text names 2121 literally instead of taking it from proposedPort, so a change of the
    // proposed port has to be made here as well.
    if (proposedPort != 21)
        texts << tr("This system lets only privileged programs listen on ports below "
                    "1024, so port 2121 is proposed; clients then name the port, as "
                    "in ftp://host:2121/.");
    QVBoxLayout* page = AddPage("TabSheet2", tr("Address"), texts);
    dynamicCheck_ = Named(new QCheckBox(tr("Use &dynamic IP address assignment")), "DynamicCheck");
    // Set before the signal is connected, so DynamicCheckClick does not run; that is why the
    // address field is disabled by hand below.
    dynamicCheck_->setChecked(true);
    page->addWidget(dynamicCheck_);
    addrEdit_ = Named(new QLineEdit, "AddrEdit");
    addrEdit_->setEnabled(false);
    portEdit_ = Named(NewPortField(proposedPort), "PortEdit");
    auto* row = new QHBoxLayout;
    row->addWidget(BuddyLabel(tr("Listen on &IP:"), addrEdit_));
    row->addWidget(addrEdit_, 1);
    row->addWidget(BuddyLabel(tr("on &port:"), portEdit_));
    row->addWidget(portEdit_);
    page->addLayout(row);
    page->addStretch(1);
}

void TWizardForm::BuildRootPage() {
    QVBoxLayout* page =
        AddPage("TabSheet3", tr("Root"),
                {tr("The root folder is a directory on your system which appears as the base "
                    "directory to users logging in to your Tolvane FTP site."),
                 tr("Users can navigate and download files from subdirectories of the root "
                    "folder, but they cannot see directories higher than the root, "
                    "nor download files from them.")});
    // Created before the label and the browse button, since both are given the field.
    rootEdit_ = Named(new QLineEdit(DefaultRootFolder()), "RootEdit");
    page->addWidget(BuddyLabel(tr("Root &folder for site:"), rootEdit_));
    auto* row = new QHBoxLayout;
    row->addWidget(rootEdit_, 1);
    row->addWidget(Named(NewBrowseButton(tr("B&rowse..."), rootEdit_), "BrowseBtn"));
    page->addLayout(row);
    page->addStretch(1);
}

void TWizardForm::BuildGuestsPage() {
    QVBoxLayout* page =
        AddPage("TabSheet4", tr("Guests"),
                {tr("FTP sites often permit guests to visit their sites.  User names and "
                    "passwords are largely ignored for the purpose of allowing guests to "
                    "login anonymously."),
                 tr("Guests can view and access all files and directories at or below the "
                    "root folder, except hidden ones (names that begin with a dot) and "
                    "read-only ones (files and folders without write permission for their "
                    "owner).  They are permitted to download files, but not upload them.")});
    guestsCheck_ = Named(new QCheckBox(tr("Allow &anonymous logins")), "GuestsCheck");
    guestsCheck_->setChecked(true);
    page->addWidget(guestsCheck_);
    page->addStretch(1);
}

void TWizardForm::BuildPasswordsPage() {
    QVBoxLayout* page =
        AddPage("Passwords", tr("Passwords"),
                {tr("To permit authorized users to login to your Tolvane FTP site, enter user "
                    "names and passwords in the text box below.  Each line should be in the "
                    "format USERNAME=PASSWORD."),
                 tr("Authorized users can view and access all files and directories at or "
                    "below the root folder, except hidden ones.  They are permitted to both "
                    "upload and download files.")});
    passwordMemo_ = Named(new QPlainTextEdit, "PasswordMemo");
    passwordMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    passwordMemo_->setTabChangesFocus(true); // no password holds a tab; the keyboard moves on
    // The stretch factor gives the memo the height left on the page, in place of the empty stretch
    // that ends the other pages.
    page->addWidget(passwordMemo_, 1);
}

// Without these the site serves active mode only, which most clients and file managers do not
// use unless told to.
void TWizardForm::BuildClientsPage() {
    QVBoxLayout* page =
        AddPage("ClientsSheet", tr("Clients"),
                {tr("How will clients connect?  Most FTP clients and file managers need "
                    "passive mode and the extended commands; without them only clients set "
                    "to active mode can list and download.")});
    // Adds a check box, switched on, with its explanation beneath. The page pointer is captured by
    // value, and the boxes arrive without a parent until addWidget gives them one.
    const auto addOption = [page](QCheckBox* check, const QString& explanation) {
        check->setChecked(true);
        page->addWidget(check);
        auto* line = new QLabel(explanation);
        line->setWordWrap(true);
        // Lines the explanation up with the caption, not with the box: an indicator of 16 pixels
        // and a spacing of 6 give an indent of 22. The numbers come from the style in use.
        line->setIndent(check->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                        check->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
        page->addWidget(line);
    };
    passiveCheck_ = Named(new QCheckBox(tr("Passi&ve mode")), "PassiveCheck");
    addOption(passiveCheck_, tr("The client opens the data connections, as it does "
                                "behind a router or firewall."));
    extendedCheck_ = Named(new QCheckBox(tr("E&xtended commands")), "ExtendedCheck");
    addOption(extendedCheck_, tr("Sizes, dates, resumed downloads and machine-readable "
                                 "listings, which file managers rely on."));
    fileManagementCheck_ = Named(new QCheckBox(tr("File &management for users with full access")),
                                 "FileManagementCheck");
    addOption(fileManagementCheck_, tr("Users with a password may create folders and "
                                       "rename and delete files; guests never may."));
    page->addStretch(1);
}

void TWizardForm::BuildFinishPage() {
    QVBoxLayout* page =
        AddPage("TabSheet5", QStringLiteral("Finish"),
                {tr("This completes the Tolvane New Profile Wizard!"),
                 tr("You will be prompted to save your profile when you press the Finish "
                    "button.  WARNING: DO NOT save your profile at or below the root folder "
                    "as users logging in will then have access to it and all passwords "
                    "stored inside.")});
    // Not part of ProfileFields: Finish passes it to Completed as a separate argument.
    startCheck_ = Named(new QCheckBox(tr("&Start Tolvane FTP server immediately.")), "StartCheck");
    startCheck_->setChecked(true);
    page->addWidget(startCheck_);
    page->addStretch(1);
}

// The buttons at the right, the picture in the lower right corner.
QVBoxLayout* TWizardForm::BuildButtonColumn() {
    nextBtn_ = Named(new QPushButton(tr("&Next"), this), "NextBtn");
    // As the dialog's default button it is pressed by Enter in a single-line field; in the
    // password memo Enter starts a new line.
    nextBtn_->setDefault(true);
    nextBtn_->setMinimumWidth(
        qMax(nextBtn_->sizeHint().width(),
             nextBtn_->fontMetrics().horizontalAdvance(QStringLiteral("Finish")) + 32));
    button1_ = Named(new QPushButton(tr("&Back"), this), "Button1");
    button2_ = Named(new QPushButton(tr("Cancel"), this), "Button2");
    image1_ = Named(new QLabel(this), "Image1");
    image1_->setPixmap(WizardPicture(96));
    image1_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    auto* column = new QVBoxLayout;
    column->addWidget(nextBtn_);
    column->addWidget(button1_);
    column->addWidget(button2_);
    column->addStretch(1);
    column->addWidget(image1_);
    return column;
}

// The first tab added is already current, so setting index 0 emits no change signal; ShowPage is
// therefore called directly.
void TWizardForm::FormCreate() {
    wizardControl_->setCurrentIndex(0);
    ShowPage();
}

void TWizardForm::ShowPage() {
    button1_->setEnabled(wizardControl_->currentIndex() > 0);
    // The first field of the page takes the keyboard; a page of text only leaves it to Next.
    for (QWidget* field : wizardControl_->currentWidget()->findChildren<QWidget*>()) {
        // Labels do not take Tab focus and are passed over, as are disabled fields. On the address
        // page the first match is the dynamic addressing box.
        if ((field->focusPolicy() & Qt::TabFocus) && field->isEnabled()) {
            field->setFocus();
            return;
        }
    }
    nextBtn_->setFocus();
}

// One button both steps and finishes, told apart by the index and not by its caption. With seven
// pages, a press on index 5 moves to 6 and changes the caption to Finish; the next press calls
// Finish. The entries are not checked on the way.
void TWizardForm::NextBtnClick() {
    if (wizardControl_->currentIndex() == LastPage) {
        Finish();
        return;
    }
    wizardControl_->setCurrentIndex(wizardControl_->currentIndex() + 1);
    // Reads the index again because the line above has changed it.
    nextBtn_->setText(wizardControl_->currentIndex() == LastPage ? tr("&Finish") : tr("&Next"));
}

// Going back keeps what was entered, as the pages are only switched. The caption can be reset
// without a test, since a page before another is never the last.
void TWizardForm::Button1Click() {
    if (wizardControl_->currentIndex() > 0)
        wizardControl_->setCurrentIndex(wizardControl_->currentIndex() - 1);
    nextBtn_->setText(tr("&Next"));
}

// Clearing the address keeps the answers consistent: with dynamic addressing on, Fields returns an
// empty address. An address typed earlier is lost and does not return when the box is unticked.
void TWizardForm::DynamicCheckClick() {
    if (dynamicCheck_->isChecked())
        addrEdit_->clear();
    addrEdit_->setEnabled(!dynamicCheck_->isChecked());
}

// Reads the widgets as they stand, whichever page is showing, and does not validate them. An
// operator who only presses Next gets dynamic addressing, the proposed port, the default root
// folder, guests allowed and all three client options on.
ProfileFields TWizardForm::Fields() const {
    ProfileFields fields;
    fields.dynamicAddressing = dynamicCheck_->isChecked();
    fields.address = addrEdit_->text();
    fields.port = PortFieldValue(portEdit_);
    fields.rootFolder = rootEdit_->text();
    fields.allowGuests = guestsCheck_->isChecked();
    fields.passwords = MemoLines(passwordMemo_);
    fields.passiveMode = passiveCheck_->isChecked();
    fields.extendedCommands = extendedCheck_->isChecked();
    fields.fileManagement = fileManagementCheck_->isChecked();
    return fields;
}

// Emits before accept, so directly connected slots run while the dialog is still open. The signal
// brings back no result: the dialog closes as accepted whatever the receiver did with the values.
void TWizardForm::Finish() {
    emit Completed(Fields(), startCheck_->isChecked());
    accept();
}
