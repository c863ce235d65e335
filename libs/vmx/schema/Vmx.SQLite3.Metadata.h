#pragma once
// The SQLite forms of the schema objects: columns with their column constraints, index and
// key columns with collation and expression, primary keys, UNIQUE, CHECK and foreign-key
// constraints, indexes with a WHERE clause, triggers, views, tables with WITHOUT ROWID and
// STRICT, and virtual tables.
//
// Tables, views and virtual tables keep GeneratedSQL equal to what the SQL writer makes of
// their current state: it is recomputed after every announced change, except between
// BeginUpdate and EndUpdate, where changes are counted and one recomputation follows the
// outermost EndUpdate. An object nobody watches recomputes it when it is next read.
#include "Vmx.DbCommon.BaseMetadata.h"
#include "Vmx.Events.h"

#include <QStringList>

namespace vmx {

class TSQLiteFieldInfo : public TBaseFieldInfo
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString NotNullConstraintName READ NotNullConstraintName WRITE SetNotNullConstraintName)
    Q_PROPERTY(QString NotNullConflictClause READ NotNullConflictClause WRITE SetNotNullConflictClause)
    Q_PROPERTY(bool Unique READ Unique WRITE SetUnique)
    Q_PROPERTY(vmx::TIdentString UniqueConstraintName READ UniqueConstraintName WRITE SetUniqueConstraintName)
    Q_PROPERTY(QString UniqueConflictClause READ UniqueConflictClause WRITE SetUniqueConflictClause)
    Q_PROPERTY(vmx::TIdentString CollateConstraintName READ CollateConstraintName WRITE SetCollateConstraintName)
    Q_PROPERTY(QString CollateValue READ CollateValue WRITE SetCollateValue)
    Q_PROPERTY(vmx::TIdentString DefaultConstraintName READ DefaultConstraintName WRITE SetDefaultConstraintName)
    Q_PROPERTY(QString GeneratedConstraintName READ GeneratedConstraintName WRITE SetGeneratedConstraintName)
    Q_PROPERTY(QString GeneratedExpr READ GeneratedExpr WRITE SetGeneratedExpr)
    Q_PROPERTY(QString GeneratedStorage READ GeneratedStorage WRITE SetGeneratedStorage)
    Q_PROPERTY(QString FKDisplay READ FKDisplay WRITE SetFKDisplay)
public:
    Q_INVOKABLE explicit TSQLiteFieldInfo(QObject *parent = nullptr);

    QString CollateValue() const { return m_collateValue; }
    void SetCollateValue(const QString &value);
    bool Unique() const { return m_unique; }
    void SetUnique(bool value);
    QString UniqueConflictClause() const { return m_uniqueConflictClause; }
    void SetUniqueConflictClause(const QString &value);
    QString NotNullConflictClause() const { return m_notNullConflictClause; }
    void SetNotNullConflictClause(const QString &value);
    QString UniqueConstraintName() const { return m_uniqueConstraintName; }
    void SetUniqueConstraintName(const QString &value);
    QString CollateConstraintName() const { return m_collateConstraintName; }
    void SetCollateConstraintName(const QString &value);
    QString NotNullConstraintName() const { return m_notNullConstraintName; }
    void SetNotNullConstraintName(const QString &value);
    QString DefaultConstraintName() const { return m_defaultConstraintName; }
    void SetDefaultConstraintName(const QString &value);
    QString GeneratedConstraintName() const { return m_generatedConstraintName; }
    void SetGeneratedConstraintName(const QString &value);
    // Empty for an ordinary column.
    QString GeneratedExpr() const { return m_generatedExpr; }
    void SetGeneratedExpr(const QString &value);
    // "STORED", "VIRTUAL" or empty, as written.
    QString GeneratedStorage() const { return m_generatedStorage; }
    void SetGeneratedStorage(const QString &value);
    // Display text of the foreign keys starting at this column; written without announcement.
    QString FKDisplay() const { return m_fkDisplay; }
    void SetFKDisplay(const QString &value) { m_fkDisplay = value; }

private:
    QString m_collateValue;
    bool m_unique = false;
    QString m_uniqueConflictClause;
    QString m_notNullConflictClause;
    QString m_uniqueConstraintName;
    QString m_collateConstraintName;
    QString m_notNullConstraintName;
    QString m_defaultConstraintName;
    QString m_generatedConstraintName;
    QString m_generatedExpr;
    QString m_generatedStorage;
    QString m_fkDisplay;
};

// A column or an expression of an index, UNIQUE constraint or key: a non-empty FieldName
// empties Expression and a non-empty Expression empties FieldName.
class TSQLiteIndexFieldInfo : public TBaseIndexFieldInfo
{
    Q_OBJECT
    Q_PROPERTY(QString Collate READ Collate WRITE SetCollate)
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)
public:
    Q_INVOKABLE explicit TSQLiteIndexFieldInfo(QObject *parent = nullptr);

    void SetFieldName(const QString &value) override;
    QString Collate() const { return m_collate; }
    void SetCollate(const QString &value);
    QString Expression() const { return m_expression; }
    void SetExpression(const QString &value);

private:
    QString m_collate;
    QString m_expression;
};

