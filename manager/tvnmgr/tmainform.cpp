// SPDX-License-Identifier: MIT
#include "tmainform.h"

#include "artwork.h"
#include "connect_card.h"
#include "connect_url.h"
#include "desktop_files.h"
#include "dialogs.h"
#include "filetype.h"
#include "listen_address.h"
#include "listen_failure.h"
#include "login_decision.h"
#include "port_privilege.h"
#include "printable_text.h"
#include "progress_cell.h"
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
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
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
#include <utility>

FtpDaemonHandle DaemonHandle = nullptr;
// The window's place between runs, beside the recent profiles.
// The manager's own settings, $XDG_CONFIG_HOME/tolvane/tvnmgr.conf beside the profiles; earlier
// versions kept them in Pellmoor Software/Tolvane.conf.
static const QString kSettingsKey = QStringLiteral("Software\\tolvane\\tvnmgr");
static const QString kOldSettingsKey = QStringLiteral("Software\\Pellmoor Software\\Tolvane");
static const QString kWindowKey = kSettingsKey + QStringLiteral("\\Window");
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

// The program's name: the window's title and every box's.
const QString kProgramName = QStringLiteral("Tolvane Daemon Manager");

// A question whose buttons say what they do.
MsgButton Confirm(QWidget* parent, const QString& text, MsgButtons buttons,
                  const ButtonVerbs& verbs) {
    return CurrentDialogs().ShowMessage(parent, text, kProgramName, MsgKind::Confirmation, buttons,
                                        verbs);
}

void ShowError(QWidget* parent, const QString& text) {
    CurrentDialogs().ShowMessage(parent, text, kProgramName, MsgKind::Error, MsgButton::OK);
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
        MainForm->OnUsersChanged();
    else if (event == LoginCheck && request)
        tvn::DecideLogin(*request, MainForm->Settings().AllowGuests(),
                         MainForm->Settings().Passwords(),
                         MainForm->Settings().DownloadPasswords());
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), settings_(Local8(DefaultRootFolder())) {
    DaemonHandle = nullptr;
    MainForm = this;
    BuildControls();
    WatchDaemonEvents();
    BuildDocument();
    tipODay_ = new TTipODay(this);
    tipODay_->setObjectName(QStringLiteral("TipODay"));
    tipODay_->SetAppName(QStringLiteral("Tolvane"));
    tipODay_->SetAppRegPath(kSettingsKey);
    tipODay_->SetTips({QStringLiteral("asdasd")});
}

void TMainForm::WatchDaemonEvents() {
    // The library reports its sockets' readiness through one descriptor of this thread; a
    // notifier keeps the events flowing in every event loop, modal boxes and dialogs included.
    int fd = TVNGetEventFd();
    if (fd >= 0) {
        daemonEvents_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // Every line of every client raises a change: the view is redrawn once for all the
        // changes of one call, so that a client's flood of lines costs one redraw, not one a
        // line, while every other client waits.
        connect(daemonEvents_, &QSocketNotifier::activated, this, [this] {
            inEventCall_ = true;
            TVNProcessEvents();
            inEventCall_ = false;
            if (std::exchange(usersChanged_, false))
                RefreshUsers();
        });
    }
}

void TMainForm::BuildDocument() {
    doc_ = new TDocument(this);
    doc_->setObjectName(QStringLiteral("Doc"));
    const bool installed = InstalledDesktopFilesPresent();
    if (!installed)
        WriteUserIcons();
    doc_->SetAutoRegister(!installed);
    // Run from a build, the program is in the menu under the installed entry's name.
    doc_->SetLauncher(DesktopId(), tr("FTP Server"), QStringLiteral("Network;FileTransfer;Qt;"));
    doc_->SetRegKeyName(QStringLiteral("Tolvane.Profile.1"));
    doc_->SetRegDescription(QStringLiteral("Tolvane Profile"));
    doc_->SetRegIconName(DesktopId());
    doc_->SetAutoShowModified(true);
    doc_->SetMRUMenu(recentMenu_);
    doc_->SetMRUMax(20);
    MoveUserKeys(kOldSettingsKey, kSettingsKey);
    doc_->SetMRUPath(kSettingsKey);
    doc_->SetProgramName(kProgramName);
    doc_->SetDescription(tr("Tolvane Profile"));
    doc_->SetExtension(QStringLiteral("ftp"));
    doc_->SetUntitledFileName(QStringLiteral("untitled.ftp"));
    doc_->SetAddToTitle(true);
    doc_->SetSaveAction(saPromptToSave);
    // Where the systemd user unit looks for profiles, under the name of the site's folder.
    doc_->SetDefaultFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           "/tolvane");
    doc_->OnProposeName = [this](TDocument&) {
        const QString site = QFileInfo(QDir::cleanPath(rootEdit_->text().trimmed())).fileName();
        return site.isEmpty() ? QString() : site + ".ftp";
    };
    doc_->OnClear = [this](TDocument&) { DocClear(); };
    doc_->OnRead = [this](TDocument&, const QString& name) {
        DocRead(name);
        return true;
    };
    doc_->OnWrite = [this](TDocument&, const QString& name) {
        DocWrite(name);
        return true;
    };
    doc_->OnChangeModified = [this](TDocument&) { DocChangeModified(); };
    // A recent profile replaces the running one as Open does, so it asks as Open does.
    doc_->OnQueryOpenRecent = [this](TDocument&) { return EnsureDaemonStopped(); };
    doc_->Loaded();
    // Once installed, what a run from a build left in the user's folder would shadow the
    // install's entry.
    if (installed)
        UnregisterFileType(doc_->Registration());
}

TMainForm::~TMainForm() {
    // Its thread reports into this window.
    announcer_.Stop();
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
    setWindowTitle(tr("untitled.ftp - Tolvane Daemon Manager"));
    setWindowIcon(TolvaneIcon());

    auto* root = new QVBoxLayout(this);
    root->addWidget(BuildHeader());
    root->addWidget(BuildNoticeBar());
    mainPageControl_ = new QTabWidget(this);
    mainPageControl_->setObjectName(QStringLiteral("MainPageControl"));
    // Every caption of the window has a mnemonic of its own letter.
    mainPageControl_->addTab(BuildUsersPage(mainPageControl_), tr("&Users"));
    mainPageControl_->addTab(BuildSettingsPage(mainPageControl_), tr("&Settings"));
    mainPageControl_->addTab(BuildPasswordsPage(mainPageControl_), tr("Pass&words"));
    root->addWidget(mainPageControl_, 1);
    root->addLayout(BuildButtonRow());
    BuildProfileMenu();
    ApplyPalette();
    DescribeControls();
    ConnectControls();
    resize(sizeHint().expandedTo(QSize(600, 400)));
}

// The notes of the profile just opened, with a link that puts them away; a link rather than a
// button, which would want a mnemonic of its own.
QWidget* TMainForm::BuildNoticeBar() {
    noticeBar_ = new QFrame(this);
    noticeBar_->setObjectName(QStringLiteral("NoticeBar"));
    noticeBar_->setFrameShape(QFrame::StyledPanel);
    noticeLabel_ = new QLabel(noticeBar_);
    noticeLabel_->setObjectName(QStringLiteral("NoticeLabel"));
    noticeLabel_->setTextFormat(Qt::PlainText);
    noticeLabel_->setWordWrap(true);
    noticeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* dismiss = new QLabel(tr("<a href=\"dismiss\">Dismiss</a>"), noticeBar_);
    dismiss->setObjectName(QStringLiteral("NoticeDismiss"));
    dismiss->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(dismiss, &QLabel::linkActivated, this, [this] { ShowNotice({}); });
    auto* row = new QHBoxLayout(noticeBar_);
    row->addWidget(noticeLabel_, 1);
    row->addWidget(dismiss, 0, Qt::AlignTop);
    noticeBar_->hide();
    return noticeBar_;
}

void TMainForm::ShowNotice(const QString& text) {
    noticeLabel_->setText(text);
    noticeBar_->setVisible(!text.isEmpty());
}

