#pragma once
// The settings as the rest of the program sees them: one interface per group of callers, each
// reached through the service registry, so that no module names the class behind them.
#include "Taviro.BaseSettings.h"
#include "Vmx.SQLite3.DataTypes.Storage.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace vmx {
class TDLTypeMappingsExt;
class TExtensionListExt;
class TFileAssociationList;
} // namespace vmx

namespace taviro {

Q_NAMESPACE

// Letter case of keywords in generated SQL.
enum TCapitalization { cpUpperCase, cpLowerCase };
Q_ENUM_NS(TCapitalization)

// How generated SQL quotes identifiers.
enum TQuoteChars { qcDoubleQuotes, qcBrackets };
Q_ENUM_NS(TQuoteChars)

class TDbCache;
class TColumnsCache;

// What the database and SQL layers read. Extends the foundation's view of the same object.
class ITaviroBaseSettings : public vmx::ITaviroBaseSettings
{
public:
    static constexpr vmx::Guid IID{"{F12F5DB3-460E-4E29-8FBC-4C17940CA85E}"};

    virtual bool GetAutoRefreshData() const = 0;
    virtual void SetAutoRefreshData(bool Value) = 0;
    virtual QString GetLanguage() const = 0;
    virtual void SetLanguage(const QString &Value) = 0;
    virtual bool GetRememberOpenDatabases() const = 0;
    virtual void SetRememberOpenDatabases(bool Value) = 0;
    virtual bool GetRememberEncryptionKeys() const = 0;
    virtual void SetRememberEncryptionKeys(bool Value) = 0;
    virtual bool GetSortDatabases() const = 0;
    virtual void SetSortDatabases(bool Value) = 0;
    virtual bool GetUseDefaultAlias() const = 0;
    virtual void SetUseDefaultAlias(bool Value) = 0;
    virtual bool GetOpenDatabasesAsReadOnly() const = 0;
    virtual void SetOpenDatabasesAsReadOnly(bool Value) = 0;
    virtual bool GetAlwaysShowOpenOptionsDialog() const = 0;
    virtual void SetAlwaysShowOpenOptionsDialog(bool Value) = 0;
    virtual TCapitalization GetCapitalization() const = 0;
    virtual void SetCapitalization(TCapitalization Value) = 0;
    virtual TQuoteChars GetQuoteChars() const = 0;
    virtual void SetQuoteChars(TQuoteChars Value) = 0;
    virtual QString GetDefaultEncryptionKey() const = 0;
    virtual void SetDefaultEncryptionKey(const QString &Value) = 0;
    virtual QString GetSQLiteLibrary() const = 0;
    virtual void SetSQLiteLibrary(const QString &Value) = 0;
    // The owned list; callers may change it in place.
    virtual vmx::TDLTypeMappingsExt *GetTypeMappings() const = 0;
    virtual void SetTypeMappings(vmx::TDLTypeMappingsExt *Value) = 0;
    virtual int GetCheckUpdateDays() const = 0;
    virtual void SetCheckUpdateDays(int Value) = 0;
    virtual bool GetShowRecordNumbers() const = 0;
    virtual void SetShowRecordNumbers(bool Value) = 0;
    virtual bool GetShowRowid() const = 0;
    virtual void SetShowRowid(bool Value) = 0;
    virtual QStringList GetRecentDatabases() const = 0;
    virtual void SetRecentDatabases(const QStringList &Value) = 0;
    virtual QStringList GetRecentSQLScripts() const = 0;
    virtual void SetRecentSQLScripts(const QStringList &Value) = 0;
    virtual QStringList GetRecentScripts() const = 0;
    virtual void SetRecentScripts(const QStringList &Value) = 0;
    virtual QStringList GetDefaultDBExtensions() const = 0;
    virtual void SetDefaultDBExtensions(const QStringList &Value) = 0;
    virtual vmx::TFileAssociationList *GetFileAssociations() const = 0;
    virtual void SetFileAssociations(vmx::TFileAssociationList *Value) = 0;
    virtual bool GetCodeCompletionEnabled() const = 0;
    virtual void SetCodeCompletionEnabled(bool Value) = 0;
    virtual bool GetCodeCompletionAutoInvoke() const = 0;
    virtual void SetCodeCompletionAutoInvoke(bool Value) = 0;
    virtual int GetCodeCompletionDelay() const = 0;
    virtual void SetCodeCompletionDelay(int Value) = 0;
    virtual bool GetCodeTemplateEnabled() const = 0;
    virtual void SetCodeTemplateEnabled(bool Value) = 0;
    virtual QString GetCodeTemplates() const = 0;
    virtual void SetCodeTemplates(const QString &Value) = 0;
    virtual bool GetAutoInstallGenericCollations() const = 0;
    virtual void SetAutoInstallGenericCollations(bool Value) = 0;
    virtual vmx::TNumTimeType GetNumTimeType() const = 0;
    virtual vmx::TTimeType GetTimeType() const = 0;
    virtual void SetNumTimeType(vmx::TNumTimeType Value) = 0;
    virtual void SetTimeType(vmx::TTimeType Value) = 0;
    virtual vmx::TGuidType GetGuidType() const = 0;
    virtual void SetGuidType(vmx::TGuidType Value) = 0;
};

// What start-up reads: the single-instance switch and the SQL files to reopen.
class ITaviroStartupSettings
{
public:
    static constexpr vmx::Guid IID{"{17D3A984-AAD1-4060-BF5E-6CFC7C501BBD}"};
    virtual ~ITaviroStartupSettings() = default;

