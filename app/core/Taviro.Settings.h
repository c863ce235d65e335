/*
 * Keeps user settings in plain member fields and opens them to the program by three routes: Qt
 * properties by name, abstract interfaces, and direct calls on the class. A change runs from a
 * setter to the field and then to NotifyPropertyChanged with the property's name. The base class
 * offers assign as the common form of that path, and the derived class adds a similar helper for
 * fonts. Settings that are lists are held as pointers, so edits inside them bypass the setters and
 * come back through the notification handlers instead. SetDefaults is virtual and runs through
 * both levels, which is what lets a reset restore the whole object from either one.
 */
#pragma once
// The one object that holds every user setting. TTaviroBaseSettings keeps what the database and
// SQL layers read, TTaviroSettings adds the user interface, start-up and cache settings. Every
// setting is a published property: bindings and the options dialog reach them by name, and
// each real change is announced by name to the observers.
//
// The constructor touches nothing but the object itself (the options dialog edits a clone);
// reading and writing the settings file belong to the settings service.
#include "Taviro.SettingsIntf.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"
#include "Vmx.PersistedProperties.h"
#include "Vmx.PlacementSettings.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UISettings.h"
#include "Vmx.ValueTypes.h"

#include <array>

// The properties below have pointer types that are only forward-declared here. The code moc
// generates for them needs the complete types, and these lines add the includes to that generated
// code alone, so users of this header don't pay for them.
Q_MOC_INCLUDE("Taviro.DbCache.h")
Q_MOC_INCLUDE("Taviro.FileAssociations.h")
Q_MOC_INCLUDE("Vmx.DbCommon.TypeMappingExt.h")
Q_MOC_INCLUDE("Vmx.SQLite3.Extensions.h")
Q_MOC_INCLUDE("Vmx.SyntaxHighlighterList.h")

class QFont;

namespace vmx {
// A forward declaration is enough because this header uses the type only by pointer and by
// reference. Code that calls into the list must include its own header.
class TVmxSyntaxHighlighterList;
}