// A panel in the button-face colour, against which "Listening" blinks.
QWidget* TMainForm::BuildHeader() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("HeaderPanel"));
    header->setFrameShape(QFrame::StyledPanel);
    header->setBackgroundRole(QPalette::Button);
    header->setAutoFillBackground(true);
    statusLabel_ = BoldLabel("StatusLabel", tr("Not Listening"), header);
    // On the button-face panel a label would paint in the button-text colour; the status
    // colours and the blink are window-text colours.
    statusLabel_->setForegroundRole(QPalette::WindowText);
    rootLabel_ = BoldLabel("RootLabel", QStringLiteral("/"), header);
    // A long path must not widen the window; the tooltip holds it whole.
    rootLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    dipEdit_ = new QLineEdit(header);
    dipEdit_->setObjectName(QStringLiteral("DIPEdit"));
    dPortEdit_ = new QLineEdit(header);
    dPortEdit_->setObjectName(QStringLiteral("DPortEdit"));
    for (QLineEdit* edit : {dipEdit_, dPortEdit_})
        edit->setReadOnly(true); // still reached by Tab, to select and copy from the keyboard
    dipEdit_->setMinimumWidth(dipEdit_->fontMetrics().horizontalAdvance("255.255.255.255") + 16);
    dPortEdit_->setFixedWidth(dPortEdit_->fontMetrics().horizontalAdvance("655350") + 16);
    blinkTimer_ = new QTimer(this);
    blinkTimer_->setObjectName(QStringLiteral("BlinkTimer"));
    blinkTimer_->setInterval(750);
    blinkTimer_->start();
    auto* grid = new QGridLayout(header);
    grid->addWidget(NamedLabel("Label1", tr("Daemon Status:"), header), 0, 0);
    grid->addWidget(statusLabel_, 0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(BuddyLabel("Label5", tr("Daemon &IP:"), dipEdit_), 0, 2);
    grid->addWidget(dipEdit_, 0, 3);
    grid->addWidget(BuddyLabel("Label6", tr("Por&t:"), dPortEdit_), 0, 4);
    grid->addWidget(dPortEdit_, 0, 5);
    grid->addWidget(NamedLabel("Label4", tr("Root Folder"), header), 1, 0);
    grid->addWidget(rootLabel_, 1, 1, 1, 5);
    connectCard_ = new ConnectCard(header);
    grid->addWidget(connectCard_, 2, 0, 1, 6);
    return header;
}

QWidget* TMainForm::BuildUsersPage(QWidget* pages) {
    auto* users = new QWidget(pages);
    users->setObjectName(QStringLiteral("UsersSheet"));
    statusView_ = new QTreeWidget(users);
    statusView_->setObjectName(QStringLiteral("StatusView"));
    statusView_->setColumnCount(4);
    statusView_->setHeaderLabels({tr("User"), tr("Origin"), tr("Status"), tr("Progress")});
    statusView_->setRootIsDecorated(false);
    statusView_->setUniformRowHeights(true);
    statusView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Columns as wide as their usual contents in the desktop's font; the progress takes the rest.
    const QFontMetrics metrics = statusView_->fontMetrics();
    statusView_->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("anonymous_user")));
    statusView_->setColumnWidth(
        1, metrics.horizontalAdvance(QStringLiteral("255.255.255.255:65535_")));
    statusView_->setColumnWidth(
        2, metrics.horizontalAdvance(QStringLiteral("downloading '/some_file.iso'")));
    statusView_->headerItem()->setToolTip(0, tr("The name the user logged in with"));
    statusView_->headerItem()->setToolTip(1, tr("The client's address and port"));
    statusView_->headerItem()->setToolTip(2, tr("What the user is doing"));
    statusView_->headerItem()->setToolTip(3, tr("How far the running transfer has got"));
    // Wide enough that the progress shows beside the status without scrolling.
    const int progressWidth =
        metrics.horizontalAdvance(QStringLiteral("42% \u00b7 9.9 MiB/s \u00b7 0:59 left"));
    int columns = progressWidth;
    for (int column = 0; column < 3; ++column)
        columns += statusView_->columnWidth(column);
    statusView_->setMinimumWidth(columns + 8);
    refreshBtn_ = NamedButton("RefreshBtn", tr("&Refresh"), users);
    refreshBtn_->setEnabled(false);
    killBtn_ = NamedButton("KillBtn", tr("&Kill"), users);
    killBtn_->setEnabled(false);
    auto* killKey = new QShortcut(QKeySequence::Delete, statusView_);
    killKey->setContext(Qt::WidgetShortcut);
    connect(killKey, &QShortcut::activated, this, &TMainForm::KillBtnClick);
    departedTimer_ = new QTimer(this);
    departedTimer_->setObjectName(QStringLiteral("DepartedTimer"));
    departedTimer_->setSingleShot(true);
    connect(departedTimer_, &QTimer::timeout, this, &TMainForm::ForgetDeparted);
    totalRateLabel_ = new QLabel(users);
    totalRateLabel_->setObjectName(QStringLiteral("TotalRateLabel"));
    progressTimer_ = new QTimer(this);
    progressTimer_->setObjectName(QStringLiteral("ProgressTimer"));
    progressTimer_->setInterval(500);
    connect(progressTimer_, &QTimer::timeout, this, &TMainForm::ShowProgress);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(refreshBtn_);
    buttons->addWidget(killBtn_);
    buttons->addStretch(1);
    auto* view = new QVBoxLayout;
    view->addWidget(statusView_, 1);
    view->addWidget(totalRateLabel_);
    auto* row = new QHBoxLayout(users);
    row->addLayout(view, 1);
    row->addLayout(buttons);
    return users;
}