    virtual bool GetSingleInstance() const = 0;
    virtual void SetSingleInstance(bool Value) = 0;
    virtual void SetSQLFiles(const QStringList &Value) = 0;
    virtual QStringList GetSQLFiles() const = 0;
    virtual QString GetScriptLanguage() const = 0;
    virtual void SetScriptLanguage(const QString &Value) = 0;
    virtual QString GetScriptFile() const = 0;
    virtual void SetScriptFile(const QString &Value) = 0;
};

// What the program's own views read beyond the UI framework's settings.
class ITaviroUISettings
{
public:
    static constexpr vmx::Guid IID{"{71552478-CD31-4497-BDF7-A3CABB18F61B}"};
    virtual ~ITaviroUISettings() = default;

    virtual QStringList GetExpandedNodes() const = 0;
    virtual void SetExpandedNodes(const QStringList &Value) = 0;
    virtual QString GetLookAndFeel() const = 0;
    virtual void SetLookAndFeel(const QString &Value) = 0;
    virtual bool GetShowObjectDetails() const = 0;
    virtual void SetShowObjectDetails(bool Value) = 0;
    virtual bool GetShowRecordCounts() const = 0;
    virtual void SetShowRecordCounts(bool Value) = 0;
    virtual bool GetGroupObjectsByType() const = 0;
    virtual void SetGroupObjectsByType(bool Value) = 0;
    virtual bool GetShowSystemTables() const = 0;
    virtual void SetShowSystemTables(bool Value) = 0;
    virtual bool GetShowShadowTables() const = 0;
    virtual void SetShowShadowTables(bool Value) = 0;
    virtual bool GetShowConstraintNames() const = 0;
    virtual void SetShowConstraintNames(bool Value) = 0;
    virtual QStringList GetDataTransferWizardState() const = 0;
    virtual void SetDataTransferWizardState(const QStringList &Value) = 0;
    virtual QStringList GetHiddenToolbars() const = 0;
    virtual void SetHiddenToolbars(const QStringList &Value) = 0;
};

// The remembered databases, the automatic extensions and the chosen grid columns.
class ITaviroDbCacheSettings
{
public:
    static constexpr vmx::Guid IID{"{C486D268-AA75-439B-94D6-74246D607EEE}"};
    virtual ~ITaviroDbCacheSettings() = default;

    // Setters copy; getters hand out the owned lists, which callers may change in place.
    virtual void SetDbCache(TDbCache *Value) = 0;
    virtual TDbCache *GetDbCache() const = 0;
    virtual void SetAutoExtensions(vmx::TExtensionListExt *Value) = 0;
    virtual vmx::TExtensionListExt *GetAutoExtensions() const = 0;
    virtual TColumnsCache *GetColumnsCache() const = 0;
    virtual void SetColumnsCache(TColumnsCache *Value) = 0;
};

// Each raises the registry's "Service factory not found for " error when no settings object
// is registered.
std::shared_ptr<ITaviroBaseSettings> GetBaseSettings();
std::shared_ptr<ITaviroUISettings> GetUISettings();
std::shared_ptr<ITaviroStartupSettings> GetStartupSettings();
std::shared_ptr<ITaviroDbCacheSettings> GetDbCacheSettings();

} // namespace taviro