class TSQLitePrimaryKeyFieldInfo : public TSQLiteIndexFieldInfo
{
    Q_OBJECT
    Q_PROPERTY(bool Autoincrement READ Autoincrement WRITE SetAutoincrement)
public:
    Q_INVOKABLE explicit TSQLitePrimaryKeyFieldInfo(QObject *parent = nullptr);

    bool Autoincrement() const { return m_autoincrement; }
    void SetAutoincrement(bool value);

private:
    bool m_autoincrement = false;
};

class TSQLiteUniqueConstraintInfo : public TBaseConstraintInfo
{
    Q_OBJECT
    Q_PROPERTY(vmx::TVmxObjectListBase *Fields READ FieldsList WRITE SetFields)
    Q_PROPERTY(QString FieldsDisplay READ FieldsDisplay)
    Q_PROPERTY(QString ConflictClause READ ConflictClause WRITE SetConflictClause)
public:
    Q_INVOKABLE explicit TSQLiteUniqueConstraintInfo(QObject *parent = nullptr);

    TVmxObjectList<TSQLiteIndexFieldInfo> &Fields() { return m_fields; }
    const TVmxObjectList<TSQLiteIndexFieldInfo> &Fields() const { return m_fields; }
    TVmxObjectListBase *FieldsList() { return &m_fields; }
    void SetFields(TVmxObjectListBase *source);
    QString FieldsDisplay() const;
    QString ConflictClause() const { return m_conflictClause; }
    void SetConflictClause(const QString &value);

private:
    void fieldsChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);

    TVmxObjectList<TSQLiteIndexFieldInfo> m_fields;
    QString m_conflictClause;
};

class TSQLiteCheckConstraintInfo : public TBaseConstraintInfo
{
    Q_OBJECT
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)
public:
    Q_INVOKABLE explicit TSQLiteCheckConstraintInfo(QObject *parent = nullptr);

    // Without the parentheses of CHECK.
    QString Expression() const { return m_expression; }
    void SetExpression(const QString &value);

private:
    QString m_expression;
};

class TSQLiteForeignKeyInfo : public TBaseConstraintInfo
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString ParentTableName READ ParentTableName WRITE SetParentTableName)
    Q_PROPERTY(QStringList ChildKey READ ChildKey WRITE SetChildKey)
    Q_PROPERTY(QStringList ParentKey READ ParentKey WRITE SetParentKey)
    Q_PROPERTY(QString ChildKeyDisplay READ ChildKeyDisplay)
    Q_PROPERTY(QString ParentKeyDisplay READ ParentKeyDisplay)
    Q_PROPERTY(QString OnDeleteAction READ OnDeleteAction WRITE SetOnDeleteAction)
    Q_PROPERTY(QString OnUpdateAction READ OnUpdateAction WRITE SetOnUpdateAction)
    Q_PROPERTY(QString MatchIdentifier READ MatchIdentifier WRITE SetMatchIdentifier)
    Q_PROPERTY(QString Deferrable READ Deferrable WRITE SetDeferrable)
    Q_PROPERTY(QString Initially READ Initially WRITE SetInitially)
public:
    Q_INVOKABLE explicit TSQLiteForeignKeyInfo(QObject *parent = nullptr);

    const QStringList &ChildKey() const { return m_childKey; }
    void SetChildKey(const QStringList &value);
    const QStringList &ParentKey() const { return m_parentKey; }
    // Columns given explicitly: the key is written with them.
    void SetParentKey(const QStringList &value);
    // The parent's primary key filled in for a key that names no parent columns. It is shown
    // but not written, so the key keeps following the parent's primary key.
    void SetImplicitParentKey(const QStringList &value);
    bool ParentKeyIsImplicit() const { return m_parentKeyImplicit; }
    // A new parent table empties ParentKey.
    QString ParentTableName() const { return m_parentTableName; }
    void SetParentTableName(const QString &value);
    QString ChildKeyDisplay() const;
    QString ParentKeyDisplay() const;
    QString OnDeleteAction() const { return m_onDeleteAction; }
    void SetOnDeleteAction(const QString &value);
    QString OnUpdateAction() const { return m_onUpdateAction; }
    void SetOnUpdateAction(const QString &value);
    QString MatchIdentifier() const { return m_matchIdentifier; }
    void SetMatchIdentifier(const QString &value);
    // DEFERRABLE or NOT DEFERRABLE as written.
    QString Deferrable() const { return m_deferrable; }
    void SetDeferrable(const QString &value);
    // DEFERRED, IMMEDIATE or empty.
    QString Initially() const { return m_initially; }
    void SetInitially(const QString &value);

    void CopyProperties(const QObject *source) override;

private:
    void storeParentKey(const QStringList &value, bool implicit);

    QStringList m_childKey;
    QString m_deferrable;
    QString m_onDeleteAction;
    QString m_onUpdateAction;
    QString m_parentTableName;
    QString m_initially;
    QStringList m_parentKey;
    QString m_matchIdentifier;
    bool m_parentKeyImplicit = false;
};