QWidget* TMainForm::BuildSettingsPage(QWidget* pages) {
    // The page scrolls, so that the window fits a small or highly scaled screen.
    auto* scroll = new QScrollArea(pages);
    scroll->setObjectName(QStringLiteral("SettingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* settings = new QWidget;
    settings->setObjectName(QStringLiteral("SettingsSheet"));
    // Each area of the page comes from its own function: a new group is one more function
    // that returns its layout (or a QGroupBox) and one line here.
    auto* form = new QVBoxLayout(settings);
    form->addLayout(BuildAddressRow(settings));
    form->addLayout(BuildRootFolderRow(settings));
    form->addLayout(BuildLoginOptions(settings));
    form->addWidget(BuildExtensionsGroup(settings));
    form->addWidget(BuildEncryptionGroup(settings));
    form->addWidget(BuildVisibilityGroup(settings));
    form->addStretch(1);
    scroll->setWidget(settings);
    return scroll;
}

QLayout* TMainForm::BuildAddressRow(QWidget* page) {
    dynamicCheck_ = new QCheckBox(tr("Use &dynamic IP address assignment"), page);
    dynamicCheck_->setObjectName(QStringLiteral("DynamicCheck"));
    dynamicCheck_->setChecked(true);
    addrEdit_ = new QLineEdit(QStringLiteral("999.999.999.999"), page);
    addrEdit_->setObjectName(QStringLiteral("AddrEdit"));
    portEdit_ = NewPortField(1, page);
    portEdit_->setObjectName(QStringLiteral("PortEdit"));
    auto* row = new QHBoxLayout;
    row->addWidget(BuddyLabel("Label2", tr("&Listen on IP:"), addrEdit_));
    row->addWidget(addrEdit_, 1);
    row->addWidget(BuddyLabel("Label3", tr("on p&ort:"), portEdit_));
    row->addWidget(portEdit_);
    auto* column = new QVBoxLayout;
    column->addWidget(dynamicCheck_);
    column->addLayout(row);
    return column;
}

QLayout* TMainForm::BuildRootFolderRow(QWidget* page) {
    rootEdit_ = new QLineEdit(page);
    rootEdit_->setObjectName(QStringLiteral("RootEdit"));
    QPushButton* browse = NewBrowseButton(tr("Brows&e..."), rootEdit_);
    browse->setObjectName(QStringLiteral("BrowseBtn"));
    auto* row = new QHBoxLayout;
    row->addWidget(rootEdit_, 1);
    row->addWidget(browse);
    auto* column = new QVBoxLayout;
    column->addWidget(BuddyLabel("Label7", tr("Root &folder for site:"), rootEdit_));
    column->addLayout(row);
    return column;
}

QLayout* TMainForm::BuildLoginOptions(QWidget* page) {
    guestsCheck_ = new QCheckBox(tr("Allow anon&ymous logins"), page);
    guestsCheck_->setObjectName(QStringLiteral("GuestsCheck"));
    listenCheck_ = new QCheckBox(tr("Listen auto&matically when profile is opened"), page);
    listenCheck_->setObjectName(QStringLiteral("ListenCheck"));
    auto* column = new QVBoxLayout;
    column->addWidget(guestsCheck_);
    column->addWidget(listenCheck_);
    return column;
}

QWidget* TMainForm::BuildExtensionsGroup(QWidget* page) {
    auto* group = new QGroupBox(tr("Extensions"), page);
    group->setObjectName(QStringLiteral("ExtensionsGroup"));
    passiveCheck_ = new QCheckBox(tr("Passi&ve mode (most FTP clients need it)"), group);
    passiveCheck_->setObjectName(QStringLiteral("PassiveCheck"));
    passivePortsEdit_ = new QLineEdit(group);
    passivePortsEdit_->setObjectName(QStringLiteral("PassivePortsEdit"));
    passivePortsEdit_->setPlaceholderText(tr("any free port"));
    extendedCheck_ =
        new QCheckBox(tr("Extended &commands (resume, sizes, dates, name lists)"), group);
    extendedCheck_->setObjectName(QStringLiteral("ExtendedCheck"));
    fileManagementCheck_ = new QCheckBox(
        tr("File mana&gement for users with full access (create, rename and delete)"), group);
    fileManagementCheck_->setObjectName(QStringLiteral("FileManagementCheck"));
    auto* ports = new QHBoxLayout;
    ports->addWidget(BuddyLabel("PassivePortsLabel", tr("Passive ports to &hand out (FIRST-LAST):"),
                                passivePortsEdit_));
    ports->addWidget(passivePortsEdit_, 1);
    auto* column = new QVBoxLayout(group);
    column->addWidget(passiveCheck_);
    column->addLayout(ports);
    column->addWidget(extendedCheck_);
    column->addWidget(fileManagementCheck_);
    return group;
}

// Every letter of these captions' words is another control's, hence the letters in brackets.
QWidget* TMainForm::BuildEncryptionGroup(QWidget* page) {
    auto* group = new QGroupBox(tr("Encryption (TLS)"), page);
    group->setObjectName(QStringLiteral("EncryptionGroup"));
    encryptionCombo_ = new QComboBox(group);
    encryptionCombo_->setObjectName(QStringLiteral("EncryptionCombo"));
    // In the order of tvn::Encryption.
    encryptionCombo_->addItems({tr("None: logins and files cross the network in clear"),
                                tr("Allowed: clients that ask for it encrypt"),
                                tr("Required: no login or transfer in clear")});
    certificateEdit_ = new QLineEdit(group);
    certificateEdit_->setObjectName(QStringLiteral("CertificateEdit"));
    certificateEdit_->setPlaceholderText(tr("the site's own, made on first use"));
    keyEdit_ = new QLineEdit(group);
    keyEdit_->setObjectName(QStringLiteral("KeyEdit"));
    keyEdit_->setPlaceholderText(tr("the site's own"));
    QPushButton* certificateBrowse =
        NewFileBrowseButton(tr("Browse (&J)..."), tr("Certificate file"), certificateEdit_);
    certificateBrowse->setObjectName(QStringLiteral("CertificateBrowseBtn"));
    QPushButton* keyBrowse = NewFileBrowseButton(tr("Browse (&Z)..."), tr("Key file"), keyEdit_);
    keyBrowse->setObjectName(QStringLiteral("KeyBrowseBtn"));
    fingerprintEdit_ = new QLineEdit(group);
    fingerprintEdit_->setObjectName(QStringLiteral("FingerprintEdit"));
    fingerprintEdit_->setReadOnly(true);
    fingerprintEdit_->setPlaceholderText(tr("shown while listening with encryption"));
    copyFingerprintBtn_ = NamedButton("CopyFingerprintBtn", tr("Copy (&1)"), group);
    copyFingerprintBtn_->setEnabled(false);
    auto* grid = new QGridLayout(group);
    grid->addWidget(BuddyLabel("EncryptionLabel", tr("Re&quirement:"), encryptionCombo_), 0, 0);
    grid->addWidget(encryptionCombo_, 0, 1, 1, 2);
    grid->addWidget(NamedLabel("CertificateLabel", tr("Certificate (PEM):"), group), 1, 0);
    grid->addWidget(certificateEdit_, 1, 1);
    grid->addWidget(certificateBrowse, 1, 2);
    grid->addWidget(NamedLabel("KeyLabel", tr("Private key (PEM):"), group), 2, 0);
    grid->addWidget(keyEdit_, 2, 1);
    grid->addWidget(keyBrowse, 2, 2);
    // What a client shows of the certificate, for the user to compare before trusting it.
    grid->addWidget(NamedLabel("FingerprintLabel", tr("SHA-256 fingerprint:"), group), 3, 0);
    grid->addWidget(fingerprintEdit_, 3, 1);
    grid->addWidget(copyFingerprintBtn_, 3, 2);
    grid->setColumnStretch(1, 1);
    return group;
}

QWidget* TMainForm::BuildVisibilityGroup(QWidget* page) {
    auto* group = new QGroupBox(tr("Visibility"), page);
    group->setObjectName(QStringLiteral("VisibilityGroup"));
    announceCheck_ = new QCheckBox(tr("Announce on the local network (&4)"), group);
    announceCheck_->setObjectName(QStringLiteral("AnnounceCheck"));
    announceCheck_->setToolTip(
        tr("File managers and DNS-SD browsers on the network list the site (needs avahi-daemon)"));
    transferLogEdit_ = new QLineEdit(group);
    transferLogEdit_->setObjectName(QStringLiteral("TransferLogEdit"));
    transferLogEdit_->setPlaceholderText(tr("none"));
    transferLogEdit_->setToolTip(
        tr("One line per finished transfer, in the xferlog format of other servers"));
    QPushButton* browse =
        NewFileBrowseButton(tr("Browse (&2)..."), tr("Transfer log"), transferLogEdit_);
    browse->setObjectName(QStringLiteral("TransferLogBrowseBtn"));
    auto* grid = new QGridLayout(group);
    grid->addWidget(announceCheck_, 0, 0, 1, 3);
    grid->addWidget(BuddyLabel("TransferLogLabel", tr("Transfer log (&5):"), transferLogEdit_), 1,
                    0);
    grid->addWidget(transferLogEdit_, 1, 1);
    grid->addWidget(browse, 1, 2);
    grid->setColumnStretch(1, 1);
    return group;
}

QWidget* TMainForm::BuildPasswordsPage(QWidget* pages) {
    auto* passwords = new QWidget(pages);
    passwords->setObjectName(QStringLiteral("PasswordsSheet"));
    const auto newMemo = [passwords](const char* name) {
        auto* memo = new QPlainTextEdit(passwords);
        memo->setObjectName(QLatin1String(name));
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setTabChangesFocus(true); // no password holds a tab; the keyboard moves on
        return memo;
    };
    passwordMemo_ = newMemo("PasswordMemo");
    passwordMemo_->setToolTip(tr("These users may upload and download, and manage files when "
                                 "file management is on"));
    downloadMemo_ = newMemo("DownloadMemo");
    downloadMemo_->setToolTip(tr("These users may only download, as guests do; a name in both "
                                 "lists gets full access"));
    QLabel* hint = NamedLabel("Label8",
                              tr("Edit passwords in the form NAME=PASSWORD, with each "
                                 "name/password on a line by itself."),
                              passwords);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hint->setFixedWidth(hint->fontMetrics().horizontalAdvance("name/password on a line") + 8);
    auto* lists = new QVBoxLayout;
    lists->addWidget(NamedLabel("FullAccessLabel", tr("Full access:"), passwords));
    lists->addWidget(passwordMemo_, 2);
    lists->addWidget(BuddyLabel("DownloadLabel", tr("Download only (&6):"), downloadMemo_));
    lists->addWidget(downloadMemo_, 1);
    auto* row = new QHBoxLayout(passwords);
    row->addLayout(lists, 1);
    row->addWidget(hint);
    return passwords;
}

// About on the left; Profiles, Apply, Exit and Listen on the right.
QLayout* TMainForm::BuildButtonRow() {
    button1_ = NamedButton("Button1", tr("A&bout"), this);
    profileBtn_ = NamedButton("ProfileBtn", tr("&Profiles"), this);
    applyBtn_ = NamedButton("ApplyBtn", tr("&Apply"), this);
    closeBtn_ = NamedButton("CloseBtn", tr("E&xit"), this);
    listenBtn_ = NamedButton("ListenBtn", tr("Liste&n"), this);
    // Wide enough for both of its captions.
    listenBtn_->setMinimumWidth(
        qMax(listenBtn_->sizeHint().width(),
             listenBtn_->fontMetrics().horizontalAdvance(QStringLiteral("Shutdown")) + 32));
    auto* row = new QHBoxLayout;
    row->addWidget(button1_);
    row->addStretch(1);
    row->addWidget(profileBtn_);
    row->addWidget(applyBtn_);
    row->addWidget(closeBtn_);
    row->addWidget(listenBtn_);
    return row;
}

void TMainForm::BuildProfileMenu() {
    profileMenu_ = new QMenu(this);
    profileMenu_->setObjectName(QStringLiteral("ProfileMenu"));
    struct Item {
        const char* name;
        QString text;
        QKeySequence keys;
        void (TMainForm::*handler)();
    };
    const auto addItems = [this](std::initializer_list<Item> items) {
        for (const Item& item : items) {
            QAction* action = profileMenu_->addAction(item.text);
            action->setObjectName(QLatin1String(item.name));
            action->setShortcut(item.keys);
            // The window holds the actions too, so that their keys work with the menu closed.
            addAction(action);
            connect(action, &QAction::triggered, this, item.handler);
        }
    };
    addItems({
        {"New1", tr("&New..."), QKeySequence::New, &TMainForm::New1Click},
        {"Open1", tr("&Open..."), QKeySequence::Open, &TMainForm::Open1Click},
        {"Save1", tr("&Save"), QKeySequence::Save, &TMainForm::Save1Click},
        {"SaveAs1", tr("Save &As..."), QKeySequence(tr("Ctrl+Shift+S")), &TMainForm::SaveAs1Click},
        {"Close1", tr("&Close"), QKeySequence(tr("Ctrl+W")), &TMainForm::Close1Click},
    });
    profileMenu_->addSeparator();
    recentMenu_ = profileMenu_->addMenu(tr("&Recent"));
    recentMenu_->setObjectName(QStringLiteral("Recent1"));
    recentMenu_->menuAction()->setObjectName(QStringLiteral("Recent1Item"));
    recentMenu_->setToolTipsVisible(true); // each entry's full path
    profileMenu_->addSeparator();
    addItems({
        {"Help1", tr("&Help"), QKeySequence::HelpContents, &TMainForm::Help1Click},
        {"Exit1", tr("E&xit", "Profiles menu"), QKeySequence(tr("Ctrl+Q")),
         &TMainForm::CloseBtnClick},
    });
}

void TMainForm::DescribeControls() {
    const std::pair<QWidget*, QString> tips[] = {
        {dipEdit_, tr("The address clients connect to, while the server listens")},
        {dPortEdit_, tr("The port clients connect to, while the server listens")},
        {refreshBtn_, tr("Lists the connected users again")},
        {killBtn_, tr("Disconnects the selected users (Delete)")},
        {dynamicCheck_, tr("Listens on every address of this computer, wherever its network "
                           "moves; the header shows the address to give clients")},
        {addrEdit_, tr("One address of this computer, as in 192.168.1.10; only clients that "
                       "reach it can connect")},
        {portEdit_, tr("21 is FTP's own port; ports below 1024 need privileges, so 2121 is "
                       "common, and clients then name it, as in ftp://host:2121/")},
        {rootEdit_, tr("Clients see this folder as /, and nothing above it")},
        {guestsCheck_, tr("Anyone may log in as anonymous or guest, to download only")},
        {listenCheck_, tr("Opening this profile starts the server at once")},
        {passiveCheck_, tr("Clients open the data connections; most clients, browsers and file "
                           "managers need it")},
        {passivePortsEdit_, tr("Ports for the data connections, as in 50000-50100, so that a "
                               "firewall can let them through; empty for any free port")},
        {extendedCheck_, tr("Sizes, dates, resumed transfers and machine-readable listings")},
        {fileManagementCheck_, tr("Users with a password may create folders and rename and delete "
                                  "files; guests never may")},
        {encryptionCombo_, tr("Whether logins and files cross the network encrypted (FTPS)")},
        {profileBtn_, tr("New, Open, Save and recent profiles")},
        {applyBtn_, tr("Saves the profile; a running server takes the changes (Ctrl+S saves "
                       "too)")},
        {closeBtn_, tr("Stops the server and closes the window (Ctrl+Q)")},
        {listenBtn_, tr("Starts or stops serving the profile as last saved")},
    };
    for (const auto& [widget, tip] : tips)
        widget->setToolTip(tip);
}

void TMainForm::ConnectControls() {
    connect(listenBtn_, &QPushButton::clicked, this, &TMainForm::ListenBtnClick);
    connect(refreshBtn_, &QPushButton::clicked, this, &TMainForm::RefreshBtnClick);
    connect(killBtn_, &QPushButton::clicked, this, &TMainForm::KillBtnClick);
    connect(statusView_, &QTreeWidget::itemSelectionChanged, this, &TMainForm::StatusViewChange);
    connect(button1_, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(profileBtn_, &QPushButton::clicked, this, &TMainForm::ProfileBtnClick);
    connect(applyBtn_, &QPushButton::clicked, this, &TMainForm::ApplyBtnClick);
    connect(closeBtn_, &QPushButton::clicked, this, &TMainForm::CloseBtnClick);
    connect(blinkTimer_, &QTimer::timeout, this, &TMainForm::BlinkTimerTimer);
    // Programmatic changes fire these too, as the profile handlers expect.
    connect(dynamicCheck_, &QCheckBox::toggled, this, &TMainForm::DynamicCheckClick);
    connect(addrEdit_, &QLineEdit::textChanged, this, &TMainForm::OnResetModified);
    // The spin box reports its values; its editor also the texts that are none (an emptied
    // field), which are changes too.
    connect(portEdit_, &QSpinBox::textChanged, this, &TMainForm::OnResetModified);
    connect(portEdit_->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
            &TMainForm::OnResetModified);
    connect(rootEdit_, &QLineEdit::textChanged, this, &TMainForm::OnResetModified);
    connect(guestsCheck_, &QCheckBox::toggled, this, &TMainForm::OnModified);
    connect(listenCheck_, &QCheckBox::toggled, this, &TMainForm::OnModified);
    // The daemon takes the extensions while it runs, so they need no restart.
    for (QCheckBox* check : {passiveCheck_, extendedCheck_, fileManagementCheck_})
        connect(check, &QCheckBox::toggled, this, &TMainForm::OnModified);
    connect(passivePortsEdit_, &QLineEdit::textChanged, this, &TMainForm::OnModified);
    // The daemon's certificate and mode are set as it starts.
    connect(encryptionCombo_, &QComboBox::currentIndexChanged, this, &TMainForm::OnResetModified);
    for (QLineEdit* edit : {certificateEdit_, keyEdit_})
        connect(edit, &QLineEdit::textChanged, this, &TMainForm::OnResetModified);
    connect(copyFingerprintBtn_, &QPushButton::clicked, this, &TMainForm::CopyFingerprintBtnClick);
    // The announcement and the log are taken up as the daemon starts.
    connect(announceCheck_, &QCheckBox::toggled, this, &TMainForm::OnResetModified);
    connect(transferLogEdit_, &QLineEdit::textChanged, this, &TMainForm::OnResetModified);
    for (QPlainTextEdit* memo : {passwordMemo_, downloadMemo_})
        connect(memo, &QPlainTextEdit::textChanged, this, &TMainForm::OnModified);
}

void TMainForm::FormCreate(const QStringList& arguments) {
    PlaceWindow();
    show();
    raise();
    activateWindow();
    mainPageControl_->setCurrentIndex(0);
    statusView_->setFocus();
    if (!arguments.isEmpty()) {
        OpenNamedProfile(arguments.first());
        return;
    }
    doc_->New(); // the window shows a cleared profile, not the controls' raw contents
    // A first start has nothing to offer but the wizard; later ones have the recent list.
    if (doc_->MRUItems().isEmpty()) {
        RunWizard();
        activateWindow();
    }
}

void TMainForm::OpenNamedProfile(const QString& name) {
    if (QFileInfo::exists(name)) {
        doc_->OpenFile(name);
        return;
    }
    // A mistyped name must not silently become an untitled profile, nor a file unasked.
    doc_->New();
    const QString path = QFileInfo(name).absoluteFilePath();
    if (Confirm(this,
                tr("The profile '%1' does not exist.\n\nCreate it with the default settings?")
                    .arg(path),
                MsgButton::Yes | MsgButton::Cancel,
                {{MsgButton::Yes, tr("&Create Profile")}}) == MsgButton::Yes)
        doc_->SaveToFile(path);
}

void TMainForm::PlaceWindow() {
    // Where the operator left it last time, else centred; never larger than the screen nor
    // off it (a large scale factor, a smaller screen since).
    const bool restored =
        restoreGeometry(OpenUserKey(kWindowKey)->value(QStringLiteral("Geometry")).toByteArray());
    QScreen* screen = restored ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen || isMaximized() || isFullScreen())
        return;
    const QRect available = screen->availableGeometry();
    const QSize frameExtra = frameGeometry().size() - size();
    resize(size().boundedTo(available.size() - frameExtra).expandedTo(minimumSizeHint()));
    QRect frame = frameGeometry();
    if (!restored)
        frame.moveCenter(available.center());
    frame.moveRight(qMin(frame.right(), available.right()));
    frame.moveBottom(qMin(frame.bottom(), available.bottom()));
    frame.moveLeft(qMax(frame.left(), available.left()));
    frame.moveTop(qMax(frame.top(), available.top()));
    move(frame.topLeft());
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
    // SECURITY: whoever may change the profile would decide who logs in.
    if (!untrusted_.empty()) {
        ShowError(this, tr("Cannot listen: %1.\n\nOnly its owner may be able to change a profile: "
                           "chmod go-w the file, or save it in a folder of your own.")
                            .arg(FromLocal8(untrusted_)));
        return;
    }
    const QString root = FromLocal8(settings_.RootFolder());
    if (!RootFolderReady(root))
        return;
    const QString site = QFileInfo(root).canonicalFilePath();
    if (!SiteMayBeServed(site))
        return;
    // Dynamic addressing follows the machine's address wherever it moves: every interface of
    // both families, so that loopback and a renewed lease are served too. The header shows the
    // LAN address.
    const std::string address =
        settings_.DynamicAddressing() ? std::string() : settings_.LocalAddress();
    // The daemon confines clients by comparing paths with its root as given, so it gets the
    // canonical form (absolute, no links).
    const std::string folder = Local8(site);
    if (!OpenTransferLog())
        return;
    DaemonHandle = tvn::CreateDaemonOn(address, settings_.LocalPort(), folder, &DaemonNotify);
    if (!DaemonHandle) {
        const int error = errno; // left by the failed start
        ShowError(this,
                  FromLocal8(tvn::ExplainListenFailure(address, settings_.LocalPort(), error)));
        return;
    }
    ApplyExtensions();
    // Serving in clear what the operator asked to encrypt would give the passwords away.
    if (std::string refused; !StartEncryption(refused)) {
        TVNDestroyDaemon(DaemonHandle);
        DaemonHandle = nullptr;
        ShowError(
            this,
            tr("Cannot encrypt: %1.\n\nThe daemon was not started.").arg(FromLocal8(refused)));
        return;
    }
    StartAnnouncement(address);
}

void TMainForm::StartAnnouncement(const std::string& address) {
    if (!settings_.Announce())
        return;
    if (!tvn::ServesOtherMachines(address)) {
        connectCard_->ShowAnnouncement(
            tr("Not announced on the local network: only this computer is served."));
        return;
    }
    // The profile's name, as the title shows it; the host's name for an unsaved profile.
    const QString name =
        doc_->FileName().isEmpty() ? QString() : QFileInfo(doc_->FileName()).completeBaseName();
    int32_t port = 0;
    char listening[64] = {};
    TVNGetSocketInfo(DaemonHandle, listening, sizeof listening, &port);
    if (std::string refused; !announcer_.Start(Local8(name), address, port, refused))
        connectCard_->ShowAnnouncement(FromLocal8(refused) + ".");
}

void TMainForm::ReportAnnouncement(const std::string& line) {
    // From the announcer's thread; a window that has gone meanwhile drops it.
    QMetaObject::invokeMethod(
        this, [this, text = FromLocal8(line)] { connectCard_->ShowAnnouncement(text); },
        Qt::QueuedConnection);
}

void TMainForm::ShowConnectCard() {
    if (!IsListening()) {
        connectCard_->Clear();
        return;
    }
    // Without guests a client must name a user; the first one is the likely one.
    const tvn::PasswordList& users = settings_.Passwords();
    const std::string user =
        settings_.AllowGuests() || users.Lines().empty() ? std::string() : users.NameOf(0);
    connectCard_->ShowSite(
        FromLocal8(tvn::ConnectUrl(Local8(dipEdit_->text()), dPortEdit_->text().toInt(), user)),
        fingerprintEdit_->text());
}

bool TMainForm::StartEncryption(std::string& refused) {
    const tvn::ServerEncryption& encryption = settings_.Encryption();
    if (encryption.mode == tvn::Encryption::kOff)
        return true;
    const tvn::TlsIdentity identity = tvn::IdentityFor(encryption, geteuid());
    refused = identity.error;
    if (!refused.empty() || !tvn::ApplyEncryption(DaemonHandle, encryption, identity, refused))
        return false;
    ShowFingerprint(FromLocal8(identity.fingerprint));
    return true;
}

void TMainForm::ShowFingerprint(const QString& fingerprint) {
    fingerprintEdit_->setText(fingerprint);
    copyFingerprintBtn_->setEnabled(!fingerprint.isEmpty());
    statusLabel_->setToolTip(fingerprint.isEmpty()
                                 ? QString()
                                 : tr("TLS certificate SHA-256 fingerprint: %1").arg(fingerprint));
}

void TMainForm::CopyFingerprintBtnClick() {
    QGuiApplication::clipboard()->setText(fingerprintEdit_->text());
}

void TMainForm::ApplyExtensions() {
    if (!DaemonHandle)
        return;
    for (auto [option, value] : tvn::DaemonOptionsOf(settings_.Extensions()))
        TVNSetDaemonOption(DaemonHandle, option, value);
    tvn::ApplyServerLimits(DaemonHandle, settings_.Limits());
}

bool TMainForm::RootFolderReady(const QString& root) {
    if (!QFileInfo::exists(root)) {
        if (Confirm(this, tr("Folder '%1' does not exist.  Create now?").arg(root),
                    MsgButton::Yes | MsgButton::Cancel,
                    {{MsgButton::Yes, tr("&Create Folder")}}) != MsgButton::Yes)
            return false;
        // Its missing parents too (a desktop folder that was never made, say).
        std::error_code error;
        std::filesystem::create_directories(Local8(root), error);
        if (error) {
            ShowError(
                this,
                tr("Could not create folder '%1'.\n\n%2.").arg(root, FromLocal8(error.message())));
            return false;
        }
    }
    if (!QFileInfo(root).isDir()) {
        ShowError(this, tr("'%1' is not a folder.  Cannot initialize FTP daemon.").arg(root));
        return false;
    }
    return true;
}

bool TMainForm::SiteMayBeServed(const QString& site) {
    const auto confirmed = [this](const QString& text) {
        return Confirm(this, text + "\n\n" + tr("Listen anyway?"),
                       MsgButton::Yes | MsgButton::Cancel,
                       {{MsgButton::Yes, tr("&Listen Anyway")}}) == MsgButton::Yes;
    };
    if (access(Local8(site).c_str(), R_OK | X_OK) != 0 &&
        !confirmed(tr("This user cannot read the root folder '%1', so clients would see an empty "
                      "site.")
                       .arg(site)))
        return false;
    const QString profile = QFileInfo(doc_->FileName()).canonicalFilePath();
    // SECURITY: the daemon would serve a profile inside its root folder, with every password
    // in it, to anyone who logs in.
    return profile.isEmpty() || !profile.startsWith(site + (site.endsWith('/') ? "" : "/")) ||
           confirmed(tr("The profile '%1' is inside the root folder, so users who log in can "
                        "download it with all of its passwords.")
                         .arg(profile));
}

QString TMainForm::ShownAddress(const QString& listening) {
    if (listening == QLatin1String("0.0.0.0"))
        return TSockets::GetLocalIPAddress();
    if (listening != QLatin1String(tvn::kEveryInterface))
        return listening;
    // Both families are served: the LAN's IPv4 address, and where there is one, the address by
    // which the world reaches this machine over IPv6.
    const QString global = TSockets::GetGlobalIPv6Address();
    return TSockets::GetLocalIPAddress() + (global.isEmpty() ? QString() : ", " + global);
}

void TMainForm::ShowStatus() {
    dipEdit_->clear();
    dPortEdit_->clear();
    const bool listening = IsListening();
    refreshBtn_->setEnabled(listening);
    if (listening) {
        blinkTimer_->start();
        listenBtn_->setText(tr("Shutdow&n"));
        SetStatusColor(palette().color(QPalette::WindowText));
        statusLabel_->setText(tr("Listening"));
        char address[64] = {};
        int32_t port = 0;
        if (TVNGetSocketInfo(DaemonHandle, address, sizeof address, &port)) {
            dipEdit_->setText(ShownAddress(FromLocal8(address, sizeof address)));
            dPortEdit_->setText(QString::number(port));
        }
    } else {
        blinkTimer_->stop();
        listenBtn_->setText(tr("Liste&n"));
        SetStatusColor(IdleStatusColor());
        statusLabel_->setText(tr("Not Listening"));
    }
    ShowConnectCard();
    RefreshUsers();
}

QColor TMainForm::IdleStatusColor() const {
    // Dimmed, yet readable on the panel whatever the theme: mostly the text's own colour.
    const QColor text = palette().color(QPalette::WindowText);
    const QColor face = palette().color(QPalette::Button);
    return QColor::fromRgbF(text.redF() * 0.7f + face.redF() * 0.3f,
                            text.greenF() * 0.7f + face.greenF() * 0.3f,
                            text.blueF() * 0.7f + face.blueF() * 0.3f);
}

void TMainForm::ApplyPalette() {
    // The header's read-only fields sit on the panel in its colour.
    for (QLineEdit* edit : {dipEdit_, dPortEdit_}) {
        QPalette p = palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        edit->setPalette(p);
    }
    // The selection stays visible while another control has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight,
               p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    statusView_->setPalette(p);
    SetStatusColor(IsListening() ? palette().color(QPalette::WindowText) : IdleStatusColor());
}

void TMainForm::changeEvent(QEvent* event) {
    // A theme chosen while the program runs.
    if (event->type() == QEvent::PaletteChange)
        ApplyPalette();
    QWidget::changeEvent(event);
}

void TMainForm::SetStatusColor(const QColor& color) {
    statusColor_ = color;
    QPalette p = statusLabel_->palette();
    p.setColor(QPalette::WindowText, color);
    statusLabel_->setPalette(p);
}

void TMainForm::BlinkTimerTimer() {
    const QColor text = palette().color(QPalette::WindowText);
    const QColor face = palette().color(QPalette::Button);
    if (statusColor_ == text)
        SetStatusColor(face);
    else if (statusColor_ == face)
        SetStatusColor(text);
}

void TMainForm::OnUsersChanged() {
    if (!inEventCall_) {
        RefreshUsers();
        return;
    }
    usersChanged_ = true;
    // A session's next transfer may start within the same call: an end is logged now, while
    // the record still holds it. Most changes are lines, which end nothing: only a new end is
    // worth a walk.
    if (IsListening() && ends_.NewEnds(DaemonHandle))
        LogFinishedTransfers();
}

void TMainForm::LogFinishedTransfers() {
    UserInfo info;
    for (UserHandle user = TVNGetFirstUser(DaemonHandle, &info); user;
         user = TVNGetNextUser(DaemonHandle, user, &info))
        LogTransferEnd(user, info);
}

void TMainForm::RefreshUsers() {
    QSet<QString> remembered;
    for (const QTreeWidgetItem* row : statusView_->selectedItems())
        if (row->columnCount() > 1 && !row->text(1).isEmpty())
            remembered.insert(row->text(1));
    statusView_->clear();
    killBtn_->setEnabled(false);
    QSet<UserHandle> departed;
    QSet<UserHandle> listed;
    if (IsListening()) {
        UserInfo info;
        for (UserHandle user = TVNGetFirstUser(DaemonHandle, &info); user;
             user = TVNGetNextUser(DaemonHandle, user, &info)) {
            listed.insert(user);
            LogTransferEnd(user, info);
            QTreeWidgetItem* row = AddUserRow(user, info);
            row->setSelected(remembered.contains(row->text(1)));
            if (!info.connected)
                departed.insert(user);
        }
    }
    // A later session may get the handle of one that has gone.
    ends_.ForgetIf([&listed](UserHandle user) { return !listed.contains(user); });
    for (auto it = lastNames_.begin(); it != lastNames_.end();)
        it = listed.contains(it.key()) ? std::next(it) : lastNames_.erase(it);
    KeepDeparted(departed);
    killBtn_->setEnabled(!statusView_->selectedItems().isEmpty());
    ShowProgress();
}

void TMainForm::ShowProgress() {
    double total = 0;
    int running = 0;
    for (int i = 0; i < statusView_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = statusView_->topLevelItem(i);
        const auto user =
            reinterpret_cast<UserHandle>(row->data(0, Qt::UserRole).value<quintptr>());
        TransferProgress progress;
        if (!IsListening() || !tvn::ReadProgress(DaemonHandle, user, progress))
            progress = {};
        if (const double rate = ShowProgressCell(*row, 3, progress); rate >= 0) {
            total += rate;
            ++running;
        }
    }
    // Nothing to update while nothing runs: the timer sleeps until a change of the users.
    if (running == 0) {
        progressTimer_->stop();
        totalRateLabel_->clear();
        return;
    }
    if (!progressTimer_->isActive())
        progressTimer_->start();
    totalRateLabel_->setText((running == 1 ? tr("1 transfer") : tr("%1 transfers").arg(running)) +
                             " \u00b7 " + FromLocal8(tvn::Rate(total)));
}

void TMainForm::LogTransferEnd(UserHandle user, const UserInfo& info) {
    std::optional<tvn::FinishedTransfer> ended = ends_.Check(DaemonHandle, user, info);
    if (!ended || !transferLog_.IsOpen())
        return;
    const std::time_t at = std::chrono::system_clock::to_time_t(
        ended->started +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(ended->duration));
    // One failed line is not worth a box on every transfer; the next may succeed.
    std::string ignored;
    transferLog_.Append(tvn::XferlogLine(*ended, at), ignored);
}

bool TMainForm::OpenTransferLog() {
    transferLog_.Close();
    if (settings_.TransferLog().empty())
        return true;
    std::string refused;
    if (transferLog_.Open(settings_.TransferLog(), refused))
        return true;
    ShowError(this, tr("Cannot open the transfer log: %1.\n\nThe daemon was not started.")
                        .arg(FromLocal8(refused)));
    return false;
}

QTreeWidgetItem* TMainForm::AddUserRow(UserHandle user, const UserInfo& info) {
    auto* row = new QTreeWidgetItem(statusView_);
    row->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(user)));
    // The daemon forgets the name of a user who left; the row keeps the one last seen.
    QString name = Shown(info.userName, sizeof info.userName);
    if (!name.isEmpty())
        lastNames_.insert(user, name);
    else if (!info.connected)
        name = lastNames_.value(user);
    row->setText(0, name);
    row->setText(1, Shown(info.origin, sizeof info.origin));
    row->setText(2, FromLocal8(tvn::Printable(tvn::StatusWord(info))));
    row->setToolTip(0, name.isEmpty()   ? tr("Not logged in")
                       : info.connected ? name
                                        : tr("%1, disconnected").arg(name));
    row->setToolTip(1, tr("Connected from %1").arg(row->text(1)));
    row->setToolTip(2, row->text(2)); // a long path does not fit the column
    if (!info.connected)
        for (int column = 0; column < row->columnCount(); ++column)
            row->setForeground(column, palette().brush(QPalette::Disabled, QPalette::Text));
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
        departedTimer_->stop();
    else
        departedTimer_->start(int(qMin<qint64>(first.remainingTime(), INT_MAX)));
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
    killBtn_->setEnabled(!statusView_->selectedItems().isEmpty());
}

