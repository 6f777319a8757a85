// SPDX-License-Identifier: MIT
// TDocument: the one-document life cycle of a form (New, Open, Save, Save As, the save query,
// the window title, the recent-files submenu kept in the settings, the file-type registration).
// It knows nothing of the contents: the owner's OnClear, OnRead and OnWrite handle them.
//
// Events are plain std::function callbacks rather than Qt signals, because the component must
// know whether one is assigned (OnGetModified is consulted only then) and must catch what a read
// or write handler throws. A read or write handler fails by throwing or by answering false; the
// component then shows one box, "Cannot open ..." / "Cannot save ...", with the reason a
// std::exception gave, and after a failed save offers Save As. A handler that has told the user
// already throws TDocument::Reported, and no second box follows.
// A failed read leaves a cleared, untitled document. A failed write leaves the document as it
// was (contents, file name, modified flag) and the saving operation answers false, so that a
// save query never goes on to discard changes that could not be stored.
//
// Life cycle: construct with the owning form as parent, set the properties, then call Loaded()
// once (it loads the recent-files list and registers the file type). Until then the title is
// not composed, so the form's own caption stands.
#pragma once

#include "filetype.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QAction;
class QWidget;

enum TDocSaveAction : std::uint8_t { saPromptToSave = 0, saAlwaysSave = 1, saNeverSave = 2 };

class TDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AutoRegister READ AutoRegister WRITE SetAutoRegister)
    Q_PROPERTY(QString RegKeyName READ RegKeyName WRITE SetRegKeyName)
    Q_PROPERTY(QString RegDescription READ RegDescription WRITE SetRegDescription)
    Q_PROPERTY(QString RegIconName READ RegIconName WRITE SetRegIconName)
    Q_PROPERTY(bool AutoShowModified READ AutoShowModified WRITE SetAutoShowModified)
    Q_PROPERTY(int MRUMax READ MRUMax WRITE SetMRUMax)
    Q_PROPERTY(QString MRUPath READ MRUPath WRITE SetMRUPath)
    Q_PROPERTY(QString ProgramName READ ProgramName WRITE SetProgramName)
    Q_PROPERTY(QString Description READ Description WRITE SetDescription)
    Q_PROPERTY(QString Extension READ Extension WRITE SetExtension)
    Q_PROPERTY(QString FilterOpen READ FilterOpen WRITE SetFilterOpen)
    Q_PROPERTY(QString FilterSave READ FilterSave WRITE SetFilterSave)
    Q_PROPERTY(QString UntitledFileName READ UntitledFileName WRITE SetUntitledFileName)
    Q_PROPERTY(bool AddToTitle READ AddToTitle WRITE SetAddToTitle)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
    Q_PROPERTY(QString FileName READ FileName)