// A foreign key of one column, as the column editor shows it.
class TSQLiteColumnForeignKeyInfo : public TBaseConstraintInfo
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString ParentTableName READ ParentTableName WRITE SetParentTableName)
    Q_PROPERTY(vmx::TIdentString ParentColumn READ ParentColumn WRITE SetParentColumn)
    Q_PROPERTY(QString OnDeleteAction READ OnDeleteAction WRITE SetOnDeleteAction)
    Q_PROPERTY(QString OnUpdateAction READ OnUpdateAction WRITE SetOnUpdateAction)
    Q_PROPERTY(QString MatchIdentifier READ MatchIdentifier WRITE SetMatchIdentifier)
    Q_PROPERTY(QString Deferrable READ Deferrable WRITE SetDeferrable)
    Q_PROPERTY(QString Initially READ Initially WRITE SetInitially)
public:
    Q_INVOKABLE explicit TSQLiteColumnForeignKeyInfo(QObject *parent = nullptr);

    QString ParentColumn() const { return m_parentColumn; }
    void SetParentColumn(const QString &value);
    QString Deferrable() const { return m_deferrable; }
    void SetDeferrable(const QString &value);
    QString MatchIdentifier() const { return m_matchIdentifier; }
    void SetMatchIdentifier(const QString &value);
    QString ParentTableName() const { return m_parentTableName; }
    void SetParentTableName(const QString &value);
    QString Initially() const { return m_initially; }
    void SetInitially(const QString &value);
    QString OnUpdateAction() const { return m_onUpdateAction; }
    void SetOnUpdateAction(const QString &value);
    QString OnDeleteAction() const { return m_onDeleteAction; }
    void SetOnDeleteAction(const QString &value);

private:
    QString m_parentColumn;
    QString m_deferrable;
    QString m_matchIdentifier;
    QString m_parentTableName;
    QString m_initially;
    QString m_onUpdateAction;
    QString m_onDeleteAction;
};

class TSQLiteIndexInfo : public TBaseIndexInfo
{
    Q_OBJECT
    Q_PROPERTY(QString Where READ Where WRITE SetWhere)
    Q_PROPERTY(bool Unique READ Unique WRITE SetUnique)
public:
    Q_INVOKABLE explicit TSQLiteIndexInfo(QObject *parent = nullptr);

    // The partial-index condition.
    QString Where() const { return m_where; }
    void SetWhere(const QString &value);
    bool Unique() const { return Options().testFlag(ixUnique); }
    void SetUnique(bool value);

    std::unique_ptr<TBaseIndexFieldInfo> CreateIndexField() override;

protected:
    QString GetIndexFieldsDisplay() const override;

private:
    QString m_where;
};

// Whether an expression as SQL writes it (an index term, a partial index's WHERE, a CHECK, a
// generated column) refers to the column: a name of it, quoted or not, that is neither a
// function called, a collation, the type of a CAST nor a table before a dot.
bool ExpressionUsesColumn(const QString &expression, const QString &column);
// The expression with every reference to the first name of a pair changed to the second, all
// pairs at once (a swap stays a swap); the rest of the text as it was.
QString RenameColumnsInExpression(const QString &expression, const QList<std::pair<QString, QString>> &renames);
// Whether a term or the WHERE of the index uses the column.
bool IndexUsesColumn(const TSQLiteIndexInfo &index, const QString &column);

class TSQLiteTriggerInfo : public TBaseTriggerInfo
{
    Q_OBJECT
    Q_PROPERTY(QStringList Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(QString ColumnsDisplay READ ColumnsDisplay)
    Q_PROPERTY(QString TriggerBody READ TriggerBody WRITE SetTriggerBody)
    Q_PROPERTY(QString WhenClause READ WhenClause WRITE SetWhenClause)
    Q_PROPERTY(QString DatabaseEvent READ DatabaseEvent WRITE SetDatabaseEvent)
    Q_PROPERTY(QString TriggerAction READ TriggerAction WRITE SetTriggerAction)
    Q_PROPERTY(QString WhenExpression READ WhenExpression WRITE SetWhenExpression)
public:
    Q_INVOKABLE explicit TSQLiteTriggerInfo(QObject *parent = nullptr);

    // The columns of UPDATE OF.
    const QStringList &Columns() const { return m_columns; }
    void SetColumns(const QStringList &value);
    QString ColumnsDisplay() const;
    // The statements between BEGIN and END.
    QString TriggerBody() const { return m_triggerBody; }
    void SetTriggerBody(const QString &value);
    // BEFORE, AFTER, INSTEAD OF or empty.
    QString WhenClause() const { return m_whenClause; }
    void SetWhenClause(const QString &value);
    // DELETE, INSERT, UPDATE or UPDATE OF; any other event than UPDATE OF empties Columns.
    QString DatabaseEvent() const { return m_databaseEvent; }
    void SetDatabaseEvent(const QString &value);
    // FOR EACH ROW as written, or empty.
    QString TriggerAction() const { return m_triggerAction; }
    void SetTriggerAction(const QString &value);
    QString WhenExpression() const { return m_whenExpression; }
    void SetWhenExpression(const QString &value);

    // Whether a published property changed since the object was built from its DDL (or since
    // MarkUnmodified): an unedited trigger can be written as its original text.
    bool IsModified() const { return m_modified; }
    void MarkUnmodified() { m_modified = false; }

    using TBaseTriggerInfo::NotifyPropertyChanged;
    void NotifyPropertyChanged(const QString &propertyName) override;
    void CopyProperties(const QObject *source) override;

private:
    QString m_whenExpression;
    QString m_whenClause;
    QString m_triggerAction;
    QString m_databaseEvent;
    QStringList m_columns;
    QString m_triggerBody;
    bool m_modified = false;
};

// The counters and the text behind GeneratedSQL: changes inside an update are counted, and the
// outermost EndUpdate recomputes once when anything changed. While nobody watches the object
// (a schema being read holds thousands of them), a change only marks the text stale and the
// next read computes it: writing every table's text at every refresh cost half of a start-up.
class TGeneratedSQLState
{
public:
    bool Locked() const { return m_lockCount > 0; }
    void BeginUpdate();
    // True when the text must be recomputed now.
    bool EndUpdate();
    void Count() { ++m_updateCount; }

