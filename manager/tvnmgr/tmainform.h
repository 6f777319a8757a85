// SPDX-License-Identifier: MIT
// TMainForm: the manager's one window. It starts and stops the daemon of the current profile,
// shows its users, edits the profile on the Settings and Passwords pages and answers the
// daemon's login questions from the profile as last saved.
#pragma once

#include "lan_announcer.h"
#include "profile_fields.h"
#include "profile_settings.h"
#include "tdocument.h"
#include "transfer_log.h"
#include "transfer_progress.h"
#include "tvnsrv.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QHash>
#include <QStringList>
#include <QWidget>

#include <chrono>

class ConnectCard;
class QCheckBox;
class QComboBox;
class QFrame;
class QLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TTipODay;

// The running daemon, or none. Process-wide: start-up and shutdown use it too.
extern FtpDaemonHandle DaemonHandle;

class TMainForm;
// The window DaemonNotify reaches, set while a TMainForm exists.
extern TMainForm* MainForm;

// The callback given to the library; it has no context argument, hence MainForm.
void DaemonNotify(int32_t event, LoginRequest* request);

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Start-up: shows the window and opens the first argument, or clears the profile.
    void FormCreate(const QStringList& arguments);

    bool IsListening() const { return DaemonHandle != nullptr; }
    void SetListening(bool listen);
    void RefreshUsers();
    // The daemon's UsersChanged: inside an event call the view waits for the call's end.
    void OnUsersChanged();
    // How long the row of a user who left stays before the daemon forgets the user.
    void SetDepartedLinger(std::chrono::milliseconds linger) { departedLinger_ = linger; }
    std::chrono::milliseconds DepartedLinger() const { return departedLinger_; }
    // False when the operator declined to stop the daemon; the calling command is abandoned.
    bool EnsureDaemonStopped();

    // The record's setters; SetRootFolder also shows the folder in the header.
    void SetLocalAddress(const QString& address);
    void SetLocalPort(int32_t port);
    void SetDynamicAddressing(bool on);
    void SetRootFolder(const QString& folder);
    void SetAllowGuests(bool on);
    void SetAutoListen(bool on);
    void SetModified(bool modified);

    const tvn::ProfileSettings& Settings() const { return settings_; }
    bool SettingsModified() const { return changes_.SettingsModified(); }
    bool ResetNeeded() const { return changes_.ResetNeeded(); }
    TDocument& Document() { return *doc_; }
    const ConnectCard& Card() const { return *connectCard_; }
    // The text colour of the status label (the blink swaps it).
    QColor StatusColor() const { return statusColor_; }

    // The wizard's Finish: its values into the fields, the profile saved, and the daemon
    // restarted with it when listen is set.
    void FinishWizard(const ProfileFields& fields, bool listen);

    // Handlers, named after their controls.
    void ListenBtnClick();
    void RefreshBtnClick();
    void KillBtnClick();
    void StatusViewChange();
    void ApplyBtnClick();
    void CloseBtnClick();
    void ProfileBtnClick();
    void New1Click();
    void Open1Click();
    void Save1Click();
    void SaveAs1Click();
    void Close1Click();
    void Help1Click();
    void BlinkTimerTimer();
    void Button1Click();
    void OnModified();
    void OnResetModified();
    void DynamicCheckClick();
    void DocClear();
    void DocRead(const QString& fileName);
    void DocWrite(const QString& fileName);
    void DocChangeModified();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The window is built area by area, each widget named where it is made; a new area of a
    // page is one more function and one line in the page's function.
    void BuildControls();
    QWidget* BuildHeader();
    QWidget* BuildUsersPage(QWidget* pages);
    QWidget* BuildSettingsPage(QWidget* pages);
    QLayout* BuildAddressRow(QWidget* page);
    QLayout* BuildRootFolderRow(QWidget* page);
    QLayout* BuildLoginOptions(QWidget* page);
    QWidget* BuildExtensionsGroup(QWidget* page);
    QWidget* BuildEncryptionGroup(QWidget* page);
    QWidget* BuildVisibilityGroup(QWidget* page);
    QWidget* BuildPasswordsPage(QWidget* pages);
    QLayout* BuildButtonRow();
    void BuildProfileMenu();
    // The tooltips of the controls whose captions can be misread.
    void DescribeControls();
    void ConnectControls();
    void WatchDaemonEvents();
    void BuildDocument();
    // Hands the profile's extensions to a running daemon.
    void ApplyExtensions();
    // Serves the profile's encryption from the daemon just started; false, with the reason in
    // refused, when the certificate cannot be had or the daemon refuses it.
    bool StartEncryption(std::string& refused);
    // The fingerprint of the certificate being served, or none, in the Settings page and the
    // header's tooltip.
    void ShowFingerprint(const QString& fingerprint);
    void CopyFingerprintBtnClick();
    // The connect card for the address the header shows, or none while not listening.
    void ShowConnectCard();
    // The LAN announcement of the daemon just started, when the profile asks for it.
    void StartAnnouncement(const std::string& address);
    void ReportAnnouncement(const std::string& line);

    // The new profile wizard over the cleared profile; its Finish fills and saves it.
    void RunWizard();
    bool FormCloseQuery();
    // "2 users are connected, and 1 transfer is running.", or empty with nobody connected.
    QString ConnectedUsersText() const;
    // Nobody is connected, or the operator agreed to the consequence for those who are, by the
    // button that says verb.
    bool MayCutOffUsers(const QString& consequence, const QString& verb);
    void PlaceWindow();
    // The profile named on the command line, or the offer to create it when there is none.
    void OpenNamedProfile(const QString& name);
    void StartListening();
    // The root folder exists, made with its missing parents when the operator agrees.
    bool RootFolderReady(const QString& root);
    // What the operator should know before the site is served has been said and accepted.
    bool SiteMayBeServed(const QString& site);
    void ShowStatus();
    // What the header shows for the address the daemon listens on.
    static QString ShownAddress(const QString& listening);
    void SetStatusColor(const QColor& color);
    // "Not Listening": the text's colour dimmed toward the panel's.
    QColor IdleStatusColor() const;
    // What the window derives from the palette, again whenever the theme changes.
    void ApplyPalette();
    QTreeWidgetItem* AddUserRow(UserHandle user, const UserInfo& info);
    // The progress cells and the total rate, twice a second while a transfer runs.
    void ShowProgress();
    // A download or upload of user that ended since the last look goes to the transfer log.
    void LogTransferEnd(UserHandle user, const UserInfo& info);
    void LogFinishedTransfers(); // LogTransferEnd for every user
    // The profile's transfer log, opened as listening starts; false once the reason is shown.
    bool OpenTransferLog();
    // Notes when each listed user who left was first seen so, and wakes when one is due.
    void KeepDeparted(const QSet<UserHandle>& departed);
    void ForgetDeparted();
    // The record's root folder in the header.
    void ShowRootFolder();
    // The record in the Settings and Passwords pages and the header.
    void ShowProfile();
    // Once per opened profile: what reading it found that the operator should know, as a line
    // in the window that stays until dismissed, so that nothing waits on the operator.
    void ShowProfileNotes(const QString& fileName, const tvn::ProfileNotes& notes);
    QWidget* BuildNoticeBar();
    // The line of notes, hidden when text is empty.
    void ShowNotice(const QString& text);

    // Header.
    QLabel* statusLabel_;
    QFrame* noticeBar_;
    QLabel* noticeLabel_;
    QLabel* rootLabel_;
    QLineEdit* dipEdit_;
    QLineEdit* dPortEdit_;
    ConnectCard* connectCard_;
    // Pages.
    QTabWidget* mainPageControl_;
    QTreeWidget* statusView_;
    QPushButton* refreshBtn_;
    QPushButton* killBtn_;
    QLabel* totalRateLabel_;
    QTimer* progressTimer_;
    QCheckBox* dynamicCheck_;
    QLineEdit* addrEdit_;
    QSpinBox* portEdit_;
    QLineEdit* rootEdit_;
    QCheckBox* guestsCheck_;
    QCheckBox* listenCheck_;
    QCheckBox* passiveCheck_;
    QLineEdit* passivePortsEdit_;
    QCheckBox* extendedCheck_;
    QCheckBox* fileManagementCheck_;
    QComboBox* encryptionCombo_;
    QLineEdit* certificateEdit_;
    QLineEdit* keyEdit_;
    QLineEdit* fingerprintEdit_;
    QPushButton* copyFingerprintBtn_;
    QLineEdit* transferLogEdit_;
    QCheckBox* announceCheck_;
    QPlainTextEdit* passwordMemo_;
    QPlainTextEdit* downloadMemo_;
    // Bottom row.
    QPushButton* button1_;
    QPushButton* profileBtn_;
    QPushButton* applyBtn_;
    QPushButton* closeBtn_;
    QPushButton* listenBtn_;
    // Components.
    QMenu* profileMenu_;
    QMenu* recentMenu_;
    QTimer* blinkTimer_;
    TDocument* doc_;
    TTipODay* tipODay_;

    tvn::ProfileSettings settings_;
    tvn::ProfileChanges changes_;
    // Why other users may change the profile as last read or saved: then it is not served.
    std::string untrusted_;
    QColor statusColor_;
    QSocketNotifier* daemonEvents_ = nullptr;
    QTimer* departedTimer_ = nullptr;
    QHash<UserHandle, QDeadlineTimer> departedSince_;
    QHash<UserHandle, QString> lastNames_;
    std::chrono::milliseconds departedLinger_ = std::chrono::minutes(1);
    tvn::TransferEnds ends_;
    bool inEventCall_ = false;
    bool usersChanged_ = false; // raised during the event call under way
    tvn::TransferLogFile transferLog_;
    tvn::LanAnnouncer announcer_{[this](const std::string& line) { ReportAnnouncement(line); }};
};