void TMainForm::ListenBtnClick() {
    if (IsListening()) {
        if (MayCutOffUsers(tr("Stopping the server disconnects them."), tr("&Stop Server")))
            SetListening(false);
        return;
    }
    // The daemon serves what was applied; the fields may show something else by now.
    if (changes_.SettingsModified()) {
        const MsgButton answer = Confirm(this, tr("Apply the changes before listening?"),
                                         MsgButton::Yes | MsgButton::No | MsgButton::Cancel,
                                         {{MsgButton::Yes, tr("&Apply and Listen")},
                                          {MsgButton::No, tr("Listen &Without Them")}});
        if (answer == MsgButton::Cancel || (answer == MsgButton::Yes && !doc_->Save()))
            return;
    }
    SetListening(true);
}

void TMainForm::RefreshBtnClick() {
    RefreshUsers();
}

void TMainForm::KillBtnClick() {
    const QList<QTreeWidgetItem*> selected = statusView_->selectedItems();
    if (!IsListening() || selected.isEmpty())
        return;
    for (const QTreeWidgetItem* row : selected)
        if (auto user = reinterpret_cast<UserHandle>(row->data(0, Qt::UserRole).value<quintptr>()))
            TVNKillUser(DaemonHandle, user);
    RefreshUsers();
}