    // Recomputes through Write when Watched, true when the text changed and must be announced;
    // otherwise only marks it stale.
    template <class Write>
    bool Regenerate(bool watched, Write &&write)
    {
        if (!watched) {
            m_stale = true;
            return false;
        }
        QString text = write();
        if (!m_stale && text == m_text)
            return false;
        m_text = std::move(text);
        m_stale = false;
        return true;
    }
    template <class Write>
    const QString &Text(Write &&write) const
    {
        if (m_stale) {
            m_text = write();
            m_stale = false;
        }
        return m_text;
    }

private:
    int m_lockCount = 0;
    int m_updateCount = 0;
    mutable QString m_text;
    mutable bool m_stale = false;
};

class TSQLiteViewInfo : public TBaseViewInfo
{
    Q_OBJECT
    Q_PROPERTY(vmx::TVmxObjectListBase *Fields READ FieldsList WRITE SetFields)
    Q_PROPERTY(QStringList Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(QString ColumnsDisplay READ ColumnsDisplay)
    Q_PROPERTY(QString AsClause READ AsClause WRITE SetAsClause)
    Q_PROPERTY(vmx::TVmxObjectListBase *Triggers READ TriggersList WRITE SetTriggers)
    Q_PROPERTY(QString GeneratedSQL READ GeneratedSQL)
    Q_PROPERTY(QString ChangeScript READ ChangeScript WRITE SetChangeScript)
public:
    Q_INVOKABLE explicit TSQLiteViewInfo(QObject *parent = nullptr);
    ~TSQLiteViewInfo() override;

    // The column names written after the view name.
    const QStringList &Columns() const { return m_columns; }
    void SetColumns(const QStringList &value);
    QString ColumnsDisplay() const;
    // The SELECT text after AS.
    QString AsClause() const { return m_asClause; }
    void SetAsClause(const QString &value);
    TVmxObjectList<TSQLiteTriggerInfo> &Triggers() { return m_triggers; }
    const TVmxObjectList<TSQLiteTriggerInfo> &Triggers() const { return m_triggers; }
    TVmxObjectListBase *TriggersList() { return &m_triggers; }
    void SetTriggers(TVmxObjectListBase *source);
    QString GeneratedSQL() const;
    QString ChangeScript() const { return m_changeScript; }
    void SetChangeScript(const QString &value);

    void BeginUpdate() { m_state.BeginUpdate(); }
    void EndUpdate();

    using TBaseViewInfo::NotifyPropertyChanged;
    void NotifyPropertyChanged(const QString &propertyName) override;
    void Clear() override;

protected:
    QString GetDDLText() const override;

private:
    void triggersChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);
    QString generate() const;
    void regenerate();

    QStringList m_columns;
    QString m_asClause;
    TVmxObjectList<TSQLiteTriggerInfo> m_triggers;
    QString m_changeScript;
    TGeneratedSQLState m_state;
};

class TSQLiteTableInfo : public TBaseTableInfo
{
    Q_OBJECT
    Q_PROPERTY(vmx::TVmxObjectListBase *ForeignKeys READ ForeignKeysList WRITE SetForeignKeys)
    Q_PROPERTY(vmx::TVmxObjectListBase *UniqueConstraints READ UniqueConstraintsList WRITE SetUniqueConstraints)
    Q_PROPERTY(vmx::TVmxObjectListBase *CheckConstraints READ CheckConstraintsList WRITE SetCheckConstraints)
    Q_PROPERTY(vmx::TIdentString PrimaryKeyConstraintName READ PrimaryKeyConstraintName WRITE SetPrimaryKeyConstraintName)
    Q_PROPERTY(QString PrimaryKeyConflictClause READ PrimaryKeyConflictClause WRITE SetPrimaryKeyConflictClause)
    Q_PROPERTY(vmx::TVmxObjectListBase *PrimaryKeyColumns READ PrimaryKeyColumnsList WRITE SetPrimaryKeyColumns)
    Q_PROPERTY(QString GeneratedSQL READ GeneratedSQL)
    Q_PROPERTY(QString ChangeScript READ ChangeScript WRITE SetChangeScript)
    Q_PROPERTY(bool WithoutRowID READ WithoutRowID WRITE SetWithoutRowID)
    Q_PROPERTY(bool Strict READ Strict WRITE SetStrict)
public:
    Q_INVOKABLE explicit TSQLiteTableInfo(QObject *parent = nullptr);
    ~TSQLiteTableInfo() override;