public:
    using TNotifyEvent = std::function<void(TDocument& sender)>;
    // Answer false (or throw) when the file could not be read or written.
    using TNotifyDocEvent = std::function<bool(TDocument& sender, const QString& fileName)>;
    using TNotifyModifiedEvent = std::function<void(TDocument& sender, bool& isModified)>;
    // Answers whether the action that asks may go ahead.
    using TQueryEvent = std::function<bool(TDocument& sender)>;
    // Thrown by a read or write handler that has shown why it failed.
    struct Reported {};

    // The owner is the form whose caption carries the title (when it is a widget).
    explicit TDocument(QObject* owner = nullptr);
    ~TDocument() override;

    // Call once after the properties were set.
    void Loaded();

    bool New();
    bool Open();
    bool OpenFile(const QString& name);
    bool Save();
    bool SaveAs();
    bool SaveToFile(const QString& name);
    bool CloseQuery();

    // Full path of the current file; empty while untitled.
    QString FileName() const { return fileName_; }
    bool Modified() const { return modified_; }
    void SetModified(bool value);
    // The title last composed (also set as the owner's window title).
    QString Title() const { return title_; }

    bool AutoRegister() const { return autoRegister_; }
    void SetAutoRegister(bool v) { autoRegister_ = v; }
    QString RegKeyName() const { return regKeyName_; }
    void SetRegKeyName(const QString& v) { regKeyName_ = v; }
    QString RegDescription() const { return regDescription_; }
    void SetRegDescription(const QString& v) { regDescription_ = v; }
    // The icon theme's name of the program's icon, which the desktop shows for the type's
    // files; empty: the desktop's own.
    QString RegIconName() const { return regIconName_; }
    void SetRegIconName(const QString& v) { regIconName_ = v; }
    // With an entry ID, the registration's entry is also the program's launcher in the menu,
    // under that name (the installed entry's), with a generic name and categories.
    void SetLauncher(const QString& entryId, const QString& genericName,
                     const QString& categories) {
        launcherId_ = entryId;
        launcherGenericName_ = genericName;
        launcherCategories_ = categories;
    }
    // What the registration writes, as the properties stand.
    FileTypeRegistration Registration() const;
    bool AutoShowModified() const { return autoShowModified_; }
    void SetAutoShowModified(bool v) { autoShowModified_ = v; }
    // The submenu under which the recent files are listed; none: no recent-files list.
    QMenu* MRUMenu() const { return mruMenu_; }
    void SetMRUMenu(QMenu* menu) { mruMenu_ = menu; }
    int MRUMax() const { return mruMax_; }
    void SetMRUMax(int v) { mruMax_ = std::int16_t(v); }
    // "Software\Company\Program": the settings file and group holding "MRU Files".
    QString MRUPath() const { return mruPath_; }
    void SetMRUPath(const QString& v) { mruPath_ = v; }
    QString ProgramName() const { return programName_; }
    void SetProgramName(const QString& v);
    QString Description() const { return description_; }
    void SetDescription(const QString& v) { description_ = v; }
    QString Extension() const { return extension_; }
    void SetExtension(const QString& v) { extension_ = v; }
    QString FilterOpen() const { return filterOpen_; }
    void SetFilterOpen(const QString& v) { filterOpen_ = v; }
    QString FilterSave() const { return filterSave_; }
    void SetFilterSave(const QString& v) { filterSave_ = v; }
    QString UntitledFileName() const { return untitledFileName_; }
    void SetUntitledFileName(const QString& v);
    bool AddToTitle() const { return addToTitle_; }
    void SetAddToTitle(bool v) { addToTitle_ = v; }
    // Where Save As starts for an untitled document whose untitled name has no folder (made
    // when missing); empty: the dialog's default.
    QString DefaultFolder() const { return defaultFolder_; }
    void SetDefaultFolder(const QString& v) { defaultFolder_ = v; }
    TDocSaveAction SaveAction() const { return saveAction_; }
    void SetSaveAction(TDocSaveAction v) { saveAction_ = v; }

    TNotifyModifiedEvent OnGetModified;
    TNotifyEvent OnClear;
    TNotifyDocEvent OnRead;
    TNotifyDocEvent OnWrite;
    TNotifyEvent OnChangeModified;
    // The name Save As proposes for an untitled document; empty: the untitled name.
    std::function<QString(TDocument& sender)> OnProposeName;
    // Asked before a recent-file entry opens its file; false leaves the document as it is.
    TQueryEvent OnQueryOpenRecent;

    // The recent-file entries this component put under MRUMenu, in menu order.
    const QList<QAction*>& MRUItems() const { return mruItems_; }
    // What a recent-file entry does when chosen.
    void MRUItemClick(QObject* sender);

private:
    enum class MRUPosition { Top, End };

    bool QuerySave();
    void SetTitlePart(QString& part, const QString& v);
    QString DocumentFilter() const;
    void Clear();
    bool DoRead(const QString& name);
    bool DoWrite(const QString& name);
    // The handler's answer; a failure's reason in reason, none when it was reported already.
    bool RunDocEvent(const TNotifyDocEvent& handler, const QString& name, QString& reason,
                     bool& reported);
    // The boxes' title: the program's name.
    QString BoxTitle() const;
    void UpdateTitle();
    void AddToMRU(const QString& name, MRUPosition position);
    void LoadMRU();
    void SaveMRU();
    void ClearMRU();
    void RegisterFileType();
    QWidget* OwnerWidget() const;

    bool autoRegister_ = false;
    QString regKeyName_;
    QString regDescription_;
    QString regIconName_;
    QString launcherId_;
    QString launcherGenericName_;
    QString launcherCategories_;
    bool autoShowModified_ = false;
    QPointer<QMenu> mruMenu_;
    std::int16_t mruMax_ = 5;
    QString mruPath_;
    QString programName_;
    QString description_;
    QString extension_;
    QString filterOpen_;
    QString filterSave_;
    QString untitledFileName_;
    bool addToTitle_ = true;
    TDocSaveAction saveAction_ = saPromptToSave;
    QString defaultFolder_;

    bool loaded_ = false;
    QString fileName_;
    bool modified_ = false;
    QString title_;
    QList<QAction*> mruItems_;
};