void TMainForm::ApplyBtnClick() {
    const bool reset = changes_.ResetNeeded();
    doc_->Save();
    if (!reset || !IsListening())
        return;
    const QString connected = ConnectedUsersText();
    if (!connected.isEmpty() &&
        Confirm(this,
                connected + "\n\n" +
                    tr("For all of these settings to apply, the server must restart, which "
                       "disconnects them."),
                MsgButton::Yes | MsgButton::No,
                {{MsgButton::Yes, tr("&Restart Server")}, {MsgButton::No, tr("&Later")}}) !=
            MsgButton::Yes)
        return;
    SetListening(false);
    SetListening(true);
}

QString TMainForm::ConnectedUsersText() const {
    int users = 0;
    int transfers = 0;
    UserInfo info;
    for (UserHandle user = IsListening() ? TVNGetFirstUser(DaemonHandle, &info) : nullptr; user;
         user = TVNGetNextUser(DaemonHandle, user, &info)) {
        if (!info.connected)
            continue;
        ++users;
        transfers += info.transferState != 0;
    }
    if (users == 0)
        return {};
    const QString who =
        users == 1 ? tr("1 user is connected") : tr("%1 users are connected").arg(users);
    if (transfers == 0)
        return tr("%1.").arg(who);
    return transfers == 1 ? tr("%1, and 1 transfer is running.").arg(who)
                          : tr("%1, and %2 transfers are running.").arg(who).arg(transfers);
}

