#include "tdocument.h"

#include "dialogs.h"
#include "filetype.h"
#include "registry.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

#include <sys/stat.h>

namespace {

const QString kMRUGroup = QStringLiteral("MRU Files");

// Directory part (up to and including the last "/") and name part (the rest) of a path.
QString directoryPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString namePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString expandFileName(const QString& name) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(name));
}

bool fileExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Whether two full paths name one file. Letter case alone does not decide it: most Linux file
// systems tell "Site.ftp" from "SITE.FTP", a FAT stick does not; the file's identity does.
bool sameFile(const QString& a, const QString& b) {
    if (a == b)
        return true;
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

QString mruPathOf(const QAction* item) {
    return item->statusTip();
}

bool isSeparator(const QAction* item) {
    return item->isSeparator();
}

// Items may be freed while their own click is being handled (a recent entry opens a file, which
// rebuilds the entries), so they are deleted once control is back in the event loop.
void freeItem(QAction* item) {
    item->setParent(nullptr);
    item->deleteLater();
}

} // namespace

TDocument::TDocument(QObject* owner) : QObject(owner) {}

// The menu owns the items that are still attached; only the list itself goes.
TDocument::~TDocument() = default;

void TDocument::Loaded() {
    m_loaded = true;
    LoadMRU();
    SetModified(false);
    if (m_autoRegister)
        RegisterFileType();
}

void TDocument::SetModified(bool value) {
    if (value == m_modified)
        return;
    m_modified = value;
    UpdateTitle();
    if (OnChangeModified)
        OnChangeModified(*this);
}

void TDocument::SetProgramName(const QString& v) {
    SetTitlePart(m_programName, v);
}

void TDocument::SetUntitledFileName(const QString& v) {
    SetTitlePart(m_untitledFileName, v);
}

void TDocument::SetTitlePart(QString& part, const QString& v) {
    if (v == part)
        return;
    part = v;
    // Stored values are applied before loading, when the form's own caption still stands.
    if (m_loaded)
        UpdateTitle();
}

QWidget* TDocument::ownerWidget() const {
    return qobject_cast<QWidget*>(parent());
}

void TDocument::UpdateTitle() {
    const QString p = m_programName;
    QString d = m_fileName.isEmpty() ? m_untitledFileName : namePart(m_fileName);
    if (!m_addToTitle)
        d.clear();
    QString t;
    if (!p.isEmpty() && !d.isEmpty())
        t = d + QLatin1String(" - ") + p;
    else if (p.isEmpty())
        t = d;
    else
        t = p;
    if (m_autoShowModified && m_modified)
        t = QLatin1Char('*') + t;
    m_title = t;
    // On Linux the task bar shows the window's own title, so there is no separate one to set.
    if (QWidget* form = ownerWidget())
        form->setWindowTitle(t);
}

bool TDocument::QuerySave() {
    switch (m_saveAction) {
    case saNeverSave:
        return true;
    case saAlwaysSave:
        // Going on after a failed write would discard the changes it could not store.
        return m_fileName.isEmpty() || Save();
    case saPromptToSave:
        break;
    }
    if (!m_modified && OnGetModified) {
        bool isModified = false;
        OnGetModified(*this, isModified);
        SetModified(isModified);
    }
    if (!m_modified)
        return true;
    const QString name = m_fileName.isEmpty() ? m_untitledFileName : m_fileName;
    const MsgButton answer = CurrentDialogs().ShowMessage(
        ownerWidget(),
        QLatin1String("Do you want to save your changes to '") + name + QLatin1String("'?"),
        QStringLiteral("Confirm"), MsgKind::Confirmation,
        MsgButton::Yes | MsgButton::No | MsgButton::Cancel);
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
    m_fileName.clear();
    SetModified(false);
    UpdateTitle();
}

bool TDocument::OpenFile(const QString& name) {
    const QString fullName = expandFileName(name);
    if (!m_fileName.isEmpty() && sameFile(m_fileName, fullName))
        return true;
    if (!New())
        return false;
    const bool read = DoRead(fullName);
    SetModified(false);
    AddToMRU(m_fileName, MRUPosition::Top);
    // The document is cleared either way; the answer tells the owner whether the file is in it.
    return read;
}

bool TDocument::Open() {
    FileDialogRequest request;
    request.title = QStringLiteral("Open");
    request.initialDir = directoryPart(m_fileName);
    request.fileName = namePart(m_fileName);
    request.defaultExt = m_extension;
    request.filter = !m_filterOpen.isEmpty()
                         ? m_filterOpen
                         : DocumentFilter() + QLatin1String("|All Files (*.*)|*.*");
    request.hideReadOnly = true;
    request.fileMustExist = true;
    const QString chosen = CurrentDialogs().ChooseOpenFile(ownerWidget(), request);
    if (chosen.isEmpty())
        return false;
    return OpenFile(chosen);
}

// "Description (*.ext)|*.ext": the filter of the dialogs when the owner gives none.
QString TDocument::DocumentFilter() const {
    return m_description + QLatin1String(" (*.") + m_extension + QLatin1String(")|*.") +
           m_extension;
}

bool TDocument::Save() {
    if (m_fileName.isEmpty())
        return SaveAs();
    if (!DoWrite(m_fileName))
        return false;
    SetModified(false);
    return true;
}