namespace taviro {

// The built-in code templates: the default of CodeTemplates.
const QString &BuiltInCodeTemplates();

// The font a stored font description stands for; with FixedPitchFallback a missing family
// falls back to a monospaced one, as the editors need.
QFont ToQFont(const vmx::TFont &Font, bool FixedPitchFallback);

// The extensions always taken for database files, sorted.
QStringList BuiltInDBExtensions();

// The base that leads to QObject has to stay first in the list, as moc and the casts it generates
// require. The Q_PROPERTY lines have no NOTIFY signal, so Qt's own change signals don't cover
// these properties; observers depend on the name given to NotifyPropertyChanged. Renaming a
// property therefore means changing the string its setter passes too, and the compiler won't catch
// a mismatch.
class TTaviroBaseSettings : public vmx::TNotifyPropertyChanged,
                            public vmx::IKeyValueSettings,
                            public ITaviroBaseSettings,
                            public vmx::IPersistedProperties
{
    Q_OBJECT
    Q_PROPERTY(QString Language READ GetLanguage WRITE SetLanguage)
    Q_PROPERTY(QStringList StoredProperties READ GetStoredProperties WRITE SetStoredProperties)
    Q_PROPERTY(QStringList StoredValues READ GetStoredValues WRITE SetStoredValues)
    Q_PROPERTY(bool RememberOpenDatabases READ GetRememberOpenDatabases WRITE SetRememberOpenDatabases)
    Q_PROPERTY(bool RememberEncryptionKeys READ GetRememberEncryptionKeys WRITE SetRememberEncryptionKeys)
    Q_PROPERTY(bool SortDatabases READ GetSortDatabases WRITE SetSortDatabases)
    Q_PROPERTY(bool UseDefaultAlias READ GetUseDefaultAlias WRITE SetUseDefaultAlias)
    Q_PROPERTY(bool OpenDatabasesAsReadOnly READ GetOpenDatabasesAsReadOnly WRITE SetOpenDatabasesAsReadOnly)
    Q_PROPERTY(bool AlwaysShowOpenOptionsDialog READ GetAlwaysShowOpenOptionsDialog WRITE SetAlwaysShowOpenOptionsDialog)
    Q_PROPERTY(taviro::TCapitalization Capitalization READ GetCapitalization WRITE SetCapitalization)
    Q_PROPERTY(taviro::TQuoteChars QuoteChars READ GetQuoteChars WRITE SetQuoteChars)
    Q_PROPERTY(QString DefaultEncryptionKey READ GetDefaultEncryptionKey WRITE SetDefaultEncryptionKey)
    Q_PROPERTY(QString SQLiteLibrary READ GetSQLiteLibrary WRITE SetSQLiteLibrary)
    Q_PROPERTY(vmx::TDLTypeMappingsExt *TypeMappings READ GetTypeMappings WRITE SetTypeMappings)
    Q_PROPERTY(int CheckUpdateDays READ GetCheckUpdateDays WRITE SetCheckUpdateDays)
    Q_PROPERTY(bool ShowRecordNumbers READ GetShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(bool ShowRowid READ GetShowRowid WRITE SetShowRowid)
    Q_PROPERTY(bool AutoRefreshData READ GetAutoRefreshData WRITE SetAutoRefreshData)
    Q_PROPERTY(QStringList RecentDatabases READ GetRecentDatabases WRITE SetRecentDatabases)
    Q_PROPERTY(QStringList RecentSQLScripts READ GetRecentSQLScripts WRITE SetRecentSQLScripts)
    Q_PROPERTY(QStringList RecentScripts READ GetRecentScripts WRITE SetRecentScripts)
    Q_PROPERTY(QStringList DefaultDBExtensions READ GetDefaultDBExtensions WRITE SetDefaultDBExtensions)
    Q_PROPERTY(vmx::TFileAssociationList *FileAssociations READ GetFileAssociations WRITE SetFileAssociations)
    Q_PROPERTY(bool CodeCompletionEnabled READ GetCodeCompletionEnabled WRITE SetCodeCompletionEnabled)
    Q_PROPERTY(bool CodeCompletionAutoInvoke READ GetCodeCompletionAutoInvoke WRITE SetCodeCompletionAutoInvoke)
    Q_PROPERTY(int CodeCompletionDelay READ GetCodeCompletionDelay WRITE SetCodeCompletionDelay)
    Q_PROPERTY(bool CodeTemplateEnabled READ GetCodeTemplateEnabled WRITE SetCodeTemplateEnabled)
    Q_PROPERTY(QString CodeTemplates READ GetCodeTemplates WRITE SetCodeTemplates)
    Q_PROPERTY(bool AutoInstallGenericCollations READ GetAutoInstallGenericCollations WRITE SetAutoInstallGenericCollations)
    Q_PROPERTY(vmx::storage::TTimeType TimeType READ GetTimeType WRITE SetTimeType)
    Q_PROPERTY(vmx::storage::TNumTimeType NumTimeType READ GetNumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(vmx::storage::TGuidType GuidType READ GetGuidType WRITE SetGuidType)


public:
    using Interfaces = vmx::InterfaceList<vmx::IKeyValueSettings, ITaviroBaseSettings, vmx::ITaviroBaseSettings,
                                          vmx::IPersistedProperties>;

    // Q_INVOKABLE lets QMetaObject::newInstance create the object from its meta object, without
    // naming the class. While this constructor runs, virtual calls stop at this class: a
    // SetDefaults call made here would not reach the fields of TTaviroSettings.
    Q_INVOKABLE explicit TTaviroBaseSettings(QObject *parent = nullptr);
    // When this body runs on a TTaviroSettings object, the derived part is already destroyed. A
    // notification arriving now can rely only on the base fields and the base versions of virtual
    // methods.
    ~TTaviroBaseSettings() override;

    // Puts back the defaults; the settings that users build up over time (recent files,
    // remembered databases, keys, paths, stored values) are kept.
    virtual void SetDefaults();

    // The value after the first "=" of the first line whose name equals Key, letter case
    // ignored; empty when there is none.
    QString GetValues(const QString &Key) override;
    // An empty Value removes the line.
    void SetValues(const QString &Key, const QString &Value) override;

    // Returns the same field as GetDefaultDBExtensions. Both names are overrides, so a change to
    // how the list is produced has to be made in both.
    QStringList DefaultDBExtensions() const override { return m_defaultDBExtensions; }

    // Getters that return strings and lists by value hand out a copy, implicitly shared by Qt
    // until one side writes. Changing the result alters neither the setting nor what observers
    // know; the new value has to go back through the setter.
    QString GetLanguage() const override { return m_language; }
    void SetLanguage(const QString &Value) override;
    // Not const, unlike most getters here, so it cannot be called through a const pointer or
    // reference to the settings. GetStoredValues and GetPlacements share this limit.
    QStringList GetStoredProperties() override { return m_storedProperties; }
    void SetStoredProperties(const QStringList &Value) override;
    // Not marked override: it serves the StoredValues property, and callers need this class or the
    // property name to reach it.
    QStringList GetStoredValues() { return m_storedValues; }
    void SetStoredValues(const QStringList &Value);
    bool GetRememberOpenDatabases() const override { return m_rememberOpenDatabases; }
    void SetRememberOpenDatabases(bool Value) override;
    bool GetRememberEncryptionKeys() const override { return m_rememberEncryptionKeys; }
    void SetRememberEncryptionKeys(bool Value) override;
    bool GetSortDatabases() const override { return m_sortDatabases; }
    void SetSortDatabases(bool Value) override;
    bool GetUseDefaultAlias() const override { return m_useDefaultAlias; }
    void SetUseDefaultAlias(bool Value) override;
    bool GetOpenDatabasesAsReadOnly() const override { return m_openDatabasesAsReadOnly; }
    void SetOpenDatabasesAsReadOnly(bool Value) override;
    bool GetAlwaysShowOpenOptionsDialog() const override { return m_alwaysShowOpenOptionsDialog; }
    void SetAlwaysShowOpenOptionsDialog(bool Value) override;
    TCapitalization GetCapitalization() const override { return m_capitalization; }
    // The Q_PROPERTY line spells this type as taviro::TCapitalization although the namespace is
    // already open. Moc keeps type names as text, and lookups by name need the qualified form, so
    // keep the prefix when adding enumeration properties.
    void SetCapitalization(TCapitalization Value) override;
    TQuoteChars GetQuoteChars() const override { return m_quoteChars; }
    void SetQuoteChars(TQuoteChars Value) override;
    QString GetDefaultEncryptionKey() const override { return m_defaultEncryptionKey; }
    void SetDefaultEncryptionKey(const QString &Value) override;
    QString GetSQLiteLibrary() const override { return m_sQLiteLibrary; }
    void SetSQLiteLibrary(const QString &Value) override;
    // The method is const but the pointer it returns is not, so a holder of const settings can
    // still edit the list. Such edits leave m_typeMappings itself unchanged, which is why they are
    // reported by typeMappingsNotify and not by comparing the field in a setter.
    vmx::TDLTypeMappingsExt *GetTypeMappings() const override { return m_typeMappings; }
    void SetTypeMappings(vmx::TDLTypeMappingsExt *Value) override;
    int GetCheckUpdateDays() const override { return m_checkUpdateDays; }
    void SetCheckUpdateDays(int Value) override;
    bool GetShowRecordNumbers() const override { return m_showRecordNumbers; }
    void SetShowRecordNumbers(bool Value) override;
    bool GetShowRowid() const override { return m_showRowid; }
    void SetShowRowid(bool Value) override;
    bool GetAutoRefreshData() const override { return m_autoRefreshData; }
    void SetAutoRefreshData(bool Value) override;
    QStringList GetRecentDatabases() const override { return m_recentDatabases; }
    // Takes the whole list. To add one entry, a caller reads the list, changes its copy and sets
    // it back; that also gives observers one announcement for the whole edit instead of one for
    // each step.
    void SetRecentDatabases(const QStringList &Value) override;
    QStringList GetRecentSQLScripts() const override { return m_recentSQLScripts; }
    void SetRecentSQLScripts(const QStringList &Value) override;
    QStringList GetRecentScripts() const override { return m_recentScripts; }
    void SetRecentScripts(const QStringList &Value) override;
    QStringList GetDefaultDBExtensions() const override { return m_defaultDBExtensions; }
    // A list set here lasts until the next rebuildDefaultDBExtensions, which composes the value
    // anew from the built-in extensions and the file associations. An extension meant to stay
    // belongs in one of those two sources.
    void SetDefaultDBExtensions(const QStringList &Value) override;
    // Edits made through this pointer also affect DefaultDBExtensions, since the associations are
    // one of the sources that list is built from.
    vmx::TFileAssociationList *GetFileAssociations() const override { return m_fileAssociations; }
    void SetFileAssociations(vmx::TFileAssociationList *Value) override;
    bool GetCodeCompletionEnabled() const override { return m_codeCompletionEnabled; }
    void SetCodeCompletionEnabled(bool Value) override;
    bool GetCodeCompletionAutoInvoke() const override { return m_codeCompletionAutoInvoke; }
    void SetCodeCompletionAutoInvoke(bool Value) override;
    int GetCodeCompletionDelay() const override { return m_codeCompletionDelay; }
    void SetCodeCompletionDelay(int Value) override;
    bool GetCodeTemplateEnabled() const override { return m_codeTemplateEnabled; }
    void SetCodeTemplateEnabled(bool Value) override;
    QString GetCodeTemplates() const override { return m_codeTemplates; }
    void SetCodeTemplates(const QString &Value) override;
    bool GetAutoInstallGenericCollations() const override { return m_autoInstallGenericCollations; }
    void SetAutoInstallGenericCollations(bool Value) override;
    vmx::storage::TTimeType GetTimeType() const override { return m_timeType; }
    void SetTimeType(vmx::storage::TTimeType Value) override;
    vmx::storage::TNumTimeType GetNumTimeType() const override { return m_numTimeType; }
    void SetNumTimeType(vmx::storage::TNumTimeType Value) override;
    vmx::storage::TGuidType GetGuidType() const override { return m_guidType; }
    void SetGuidType(vmx::storage::TGuidType Value) override;


protected:
    // Stores Value and announces Name, when it differs from Field.
    template <class T>
    void assign(T &field, const T &value, const QString &name)
    {
        // Both arguments must have exactly the same type T, which also needs an operator==. For
        // string lists the comparison covers order and letter case, so the same entries in another
        // order count as a change. If value refers to the field itself, the test succeeds and
        // nothing happens. Example: with CheckUpdateDays at 7, assigning 7 returns here without a
        // notification, while assigning 14 goes on to store and announce it.
        if (field == value)
            return;
        // Stored before the announcement, so an observer that reads the property back gets the new
        // value. It also ends loops: an observer that sets the same value again from its handler
        // finds the field equal and returns at the test above.
        field = value;
        NotifyPropertyChanged(name);
    }
    // DefaultDBExtensions: the built-in extensions and those of the file associations but
    // Leaving.
    void rebuildDefaultDBExtensions(const QObject *leaving = nullptr);

private:
    // Working state and not a setting: it has no Q_PROPERTY, so neither bindings nor code that
    // walks the properties will see it.
    bool m_assigningFileAssociations = false;

    // Reports changes made inside the TypeMappings list, which the setter can't notice because the
    // pointer stays the same.
    void typeMappingsNotify(QObject *sender, QObject *item, vmx::TVmxCollectionNotification action);
    // The counterpart for FileAssociations. An association on its way out may still be in the list
    // when its removal is reported; rebuildDefaultDBExtensions takes such an item as leaving and
    // skips it. Suppose the built-in extensions were db and db3 and one association added s3db: a
    // plain rebuild gives three extensions, and a rebuild with that association as leaving gives
    // two.
    void fileAssociationsNotify(QObject *sender, QObject *item, vmx::TVmxCollectionNotification action);

    // The initial values of the fields from here on are neutral starting points and not the
    // user-visible defaults, which SetDefaults supplies. CodeTemplates shows the difference: its
    // field starts empty, while its default is the text from BuiltInCodeTemplates.
    QString m_language;
    QStringList m_storedProperties;
    QStringList m_storedValues;
    // The explicit initialisers matter because assign reads the old value before it writes. An
    // uninitialised bool or int would make that first comparison undefined. They also mean that
    // setting false on a fresh false field announces nothing.
    bool m_rememberOpenDatabases = false;
    bool m_rememberEncryptionKeys = false;
    bool m_sortDatabases = false;
    bool m_useDefaultAlias = false;
    bool m_openDatabasesAsReadOnly = false;
    bool m_alwaysShowOpenOptionsDialog = false;
    // Empty braces give an enumeration the value zero, whatever enumerator that is. Reordering the
    // enumerators would change this starting value without any edit here.
    TCapitalization m_capitalization{};
    TQuoteChars m_quoteChars{};
    QString m_defaultEncryptionKey;
    QString m_sQLiteLibrary;
    // Null until the list is put in place, and GetTypeMappings returns it without a check. The
    // same holds for m_fileAssociations.
    vmx::TDLTypeMappingsExt *m_typeMappings = nullptr;
    int m_checkUpdateDays = 0;
    bool m_showRecordNumbers = false;
    bool m_showRowid = false;
    bool m_autoRefreshData = false;
    QStringList m_recentDatabases;
    QStringList m_recentSQLScripts;
    QStringList m_recentScripts;
    // A derived value kept as a field, so reading it costs no rebuild. It has to be rebuilt when
    // the file associations change, or readers get an outdated list.
    QStringList m_defaultDBExtensions;
    vmx::TFileAssociationList *m_fileAssociations = nullptr;
    bool m_codeCompletionEnabled = false;
    bool m_codeCompletionAutoInvoke = false;
    int m_codeCompletionDelay = 0;
    bool m_codeTemplateEnabled = false;
    QString m_codeTemplates;
    bool m_autoInstallGenericCollations = false;
    vmx::storage::TTimeType m_timeType{};
    vmx::storage::TNumTimeType m_numTimeType{};
    vmx::storage::TGuidType m_guidType{};

};

// Adds its interfaces to those of the base, which stays first because it carries QObject. The
// nested Interfaces list names the base's list instead of repeating its entries, so an interface
// added there is part of this one as well; an interface new to this class must be added both to
// the bases and to the list.
class TTaviroSettings : public TTaviroBaseSettings,
                        public vmx::IResetable,
                        public ITaviroStartupSettings,
                        public ITaviroUISettings,
                        public ITaviroDbCacheSettings,
                        public vmx::IPlacementSettings,
                        public vmx::IUISettings
{
    Q_OBJECT
    Q_PROPERTY(vmx::TFont ApplicationFont READ ApplicationFont WRITE SetApplicationFont)
    Q_PROPERTY(vmx::TFont MenuFont READ MenuFont WRITE SetMenuFont)
    Q_PROPERTY(vmx::TFont EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(bool ShowToolbar READ GetShowToolbar WRITE SetShowToolbar)
    Q_PROPERTY(bool LargeToolbarIcons READ GetLargeToolbarIcons WRITE SetLargeToolbarIcons)
    Q_PROPERTY(QString LookAndFeel READ GetLookAndFeel WRITE SetLookAndFeel)
    Q_PROPERTY(bool ShowFilter READ GetShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool CellSelect READ GetCellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowCellHints READ GetShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool CellAutoHeight READ GetCellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(bool ShowImages READ GetShowImages WRITE SetShowImages)
    Q_PROPERTY(int MaxBlobSize READ GetMaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(bool ShowEditButtons READ GetShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(bool ShowNullValues READ GetShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ GetShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(vmx::uisettings::TShowResults ShowResults READ GetShowResults WRITE SetShowResults)
    Q_PROPERTY(bool ThumbTracking READ GetThumbTracking WRITE SetThumbTracking)
    Q_PROPERTY(int MaxTextSize READ GetMaxTextSize WRITE SetMaxTextSize)
    Q_PROPERTY(bool HighlightSuspiciousValues READ GetHighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(bool DblClickOpensRecordEditor READ GetDblClickOpensRecordEditor WRITE SetDblClickOpensRecordEditor)
    Q_PROPERTY(bool WordWrap READ GetWordWrap WRITE SetWordWrap)
    Q_PROPERTY(int TabWidth READ GetTabWidth WRITE SetTabWidth)
    Q_PROPERTY(bool SmartTabs READ GetSmartTabs WRITE SetSmartTabs)
    Q_PROPERTY(bool SingleInstance READ GetSingleInstance WRITE SetSingleInstance)
    Q_PROPERTY(bool ShowObjectDetails READ GetShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool ShowRecordCounts READ GetShowRecordCounts WRITE SetShowRecordCounts)
    Q_PROPERTY(bool AutoSaveFiles READ GetAutoSaveFiles WRITE SetAutoSaveFiles)
    Q_PROPERTY(bool GroupObjectsByType READ GetGroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GetGroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(bool ShowSystemTables READ GetShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ GetShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(bool ShowConstraintNames READ GetShowConstraintNames WRITE SetShowConstraintNames)
    Q_PROPERTY(QStringList DataTransferWizardState READ GetDataTransferWizardState WRITE SetDataTransferWizardState)
    Q_PROPERTY(vmx::uisettings::TVmxHorzAlignment HorzAlignment READ GetHorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(vmx::uisettings::TVmxVertAlignment VertAlignment READ GetVertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(QStringList Placements READ GetPlacements WRITE SetPlacements)
    Q_PROPERTY(taviro::TDbCache *DbCache READ GetDbCache WRITE SetDbCache)
    Q_PROPERTY(vmx::TExtensionListExt *AutoExtensions READ GetAutoExtensions WRITE SetAutoExtensions)
    Q_PROPERTY(QStringList ExpandedNodes READ GetExpandedNodes WRITE SetExpandedNodes)
    Q_PROPERTY(QStringList SQLFiles READ GetSQLFiles WRITE SetSQLFiles)
    Q_PROPERTY(taviro::TColumnsCache *ColumnsCache READ GetColumnsCache WRITE SetColumnsCache)
    Q_PROPERTY(QString ScriptLanguage READ GetScriptLanguage WRITE SetScriptLanguage)
    Q_PROPERTY(QString ScriptFile READ GetScriptFile WRITE SetScriptFile)
    Q_PROPERTY(QStringList HiddenToolbars READ GetHiddenToolbars WRITE SetHiddenToolbars)
    Q_PROPERTY(vmx::TVmxSyntaxHighlighterList *Highlighters READ GetHighlighters WRITE SetHighlighters)
    Q_PROPERTY(bool ImmediateEditor READ GetImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool AlignmentFixed READ GetAlignmentFixed WRITE SetAlignmentFixed)


public:
    using Interfaces = vmx::InterfaceList<TTaviroBaseSettings::Interfaces, vmx::IResetable, ITaviroStartupSettings,
                                          ITaviroUISettings, ITaviroDbCacheSettings, vmx::IPlacementSettings,
                                          vmx::IUISettings>;

    // Q_INVOKABLE is not inherited with a constructor, so this class needs its own for newInstance
    // to create the full settings object and not just the base part.
    Q_INVOKABLE explicit TTaviroSettings(QObject *parent = nullptr);
    // Runs before the base destructor. If a list is a child of this object, ~QObject deletes it
    // later still, when the fields of this class are gone, so no list may still report to
    // listNotify by then. observedLists names the lists concerned.
    ~TTaviroSettings() override;

    // Replaces the base version for virtual calls, so the base defaults are restored only if this
    // body calls TTaviroBaseSettings::SetDefaults itself. Reset depends on that.
    void SetDefaults() override;
    // Through the virtual SetDefaults, so both levels are reset.
    void Reset() override;

    // Fonts as stored, and as the UI framework asks for them. The editor font asks for a
    // fixed-pitch face when the stored one is not installed.
    vmx::TFont ApplicationFont() const { return m_applicationFont; }
    // The ApplicationFont property uses this overload, since its declared type is vmx::TFont. That
    // is also why the property is read through ApplicationFont and not GetApplicationFont, which
    // returns a QFont; the menu and editor fonts follow the same pattern.
    void SetApplicationFont(const vmx::TFont &Value);
    vmx::TFont MenuFont() const { return m_menuFont; }
    void SetMenuFont(const vmx::TFont &Value);
    vmx::TFont EditorFont() const { return m_editorFont; }
    void SetEditorFont(const vmx::TFont &Value);
    // Converts on the way out, so the result is a new QFont and not a view of the stored
    // description. A QFont has no colour; code that needs the text colour has to read the
    // vmx::TFont form.
    QFont GetApplicationFont() const override;
    QFont GetMenuFont() const override;
    QFont GetEditorFont() const override;
    // Accepts the framework's font type. As a QFont carries no text colour, that part of the
    // stored font cannot come from Value.
    void SetApplicationFont(const QFont &Value) override;
    void SetMenuFont(const QFont &Value) override;
    void SetEditorFont(const QFont &Value) override;

    // The look and feel changed (every skin change calls it): the three fonts take the text
    // colour of the skin in use, or the system's window text colour without one.
    void LookAndFeelChanged();

    // Not marked override, so this setting is reached through the class or by its property name.
    // The same is true of MaxBlobSize, DblClickOpensRecordEditor, GroupObjectsByAttached and the
    // two alignments.
    bool GetShowToolbar() const { return m_showToolbar; }
    void SetShowToolbar(bool Value);
    bool GetLargeToolbarIcons() const override { return m_largeToolbarIcons; }
    void SetLargeToolbarIcons(bool Value) override;
    QString GetLookAndFeel() const override { return m_lookAndFeel; }
    void SetLookAndFeel(const QString &Value) override;
    bool GetShowFilter() const override { return m_showFilter; }
    void SetShowFilter(bool Value) override;
    bool GetCellSelect() const override { return m_cellSelect; }
    void SetCellSelect(bool Value) override;
    bool GetShowCellHints() const override { return m_showCellHints; }
    void SetShowCellHints(bool Value) override;
    bool GetCellAutoHeight() const override { return m_cellAutoHeight; }
    void SetCellAutoHeight(bool Value) override;
    bool GetShowImages() const override { return m_showImages; }
    void SetShowImages(bool Value) override;
    int GetMaxBlobSize() const { return m_maxBlobSize; }
    void SetMaxBlobSize(int Value);
    bool GetShowEditButtons() const override { return m_showEditButtons; }
    void SetShowEditButtons(bool Value) override;
    bool GetShowNullValues() const override { return m_showNullValues; }
    void SetShowNullValues(bool Value) override;
    bool GetShowHyperlinks() const override { return m_showHyperlinks; }
    void SetShowHyperlinks(bool Value) override;
    vmx::uisettings::TShowResults GetShowResults() const override { return m_showResults; }
    void SetShowResults(vmx::uisettings::TShowResults Value) override;
    bool GetThumbTracking() const override { return m_thumbTracking; }
    void SetThumbTracking(bool Value) override;
    int GetMaxTextSize() const override { return m_maxTextSize; }
    void SetMaxTextSize(int Value) override;
    bool GetHighlightSuspiciousValues() const override { return m_highlightSuspiciousValues; }
    void SetHighlightSuspiciousValues(bool Value) override;
    bool GetDblClickOpensRecordEditor() const { return m_dblClickOpensRecordEditor; }
    void SetDblClickOpensRecordEditor(bool Value);
    bool GetWordWrap() const override { return m_wordWrap; }
    void SetWordWrap(bool Value) override;
    int GetTabWidth() const override { return m_tabWidth; }
    void SetTabWidth(int Value) override;
    bool GetSmartTabs() const override { return m_smartTabs; }
    void SetSmartTabs(bool Value) override;
    bool GetSingleInstance() const override { return m_singleInstance; }
    void SetSingleInstance(bool Value) override;
    bool GetShowObjectDetails() const override { return m_showObjectDetails; }
    void SetShowObjectDetails(bool Value) override;
    bool GetShowRecordCounts() const override { return m_showRecordCounts; }
    void SetShowRecordCounts(bool Value) override;
    bool GetAutoSaveFiles() const override { return m_autoSaveFiles; }
    void SetAutoSaveFiles(bool Value) override;
    bool GetGroupObjectsByType() const override { return m_groupObjectsByType; }
    void SetGroupObjectsByType(bool Value) override;
    bool GetGroupObjectsByAttached() const { return m_groupObjectsByAttached; }
    void SetGroupObjectsByAttached(bool Value);
    bool GetShowSystemTables() const override { return m_showSystemTables; }
    void SetShowSystemTables(bool Value) override;
    bool GetShowShadowTables() const override { return m_showShadowTables; }
    void SetShowShadowTables(bool Value) override;
    bool GetShowConstraintNames() const override { return m_showConstraintNames; }
    void SetShowConstraintNames(bool Value) override;
    QStringList GetDataTransferWizardState() const override { return m_dataTransferWizardState; }
    void SetDataTransferWizardState(const QStringList &Value) override;
    vmx::uisettings::TVmxHorzAlignment GetHorzAlignment() const { return m_horzAlignment; }
    void SetHorzAlignment(vmx::uisettings::TVmxHorzAlignment Value);
    vmx::uisettings::TVmxVertAlignment GetVertAlignment() const { return m_vertAlignment; }
    void SetVertAlignment(vmx::uisettings::TVmxVertAlignment Value);
    // Returns a copy of the placement lines, so a changed placement takes effect only after the
    // list is passed to SetPlacements.
    QStringList GetPlacements() override { return m_placements; }
    void SetPlacements(const QStringList &Value) override;
    // The cache can be filled through this pointer without a call to SetDbCache. Those changes
    // reach observers because the cache is one of the lists in observedLists; AutoExtensions and
    // ColumnsCache work the same way.
    TDbCache *GetDbCache() const override { return m_dbCache; }
    void SetDbCache(TDbCache *Value) override;
    vmx::TExtensionListExt *GetAutoExtensions() const override { return m_autoExtensions; }
    void SetAutoExtensions(vmx::TExtensionListExt *Value) override;
    QStringList GetExpandedNodes() const override { return m_expandedNodes; }
    void SetExpandedNodes(const QStringList &Value) override;
    QStringList GetSQLFiles() const override { return m_sQLFiles; }
    void SetSQLFiles(const QStringList &Value) override;
    TColumnsCache *GetColumnsCache() const override { return m_columnsCache; }
    void SetColumnsCache(TColumnsCache *Value) override;
    QString GetScriptLanguage() const override { return m_scriptLanguage; }
    void SetScriptLanguage(const QString &Value) override;
    QString GetScriptFile() const override { return m_scriptFile; }
    void SetScriptFile(const QString &Value) override;
    QStringList GetHiddenToolbars() const override { return m_hiddenToolbars; }
    void SetHiddenToolbars(const QStringList &Value) override;
    // observedLists leaves this list out, so edits made inside it do not arrive through
    // listNotify.
    vmx::TVmxSyntaxHighlighterList *GetHighlighters() const override { return m_highlighters; }
    void SetHighlighters(vmx::TVmxSyntaxHighlighterList *Value) override;
    bool GetImmediateEditor() const override { return m_immediateEditor; }
    void SetImmediateEditor(bool Value) override;
    bool GetAlignmentFixed() const override { return m_alignmentFixed; }
    void SetAlignmentFixed(bool Value) override;


private:
    // DbCache, AutoExtensions and ColumnsCache, whose every change is announced.
    std::array<vmx::TVmxObjectListBase *, 3> observedLists() const;
    // One handler serves the three lists of observedLists, and sender is what tells them apart. A
    // further observed list needs a larger array size there, a case here for its property name,
    // and a matching entry in the array: a missing entry in a std::array initialiser is silently a
    // null pointer.
    void listNotify(QObject *sender, QObject *item, vmx::TVmxCollectionNotification action);
    // Takes the field by reference, so one body can serve all three fonts. As with assign, name
    // must be the exact property name, because observers match on it.
    void setFont(vmx::TFont &field, const vmx::TFont &value, const QString &name);
    // The system's user-interface font into Font; Font is left alone when there is none.
    static void readIconTitleFont(vmx::TFont &font);
    // Works on this object's own highlighter list. The free function SetDefaultHighlighters, which
    // differs only in its capital S, fills any list it is given and needs no settings object.
    void setDefaultHighlighters();

    // Stored in the vmx::TFont form because it keeps the text colour that LookAndFeelChanged
    // updates. QFont values are made from these fields on request and are not stored beside them.
    vmx::TFont m_applicationFont;
    vmx::TFont m_menuFont;
    vmx::TFont m_editorFont;
    // As in the base class, these initialisers only give the fields a defined value for the first
    // comparison; the real defaults come from SetDefaults.
    bool m_showToolbar = false;
    bool m_largeToolbarIcons = false;
    QString m_lookAndFeel;
    bool m_showFilter = false;
    bool m_cellSelect = false;
    bool m_showCellHints = false;
    bool m_cellAutoHeight = false;
    bool m_showImages = false;
    int m_maxBlobSize = 0;
    bool m_showEditButtons = false;
    bool m_showNullValues = false;
    bool m_showHyperlinks = false;
    vmx::uisettings::TShowResults m_showResults{};
    bool m_thumbTracking = false;
    int m_maxTextSize = 0;
    bool m_highlightSuspiciousValues = false;
    bool m_dblClickOpensRecordEditor = false;
    bool m_wordWrap = false;
    // Zero is just the starting value and no useful tab width, so an editor should read this
    // setting after the defaults or the stored settings have been applied.
    int m_tabWidth = 0;
    bool m_smartTabs = false;
    bool m_singleInstance = false;
    bool m_showObjectDetails = false;
    bool m_showRecordCounts = false;
    bool m_autoSaveFiles = false;
    bool m_groupObjectsByType = false;
    bool m_groupObjectsByAttached = false;
    bool m_showSystemTables = false;
    bool m_showShadowTables = false;
    bool m_showConstraintNames = false;
    QStringList m_dataTransferWizardState;
    vmx::uisettings::TVmxHorzAlignment m_horzAlignment{};
    vmx::uisettings::TVmxVertAlignment m_vertAlignment{};
    QStringList m_placements;
    // Null until the cache is put in place. Code that walks observedLists has to allow for that if
    // it can run before all three pointers are set.
    TDbCache *m_dbCache = nullptr;
    vmx::TExtensionListExt *m_autoExtensions = nullptr;
    QStringList m_expandedNodes;
    QStringList m_sQLFiles;
    TColumnsCache *m_columnsCache = nullptr;
    QString m_scriptLanguage;
    QString m_scriptFile;
    QStringList m_hiddenToolbars;
    // Declared with a type that is incomplete in this header, so work on the list itself has to be
    // done where its header is included.
    vmx::TVmxSyntaxHighlighterList *m_highlighters = nullptr;
    bool m_immediateEditor = false;
    bool m_alignmentFixed = false;

};

// The default editor colour sets: an SQLite highlighter in light colours and one in dark.
void SetDefaultHighlighters(vmx::TVmxSyntaxHighlighterList &list);

} // namespace taviro