bool TMainForm::MayCutOffUsers(const QString& consequence, const QString& verb) {
    const QString connected = ConnectedUsersText();
    return connected.isEmpty() ||
           Confirm(this, connected + "\n\n" + consequence, MsgButton::Yes | MsgButton::Cancel,
                   {{MsgButton::Yes, verb}}) == MsgButton::Yes;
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
    if (!MayCutOffUsers(tr("Exiting stops the server and disconnects them."),
                        tr("Stop Server and E&xit")))
        return false;
    return doc_->CloseQuery();
}

bool TMainForm::EnsureDaemonStopped() {
    if (!IsListening())
        return true;
    if (!MayCutOffUsers(tr("Another profile replaces this one only once the server has stopped, "
                           "which disconnects them."),
                        tr("&Stop Server")))
        return false;
    SetListening(false);
    return true;
}

void TMainForm::ProfileBtnClick() {
    const QPoint corner(profileBtn_->width() / 2, profileBtn_->height() / 2);
    profileMenu_->popup(profileBtn_->mapToGlobal(corner));
}

void TMainForm::New1Click() {
    if (!EnsureDaemonStopped())
        return;
    if (doc_->New())
        RunWizard();
}

void TMainForm::RunWizard() {
    TWizardForm wizard(this);
    connect(&wizard, &TWizardForm::Completed, this, &TMainForm::FinishWizard);
    wizard.exec();
}