bool TDocument::SaveAs() {
    FileDialogRequest request;
    request.title = QStringLiteral("Save As");
    const QString source = m_fileName.isEmpty() ? m_untitledFileName : m_fileName;
    request.initialDir = directoryPart(source);
    request.fileName = namePart(source);
    request.defaultExt = m_extension;
    request.filter = !m_filterSave.isEmpty() ? m_filterSave : DocumentFilter();
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    const QString chosen = CurrentDialogs().ChooseSaveFile(ownerWidget(), request);
    if (chosen.isEmpty())
        return false;
    return SaveToFile(chosen);
}

bool TDocument::SaveToFile(const QString& name) {
    if (!DoWrite(name))
        return false;
    AddToMRU(m_fileName, MRUPosition::Top);
    SetModified(false);
    return true;
}

bool TDocument::RunDocEvent(const TNotifyDocEvent& handler, const QString& name) {
    if (!handler)
        return true;
    try {
        return handler(*this, name);
    } catch (...) {
        // Whatever the handler ran into, the document reports it and goes on.
        return false;
    }
}

bool TDocument::DoRead(const QString& name) {
    m_fileName = name;
    const bool read = RunDocEvent(OnRead, name);
    if (!read) {
        CurrentDialogs().ShowMessage(
            ownerWidget(), QLatin1String("Cannot read '") + m_fileName + QLatin1Char('\''),
            QStringLiteral("Warning"), MsgKind::Warning, MsgButton::OK);
        m_fileName.clear();
        Clear();
        LoadMRU();
    }
    UpdateTitle();
    return read;
}

bool TDocument::DoWrite(const QString& name) {
    const QString previous = m_fileName;
    m_fileName = name; // the handler and the title see the name being written
    const bool written = RunDocEvent(OnWrite, name);
    if (!written) {
        CurrentDialogs().ShowMessage(
            ownerWidget(), QLatin1String("Cannot write to '") + m_fileName + QLatin1Char('\''),
            QStringLiteral("Warning"), MsgKind::Warning, MsgButton::OK);
        // The contents are all the user has of these changes: keep them, and the file they
        // belonged to, so that they can be saved elsewhere.
        m_fileName = previous;
    }
    UpdateTitle();
    return written;
}

void TDocument::AddToMRU(const QString& name, MRUPosition position) {
    // Below one entry there is no list to keep.
    if (!m_mruMenu || !fileExists(name) || m_mruMax < 1)
        return;
    for (QAction* item : std::as_const(m_mruItems))
        m_mruMenu->removeAction(item);
    for (qsizetype i = 0; i < m_mruItems.size(); ++i) {
        QAction* item = m_mruItems[i];
        if (!isSeparator(item) && sameFile(mruPathOf(item), name)) {
            m_mruItems.removeAt(i);
            freeItem(item);
            break;
        }
    }
    if (m_mruItems.isEmpty() && !m_mruMenu->actions().isEmpty()) {
        auto* separator = new QAction(m_mruMenu);
        separator->setSeparator(true);
        separator->setText(QStringLiteral("-"));
        m_mruItems.append(separator);
    }
    const bool hasSeparator = !m_mruItems.isEmpty() && isSeparator(m_mruItems.first());
    const qsizetype fileCount = m_mruItems.size() - (hasSeparator ? 1 : 0);
    for (qsizetype excess = fileCount - (m_mruMax - 1); excess > 0; --excess)
        freeItem(m_mruItems.takeLast());

    auto* item = new QAction(m_mruMenu);
    item->setStatusTip(name);
    connect(item, &QAction::triggered, this, [this, item] { MRUItemClick(item); });
    if (position == MRUPosition::Top)
        m_mruItems.insert(hasSeparator ? 1 : 0, item);
    else
        m_mruItems.append(item);

    int n = 1;
    for (QAction* each : std::as_const(m_mruItems)) {
        if (!isSeparator(each)) {
            each->setText(QStringLiteral("&%1  ").arg(n) + namePart(mruPathOf(each)));
            ++n;
        }
        m_mruMenu->addAction(each);
    }
}

void TDocument::LoadMRU() {
    ClearMRU();
    if (!m_mruMenu || m_mruPath.isEmpty())
        return;
    const auto key = OpenUserKey(m_mruPath);
    key->beginGroup(kMRUGroup);
    for (int i = 1; i <= m_mruMax; ++i) {
        const QString path = key->value(QStringLiteral("File%1").arg(i)).toString();
        if (path.isEmpty())
            break;
        AddToMRU(path, MRUPosition::End); // a vanished file is left out
    }
}

void TDocument::SaveMRU() {
    if (m_mruItems.isEmpty() || m_mruPath.isEmpty())
        return;
    const auto key = OpenUserKey(m_mruPath);
    key->remove(kMRUGroup);
    key->beginGroup(kMRUGroup);
    int n = 1;
    for (const QAction* item : std::as_const(m_mruItems)) {
        if (isSeparator(item))
            continue;
        key->setValue(QStringLiteral("File%1").arg(n), mruPathOf(item));
        ++n;
    }
}

void TDocument::ClearMRU() {
    if (!m_mruMenu)
        return;
    while (!m_mruItems.isEmpty()) {
        QAction* item = m_mruItems.takeFirst();
        m_mruMenu->removeAction(item);
        freeItem(item);
    }
}

void TDocument::MRUItemClick(QObject* sender) {
    const auto* item = qobject_cast<QAction*>(sender);
    if (item && !mruPathOf(item).isEmpty())
        OpenFile(mruPathOf(item));
}

void TDocument::RegisterFileType() {
    if (m_extension.isEmpty() || m_regKeyName.isEmpty() || m_regDescription.isEmpty())
        return;
    ::RegisterFileType({m_extension, m_regKeyName, m_regDescription, m_programName,
                        QCoreApplication::applicationFilePath()});
}