    TSQLiteFieldInfo *Field(int index) const { return static_cast<TSQLiteFieldInfo *>(Fields().Items(index)); }

    bool IsShadow() const { return m_isShadow; }
    void SetIsShadow(bool value);
    QString PrimaryKeyConflictClause() const { return afterRead(m_primaryKeyConflictClause); }
    void SetPrimaryKeyConflictClause(const QString &value);
    QString PrimaryKeyConstraintName() const { return afterRead(m_primaryKeyConstraintName); }
    void SetPrimaryKeyConstraintName(const QString &value);
    TVmxObjectList<TSQLitePrimaryKeyFieldInfo> &PrimaryKeyColumns() { return afterRead(m_primaryKeyColumns); }
    const TVmxObjectList<TSQLitePrimaryKeyFieldInfo> &PrimaryKeyColumns() const
    {
        return afterRead(m_primaryKeyColumns);
    }
    TVmxObjectList<TSQLiteUniqueConstraintInfo> &UniqueConstraints() { return afterRead(m_uniqueConstraints); }
    const TVmxObjectList<TSQLiteUniqueConstraintInfo> &UniqueConstraints() const
    {
        return afterRead(m_uniqueConstraints);
    }
    TVmxObjectList<TSQLiteCheckConstraintInfo> &CheckConstraints() { return afterRead(m_checkConstraints); }
    const TVmxObjectList<TSQLiteCheckConstraintInfo> &CheckConstraints() const { return afterRead(m_checkConstraints); }
    TVmxObjectList<TSQLiteForeignKeyInfo> &ForeignKeys() { return afterRead(m_foreignKeys); }
    const TVmxObjectList<TSQLiteForeignKeyInfo> &ForeignKeys() const { return afterRead(m_foreignKeys); }
    TVmxObjectListBase *PrimaryKeyColumnsList() { return &PrimaryKeyColumns(); }
    TVmxObjectListBase *UniqueConstraintsList() { return &UniqueConstraints(); }
    TVmxObjectListBase *CheckConstraintsList() { return &CheckConstraints(); }
    TVmxObjectListBase *ForeignKeysList() { return &ForeignKeys(); }
    void SetPrimaryKeyColumns(TVmxObjectListBase *source);
    void SetUniqueConstraints(TVmxObjectListBase *source);
    void SetCheckConstraints(TVmxObjectListBase *source);
    void SetForeignKeys(TVmxObjectListBase *source);
    QString GeneratedSQL() const;
    QString ChangeScript() const { return m_changeScript; }
    void SetChangeScript(const QString &value);
    bool WithoutRowID() const { return afterRead(m_withoutRowID); }
    void SetWithoutRowID(bool value);
    bool Strict() const { return afterRead(m_strict); }
    void SetStrict(bool value);

    // The source declared its primary key as a table constraint. A one-column key is then
    // written the same way: PRIMARY KEY(id DESC) keeps id a rowid alias, while the inline
    // form "id INTEGER PRIMARY KEY DESC" would make it an ordinary column.
    bool PrimaryKeyAsTableConstraint() const { return afterRead(m_primaryKeyAsTableConstraint); }
    void SetPrimaryKeyAsTableConstraint(bool value);
    // The columns came from the connection because the stored DDL could not be read whole:
    // keys and constraints are missing, so the table must not be rebuilt from this model.
    bool Incomplete() const { return afterRead(m_incomplete); }
    void SetIncomplete(bool value);

    void BeginUpdate() { m_state.BeginUpdate(); }
    void EndUpdate();

    using TBaseTableInfo::NotifyPropertyChanged;
    void NotifyPropertyChanged(const QString &propertyName) override;
    void CopyProperties(const QObject *source) override;
    void Clear() override;
    void RenameField(QObject *sender, const QString &oldName, const QString &newName) override;
    void DeleteField(const QString &fieldName) override;
    std::unique_ptr<TBaseIndexInfo> CreateIndex() override;
    std::unique_ptr<TBaseFieldInfo> CreateField() override;
    bool HoldsList(const QObject *list) const override;

protected:
    QString GetDDLText() const override;

private:
    void constraintsChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);
    QString generate() const;
    void regenerate();

    bool m_isShadow = false;
    QString m_primaryKeyConflictClause;
    QString m_primaryKeyConstraintName;
    TVmxObjectList<TSQLitePrimaryKeyFieldInfo> m_primaryKeyColumns;
    TVmxObjectList<TSQLiteUniqueConstraintInfo> m_uniqueConstraints;
    TVmxObjectList<TSQLiteCheckConstraintInfo> m_checkConstraints;
    TVmxObjectList<TSQLiteForeignKeyInfo> m_foreignKeys;
    QString m_changeScript;
    TGeneratedSQLState m_state;
    bool m_withoutRowID = false;
    bool m_strict = false;
    bool m_primaryKeyAsTableConstraint = false;
    bool m_incomplete = false;
};

