// SPDX-License-Identifier: MIT
#include "tdocument.h"

#include "dialogs.h"
#include "filetype.h"
#include "registry.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QWidget>

#include <sys/stat.h>

namespace {

const QString kMRUGroup = QStringLiteral("MRU Files");

// Directory part (up to and including the last "/") and name part (the rest) of a path.
QString DirectoryPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString NamePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExpandFileName(const QString& name) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

// A folder as the user knows it: the home folder as "~", no final "/".
QString ShortFolder(const QString& folder) {
    QString shown =
        folder.endsWith(QLatin1Char('/')) && folder.size() > 1 ? folder.chopped(1) : folder;
    const QString home = QDir::homePath();
    if (shown == home || shown.startsWith(home + QLatin1Char('/')))
        shown.replace(0, home.size(), QStringLiteral("~"));
    return shown;
}

bool FileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Whether two full paths name one file. Letter case alone does not decide it: most Linux file
// systems tell "Site.ftp" from "SITE.FTP", a FAT stick does not; the file's identity does.
bool SameFile(const QString& a, const QString& b) {
    if (a == b)
        return true;
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

QString MruPathOf(const QAction* item) {
    return item->statusTip();
}

bool IsSeparator(const QAction* item) {
    return item->isSeparator();
}

// Items may be freed while their own click is being handled (a recent entry opens a file, which
// rebuilds the entries), so they are deleted once control is back in the event loop.
void FreeItem(QAction* item) {
    item->setParent(nullptr);
    item->deleteLater();
}

} // namespace

TDocument::TDocument(QObject* owner) : QObject(owner) {}

// The menu owns the items that are still attached; only the list itself goes.
TDocument::~TDocument() = default;

void TDocument::Loaded() {
    loaded_ = true;
    LoadMRU();
    SetModified(false);
    if (autoRegister_)
        RegisterFileType();
}

void TDocument::SetModified(bool value) {
    if (value == modified_)
        return;
    modified_ = value;
    UpdateTitle();
    if (OnChangeModified)
        OnChangeModified(*this);
}

void TDocument::SetProgramName(const QString& v) {
    SetTitlePart(programName_, v);
}

void TDocument::SetUntitledFileName(const QString& v) {
    SetTitlePart(untitledFileName_, v);
}

void TDocument::SetTitlePart(QString& part, const QString& v) {
    if (v == part)
        return;
    part = v;
    // Stored values are applied before loading, when the form's own caption still stands.
    if (loaded_)
        UpdateTitle();
}

QWidget* TDocument::OwnerWidget() const {
    return qobject_cast<QWidget*>(parent());
}

void TDocument::UpdateTitle() {
    const QString p = programName_;
    QString d = fileName_.isEmpty() ? untitledFileName_ : NamePart(fileName_);
    if (!addToTitle_)
        d.clear();
    QString t;
    if (!p.isEmpty() && !d.isEmpty())
        t = d + QLatin1String(" - ") + p;
    else if (p.isEmpty())
        t = d;
    else
        t = p;
    if (autoShowModified_ && modified_)
        t = QLatin1Char('*') + t;
    title_ = t;
    // On Linux the task bar shows the window's own title, so there is no separate one to set.
    if (QWidget* form = OwnerWidget())
        form->setWindowTitle(t);
}

bool TDocument::QuerySave() {
    switch (saveAction_) {
    case saNeverSave:
        return true;
    case saAlwaysSave:
        // Going on after a failed write would discard the changes it could not store.
        return fileName_.isEmpty() || Save();
    case saPromptToSave:
        break;
    }
    if (!modified_ && OnGetModified) {
        bool isModified = false;
        OnGetModified(*this, isModified);
        SetModified(isModified);
    }
    if (!modified_)
        return true;
    const QString name = fileName_.isEmpty() ? untitledFileName_ : fileName_;
    const MsgButton answer = CurrentDialogs().ShowMessage(
        OwnerWidget(), tr("Do you want to save your changes to '%1'?").arg(name), BoxTitle(),
        MsgKind::Confirmation, MsgButton::Yes | MsgButton::No | MsgButton::Cancel,
        {{MsgButton::Yes, tr("&Save")}, {MsgButton::No, tr("Do&n't Save")}});
    if (answer == MsgButton::Yes)
        return Save();
    return answer == MsgButton::No;
}

bool TDocument::CloseQuery() {
    // The recent list is stored whatever the answer, even when the close is abandoned.
    const bool answer = QuerySave();
    SaveMRU();
    return answer;
}

bool TDocument::New() {
    if (!CloseQuery())
        return false;
    Clear();
    return true;
}

void TDocument::Clear() {
    if (OnClear)
        OnClear(*this);
    fileName_.clear();
    SetModified(false);
    UpdateTitle();
}

bool TDocument::OpenFile(const QString& name) {
    const QString fullName = ExpandFileName(name);
    if (!fileName_.isEmpty() && SameFile(fileName_, fullName))
        return true;
    if (!New())
        return false;
    const bool read = DoRead(fullName);
    SetModified(false);
    AddToMRU(fileName_, MRUPosition::Top);
    // The document is cleared either way; the answer tells the owner whether the file is in it.
    return read;
}

bool TDocument::Open() {
    FileDialogRequest request;
    request.title = tr("Open");
    request.initialDir = DirectoryPart(fileName_);
    request.fileName = NamePart(fileName_);
    request.defaultExt = extension_;
    request.filter =
        !filterOpen_.isEmpty() ? filterOpen_ : DocumentFilter() + tr("|All Files (*.*)|*.*");
    request.hideReadOnly = true;
    request.fileMustExist = true;
    const QString chosen = CurrentDialogs().ChooseOpenFile(OwnerWidget(), request);
    if (chosen.isEmpty())
        return false;
    return OpenFile(chosen);
}

// "Description (*.ext)|*.ext": the filter of the dialogs when the owner gives none.
QString TDocument::DocumentFilter() const {
    return description_ + QLatin1String(" (*.") + extension_ + QLatin1String(")|*.") + extension_;
}

bool TDocument::Save() {
    if (fileName_.isEmpty())
        return SaveAs();
    if (!DoWrite(fileName_))
        return false;
    SetModified(false);
    return true;
}

bool TDocument::SaveAs() {
    FileDialogRequest request;
    request.title = tr("Save As");
    const QString source = fileName_.isEmpty() ? untitledFileName_ : fileName_;
    request.initialDir = DirectoryPart(source);
    request.fileName = NamePart(source);
    // An untitled document starts in the owner's folder for such files, named as it proposes.
    if (fileName_.isEmpty() && !defaultFolder_.isEmpty() && request.initialDir.isEmpty()) {
        QDir().mkpath(defaultFolder_);
        request.initialDir = defaultFolder_;
    }
    if (fileName_.isEmpty() && OnProposeName) {
        const QString proposed = OnProposeName(*this);
        if (!proposed.isEmpty())
            request.fileName = proposed;
    }
    request.defaultExt = extension_;
    request.filter = !filterSave_.isEmpty() ? filterSave_ : DocumentFilter();
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    const QString chosen = CurrentDialogs().ChooseSaveFile(OwnerWidget(), request);
    if (chosen.isEmpty())
        return false;
    return SaveToFile(chosen);
}

bool TDocument::SaveToFile(const QString& name) {
    if (!DoWrite(name))
        return false;
    AddToMRU(fileName_, MRUPosition::Top);
    SetModified(false);
    return true;
}

QString TDocument::BoxTitle() const {
    return programName_.isEmpty() ? QCoreApplication::applicationName() : programName_;
}

bool TDocument::RunDocEvent(const TNotifyDocEvent& handler, const QString& name, QString& reason,
                            bool& reported) {
    reason.clear();
    reported = false;
    if (!handler)
        return true;
    try {
        return handler(*this, name);
    } catch (const Reported&) {
        reported = true;
    } catch (const std::exception& error) {
        reason = QString::fromLocal8Bit(error.what());
    } catch (...) {
        // Whatever the handler ran into, the document reports it and goes on.
    }
    return false;
}

namespace {

// "What failed.", then the reason on a paragraph of its own when there is one.
QString WithReason(const QString& what, const QString& reason) {
    return reason.isEmpty() ? what : what + QLatin1String("\n\n") + reason + QLatin1Char('.');
}

} // namespace

bool TDocument::DoRead(const QString& name) {
    fileName_ = name;
    QString reason;
    bool reported = false;
    const bool read = RunDocEvent(OnRead, name, reason, reported);
    if (!read) {
        if (!reported)
            CurrentDialogs().ShowMessage(OwnerWidget(),
                                         WithReason(tr("Cannot open '%1'.").arg(fileName_), reason),
                                         BoxTitle(), MsgKind::Error, MsgButton::OK);
        fileName_.clear();
        Clear();
        LoadMRU();
    }
    UpdateTitle();
    return read;
}

bool TDocument::DoWrite(const QString& name) {
    const QString previous = fileName_;
    fileName_ = name; // the handler and the title see the name being written
    QString reason;
    bool reported = false;
    const bool written = RunDocEvent(OnWrite, name, reason, reported);
    if (written) {
        UpdateTitle();
        return true;
    }
    // The contents are all the user has of these changes: keep them, and the file they
    // belonged to, so that they can be saved elsewhere.
    fileName_ = previous;
    UpdateTitle();
    if (reported)
        return false;
    const MsgButton answer = CurrentDialogs().ShowMessage(
        OwnerWidget(), WithReason(tr("Cannot save '%1'.").arg(name), reason), BoxTitle(),
        MsgKind::Error, MsgButton::Yes | MsgButton::Cancel,
        {{MsgButton::Yes, tr("Save &As...")}, {MsgButton::Cancel, tr("&Close")}});
    return answer == MsgButton::Yes && SaveAs();
}

void TDocument::AddToMRU(const QString& name, MRUPosition position) {
    // Below one entry there is no list to keep.
    if (!mruMenu_ || !FileExists(name) || mruMax_ < 1)
        return;
    for (QAction* item : std::as_const(mruItems_))
        mruMenu_->removeAction(item);
    for (qsizetype i = 0; i < mruItems_.size(); ++i) {
        QAction* item = mruItems_[i];
        if (!IsSeparator(item) && SameFile(MruPathOf(item), name)) {
            mruItems_.removeAt(i);
            FreeItem(item);
            break;
        }
    }
    if (mruItems_.isEmpty() && !mruMenu_->actions().isEmpty()) {
        auto* separator = new QAction(mruMenu_);
        separator->setSeparator(true);
        separator->setText(QStringLiteral("-"));
        mruItems_.append(separator);
    }
    const bool hasSeparator = !mruItems_.isEmpty() && IsSeparator(mruItems_.first());
    const qsizetype fileCount = mruItems_.size() - (hasSeparator ? 1 : 0);
    for (qsizetype excess = fileCount - (mruMax_ - 1); excess > 0; --excess)
        FreeItem(mruItems_.takeLast());

    auto* item = new QAction(mruMenu_);
    item->setStatusTip(name);
    connect(item, &QAction::triggered, this, [this, item] { MRUItemClick(item); });
    if (position == MRUPosition::Top)
        mruItems_.insert(hasSeparator ? 1 : 0, item);
    else
        mruItems_.append(item);

    // Two files of one name are told apart by their folders; the tooltip holds the whole path.
    QHash<QString, int> named;
    for (const QAction* each : std::as_const(mruItems_))
        if (!IsSeparator(each))
            ++named[NamePart(MruPathOf(each))];
    int n = 1;
    for (QAction* each : std::as_const(mruItems_)) {
        if (!IsSeparator(each)) {
            const QString path = MruPathOf(each);
            QString shown = NamePart(path);
            if (named.value(shown) > 1)
                shown += QLatin1String(" (") + ShortFolder(DirectoryPart(path)) + QLatin1Char(')');
            // A literal & in a name is not a mnemonic.
            each->setText(QStringLiteral("&%1  ").arg(n) +
                          shown.replace(QLatin1Char('&'), QLatin1String("&&")));
            each->setToolTip(path);
            ++n;
        }
        mruMenu_->addAction(each);
    }
}

void TDocument::LoadMRU() {
    ClearMRU();
    if (!mruMenu_ || mruPath_.isEmpty())
        return;
    const auto key = OpenUserKey(mruPath_);
    key->beginGroup(kMRUGroup);
    for (int i = 1; i <= mruMax_; ++i) {
        const QString path = key->value(QStringLiteral("File%1").arg(i)).toString();
        if (path.isEmpty())
            break;
        AddToMRU(path, MRUPosition::End); // a vanished file is left out
    }
}

void TDocument::SaveMRU() {
    if (mruItems_.isEmpty() || mruPath_.isEmpty())
        return;
    const auto key = OpenUserKey(mruPath_);
    key->remove(kMRUGroup);
    key->beginGroup(kMRUGroup);
    int n = 1;
    for (const QAction* item : std::as_const(mruItems_)) {
        if (IsSeparator(item))
            continue;
        key->setValue(QStringLiteral("File%1").arg(n), MruPathOf(item));
        ++n;
    }
}

void TDocument::ClearMRU() {
    if (!mruMenu_)
        return;
    while (!mruItems_.isEmpty()) {
        QAction* item = mruItems_.takeFirst();
        mruMenu_->removeAction(item);
        FreeItem(item);
    }
}

void TDocument::MRUItemClick(QObject* sender) {
    const auto* item = qobject_cast<QAction*>(sender);
    if (!item || MruPathOf(item).isEmpty())
        return;
    if (OnQueryOpenRecent && !OnQueryOpenRecent(*this))
        return;
    OpenFile(MruPathOf(item));
}

FileTypeRegistration TDocument::Registration() const {
    // Qt gives the program's X11 windows the application name as their class.
    FileTypeRegistration registration{extension_,
                                      regKeyName_,
                                      regDescription_,
                                      programName_,
                                      QCoreApplication::applicationFilePath(),
                                      regIconName_,
                                      QCoreApplication::applicationName(),
                                      launcherId_,
                                      !launcherId_.isEmpty(),
                                      launcherGenericName_,
                                      launcherCategories_};
    return registration;
}

void TDocument::RegisterFileType() {
    if (extension_.isEmpty() || regKeyName_.isEmpty() || regDescription_.isEmpty())
        return;
    ::RegisterFileType(Registration());
}
