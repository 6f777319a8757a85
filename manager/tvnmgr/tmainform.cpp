#include "tmainform.h"

#include "artwork.h"
#include "desktop_files.h"
#include "dialogs.h"
#include "listen_failure.h"
#include "login_decision.h"
#include "printable_text.h"
#include "registry.h"
#include "tgenaboutform.h"
#include "tsockets.h"
#include "ttipoday.h"
#include "twizardform.h"
#include "user_status.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

FtpDaemonHandle DaemonHandle = nullptr;
// The window's place between runs, beside the recent profiles.
static const QString kWindowKey = QStringLiteral("Software\\Pellmoor Software\\Tolvane\\Window");
TMainForm* MainForm = nullptr;

namespace {

std::string Local8(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

QString FromLocal8(const char* text, size_t width) {
    return QString::fromLocal8Bit(text, qsizetype(strnlen(text, width)));
}

QString FromLocal8(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

// A field of the user list as a client sent it, with its control bytes written out.
QString Shown(const char* field, size_t width) {
    return FromLocal8(tvn::Printable(std::string_view(field, strnlen(field, width))));
}

MsgButton Confirm(QWidget* parent, const QString& text, MsgButtons buttons) {
    return CurrentDialogs().ShowMessage(parent, text, QStringLiteral("Confirm"),
                                        MsgKind::Confirmation, buttons);
}

void ShowError(QWidget* parent, const QString& text) {
    CurrentDialogs().ShowMessage(parent, text, QStringLiteral("Error"), MsgKind::Error,
                                 MsgButton::OK);
}

QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A label whose mnemonic moves the focus to buddy.
QLabel* BuddyLabel(const char* name, const QString& text, QWidget* buddy) {
    QLabel* label = NamedLabel(name, text, buddy->parentWidget());
    label->setBuddy(buddy);
    return label;
}

QLabel* BoldLabel(const char* name, const QString& text, QWidget* parent) {
    QLabel* label = NamedLabel(name, text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QPushButton* NamedButton(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

void DaemonNotify(int32_t event, LoginRequest* request) {
    if (!MainForm)
        return;
    if (event == UsersChanged)
        MainForm->RefreshUsers();
    else if (event == LoginCheck && request)
        tvn::DecideLogin(*request, MainForm->Settings().AllowGuests(),
                         MainForm->Settings().Passwords());
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), Settings_(Local8(DefaultRootFolder())) {
    DaemonHandle = nullptr;
    MainForm = this;
    BuildControls();
    WatchDaemonEvents();
    BuildDocument();
    TipODay = new TTipODay(this);
    TipODay->setObjectName(QStringLiteral("TipODay"));
    TipODay->SetAppName(QStringLiteral("Tolvane"));
    TipODay->SetAppRegPath(QStringLiteral("Software\\Pellmoor Software\\Tolvane"));
    TipODay->SetTips({QStringLiteral("asdasd")});
}

void TMainForm::WatchDaemonEvents() {
    // The library reports its sockets' readiness through one descriptor of this thread; a
    // notifier keeps the events flowing in every event loop, modal boxes and dialogs included.
    int fd = TVNGetEventFd();
    if (fd >= 0) {
        DaemonEvents_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(DaemonEvents_, &QSocketNotifier::activated, this, [] { TVNProcessEvents(); });
    }
}

void TMainForm::BuildDocument() {
    Doc = new TDocument(this);
    Doc->setObjectName(QStringLiteral("Doc"));
    const bool installed = InstalledDesktopFilesPresent();
    if (!installed)
        WriteUserIcons();
    Doc->SetAutoRegister(!installed);
    Doc->SetRegKeyName(QStringLiteral("Tolvane.Profile.1"));
    Doc->SetRegDescription(QStringLiteral("Tolvane Profile"));
    Doc->SetRegIconName(DesktopId());
    Doc->SetAutoShowModified(true);
    Doc->SetMRUMenu(RecentMenu);
    Doc->SetMRUMax(20);
    Doc->SetMRUPath(QStringLiteral("Software\\Pellmoor Software\\Tolvane"));
    Doc->SetProgramName(QStringLiteral("Tolvane Daemon Manager"));
    Doc->SetDescription(QStringLiteral("Tolvane Profile"));
    Doc->SetExtension(QStringLiteral("ftp"));
    Doc->SetUntitledFileName(QStringLiteral("untitled.ftp"));
    Doc->SetAddToTitle(true);
    Doc->SetSaveAction(saPromptToSave);
    Doc->OnClear = [this](TDocument&) { DocClear(); };
    Doc->OnRead = [this](TDocument&, const QString& name) {
        DocRead(name);
        return true;
    };
    Doc->OnWrite = [this](TDocument&, const QString& name) {
        DocWrite(name);
        return true;
    };
    Doc->OnChangeModified = [this](TDocument&) { DocChangeModified(); };
    // A recent profile replaces the running one as Open does, so it asks as Open does.
    Doc->OnQueryOpenRecent = [this](TDocument&) { return EnsureDaemonStopped(); };
    Doc->Loaded();
}

TMainForm::~TMainForm() {
    // Controls still emit while QWidget takes them down (a spin box corrects its text when it
    // loses the focus); nothing may reach the handlers of a window that is going.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    // Normally the program's end has destroyed the daemon already; never leave it calling
    // back into a window that is gone.
    if (DaemonHandle) {
        TVNDestroyDaemon(DaemonHandle);
        DaemonHandle = nullptr;
    }
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::BuildControls() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("untitled.ftp - Tolvane Daemon Manager"));
    setWindowIcon(TolvaneIcon());

    auto* root = new QVBoxLayout(this);
    root->addWidget(BuildHeader());
    MainPageControl = new QTabWidget(this);
    MainPageControl->setObjectName(QStringLiteral("MainPageControl"));
    // Every caption of the window has a mnemonic of its own letter.
    MainPageControl->addTab(BuildUsersPage(MainPageControl), QStringLiteral("&Users"));
    MainPageControl->addTab(BuildSettingsPage(MainPageControl), QStringLiteral("&Settings"));
    MainPageControl->addTab(BuildPasswordsPage(MainPageControl), QStringLiteral("Pass&words"));
    root->addWidget(MainPageControl, 1);
    root->addLayout(BuildButtonRow());
    BuildProfileMenu();
    SetStatusColor(palette().color(QPalette::Dark));
    ConnectControls();
    resize(sizeHint().expandedTo(QSize(600, 400)));
}

// A panel in the button-face colour, against which "Listening" blinks.
QWidget* TMainForm::BuildHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("HeaderPanel"));
    header->setFrameShape(QFrame::StyledPanel);
    header->setBackgroundRole(QPalette::Button);
    header->setAutoFillBackground(true);
    StatusLabel = BoldLabel("StatusLabel", QStringLiteral("Not Listening"), header);
    // On the button-face panel a label would paint in the button-text colour; the status
    // colours and the blink are window-text colours.
    StatusLabel->setForegroundRole(QPalette::WindowText);
    RootLabel = BoldLabel("RootLabel", QStringLiteral("/"), header);
    // A long path must not widen the window; the tooltip holds it whole.
    RootLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    DIPEdit = new QLineEdit(header);
    DIPEdit->setObjectName(QStringLiteral("DIPEdit"));
    DPortEdit = new QLineEdit(header);
    DPortEdit->setObjectName(QStringLiteral("DPortEdit"));
    for (QLineEdit* edit : {DIPEdit, DPortEdit}) {
        edit->setReadOnly(true); // still reached by Tab, to select and copy from the keyboard
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        edit->setPalette(p);
    }
    DIPEdit->setMinimumWidth(DIPEdit->fontMetrics().horizontalAdvance("255.255.255.255") + 16);
    DPortEdit->setFixedWidth(DPortEdit->fontMetrics().horizontalAdvance("655350") + 16);
    BlinkTimer = new QTimer(this);
    BlinkTimer->setObjectName(QStringLiteral("BlinkTimer"));
    BlinkTimer->setInterval(750);
    BlinkTimer->start();
    auto* grid = new QGridLayout(header);
    grid->addWidget(NamedLabel("Label1", QStringLiteral("Daemon Status:"), header), 0, 0);
    grid->addWidget(StatusLabel, 0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(BuddyLabel("Label5", QStringLiteral("Daemon &IP:"), DIPEdit), 0, 2);
    grid->addWidget(DIPEdit, 0, 3);
    grid->addWidget(BuddyLabel("Label6", QStringLiteral("Por&t:"), DPortEdit), 0, 4);
    grid->addWidget(DPortEdit, 0, 5);
    grid->addWidget(NamedLabel("Label4", QStringLiteral("Root Folder"), header), 1, 0);
    grid->addWidget(RootLabel, 1, 1, 1, 5);
    return header;
}

QWidget* TMainForm::BuildUsersPage(QWidget* pages) {
    auto* users = new QWidget(pages);
    users->setObjectName(QStringLiteral("UsersSheet"));
    StatusView = new QTreeWidget(users);
    StatusView->setObjectName(QStringLiteral("StatusView"));
    StatusView->setColumnCount(3);
    StatusView->setHeaderLabels(
        {QStringLiteral("User"), QStringLiteral("Origin"), QStringLiteral("Status")});
    StatusView->setRootIsDecorated(false);
    StatusView->setUniformRowHeights(true);
    StatusView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StatusView->setColumnWidth(0, 100);
    StatusView->setColumnWidth(1, 120);
    StatusView->setColumnWidth(2, 212);
    StatusView->setMinimumWidth(100 + 120 + 212 + 8);
    // The selection stays visible while another control has the focus.
    QPalette p = StatusView->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    StatusView->setPalette(p);
    RefreshBtn = NamedButton("RefreshBtn", QStringLiteral("&Refresh"), users);
    RefreshBtn->setEnabled(false);
    KillBtn = NamedButton("KillBtn", QStringLiteral("&Kill"), users);
    KillBtn->setEnabled(false);
    auto* killKey = new QShortcut(QKeySequence::Delete, StatusView);
    killKey->setContext(Qt::WidgetShortcut);
    connect(killKey, &QShortcut::activated, this, &TMainForm::KillBtnClick);
    DepartedTimer_ = new QTimer(this);
    DepartedTimer_->setObjectName(QStringLiteral("DepartedTimer"));
    DepartedTimer_->setSingleShot(true);
    connect(DepartedTimer_, &QTimer::timeout, this, &TMainForm::ForgetDeparted);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(RefreshBtn);
    buttons->addWidget(KillBtn);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout(users);
    row->addWidget(StatusView, 1);
    row->addLayout(buttons);
    return users;
}

QWidget* TMainForm::BuildSettingsPage(QWidget* pages) {
    auto* settings = new QWidget(pages);
    settings->setObjectName(QStringLiteral("SettingsSheet"));
    // Each area of the page comes from its own function: a new group is one more function
    // that returns its layout (or a QGroupBox) and one line here.
    auto* form = new QVBoxLayout(settings);
    form->addLayout(BuildAddressRow(settings));
    form->addLayout(BuildRootFolderRow(settings));
    form->addLayout(BuildLoginOptions(settings));
    form->addWidget(BuildExtensionsGroup(settings));
    form->addWidget(BuildEncryptionGroup(settings));
    form->addStretch(1);
    return settings;
}

QLayout* TMainForm::BuildAddressRow(QWidget* page) {
    DynamicCheck = new QCheckBox(QStringLiteral("Use &dynamic IP address assignment"), page);
    DynamicCheck->setObjectName(QStringLiteral("DynamicCheck"));
    DynamicCheck->setChecked(true);
    AddrEdit = new QLineEdit(QStringLiteral("999.999.999.999"), page);
    AddrEdit->setObjectName(QStringLiteral("AddrEdit"));
    PortEdit = NewPortField(1, page);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    auto* row = new QHBoxLayout;
    row->addWidget(BuddyLabel("Label2", QStringLiteral("&Listen on IP:"), AddrEdit));
    row->addWidget(AddrEdit, 1);
    row->addWidget(BuddyLabel("Label3", QStringLiteral("on p&ort:"), PortEdit));
    row->addWidget(PortEdit);
    auto* column = new QVBoxLayout;
    column->addWidget(DynamicCheck);
    column->addLayout(row);
    return column;
}

QLayout* TMainForm::BuildRootFolderRow(QWidget* page) {
    RootEdit = new QLineEdit(page);
    RootEdit->setObjectName(QStringLiteral("RootEdit"));
    QPushButton* browse = NewBrowseButton(QStringLiteral("Brows&e..."), RootEdit);
    browse->setObjectName(QStringLiteral("BrowseBtn"));
    auto* row = new QHBoxLayout;
    row->addWidget(RootEdit, 1);
    row->addWidget(browse);
    auto* column = new QVBoxLayout;
    column->addWidget(BuddyLabel("Label7", QStringLiteral("Root &folder for site:"), RootEdit));
    column->addLayout(row);
    return column;
}

QLayout* TMainForm::BuildLoginOptions(QWidget* page) {
    GuestsCheck = new QCheckBox(QStringLiteral("Allow anon&ymous logins"), page);
    GuestsCheck->setObjectName(QStringLiteral("GuestsCheck"));
    ListenCheck =
        new QCheckBox(QStringLiteral("Listen auto&matically when profile is opened"), page);
    ListenCheck->setObjectName(QStringLiteral("ListenCheck"));
    auto* column = new QVBoxLayout;
    column->addWidget(GuestsCheck);
    column->addWidget(ListenCheck);
    return column;
}

QWidget* TMainForm::BuildExtensionsGroup(QWidget* page) {
    auto* group = new QGroupBox(QStringLiteral("Extensions"), page);
    group->setObjectName(QStringLiteral("ExtensionsGroup"));
    PassiveCheck = new QCheckBox(QStringLiteral("Passi&ve mode (most FTP clients need it)"), group);
    PassiveCheck->setObjectName(QStringLiteral("PassiveCheck"));
    PassivePortsEdit = new QLineEdit(group);
    PassivePortsEdit->setObjectName(QStringLiteral("PassivePortsEdit"));
    PassivePortsEdit->setPlaceholderText(QStringLiteral("any free port"));
    ExtendedCheck = new QCheckBox(
        QStringLiteral("Extended &commands (resume, sizes, dates, name lists)"), group);
    ExtendedCheck->setObjectName(QStringLiteral("ExtendedCheck"));
    FileManagementCheck = new QCheckBox(
        QStringLiteral("File mana&gement for users with full access (create, rename and delete)"),
        group);
    FileManagementCheck->setObjectName(QStringLiteral("FileManagementCheck"));
    auto* ports = new QHBoxLayout;
    ports->addWidget(BuddyLabel("PassivePortsLabel",
                                QStringLiteral("Passive ports to &hand out (FIRST-LAST):"),
                                PassivePortsEdit));
    ports->addWidget(PassivePortsEdit, 1);
    auto* column = new QVBoxLayout(group);
    column->addWidget(PassiveCheck);
    column->addLayout(ports);
    column->addWidget(ExtendedCheck);
    column->addWidget(FileManagementCheck);
    return group;
}

// Every letter of these captions' words is another control's, hence the letters in brackets.
QWidget* TMainForm::BuildEncryptionGroup(QWidget* page) {
    auto* group = new QGroupBox(QStringLiteral("Encryption (TLS)"), page);
    group->setObjectName(QStringLiteral("EncryptionGroup"));
    EncryptionCombo = new QComboBox(group);
    EncryptionCombo->setObjectName(QStringLiteral("EncryptionCombo"));
    // In the order of tvn::Encryption.
    EncryptionCombo->addItems({QStringLiteral("None: logins and files cross the network in clear"),
                               QStringLiteral("Allowed: clients that ask for it encrypt"),
                               QStringLiteral("Required: no login or transfer in clear")});
    CertificateEdit = new QLineEdit(group);
    CertificateEdit->setObjectName(QStringLiteral("CertificateEdit"));
    CertificateEdit->setPlaceholderText(QStringLiteral("the site's own, made on first use"));
    KeyEdit = new QLineEdit(group);
    KeyEdit->setObjectName(QStringLiteral("KeyEdit"));
    KeyEdit->setPlaceholderText(QStringLiteral("the site's own"));
    QPushButton* certificateBrowse = NewFileBrowseButton(
        QStringLiteral("Browse (&J)..."), QStringLiteral("Certificate file"), CertificateEdit);
    certificateBrowse->setObjectName(QStringLiteral("CertificateBrowseBtn"));
    QPushButton* keyBrowse =
        NewFileBrowseButton(QStringLiteral("Browse (&Z)..."), QStringLiteral("Key file"), KeyEdit);
    keyBrowse->setObjectName(QStringLiteral("KeyBrowseBtn"));
    FingerprintEdit = new QLineEdit(group);
    FingerprintEdit->setObjectName(QStringLiteral("FingerprintEdit"));
    FingerprintEdit->setReadOnly(true);
    FingerprintEdit->setPlaceholderText(QStringLiteral("shown while listening with encryption"));
    CopyFingerprintBtn = NamedButton("CopyFingerprintBtn", QStringLiteral("Copy (&1)"), group);
    CopyFingerprintBtn->setEnabled(false);
    auto* grid = new QGridLayout(group);
    grid->addWidget(BuddyLabel("EncryptionLabel", QStringLiteral("Re&quirement:"), EncryptionCombo),
                    0, 0);
    grid->addWidget(EncryptionCombo, 0, 1, 1, 2);
    grid->addWidget(NamedLabel("CertificateLabel", QStringLiteral("Certificate (PEM):"), group), 1,
                    0);
    grid->addWidget(CertificateEdit, 1, 1);
    grid->addWidget(certificateBrowse, 1, 2);
    grid->addWidget(NamedLabel("KeyLabel", QStringLiteral("Private key (PEM):"), group), 2, 0);
    grid->addWidget(KeyEdit, 2, 1);
    grid->addWidget(keyBrowse, 2, 2);
    // What a client shows of the certificate, for the user to compare before trusting it.
    grid->addWidget(NamedLabel("FingerprintLabel", QStringLiteral("SHA-256 fingerprint:"), group),
                    3, 0);
    grid->addWidget(FingerprintEdit, 3, 1);
    grid->addWidget(CopyFingerprintBtn, 3, 2);
    grid->setColumnStretch(1, 1);
    return group;
}

QWidget* TMainForm::BuildPasswordsPage(QWidget* pages) {
    auto* passwords = new QWidget(pages);
    passwords->setObjectName(QStringLiteral("PasswordsSheet"));
    PasswordMemo = new QPlainTextEdit(passwords);
    PasswordMemo->setObjectName(QStringLiteral("PasswordMemo"));
    PasswordMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    PasswordMemo->setTabChangesFocus(true); // no password holds a tab; the keyboard moves on
    QLabel* hint = NamedLabel("Label8",
                              QStringLiteral("Edit passwords in the form NAME=PASSWORD, with each "
                                             "name/password on a line by itself."),
                              passwords);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hint->setFixedWidth(hint->fontMetrics().horizontalAdvance("name/password on a line") + 8);
    auto* row = new QHBoxLayout(passwords);
    row->addWidget(PasswordMemo, 1);
    row->addWidget(hint);
    return passwords;
}

// About on the left; Profiles, Apply, Exit and Listen on the right.
QLayout* TMainForm::BuildButtonRow() {
    Button1 = NamedButton("Button1", QStringLiteral("A&bout"), this);
    ProfileBtn = NamedButton("ProfileBtn", QStringLiteral("&Profiles"), this);
    ApplyBtn = NamedButton("ApplyBtn", QStringLiteral("&Apply"), this);
    CloseBtn = NamedButton("CloseBtn", QStringLiteral("E&xit"), this);
    ListenBtn = NamedButton("ListenBtn", QStringLiteral("Liste&n"), this);
    // Wide enough for both of its captions.
    ListenBtn->setMinimumWidth(
        qMax(ListenBtn->sizeHint().width(),
             ListenBtn->fontMetrics().horizontalAdvance(QStringLiteral("Shutdown")) + 32));
    auto* row = new QHBoxLayout;
    row->addWidget(Button1);
    row->addStretch(1);
    row->addWidget(ProfileBtn);
    row->addWidget(ApplyBtn);
    row->addWidget(CloseBtn);
    row->addWidget(ListenBtn);
    return row;
}

void TMainForm::BuildProfileMenu() {
    ProfileMenu = new QMenu(this);
    ProfileMenu->setObjectName(QStringLiteral("ProfileMenu"));
    const std::pair<const char*, QString> items[] = {
        {"New1", QStringLiteral("&New...")},
        {"Open1", QStringLiteral("&Open...")},
        {"Save1", QStringLiteral("&Save")},
        {"SaveAs1", QStringLiteral("Save &As...")},
    };
    for (const auto& [name, text] : items)
        ProfileMenu->addAction(text)->setObjectName(QLatin1String(name));
    ProfileMenu->addSeparator();
    RecentMenu = ProfileMenu->addMenu(QStringLiteral("&Recent"));
    RecentMenu->setObjectName(QStringLiteral("Recent1"));
    RecentMenu->menuAction()->setObjectName(QStringLiteral("Recent1Item"));
}

void TMainForm::ConnectControls() {
    connect(ListenBtn, &QPushButton::clicked, this, &TMainForm::ListenBtnClick);
    connect(RefreshBtn, &QPushButton::clicked, this, &TMainForm::RefreshBtnClick);
    connect(KillBtn, &QPushButton::clicked, this, &TMainForm::KillBtnClick);
    connect(StatusView, &QTreeWidget::itemSelectionChanged, this, &TMainForm::StatusViewChange);
    connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(ProfileBtn, &QPushButton::clicked, this, &TMainForm::ProfileBtnClick);
    connect(ApplyBtn, &QPushButton::clicked, this, &TMainForm::ApplyBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TMainForm::CloseBtnClick);
    const std::pair<const char*, void (TMainForm::*)()> items[] = {
        {"New1", &TMainForm::New1Click},
        {"Open1", &TMainForm::Open1Click},
        {"Save1", &TMainForm::Save1Click},
        {"SaveAs1", &TMainForm::SaveAs1Click},
    };
    for (const auto& [name, handler] : items)
        connect(ProfileMenu->findChild<QAction*>(QLatin1String(name)), &QAction::triggered, this,
                handler);
    connect(BlinkTimer, &QTimer::timeout, this, &TMainForm::BlinkTimerTimer);
    // Programmatic changes fire these too, as the profile handlers expect.
    connect(DynamicCheck, &QCheckBox::toggled, this, &TMainForm::DynamicCheckClick);
    connect(AddrEdit, &QLineEdit::textChanged, this, &TMainForm::OnResetModified);
    // The spin box reports its values; its editor also the texts that are none (an emptied
    // field), which are changes too.
    connect(PortEdit, &QSpinBox::textChanged, this, &TMainForm::OnResetModified);
    connect(PortEdit->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
            &TMainForm::OnResetModified);
    connect(RootEdit, &QLineEdit::textChanged, this, &TMainForm::OnResetModified);
    connect(GuestsCheck, &QCheckBox::toggled, this, &TMainForm::OnModified);
    connect(ListenCheck, &QCheckBox::toggled, this, &TMainForm::OnModified);
    // The daemon takes the extensions while it runs, so they need no restart.
    for (QCheckBox* check : {PassiveCheck, ExtendedCheck, FileManagementCheck})
        connect(check, &QCheckBox::toggled, this, &TMainForm::OnModified);
    connect(PassivePortsEdit, &QLineEdit::textChanged, this, &TMainForm::OnModified);
    // The daemon's certificate and mode are set as it starts.
    connect(EncryptionCombo, &QComboBox::currentIndexChanged, this, &TMainForm::OnResetModified);
    for (QLineEdit* edit : {CertificateEdit, KeyEdit})
        connect(edit, &QLineEdit::textChanged, this, &TMainForm::OnResetModified);
    connect(CopyFingerprintBtn, &QPushButton::clicked, this, &TMainForm::CopyFingerprintBtnClick);
    connect(PasswordMemo, &QPlainTextEdit::textChanged, this, &TMainForm::OnModified);
}

void TMainForm::FormCreate(const QStringList& arguments) {
    PlaceWindow();
    show();
    raise();
    activateWindow();
    MainPageControl->setCurrentIndex(0);
    StatusView->setFocus();
    if (!arguments.isEmpty())
        Doc->OpenFile(arguments.first());
    else
        Doc->New(); // the window shows a cleared profile, not the controls' raw contents
}

void TMainForm::PlaceWindow() {
    // Where the operator left it last time; else centred, and never larger than the screen
    // (a large scale factor on a small screen).
    if (restoreGeometry(OpenUserKey(kWindowKey)->value(QStringLiteral("Geometry")).toByteArray()))
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        const QSize frameExtra = frameGeometry().size() - size();
        resize(size().boundedTo(available.size() - frameExtra));
        QRect frame = frameGeometry();
        frame.moveCenter(available.center());
        move(frame.topLeft());
    }
}

void TMainForm::SetListening(bool listen) {
    if (listen && !DaemonHandle)
        StartListening();
    else if (!listen && DaemonHandle) {
        TVNDestroyDaemon(DaemonHandle);
        DaemonHandle = nullptr;
        ShowFingerprint({});
    }
    ShowStatus();
}

void TMainForm::StartListening() {
    const QString root = FromLocal8(Settings_.RootFolder());
    if (!RootFolderReady(root))
        return;
    const QString site = QFileInfo(root).canonicalFilePath();
    if (!SiteMayBeServed(site))
        return;
    // Dynamic addressing follows the machine's address wherever it moves: every interface, so
    // that loopback and a renewed lease are served too. The header shows the LAN address.
    const std::string address =
        Settings_.DynamicAddressing() ? std::string() : Settings_.LocalAddress();
    // The daemon confines clients by comparing paths with its root as given, so it gets the
    // canonical form (absolute, no links).
    const std::string folder = Local8(site);
    DaemonHandle =
        TVNCreateDaemon(address.c_str(), Settings_.LocalPort(), folder.c_str(), &DaemonNotify);
    if (!DaemonHandle) {
        const int error = errno; // left by the failed start
        ShowError(this,
                  FromLocal8(tvn::ExplainListenFailure(address, Settings_.LocalPort(), error)));
        return;
    }
    ApplyExtensions();
    // Serving in clear what the operator asked to encrypt would give the passwords away.
    if (std::string refused; !StartEncryption(refused)) {
        TVNDestroyDaemon(DaemonHandle);
        DaemonHandle = nullptr;
        ShowError(this,
                  "Cannot encrypt: " + FromLocal8(refused) + ".\n\nThe daemon was not started.");
    }
}

bool TMainForm::StartEncryption(std::string& refused) {
    const tvn::ServerEncryption& encryption = Settings_.Encryption();
    if (encryption.mode == tvn::Encryption::kOff)
        return true;
    const tvn::TlsIdentity identity = tvn::IdentityFor(encryption);
    refused = identity.error;
    if (!refused.empty() || !tvn::ApplyEncryption(DaemonHandle, encryption.mode, identity, refused))
        return false;
    ShowFingerprint(FromLocal8(identity.fingerprint));
    return true;
}

void TMainForm::ShowFingerprint(const QString& fingerprint) {
    FingerprintEdit->setText(fingerprint);
    CopyFingerprintBtn->setEnabled(!fingerprint.isEmpty());
    StatusLabel->setToolTip(
        fingerprint.isEmpty() ? QString() : "TLS certificate SHA-256 fingerprint: " + fingerprint);
}

void TMainForm::CopyFingerprintBtnClick() {
    QGuiApplication::clipboard()->setText(FingerprintEdit->text());
}

void TMainForm::ApplyExtensions() {
    if (!DaemonHandle)
        return;
    for (auto [option, value] : tvn::DaemonOptionsOf(Settings_.Extensions()))
        TVNSetDaemonOption(DaemonHandle, option, value);
    tvn::ApplyServerLimits(DaemonHandle, Settings_.Limits());
}

bool TMainForm::RootFolderReady(const QString& root) {
    if (!QFileInfo::exists(root)) {
        if (Confirm(this, "Folder '" + root + "' does not exist.  Create now?",
                    MsgButton::Yes | MsgButton::Cancel) != MsgButton::Yes)
            return false;
        // Its missing parents too (a desktop folder that was never made, say).
        std::error_code error;
        std::filesystem::create_directories(Local8(root), error);
        if (error) {
            ShowError(this, "Could not create folder '" + root + "'.\n\n" +
                                FromLocal8(error.message()) + ".");
            return false;
        }
    }
    if (!QFileInfo(root).isDir()) {
        ShowError(this, "'" + root + "' is not a folder.  Cannot initialize FTP daemon.");
        return false;
    }
    return true;
}

bool TMainForm::SiteMayBeServed(const QString& site) {
    const auto confirmed = [this](const QString& text) {
        return Confirm(this, text + "\n\nListen anyway?", MsgButton::Yes | MsgButton::Cancel) ==
               MsgButton::Yes;
    };
    if (access(Local8(site).c_str(), R_OK | X_OK) != 0 &&
        !confirmed("This user cannot read the root folder '" + site +
                   "', so clients would see an empty site."))
        return false;
    const QString profile = QFileInfo(Doc->FileName()).canonicalFilePath();
    // SECURITY: the daemon would serve a profile inside its root folder, with every password
    // in it, to anyone who logs in.
    return profile.isEmpty() || !profile.startsWith(site + (site.endsWith('/') ? "" : "/")) ||
           confirmed("The profile '" + profile +
                     "' is inside the root folder, so users who log in can download it with all "
                     "of its passwords.");
}

void TMainForm::ShowStatus() {
    DIPEdit->clear();
    DPortEdit->clear();
    const bool listening = IsListening();
    RefreshBtn->setEnabled(listening);
    if (listening) {
        BlinkTimer->start();
        ListenBtn->setText(QStringLiteral("Shutdow&n"));
        SetStatusColor(palette().color(QPalette::WindowText));
        StatusLabel->setText(QStringLiteral("Listening"));
        char address[32] = {};
        int32_t port = 0;
        if (TVNGetSocketInfo(DaemonHandle, address, sizeof address, &port)) {
            const QString shown = FromLocal8(address, sizeof address);
            DIPEdit->setText(shown == QLatin1String("0.0.0.0") ? TSockets::GetLocalIPAddress()
                                                               : shown);
            DPortEdit->setText(QString::number(port));
        }
    } else {
        BlinkTimer->stop();
        ListenBtn->setText(QStringLiteral("Liste&n"));
        SetStatusColor(palette().color(QPalette::Dark));
        StatusLabel->setText(QStringLiteral("Not Listening"));
    }
    RefreshUsers();
}

void TMainForm::SetStatusColor(const QColor& color) {
    StatusColor_ = color;
    QPalette p = StatusLabel->palette();
    p.setColor(QPalette::WindowText, color);
    StatusLabel->setPalette(p);
}

void TMainForm::BlinkTimerTimer() {
    const QColor text = palette().color(QPalette::WindowText);
    const QColor face = palette().color(QPalette::Button);
    if (StatusColor_ == text)
        SetStatusColor(face);
    else if (StatusColor_ == face)
        SetStatusColor(text);
}

void TMainForm::RefreshUsers() {
    QSet<QString> remembered;
    for (const QTreeWidgetItem* row : StatusView->selectedItems())
        if (row->columnCount() > 1 && !row->text(1).isEmpty())
            remembered.insert(row->text(1));
    StatusView->clear();
    KillBtn->setEnabled(false);
    QSet<UserHandle> departed;
    if (IsListening()) {
        UserInfo info;
        for (UserHandle user = TVNGetFirstUser(DaemonHandle, &info); user;
             user = TVNGetNextUser(DaemonHandle, user, &info)) {
            QTreeWidgetItem* row = AddUserRow(user, info);
            row->setSelected(remembered.contains(row->text(1)));
            if (!info.connected)
                departed.insert(user);
        }
    }
    KeepDeparted(departed);
    KillBtn->setEnabled(!StatusView->selectedItems().isEmpty());
}

QTreeWidgetItem* TMainForm::AddUserRow(UserHandle user, const UserInfo& info) {
    auto* row = new QTreeWidgetItem(StatusView);
    row->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(user)));
    row->setText(0, Shown(info.userName, sizeof info.userName));
    row->setText(1, Shown(info.origin, sizeof info.origin));
    row->setText(2, FromLocal8(tvn::Printable(tvn::StatusWord(info))));
    row->setToolTip(2, row->text(2)); // a long path does not fit the column
    return row;
}

void TMainForm::KeepDeparted(const QSet<UserHandle>& departed) {
    // A handle no longer listed is gone (and its address may come back for another user).
    for (auto it = departedSince_.begin(); it != departedSince_.end();)
        it = departed.contains(it.key()) ? std::next(it) : departedSince_.erase(it);
    for (UserHandle user : departed)
        if (!departedSince_.contains(user))
            departedSince_.insert(user, QDeadlineTimer(departedLinger_));
    QDeadlineTimer first = QDeadlineTimer::Forever;
    for (const QDeadlineTimer& until : std::as_const(departedSince_))
        first = qMin(first, until);
    if (first.isForever())
        DepartedTimer_->stop();
    else
        DepartedTimer_->start(int(qMin<qint64>(first.remainingTime(), INT_MAX)));
}

void TMainForm::ForgetDeparted() {
    // The row of a user who left stays a while with its "disconnected", then the daemon lets
    // the record go, so that a server running for days keeps a bounded list.
    bool forgot = false;
    for (auto it = departedSince_.begin(); it != departedSince_.end();) {
        if (!it.value().hasExpired()) {
            ++it;
            continue;
        }
        if (IsListening())
            TVNKillUser(DaemonHandle, it.key());
        it = departedSince_.erase(it);
        forgot = true;
    }
    if (forgot)
        RefreshUsers();
}

void TMainForm::StatusViewChange() {
    KillBtn->setEnabled(!StatusView->selectedItems().isEmpty());
}

void TMainForm::ListenBtnClick() {
    if (IsListening()) {
        SetListening(false);
        return;
    }
    // The daemon serves what was applied; the fields may show something else by now.
    if (Changes_.SettingsModified()) {
        const MsgButton answer =
            Confirm(this, QStringLiteral("Apply the changes before listening?"),
                    MsgButton::Yes | MsgButton::No | MsgButton::Cancel);
        if (answer == MsgButton::Cancel || (answer == MsgButton::Yes && !Doc->Save()))
            return;
    }
    SetListening(true);
}

void TMainForm::RefreshBtnClick() {
    RefreshUsers();
}

void TMainForm::KillBtnClick() {
    const QList<QTreeWidgetItem*> selected = StatusView->selectedItems();
    if (!IsListening() || selected.isEmpty())
        return;
    for (const QTreeWidgetItem* row : selected)
        if (auto user = reinterpret_cast<UserHandle>(row->data(0, Qt::UserRole).value<quintptr>()))
            TVNKillUser(DaemonHandle, user);
    RefreshUsers();
}

void TMainForm::ApplyBtnClick() {
    const bool reset = Changes_.ResetNeeded();
    Doc->Save();
    if (reset && IsListening() &&
        Confirm(this,
                QStringLiteral("For all of these settings to apply, you must reset the FTP "
                               "daemon.\n\nWould you like to reset the daemon now?"),
                MsgButton::Yes | MsgButton::No) == MsgButton::Yes) {
        SetListening(false);
        SetListening(true);
    }
}

void TMainForm::CloseBtnClick() {
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    OpenUserKey(kWindowKey)->setValue(QStringLiteral("Geometry"), saveGeometry());
    event->accept();
}

bool TMainForm::FormCloseQuery() {
    if (IsListening() && Confirm(this, QStringLiteral("Shutdown daemon and continue exit?"),
                                 MsgButton::Yes | MsgButton::Cancel) != MsgButton::Yes)
        return false;
    return Doc->CloseQuery();
}

bool TMainForm::EnsureDaemonStopped() {
    if (!IsListening())
        return true;
    if (Confirm(this,
                QStringLiteral("To continue, you must shutdown the FTP daemon.\n\nWould you like "
                               "to shutdown the daemon now?"),
                MsgButton::Yes | MsgButton::Cancel) != MsgButton::Yes)
        return false;
    SetListening(false);
    return true;
}

void TMainForm::ProfileBtnClick() {
    const QPoint corner(ProfileBtn->width() / 2, ProfileBtn->height() / 2);
    ProfileMenu->popup(ProfileBtn->mapToGlobal(corner));
}

void TMainForm::New1Click() {
    if (!EnsureDaemonStopped())
        return;
    if (!Doc->New())
        return;
    TWizardForm wizard(this);
    connect(&wizard, &TWizardForm::Completed, this, &TMainForm::FinishWizard);
    wizard.exec();
}

void TMainForm::FinishWizard(const ProfileFields& fields, bool listen) {
    DynamicCheck->setChecked(fields.dynamicAddressing);
    AddrEdit->setText(fields.address);
    PortEdit->setValue(fields.port);
    RootEdit->setText(fields.rootFolder);
    GuestsCheck->setChecked(fields.allowGuests);
    SetMemoLines(PasswordMemo, fields.passwords);
    Doc->Save();
    if (listen) {
        SetListening(false);
        SetListening(true);
    }
}

void TMainForm::Open1Click() {
    if (!EnsureDaemonStopped())
        return;
    Doc->Open();
}

void TMainForm::Save1Click() {
    Doc->Save();
}

void TMainForm::SaveAs1Click() {
    Doc->SaveAs();
}

void TMainForm::Button1Click() {
    ShowAbout(QStringLiteral("Tolvane"),
              QStringLiteral("FTP server for the Linux desktop, version " TVN_VERSION),
              QStringLiteral("Pellmoor Software"), this);
}

void TMainForm::SetLocalAddress(const QString& address) {
    Settings_.SetLocalAddress(Local8(address));
}

void TMainForm::SetLocalPort(int32_t port) {
    Settings_.SetLocalPort(port);
}

void TMainForm::SetDynamicAddressing(bool on) {
    Settings_.SetDynamicAddressing(on);
}

void TMainForm::SetRootFolder(const QString& folder) {
    Settings_.SetRootFolder(Local8(folder));
    ShowRootFolder();
}

void TMainForm::ShowRootFolder() {
    RootLabel->setText(FromLocal8(Settings_.RootFolder()));
    RootLabel->setToolTip(RootLabel->text());
}

void TMainForm::SetAllowGuests(bool on) {
    Settings_.SetAllowGuests(on);
}

void TMainForm::SetAutoListen(bool on) {
    Settings_.SetAutoListen(on);
}

void TMainForm::SetModified(bool modified) {
    Changes_.SetModified(modified);
    if (modified)
        Doc->SetModified(true);
    ApplyBtn->setEnabled(Changes_.SettingsModified());
}

void TMainForm::OnModified() {
    SetModified(true);
}

void TMainForm::OnResetModified() {
    Changes_.NeedReset();
    SetModified(true);
}

void TMainForm::DynamicCheckClick() {
    SetModified(true);
    Changes_.NeedReset();
    if (DynamicCheck->isChecked())
        AddrEdit->clear();
    AddrEdit->setEnabled(!DynamicCheck->isChecked());
}

void TMainForm::DocChangeModified() {
    // Clearing the modified flag forgets a pending reset too.
    SetModified(Doc->Modified());
}

void TMainForm::DocClear() {
    if (IsListening())
        SetListening(false);
    tvn::ClearProfile(Settings_);
    ShowProfile();
}

void TMainForm::DocRead(const QString& fileName) {
    const tvn::ProfileNotes notes = tvn::ReadProfile(Local8(fileName), Settings_);
    ShowProfile();
    ShowProfileNotes(fileName, notes);
    if (Settings_.AutoListen())
        SetListening(true);
}

void TMainForm::ShowProfileNotes(const QString& fileName, const tvn::ProfileNotes& notes) {
    QStringList lines;
    if (notes.heldNoSettings)
        lines << "'" + fileName + "' holds no [Settings] section: the default settings are shown.";
    for (const std::string& warning : notes.warnings)
        lines << FromLocal8(warning) + ".";
    if (lines.isEmpty())
        return;
    if (!notes.heldNoSettings)
        lines.prepend("'" + fileName + "':");
    CurrentDialogs().ShowMessage(this, lines.join('\n'), QStringLiteral("Warning"),
                                 MsgKind::Warning, MsgButton::OK);
}

void TMainForm::ShowProfile() {
    ShowRootFolder();
    // With dynamic addressing the record holds no address, so the field shows none.
    AddrEdit->setText(FromLocal8(Settings_.LocalAddress()));
    PortEdit->setValue(Settings_.LocalPort());
    DynamicCheck->setChecked(Settings_.DynamicAddressing());
    AddrEdit->setEnabled(!Settings_.DynamicAddressing());
    RootEdit->setText(FromLocal8(Settings_.RootFolder()));
    GuestsCheck->setChecked(Settings_.AllowGuests());
    ListenCheck->setChecked(Settings_.AutoListen());
    const tvn::ServerExtensions& extensions = Settings_.Extensions();
    PassiveCheck->setChecked(extensions.passiveMode);
    PassivePortsEdit->setText(FromLocal8(tvn::PortRangeText(extensions.passivePorts)));
    ExtendedCheck->setChecked(extensions.extendedCommands);
    FileManagementCheck->setChecked(extensions.fileManagement);
    const tvn::ServerEncryption& encryption = Settings_.Encryption();
    EncryptionCombo->setCurrentIndex(int(encryption.mode));
    CertificateEdit->setText(FromLocal8(encryption.certificateFile));
    KeyEdit->setText(FromLocal8(encryption.keyFile));
    QStringList lines;
    for (const std::string& line : Settings_.Passwords().Lines())
        lines << FromLocal8(line);
    SetMemoLines(PasswordMemo, lines);
}

void TMainForm::DocWrite(const QString& fileName) {
    const tvn::ProfileSettings saved = Settings_;
    SetLocalAddress(AddrEdit->text());
    SetLocalPort(PortFieldValue(PortEdit));
    SetDynamicAddressing(DynamicCheck->isChecked());
    SetRootFolder(RootEdit->text());
    SetAllowGuests(GuestsCheck->isChecked());
    SetAutoListen(ListenCheck->isChecked());
    const auto ports = tvn::ParsePortRange(Local8(PassivePortsEdit->text().trimmed()));
    if (!ports) {
        Settings_ = saved;
        ShowRootFolder();
        ShowError(this, QStringLiteral("Passive ports are two port numbers from 1 to 65535, the "
                                       "lower first, as in 50000-50100, or empty for any."));
        throw std::invalid_argument("passive ports");
    }
    Settings_.SetExtensions({PassiveCheck->isChecked(), ExtendedCheck->isChecked(),
                             FileManagementCheck->isChecked(), *ports});
    Settings_.SetEncryption({tvn::Encryption(EncryptionCombo->currentIndex()),
                             Local8(CertificateEdit->text().trimmed()),
                             Local8(KeyEdit->text().trimmed())});
    std::vector<std::string> lines;
    for (const QString& line : MemoLines(PasswordMemo))
        lines.push_back(Local8(line));
    Settings_.Passwords().SetLines(std::move(lines));
    try {
        tvn::WriteProfile(Local8(fileName), Settings_);
        ApplyExtensions();
    } catch (...) {
        // Logins follow the profile as last saved; a save that failed is not one. The document
        // reports the failure.
        Settings_ = saved;
        ShowRootFolder();
        throw;
    }
}