class TSQLiteVirtualTableInfo : public TMetadataBaseItem
{
    Q_OBJECT
    Q_PROPERTY(vmx::TIdentString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(vmx::TIdentString ModuleName READ ModuleName WRITE SetModuleName)
    Q_PROPERTY(QString ModuleArguments READ ModuleArguments WRITE SetModuleArguments)
    Q_PROPERTY(QString GeneratedSQL READ GeneratedSQL)
    Q_PROPERTY(QString ChangeScript READ ChangeScript WRITE SetChangeScript)
    Q_PROPERTY(QString ChangeScript1 READ ChangeScript1 WRITE SetChangeScript1)
    Q_PROPERTY(QString ChangeScript2 READ ChangeScript2 WRITE SetChangeScript2)
    Q_PROPERTY(QString OldTableName READ OldTableName WRITE SetOldTableName)
public:
    Q_INVOKABLE explicit TSQLiteVirtualTableInfo(QObject *parent = nullptr);
    ~TSQLiteVirtualTableInfo() override;

    const QString &SQL() const { return m_sql; }
    void SetSQL(const QString &value);
    QString TableName() const { return m_tableName; }
    void SetTableName(const QString &value);
    QString FullTableName() const { return m_tableName; }
    QString NativeFullTableName() const { return m_tableName; }
    TVmxObjectList<TBaseFieldInfo> &Fields() { return m_fields; }
    const TVmxObjectList<TBaseFieldInfo> &Fields() const { return m_fields; }
    // The text between the parentheses after the module name.
    QString ModuleArguments() const { return m_moduleArguments; }
    void SetModuleArguments(const QString &value);
    QString ModuleName() const { return m_moduleName; }
    void SetModuleName(const QString &value);
    QString GeneratedSQL() const;
    QString ChangeScript() const { return m_changeScript; }
    void SetChangeScript(const QString &value);
    QString OldTableName() const { return m_oldTableName; }
    void SetOldTableName(const QString &value);
    QString ChangeScript1() const { return m_changeScript1; }
    void SetChangeScript1(const QString &value);
    QString ChangeScript2() const { return m_changeScript2; }
    void SetChangeScript2(const QString &value);

    void BeginUpdate() { m_state.BeginUpdate(); }
    void EndUpdate();

    using TMetadataBaseItem::NotifyPropertyChanged;
    void NotifyPropertyChanged(const QString &propertyName) override;
    void Clear() override;

protected:
    QString GetName() const override { return m_tableName; }
    QString GetDDLText() const override;

private:
    void fieldsChanged(QObject *sender, QObject *item, TVmxCollectionNotification action);
    QString generate() const;
    void regenerate();

    QString m_sql;
    QString m_tableName;
    TVmxObjectList<TBaseFieldInfo> m_fields;
    QString m_moduleArguments;
    QString m_moduleName;
    QString m_changeScript;
    TGeneratedSQLState m_state;
    QString m_oldTableName;
    QString m_changeScript1;
    QString m_changeScript2;
};

// ---- the schema component --------------------------------------------------------------------

// The object lists of a whole database or of one of its schemas, so that a schema tree reads
// both the same way.
class ISQLiteDB
{
public:
    static constexpr Guid IID{"{3E26B6F8-8408-40EC-8F46-56E442EA2230}"};
    virtual ~ISQLiteDB() = default;
    virtual TVmxObjectList<TBaseTableInfo> &GetTables() = 0;
    virtual TVmxObjectList<TBaseTableInfo> &GetUserTables() = 0;
    virtual TSystemTableInfoList &GetSystemTables() = 0;
    virtual TVmxObjectList<TBaseViewInfo> &GetViews() = 0;
    virtual TVmxObjectList<TSQLiteVirtualTableInfo> &GetVirtualTables() = 0;
    virtual TVmxObjectList<TSQLiteTableInfo> &GetShadowTables() = 0;
};

// The objects of one schema ("main", "temp" or an attached one). Its lists do not own their
// objects, which belong to the schema component, and are never edited on their own: the
// component rebuilds every group from its own lists.
class TAttachedDatabase : public TCloneableItem, public ISQLiteDB
{
    Q_OBJECT
    Q_PROPERTY(QString DatabaseName READ DatabaseName WRITE SetDatabaseName)
public:
    Q_INVOKABLE explicit TAttachedDatabase(QObject *parent = nullptr);
    ~TAttachedDatabase() override;

    QString DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &value) { m_databaseName = value; }

    TVmxObjectList<TBaseTableInfo> &Tables() { return m_tables; }
    TVmxObjectList<TBaseTableInfo> &UserTables() { return m_userTables; }
    TSystemTableInfoList &SystemTables() { return m_systemTables; }
    TVmxObjectList<TBaseViewInfo> &Views() { return m_views; }
    TVmxObjectList<TSQLiteVirtualTableInfo> &VirtualTables() { return m_virtualTables; }
    TVmxObjectList<TSQLiteTableInfo> &ShadowTables() { return m_shadowTables; }