void TMainForm::FinishWizard(const ProfileFields& fields, bool listen) {
    dynamicCheck_->setChecked(fields.dynamicAddressing);
    addrEdit_->setText(fields.address);
    portEdit_->setValue(fields.port);
    rootEdit_->setText(fields.rootFolder);
    guestsCheck_->setChecked(fields.allowGuests);
    SetMemoLines(passwordMemo_, fields.passwords);
    passiveCheck_->setChecked(fields.passiveMode);
    extendedCheck_->setChecked(fields.extendedCommands);
    fileManagementCheck_->setChecked(fields.fileManagement);
    // A site made for other machines to find.
    announceCheck_->setChecked(true);
    doc_->Save();
    if (listen) {
        SetListening(false);
        SetListening(true);
    }
}

void TMainForm::Close1Click() {
    // The profile is put away and a cleared one shown, as New does without the wizard.
    if (EnsureDaemonStopped())
        doc_->New();
}

void TMainForm::Help1Click() {
    // The manual in the desktop's help viewer; without one, the About box says what this is.
    for (const char* viewer : {"yelp", "khelpcenter"}) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(viewer));
        if (!program.isEmpty() &&
            QProcess::startDetached(program, {QStringLiteral("man:tvnmgr(1)")}))
            return;
    }
    Button1Click();
}

void TMainForm::Open1Click() {
    if (!EnsureDaemonStopped())
        return;
    doc_->Open();
}

void TMainForm::Save1Click() {
    doc_->Save();
}

void TMainForm::SaveAs1Click() {
    doc_->SaveAs();
}

void TMainForm::Button1Click() {
    ShowAbout(QStringLiteral("Tolvane"),
              tr("FTP server for the Linux desktop, version %1, under the MIT License")
                  .arg(QStringLiteral(TVN_VERSION)),
              QStringLiteral("Pellmoor Software"), this);
}

void TMainForm::SetLocalAddress(const QString& address) {
    settings_.SetLocalAddress(Local8(address));
}