    TVmxObjectList<TBaseTableInfo> &GetTables() override { return m_tables; }
    TVmxObjectList<TBaseTableInfo> &GetUserTables() override { return m_userTables; }
    TSystemTableInfoList &GetSystemTables() override { return m_systemTables; }
    TVmxObjectList<TBaseViewInfo> &GetViews() override { return m_views; }
    TVmxObjectList<TSQLiteVirtualTableInfo> &GetVirtualTables() override { return m_virtualTables; }
    TVmxObjectList<TSQLiteTableInfo> &GetShadowTables() override { return m_shadowTables; }

private:
    QString m_databaseName;
    TVmxObjectList<TBaseTableInfo> m_tables{false};
    TVmxObjectList<TBaseTableInfo> m_userTables{false};
    TSystemTableInfoList m_systemTables{false};
    TVmxObjectList<TBaseViewInfo> m_views{false};
    TVmxObjectList<TSQLiteVirtualTableInfo> m_virtualTables{false};
    TVmxObjectList<TSQLiteTableInfo> m_shadowTables{false};
};

class TAttachedDatabases : public TVmxObjectList<TAttachedDatabase>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TAttachedDatabases(bool ownsObjects = true, QObject *parent = nullptr)
        : TVmxObjectList(ownsObjects, parent)
    {
    }
};

class IProgress;
class TDDLCache;
class TDDLItem;
class TDLSQLiteDatabaseExt;
class TThrottledProgress;

// The schema model of one open database. Bound to a connection, it follows it by itself:
// reads the schema when it connects, forgets it before it disconnects and re-reads it when
// the schema version moves, rebuilding only the objects whose stored DDL changed. Whoever
// changes the schema in a batch holds BeginUpdate/EndUpdate, so that one check follows the
// batch. Everything runs on the thread that owns the connection.
class TDLSQLiteMetadata : public TBaseMetadata, public ISQLiteDB
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.SQLite3.DatabaseExt.h")
    Q_PROPERTY(vmx::TDLSQLiteDatabaseExt *Database READ Database WRITE SetDatabase)
    Q_PROPERTY(vmx::TVmxObjectListBase *VirtualTables READ VirtualTablesList)
    Q_PROPERTY(vmx::TVmxObjectListBase *ShadowTables READ ShadowTablesList)
    Q_PROPERTY(QString DDL READ DDL)
    Q_PROPERTY(vmx::TNotifyEvent AfterRefresh MEMBER FAfterRefresh)
    Q_PROPERTY(vmx::TNotifyEvent BeforeRefresh MEMBER FBeforeRefresh)
    Q_PROPERTY(vmx::TNotifyEvent OnRenameAlias MEMBER FOnRenameAlias)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER FOnChange)
    Q_PROPERTY(bool Modified READ Modified)
    Q_PROPERTY(vmx::TVmxObjectListBase *AttachedDatabases READ AttachedDatabasesList)
    Q_PROPERTY(QString AliasName READ AliasName)
public:
    explicit TDLSQLiteMetadata(QObject *parent = nullptr);
    ~TDLSQLiteMetadata() override;

    TDLSQLiteDatabaseExt *Database() const;
    // Moves the four event bindings from the old connection to the new one and clears.
    void SetDatabase(TDLSQLiteDatabaseExt *value);

    TVmxObjectList<TSQLiteVirtualTableInfo> &VirtualTables() { return m_virtualTables; }
    const TVmxObjectList<TSQLiteVirtualTableInfo> &VirtualTables() const { return m_virtualTables; }
    TVmxObjectList<TSQLiteTableInfo> &ShadowTables() { return m_shadowTables; }
    const TVmxObjectList<TSQLiteTableInfo> &ShadowTables() const { return m_shadowTables; }
    TAttachedDatabases &AttachedDatabases() { return m_attachedDatabases; }
    const TAttachedDatabases &AttachedDatabases() const { return m_attachedDatabases; }
    TVmxObjectListBase *VirtualTablesList() { return &m_virtualTables; }
    TVmxObjectListBase *ShadowTablesList() { return &m_shadowTables; }
    TVmxObjectListBase *AttachedDatabasesList() { return &m_attachedDatabases; }
    const TDDLCache &DDLCache() const { return *m_ddlCache; }
    // Where refreshes report their progress, at most once per 100 ms; nullptr: the default.
    void SetProgress(std::shared_ptr<IProgress> progress);
    // Tables are listed by name and kind at a refresh and parsed when their parts are first
    // asked for; an error of their text is then reported to the process's handler instead of
    // being raised by the refresh. Off after construction; a change applies from the next
    // refresh on.
    bool ReadTablesOnDemand() const { return m_readTablesOnDemand; }
    void SetReadTablesOnDemand(bool value) { m_readTablesOnDemand = value; }

    // The whole schema as one script, in dependency order; written when first asked for after
    // a refresh that changed anything.
    QString DDL() const;
    bool Modified() const { return m_modified; }
    QString AliasName() const;
    // A TDatabaseStatus; dsUnavailable without a connection.
    int Status() const;

    TVmxObjectList<TBaseTableInfo> &GetTables() override { return Tables(); }
    TVmxObjectList<TBaseTableInfo> &GetUserTables() override { return UserTables(); }
    TSystemTableInfoList &GetSystemTables() override { return SystemTables(); }
    TVmxObjectList<TBaseViewInfo> &GetViews() override { return Views(); }
    TVmxObjectList<TSQLiteVirtualTableInfo> &GetVirtualTables() override { return m_virtualTables; }
    TVmxObjectList<TSQLiteTableInfo> &GetShadowTables() override { return m_shadowTables; }

    // The connection's events reach these by name.
    Q_INVOKABLE void DatabaseAfterConnect(QObject *Sender);
    Q_INVOKABLE void DatabaseBeforeDisconnect(QObject *Sender);
    Q_INVOKABLE void DatabaseRenameAlias(QObject *Sender);
    Q_INVOKABLE void DatabaseChange(QObject *Sender);

    // The update lock is a depth: only the outermost EndUpdate checks the versions.
    void BeginUpdate() { ++m_lockCount; }
    void EndUpdate();
    void Refresh() override;
    void Clear() override;
    // Tables, then views, then virtual tables.
    bool FindObject(const QString &objectName, QObject *&obj) const override;

    // From the stored DDL read last, without touching the object lists.
    void GetTableNames(const QString &databaseName, QStringList &tableNames, bool includeSystemTables) const;
    void GetViewNames(const QString &databaseName, QStringList &viewNames) const;
    void GetVirtualTableNames(const QString &databaseName, QStringList &names) const;

    // Appends, per foreign key of another table that refers to the table (and, when FieldName
    // is given, to that parent column), the referring table's name with the key as its object.
    // An unqualified parent name is read in the referring table's schema.
    void GetReferences(const QString &tableName, const QString &fieldName, QStringList &list,
                       QList<TSQLiteForeignKeyInfo *> *keys = nullptr) const;
    void GetReferences(const TBaseTableInfo *tableInfo, const QString &fieldName, QStringList &list,
                       QList<TSQLiteForeignKeyInfo *> *keys = nullptr) const;
    int GetReferenceCount(const QString &tableName, const QString &fieldName) const;

protected:
    void SplitTableLists() override;
    void RefreshTables(QStringList &errors) override;
    void RefreshViews(QStringList &errors) override;
    virtual void RefreshVirtualTables(QStringList &errors);
    void ReadViewNames(QStringList &list) override;
    std::unique_ptr<TBaseTableInfo> CreateTableInfo() override;
    std::unique_ptr<TBaseViewInfo> CreateViewInfo() override;
    QString GetTableDDL(const QString &fullName) override;
    QString GetViewDDL(const QString &fullName) override;
    QString GetObjectDDL(const QString &ownerName, const QString &objectName) override;
    QString GetTriggerDDL(const QString &ownerName, const QString &objectName, bool isTemporary) override;
    void GetTriggerNames(const QString &tableName, QStringList &triggerNames) override;
    void GetTemporaryTriggerNames(const QString &tableName, QStringList &triggerNames) override;
    bool IsSystemTable(const QString &tableName) override;
    bool IsTemporaryTable(const QString &tableName) override;
    bool IsTemporaryView(const QString &viewName) override;
    std::unique_ptr<TBaseFieldInfo> CreateFieldInfo() override;
    void RefreshObjects(QStringList &errors) override;

    virtual void DoAfterRefresh();
    virtual void DoBeforeRefresh();
    virtual void DoRenameAlias();
    void DoChange();

private:
    class TBuilder;
    friend class TBuilder;

    void databaseDestroyed(QObject *database);
    void bindDatabase(bool bind);
    // A change notice or the end of a batch: refresh when the schema moved, else tell of a
    // data change once per new data version.
    void checkVersions();
    void RefreshReferences();
    void FillForeignKeyParentColumns();
    void RefreshAttachedDatabases();
    QString buildDDL() const;
    template <class T, class L>
    void refreshList(TVmxObjectList<L> &list, QStringList &errors, bool (*belongs)(const TDDLItem &),
                     void (TBuilder::*build)(T &, const TDDLItem &, bool), const QString &modifiedText,
                     const QString &addedText);

    TDLSQLiteDatabaseExt *m_database = nullptr;
    QMetaObject::Connection m_databaseDestroyed;
    TVmxObjectList<TSQLiteVirtualTableInfo> m_virtualTables{true};
    TVmxObjectList<TSQLiteTableInfo> m_shadowTables{false};
    mutable QString m_ddl;
    mutable bool m_ddlStale = false;
    int m_lockCount = 0;
    std::unique_ptr<TDDLCache> m_ddlCache;
    bool m_modified = false;
    bool m_refreshed = false;
    bool m_readTablesOnDemand = false;
    // A pass added or removed objects, or a table changed between user, system and shadow:
    // the table lists and the schema groups must be made again.
    bool m_listsChanged = true;
    QStringList m_groupedSchemas;
    QString m_schemaVersion;
    QString m_dataVersion;
    TAttachedDatabases m_attachedDatabases;
    std::unique_ptr<TThrottledProgress> m_progress;
    // Each view's referenced names, until its text changes: parsing the SELECT again for
    // every refresh would cost the whole schema each time.
    QHash<const QObject *, std::pair<QString, QStringList>> m_viewTableNames;

public:
    vmx::TNotifyEvent FAfterRefresh;
    vmx::TNotifyEvent FBeforeRefresh;
    vmx::TNotifyEvent FOnRenameAlias;
    vmx::TNotifyEvent FOnChange;
};

// Appends the column names of a table, view or virtual table in column order; false, leaving
// names as they were, for any other object.
bool AppendObjectColumnNames(const QObject *object, QStringList &names);

// Registers the classes created by name (from vmx::schema::initialize).
void RegisterSQLiteMetadataClasses();

} // namespace vmx