void TMainForm::SetLocalPort(int32_t port) {
    settings_.SetLocalPort(port);
}

void TMainForm::SetDynamicAddressing(bool on) {
    settings_.SetDynamicAddressing(on);
}

void TMainForm::SetRootFolder(const QString& folder) {
    settings_.SetRootFolder(Local8(folder));
    ShowRootFolder();
}

void TMainForm::ShowRootFolder() {
    rootLabel_->setText(FromLocal8(settings_.RootFolder()));
    rootLabel_->setToolTip(rootLabel_->text());
}

void TMainForm::SetAllowGuests(bool on) {
    settings_.SetAllowGuests(on);
}

void TMainForm::SetAutoListen(bool on) {
    settings_.SetAutoListen(on);
}

void TMainForm::SetModified(bool modified) {
    changes_.SetModified(modified);
    if (modified)
        doc_->SetModified(true);
    applyBtn_->setEnabled(changes_.SettingsModified());
}

void TMainForm::OnModified() {
    SetModified(true);
}

void TMainForm::OnResetModified() {
    changes_.NeedReset();
    SetModified(true);
}

void TMainForm::DynamicCheckClick() {
    SetModified(true);
    changes_.NeedReset();
    if (dynamicCheck_->isChecked())
        addrEdit_->clear();
    addrEdit_->setEnabled(!dynamicCheck_->isChecked());
}

void TMainForm::DocChangeModified() {
    // Clearing the modified flag forgets a pending reset too.
    SetModified(doc_->Modified());
}

void TMainForm::DocClear() {
    if (IsListening())
        SetListening(false);
    tvn::ClearProfile(settings_);
    untrusted_.clear();
    ShowNotice({});
    // Port 21 is the profiles' default, yet most programs may not listen on it.
    settings_.SetLocalPort(tvn::ProposedPort());
    ShowProfile();
}

void TMainForm::DocRead(const QString& fileName) {
    tvn::ProfileNotes notes = tvn::ReadProfile(Local8(fileName), settings_);
    for (std::string& warning :
         tvn::BothListsWarnings(settings_.Passwords(), settings_.DownloadPasswords()))
        notes.warnings.push_back(std::move(warning));
    untrusted_ = notes.untrusted;
    ShowProfile();
    // Listening comes before the notes: a start at login, with no one at the screen, is not
    // held by them.
    if (settings_.AutoListen() && untrusted_.empty())
        SetListening(true);
    ShowProfileNotes(fileName, notes);
}

void TMainForm::ShowProfileNotes(const QString& fileName, const tvn::ProfileNotes& notes) {
    QStringList lines;
    if (!notes.untrusted.empty())
        lines << tr("Not listening: %1. Only its owner may be able to change a profile.")
                     .arg(FromLocal8(notes.untrusted));
    if (notes.heldNoSettings)
        lines << tr("'%1' holds no [Settings] section: the default settings are shown.")
                     .arg(fileName);
    for (const std::string& warning : notes.warnings)
        lines << FromLocal8(warning) + ".";
    if (!lines.isEmpty() && !notes.heldNoSettings && notes.untrusted.empty())
        lines.prepend(tr("'%1':").arg(fileName));
    ShowNotice(lines.join('\n'));
}

void TMainForm::ShowProfile() {
    ShowRootFolder();
    // With dynamic addressing the record holds no address, so the field shows none.
    addrEdit_->setText(FromLocal8(settings_.LocalAddress()));
    portEdit_->setValue(settings_.LocalPort());
    dynamicCheck_->setChecked(settings_.DynamicAddressing());
    addrEdit_->setEnabled(!settings_.DynamicAddressing());
    rootEdit_->setText(FromLocal8(settings_.RootFolder()));
    guestsCheck_->setChecked(settings_.AllowGuests());
    listenCheck_->setChecked(settings_.AutoListen());
    const tvn::ServerExtensions& extensions = settings_.Extensions();
    passiveCheck_->setChecked(extensions.passiveMode);
    passivePortsEdit_->setText(FromLocal8(tvn::PortRangeText(extensions.passivePorts)));
    extendedCheck_->setChecked(extensions.extendedCommands);
    fileManagementCheck_->setChecked(extensions.fileManagement);
    const tvn::ServerEncryption& encryption = settings_.Encryption();
    encryptionCombo_->setCurrentIndex(int(encryption.mode));
    certificateEdit_->setText(FromLocal8(encryption.certificateFile));
    keyEdit_->setText(FromLocal8(encryption.keyFile));
    announceCheck_->setChecked(settings_.Announce());
    transferLogEdit_->setText(FromLocal8(settings_.TransferLog()));
    QStringList lines;
    for (const std::string& line : settings_.Passwords().Lines())
        lines << FromLocal8(line);
    SetMemoLines(passwordMemo_, lines);
    lines.clear();
    for (const std::string& line : settings_.DownloadPasswords().Lines())
        lines << FromLocal8(line);
    SetMemoLines(downloadMemo_, lines);
}

void TMainForm::DocWrite(const QString& fileName) {
    const tvn::ProfileSettings saved = settings_;
    SetLocalAddress(addrEdit_->text());
    SetLocalPort(PortFieldValue(portEdit_));
    SetDynamicAddressing(dynamicCheck_->isChecked());
    SetRootFolder(rootEdit_->text());
    SetAllowGuests(guestsCheck_->isChecked());
    SetAutoListen(listenCheck_->isChecked());
    const auto ports = tvn::ParsePortRange(Local8(passivePortsEdit_->text().trimmed()));
    // What the fields hold that no daemon could serve is refused here, in one box that says
    // what to write instead; the document then adds none of its own.
    QString refusal;
    const QString address = addrEdit_->text().trimmed();
    if (!dynamicCheck_->isChecked() && !tvn::IsListenAddress(Local8(address)))
        refusal = tr("'%1' is not an IP address.  Listen on IP takes an IPv4 address such as "
                     "192.168.1.10, an IPv6 address such as 2001:db8::10, or nothing for every "
                     "address.")
                      .arg(address);
    else if (!ports)
        refusal = tr("Passive ports are two port numbers from 1 to 65535, the lower first, as in "
                     "50000-50100, or empty for any.");
    if (!refusal.isEmpty()) {
        settings_ = saved;
        ShowRootFolder();
        ShowError(this, refusal);
        throw TDocument::Reported{};
    }
    settings_.SetExtensions({passiveCheck_->isChecked(), extendedCheck_->isChecked(),
                             fileManagementCheck_->isChecked(), *ports});
    // The page has no control for session reuse: the profile's key is kept as it is.
    settings_.SetEncryption({tvn::Encryption(encryptionCombo_->currentIndex()),
                             Local8(certificateEdit_->text().trimmed()),
                             Local8(keyEdit_->text().trimmed()),
                             settings_.Encryption().sessionReuse});
    settings_.SetAnnounce(announceCheck_->isChecked());
    settings_.SetTransferLog(Local8(transferLogEdit_->text().trimmed()));
    std::vector<std::string> lines;
    for (const QString& line : MemoLines(passwordMemo_))
        lines.push_back(Local8(line));
    settings_.Passwords().SetLines(std::move(lines));
    lines.clear();
    for (const QString& line : MemoLines(downloadMemo_))
        lines.push_back(Local8(line));
    settings_.DownloadPasswords().SetLines(std::move(lines));
    try {
        tvn::WriteProfile(Local8(fileName), settings_);
        // The file is new now, its owner's alone, though its folder may still be open.
        untrusted_ = tvn::WhyOthersMayChangeProfile(Local8(fileName));
        ApplyExtensions();
    } catch (...) {
        // Logins follow the profile as last saved; a save that failed is not one. The document
        // reports the failure.
        settings_ = saved;
        ShowRootFolder();
        throw;
    }
    QStringList both;
    for (const std::string& warning :
         tvn::BothListsWarnings(settings_.Passwords(), settings_.DownloadPasswords()))
        both << FromLocal8(warning) + ".";
    ShowNotice(both.join('\n'));
}
