// The schema component's builders, which turn one stored DDL row into a schema object, and the
// passes that apply the added, changed and removed rows of a refresh to the object lists.
#include "Vmx.SQLite3.Metadata.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Assert.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DDLCache.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.SchemaStmts.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.Tokenizer.h"
#include "Vmx.UI.Tools.h"

#include <algorithm>

namespace vmx {

namespace {

const QString kTable = QStringLiteral("table");
const QString kView = QStringLiteral("view");

bool isTemp(const QString &databaseName)
{
    return SameIdentifier(databaseName, QStringLiteral("temp"));
}

bool isKeyword(const TToken &token, QLatin1StringView word)
{
    return token.FTokenType == TTokenType::ttUnknown && !token.FIsIdent && SameTextAscii(token.FValue, word);
}

// Only SQLite's blanks go: a space of Unicode at the end is part of the last name.
QString withoutTerminator(const QString &text)
{
    QStringView kept = TrimSqliteBlanks(text);
    while (kept.endsWith(u';'))
        kept = TrimSqliteBlanks(kept.chopped(1));
    return kept.toString();
}

// The SELECT of a stored CREATE VIEW exactly as the user wrote it, comments and layout kept:
// the text after the AS that ends the head. AS cannot be a bare view or column name, and the
// column list is skipped by its parentheses.
QString viewSelectText(const QString &sql)
{
    TTokenizer tokens;
    tokens.SetText(sql);
    int depth = 0;
    bool afterView = false;
    for (int i = 0; i < tokens.TokenCount(); ++i) {
        const TToken &token = *tokens.GetTokens(i);
        if (token.FTokenType == TTokenType::ttOpenParen)
            ++depth;
        else if (token.FTokenType == TTokenType::ttCloseParen)
            --depth;
        else if (depth == 0 && !afterView && isKeyword(token, QLatin1StringView("VIEW")))
            afterView = true;
        else if (depth == 0 && afterView && isKeyword(token, QLatin1StringView("AS")))
            return withoutTerminator(sql.mid(token.FStartPos - 1 + token.FSize));
    }
    return QString();
}

// The statements between BEGIN and the final END of a stored CREATE TRIGGER, as written. The
// search starts after the owner's name, so a trigger or table named like a keyword is passed;
// a BEGIN after a dot is a column of NEW or OLD.
QString triggerBodyText(const QString &sql)
{
    TTokenizer tokens;
    tokens.SetText(sql);
    const int count = tokens.TokenCount();
    int i = 0;
    while (i < count && !isKeyword(*tokens.GetTokens(i), QLatin1StringView("ON")))
        ++i;
    i += 2; // ON and the owner's name
    while (i + 1 < count && tokens.GetTokens(i)->FTokenType == TTokenType::ttDot)
        i += 2;
    int depth = 0;
    int bodyStart = -1;
    for (; i < count && bodyStart < 0; ++i) {
        const TToken &token = *tokens.GetTokens(i);
        if (token.FTokenType == TTokenType::ttOpenParen)
            ++depth;
        else if (token.FTokenType == TTokenType::ttCloseParen)
            --depth;
        else if (depth == 0 && isKeyword(token, QLatin1StringView("BEGIN")) &&
                 !(i > 0 && tokens.GetTokens(i - 1)->FTokenType == TTokenType::ttDot))
            bodyStart = token.FStartPos - 1 + token.FSize;
    }
    if (bodyStart < 0)
        return QString();
    for (int j = count - 1; j >= i; --j) {
        const TToken &token = *tokens.GetTokens(j);
        if (isKeyword(token, QLatin1StringView("END")))
            return TrimSqliteBlanks(QStringView(sql).mid(bodyStart, token.FStartPos - 1 - bodyStart)).toString();
        if (token.FTokenType != TTokenType::ttSemicolon)
            break;
    }
    return QString();
}

template <class T>
T &statementAs(TSQLStmt *stmt)
{
    auto *typed = dynamic_cast<T *>(stmt);
    if (!typed)
        throw Exception(QStringLiteral("Invalid class typecast"));
    return *typed;
}

QStringList unquoted(QStringList names)
{
    UnquoteIdentifiers(names);
    return names;
}

void fillIndexField(TSQLiteIndexFieldInfo &field, const TIndexColumn &column)
{
    field.SetExpression(column.ExprText());
    field.SetFieldName(UnquoteIdentifier(column.ColumnName));
    field.SetCollate(UnquoteIdentifier(column.Collation));
    field.SetSortOrder(column.OrderDir);
}

void fillForeignKey(TSQLiteForeignKeyInfo &key, const QString &constraintName, const QStringList &childKey,
                    const TForeignKeyClause &clause)
{
    key.SetConstraintName(UnquoteIdentifier(constraintName));
    key.SetChildKey(unquoted(childKey));
    // Before the parent key: a new parent table empties it.
    key.SetParentTableName(UnquoteIdentifier(clause.ParentTable));
    key.SetParentKey(unquoted(clause.ParentColumns));
    key.SetOnDeleteAction(clause.OnDeleteAction);
    key.SetOnUpdateAction(clause.OnUpdateAction);
    key.SetMatchIdentifier(clause.MatchIdentifier);
    key.SetDeferrable(clause.Deferrable);
    key.SetInitially(clause.Initially);
}

std::unique_ptr<TSQLiteCheckConstraintInfo> checkConstraint(const TCheckConstraint &check)
{
    auto info = std::make_unique<TSQLiteCheckConstraintInfo>();
    info->SetConstraintName(UnquoteIdentifier(check.ConstraintName));
    info->SetExpression(check.Expr() ? check.Expr()->Text() : check.ExprText);
    return info;
}

QString currentMessage()
{
    return DescribeCurrentException().message;
}

// Ends an object's update on every way out, so that its generated text is written once.
template <class T>
struct UpdateGuard
{
    explicit UpdateGuard(T &object) : object(object) { object.BeginUpdate(); }
    ~UpdateGuard()
    {
        try {
            object.EndUpdate();
        } catch (...) {
            HandleCurrentException();
        }
    }
    T &object;
};

} // namespace

// ---- builders ------------------------------------------------------------------------------

class TDLSQLiteMetadata::TBuilder
{
public:
    explicit TBuilder(TDLSQLiteMetadata &component) : m(component) {}

    // A table is built at once, or, when the component reads tables on demand, listed by name
    // and kind and read when first asked for. A table that may refer to another is always built
    // at once: references and implicit parent keys are kept current at every refresh. So is one
    // that was read already, so that whoever looks at it is told what changed.
    void RefreshTableEntry(TSQLiteTableInfo &table, const TDDLItem &item, bool fresh)
    {
        if (m.m_readTablesOnDemand && (fresh || table.ReadPending()) && !mayReferToTables(item.SQL))
            PrepareTableInfo(table, item);
        else
            RefreshTableInfo(table, item);
    }

    void RefreshTableInfo(TSQLiteTableInfo &table, const TDDLItem &item)
    {
        // What is read now replaces what was left to read.
        table.CancelPendingRead();
        QString error;
        {
            UpdateGuard guard(table);
            setTableEntry(table, item);
            error = readTable(table, partsOf(item));
        }
        if (!error.isEmpty())
            throw Exception(tableError(table, error));
    }

    static QString tableError(const TSQLiteTableInfo &table, const QString &error)
    {
        return QStringLiteral("Error refreshing schema for table \"%1\": %2").arg(table.TableName(), error);
    }

    void PrepareTableInfo(TSQLiteTableInfo &table, const TDDLItem &item)
    {
        setTableEntry(table, item);
        QPointer<TDLSQLiteMetadata> component(&m);
        table.SetPendingRead([component, parts = partsOf(item)](TMetadataBaseItem &object) {
            auto &table = static_cast<TSQLiteTableInfo &>(object);
            if (!component)
                return;
            QString error;
            {
                UpdateGuard guard(table);
                error = TBuilder(*component).readTable(table, parts);
            }
            // Told the way a refresh tells it, now that the table is first needed.
            if (!error.isEmpty())
                TDLSQLiteMetadata::RaiseRefreshErrors({tableError(table, error)});
        });
    }

    // The rows of a table's indexes and triggers, copied: a read on demand outlives the rows of
    // the cache.
    struct TTableParts
    {
        std::vector<TDDLItem> indexes;
        std::vector<TDDLItem> triggers;
    };

    static TTableParts partsOf(const TDDLItem &item)
    {
        TTableParts parts;
        for (const TDDLItem *index : item.Indexes())
            parts.indexes.push_back(*index);
        for (const TDDLItem *trigger : item.Triggers())
            parts.triggers.push_back(*trigger);
        return parts;
    }

    // A foreign key is written with REFERENCES: a text without the word has none.
    static bool mayReferToTables(const QString &sql)
    {
        return sql.contains(QLatin1String("references"), Qt::CaseInsensitive);
    }

    void setTableEntry(TSQLiteTableInfo &table, const TDDLItem &item)
    {
        if (table.IsShadow() != (item.IsFtsShadow || item.IsRtreeShadow) || table.IsSystemTable() != item.IsSystem)
            m.m_listsChanged = true;
        table.SetTableName(item.ShortName);
        table.SetSQL(item.SQL);
        table.SetIsShadow(item.IsFtsShadow || item.IsRtreeShadow);
        table.SetIsTemporary(isTemp(item.DatabaseName));
        table.SetIsSystemTable(item.IsSystem);
    }

    // Parses the table's stored text with its indexes and triggers; the first error, or empty.
    QString readTable(TSQLiteTableInfo &table, const TTableParts &parts)
    {
        QString error;
        try {
            ParseTableDDL(table);
            table.SetIncomplete(false);
        } catch (...) {
            error = currentMessage();
            // Columns without keys or constraints: the table editor must not rebuild it.
            table.SetIncomplete(true);
            try {
                ReadFieldsFromDatabase(table.TableName(), table.Fields());
            } catch (...) {
            }
        }
        // A damaged index or trigger costs only itself, never the parsed table.
        QStringList objectErrors;
        RefreshIndexes(table, parts.indexes, objectErrors);
        RefreshTriggers(table, parts.triggers, objectErrors);
        if (!objectErrors.isEmpty()) {
            // A rebuild recreates only what was read: an index or trigger it could not read
            // would be dropped with the old table.
            table.SetIncomplete(true);
            if (error.isEmpty())
                error = objectErrors.first();
        }
        table.RefreshDDL();
        return error;
    }

    void ParseTableDDL(TSQLiteTableInfo &table)
    {
        table.SetPrimaryKeyConflictClause(QString());
        table.SetPrimaryKeyConstraintName(QString());
        table.PrimaryKeyColumns().Clear();
        table.CheckConstraints().Clear();
        table.UniqueConstraints().Clear();
        table.ForeignKeys().Clear();
        table.SetPrimaryKeyAsTableConstraint(false);

        std::unique_ptr<TSQLStmt> parsed = ParseSingleStatement(table.SQL());
        const auto &stmt = statementAs<TCreateTableStmt>(parsed.get());
        table.SetWithoutRowID(stmt.WithoutRowid);
        table.SetStrict(stmt.Strict);
        if (stmt.AsSelectStmt())
            throw Exception(QStringLiteral("Could not extract column information"));

        table.Fields().Clear();
        for (const auto &column : stmt.ColumnDefs)
            addColumn(table, *column);

        if (!stmt.PrimaryKeyColumns.IsEmpty()) {
            table.SetPrimaryKeyConstraintName(UnquoteIdentifier(stmt.PrimaryKeyConstraintName));
            table.SetPrimaryKeyConflictClause(stmt.PrimaryKeyConflictClause);
            table.SetPrimaryKeyAsTableConstraint(true);
            // "PRIMARY KEY (id AUTOINCREMENT)" is AUTOINCREMENT as much as the column form:
            // SQLite keeps a sequence for it, so a rewrite of the table must keep the keyword.
            for (const auto &column : stmt.PrimaryKeyColumns) {
                auto key = std::make_unique<TSQLitePrimaryKeyFieldInfo>();
                fillIndexField(*key, *column);
                key->SetAutoincrement(stmt.PrimaryKeyAutoincrement);
                const QString name = key->FieldName();
                table.PrimaryKeyColumns().AddCreated(std::move(key));
                if (!name.isEmpty())
                    if (TBaseFieldInfo *field = table.FieldByName(name))
                        field->SetPKDisplay(true);
            }
        }
        for (const auto &fk : stmt.ForeignKeys) {
            auto key = std::make_unique<TSQLiteForeignKeyInfo>();
            fillForeignKey(*key, fk->ConstraintName, fk->Columns, *fk->ForeignKeyClause());
            table.ForeignKeys().AddCreated(std::move(key));
        }
        for (const auto &check : stmt.CheckConstraints)
            table.CheckConstraints().AddCreated(checkConstraint(*check));
        for (const auto &unique : stmt.UniqueConstraints) {
            auto info = std::make_unique<TSQLiteUniqueConstraintInfo>();
            info->SetConstraintName(UnquoteIdentifier(unique->ConstraintName));
            info->SetConflictClause(unique->ConflictClause);
            for (const auto &column : unique->Columns) {
                auto field = std::make_unique<TSQLiteIndexFieldInfo>();
                fillIndexField(*field, *column);
                info->Fields().AddCreated(std::move(field));
            }
            table.UniqueConstraints().AddCreated(std::move(info));
        }
        for (int k = 0; k < table.ForeignKeys().Count(); ++k) {
            const TSQLiteForeignKeyInfo &key = *table.ForeignKeys().Items(k);
            if (key.ChildKey().size() != key.ParentKey().size())
                continue;
            for (int i = 0; i < key.ChildKey().size(); ++i) {
                auto *field = qobject_cast<TSQLiteFieldInfo *>(table.FieldByName(key.ChildKey()[i]));
                if (!field)
                    continue;
                QString display = field->FKDisplay();
                if (!display.isEmpty())
                    display += QStringLiteral(", ");
                field->SetFKDisplay(display + QuoteObjectNameIfNeeded(key.ParentTableName(), key.ParentKey()[i]));
            }
        }
    }

    void RefreshIndexes(TSQLiteTableInfo &table, const std::vector<TDDLItem> &indexItems, QStringList &errors)
    {
        table.Indexes().Clear();
        for (const TDDLItem &indexItem : indexItems) {
            if (indexItem.SQL.isEmpty())
                continue; // the automatic index of a UNIQUE or PRIMARY KEY constraint
            auto index = std::make_unique<TSQLiteIndexInfo>();
            index->SetIndexName(indexItem.Name);
            try {
                RefreshIndexInfo(*index, indexItem);
                table.Indexes().AddCreated(std::move(index));
            } catch (...) {
                errors << QStringLiteral("index %1: %2").arg(indexItem.Name, currentMessage());
            }
        }
    }

    void RefreshIndexInfo(TSQLiteIndexInfo &index, const TDDLItem &indexItem)
    {
        index.SetSQL(indexItem.SQL);
        if (indexItem.SQL.isEmpty())
            return;
        std::unique_ptr<TSQLStmt> parsed = ParseSingleStatement(indexItem.SQL);
        const auto &stmt = statementAs<TCreateIndexStmt>(parsed.get());
        index.SetOptions(stmt.Unique ? TIndexOptions(ixUnique) : TIndexOptions());
        index.SetWhere(stmt.Where() ? stmt.Where()->Text() : QString());
        index.IndexFields().Clear();
        for (const auto &column : stmt.Columns) {
            auto field = std::make_unique<TSQLiteIndexFieldInfo>();
            fillIndexField(*field, *column);
            index.IndexFields().AddCreated(std::move(field));
        }
    }

    template <class Owner>
    void RefreshTriggers(Owner &owner, const std::vector<TDDLItem> &triggerItems, QStringList &errors)
    {
        owner.Triggers().Clear();
        for (const TDDLItem &triggerItem : triggerItems) {
            auto trigger = std::make_unique<TSQLiteTriggerInfo>();
            trigger->SetTriggerName(triggerItem.ShortName);
            // The trigger's own schema: a TEMP trigger is temporary whatever it fires on.
            trigger->SetIsTemporary(isTemp(triggerItem.DatabaseName));
            try {
                RefreshTriggerInfo(*trigger, triggerItem);
                owner.Triggers().AddCreated(std::move(trigger));
            } catch (...) {
                errors << QStringLiteral("trigger %1: %2").arg(triggerItem.ShortName, currentMessage());
            }
        }
    }

    void RefreshTriggerInfo(TSQLiteTriggerInfo &trigger, const TDDLItem &triggerItem)
    {
        trigger.SetSQL(triggerItem.SQL);
        if (!triggerItem.SQL.isEmpty()) {
            std::unique_ptr<TSQLStmt> parsed = ParseSingleStatement(triggerItem.SQL);
            const auto &stmt = statementAs<TCreateTriggerStmt>(parsed.get());
            trigger.SetColumns(stmt.Columns);
            // The body as written, comments included, while nobody edits it.
            const QString body = triggerBodyText(triggerItem.SQL);
            trigger.SetTriggerBody(body.isEmpty() ? stmt.TriggerBody() : body);
            trigger.SetWhenClause(stmt.WhenClause);
            trigger.SetDatabaseEvent(stmt.DatabaseEvent);
            trigger.SetTriggerAction(stmt.TriggerAction);
            trigger.SetWhenExpression(stmt.WhenExpression() ? stmt.WhenExpression()->Text() : QString());
        }
        trigger.MarkUnmodified();
    }

    void RefreshViewEntry(TSQLiteViewInfo &view, const TDDLItem &item, bool) { RefreshViewInfo(view, item); }

    void RefreshViewInfo(TSQLiteViewInfo &view, const TDDLItem &item)
    {
        try {
            UpdateGuard guard(view);
            view.SetViewName(item.ShortName);
            view.SetSQL(item.SQL);
            view.SetIsTemporary(isTemp(item.DatabaseName));
            try {
                ReadFieldsFromDatabase(view.ViewName(), view.Fields());
            } catch (...) {
                // A view SQLite cannot prepare just shows no columns.
            }
            QStringList triggerErrors;
            RefreshTriggers(view, partsOf(item).triggers, triggerErrors);
            QString error;
            try {
                ParseViewDDL(view);
            } catch (...) {
                error = currentMessage();
            }
            view.RefreshDDL();
            if (error.isEmpty() && !triggerErrors.isEmpty())
                error = triggerErrors.first();
            if (!error.isEmpty())
                throw Exception(error);
        } catch (...) {
            throw Exception(QStringLiteral("Error refreshing schema for view \"%1\": %2").arg(view.ViewName(), currentMessage()));
        }
    }

    void ParseViewDDL(TSQLiteViewInfo &view)
    {
        std::unique_ptr<TSQLStmt> parsed = ParseSingleStatement(view.SQL());
        const auto &stmt = statementAs<TCreateViewStmt>(parsed.get());
        // The SELECT as the user wrote it, not as the writer would lay it out.
        QString select = viewSelectText(view.SQL());
        if (select.isEmpty())
            select = stmt.SelectStmt() ? stmt.SelectStmt()->Text() : stmt.SelectSQL();
        view.SetAsClause(select);
        view.SetColumns(stmt.Columns);
    }

    void RefreshVirtualTableEntry(TSQLiteVirtualTableInfo &table, const TDDLItem &item, bool)
    {
        RefreshVirtualTableInfo(table, item);
    }

    void RefreshVirtualTableInfo(TSQLiteVirtualTableInfo &table, const TDDLItem &item)
    {
        try {
            UpdateGuard guard(table);
            table.SetTableName(item.ShortName);
            table.SetSQL(item.SQL);
            table.RefreshDDL();
            table.SetModuleName(item.ModuleName);
            table.SetModuleArguments(item.ModuleArguments);
            Assert(TSQLiteParser::GetParser(table.SQL())->GetSQLCommand() == scCreateVirtualTable);
            ReadFieldsFromDatabase(table.TableName(), table.Fields());
        } catch (...) {
            throw Exception(QStringLiteral("Error refreshing schema for table \"%1\": %2").arg(table.TableName(), currentMessage()));
        }
    }

    void ReadFieldsFromDatabase(const QString &name, TVmxObjectList<TBaseFieldInfo> &fields)
    {
        fields.Clear();
        TDLSQLiteDatabaseExt *database = m.Database();
        if (!database)
            throw Exception(QStringLiteral("No database"));
        std::vector<TFieldRecord> records;
        database->GetFields(name, records);
        for (const TFieldRecord &record : records) {
            std::unique_ptr<TBaseFieldInfo> field = m.CreateFieldInfo();
            field->SetFieldName(record.FieldName);
            field->SetSQLType(record.SQLType);
            // A declared type without a size keeps none: "INTEGER", never "INTEGER(0, 0)".
            if (record.Size > 0) {
                field->SetSize(QString::number(record.Size));
                field->SetPrecision(QString::number(record.Precision));
                if (record.Scale > 0)
                    field->SetScale(QString::number(record.Scale));
            }
            field->SetNotNull(record.Required);
            field->SetDefaultValue(record.DefaultValue);
            fields.AddCreated(std::move(field));
        }
    }

private:
    void addColumn(TSQLiteTableInfo &table, const TColumnDef &column)
    {
        std::unique_ptr<TBaseFieldInfo> created = m.CreateFieldInfo();
        auto *field = static_cast<TSQLiteFieldInfo *>(created.get());
        const QString name = UnquoteIdentifier(column.ColumnName);
        field->SetFieldName(name);
        field->SetSQLType(column.TypeName().Name());
        field->SetSize(column.TypeName().Size);
        field->SetPrecision(column.TypeName().Size);
        field->SetScale(column.TypeName().Scale);
        field->SetPKDisplay(column.PrimaryKey);
        field->SetFKDisplay(QString());
        if (column.PrimaryKey) {
            auto key = std::make_unique<TSQLitePrimaryKeyFieldInfo>();
            key->SetFieldName(name);
            key->SetSortOrder(column.PrimaryKeyOrderDir);
            key->SetAutoincrement(column.PrimaryKeyAutoincrement);
            table.PrimaryKeyColumns().AddCreated(std::move(key));
            table.SetPrimaryKeyConflictClause(column.PrimaryKeyConflictClause);
            table.SetPrimaryKeyConstraintName(UnquoteIdentifier(column.PrimaryKeyConstraintName));
        }
        field->SetNotNull(column.NotNull);
        field->SetNotNullConstraintName(UnquoteIdentifier(column.NotNullConstraintName));
        field->SetNotNullConflictClause(column.NotNullConflictClause);
        field->SetUnique(column.Unique);
        field->SetUniqueConstraintName(UnquoteIdentifier(column.UniqueConstraintName));
        field->SetUniqueConflictClause(column.UniqueConflictClause);
        field->SetCollateConstraintName(UnquoteIdentifier(column.CollateConstraintName));
        field->SetCollateValue(column.CollateValue);
        field->SetDefaultConstraintName(UnquoteIdentifier(column.DefaultConstraintName));
        if (column.DefaultValue.typeId() == QMetaType::Bool)
            field->SetDefaultValue(column.DefaultValue.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        else
            field->SetDefaultValue(column.DefaultValue.isValid() ? column.DefaultValue.toString() : QString());
        field->SetGeneratedConstraintName(UnquoteIdentifier(column.GeneratedConstraintName));
        field->SetGeneratedExpr(column.GeneratedExpr);
        field->SetGeneratedStorage(column.GeneratedStorage);
        for (const auto &fk : column.ForeignKeys) {
            auto key = std::make_unique<TSQLiteForeignKeyInfo>();
            fillForeignKey(*key, fk->ConstraintName, {column.ColumnName}, *fk->ForeignKeyClause());
            table.ForeignKeys().AddCreated(std::move(key));
        }
        for (const auto &check : column.CheckConstraints)
            table.CheckConstraints().AddCreated(checkConstraint(*check));
        table.Fields().AddCreated(std::move(created));
    }

    TDLSQLiteMetadata &m;
};

// ---- the list passes -----------------------------------------------------------------------

namespace {

bool isPlainTable(const TDDLItem &item)
{
    return item.ItemType == kTable && !item.IsVirtual;
}

bool isView(const TDDLItem &item)
{
    return item.ItemType == kView;
}

bool isVirtualTable(const TDDLItem &item)
{
    return item.ItemType == kTable && item.IsVirtual;
}

// The rows of a change set that belong to one pass, by the lookup key of their names: the
// sets are keyed by the name as written, which the quote setting can change.
QHash<QString, TDDLItem *> byNameKey(const TDDLCache::TItemSet &set, bool (*belongs)(const TDDLItem &))
{
    QHash<QString, TDDLItem *> result;
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        if (belongs(*it.value()))
            result.insert(MetadataNameKey(it.value()->ShortName), it.value());
    return result;
}

// Puts the objects from First on, just added, in their places by name. Those before them are
// in that order already, as the refresh that added them left them: merged with them, the ten
// thousand names of a large schema need no sort again for one new table. Should they be out of
// order, all are sorted; either way the order is the one a sort of the whole list gives.
template <class T>
void sortAddedByName(TVmxObjectList<T> &list, int first)
{
    std::vector<QObject *> items(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        items[size_t(i)] = list.Item(i);
    const auto less = [](const QObject *a, const QObject *b) { return CompareMetadataItems(a, b) < 0; };
    const auto added = items.begin() + std::clamp(first, 0, list.Count());
    if (std::is_sorted(items.begin(), added, less)) {
        std::stable_sort(added, items.end(), less);
        std::inplace_merge(items.begin(), added, items.end(), less);
    } else {
        std::stable_sort(items.begin(), items.end(), less);
    }
    // Rearranged in place: the owning list must not free the objects it replaces.
    const bool owns = list.OwnsObjects();
    list.SetOwnsObjects(false);
    for (int i = 0; i < list.Count(); ++i)
        if (list.Item(i) != items[size_t(i)])
            list.SetItem(i, items[size_t(i)]);
    list.SetOwnsObjects(owns);
}

} // namespace

template <class T, class L>
void TDLSQLiteMetadata::refreshList(TVmxObjectList<L> &list, QStringList &errors, bool (*belongs)(const TDDLItem &),
                                    void (TBuilder::*build)(T &, const TDDLItem &, bool), const QString &modifiedText,
                                    const QString &addedText)
{
    TBuilder builder(*this);
    const TDDLCache &cache = *m_ddlCache;
    bool added = false;
    bool removed = false;
    int firstAdded = 0;
    const bool lookupsCurrent = LookupsCurrent();
    list.BeginUpdate();
    try {
        const QHash<QString, TDDLItem *> deleted = byNameKey(cache.Deleted(), belongs);
        const QHash<QString, TDDLItem *> modified = byNameKey(cache.Modified(), belongs);
        if (!deleted.isEmpty() || !modified.isEmpty()) {
            // Only the changed objects are visited: a refresh after one new index must not cost
            // a walk over ten thousand names.
            QHash<QString, int> positions;
            positions.reserve(deleted.size() + modified.size());
            for (int i = 0; i < list.Count(); ++i) {
                const QString key = MetadataNameKey(static_cast<const TMetadataBaseItem *>(list.Items(i))->Name());
                if ((deleted.contains(key) || modified.contains(key)) && !positions.contains(key))
                    positions.insert(key, i);
                if (positions.size() == deleted.size() + modified.size())
                    break;
            }
            QList<int> order = positions.values();
            std::sort(order.begin(), order.end(), std::greater<int>());
            int done = 0;
            for (const int i : order) {
                m_progress->Report(modifiedText, ++done, int(order.size()));
                auto *object = qobject_cast<T *>(list.Items(i));
                if (!object)
                    continue;
                const QString key = MetadataNameKey(object->Name());
                if (deleted.contains(key)) {
                    list.Delete(i);
                    removed = true;
                    m_listsChanged = true;
                } else if (TDDLItem *item = modified.value(key)) {
                    try {
                        (builder.*build)(*object, *item, false);
                    } catch (...) {
                        CollectRefreshError(errors);
                    }
                }
            }
        }
        firstAdded = list.Count();
        int n = 0;
        const int total = int(cache.Added().size());
        for (TDDLItem *item : cache.Added()) {
            if (!belongs(*item))
                continue;
            m_progress->Report(addedText, ++n, total);
            auto object = std::make_unique<T>();
            // Built before it joins the list: nobody sees a half-read object.
            try {
                (builder.*build)(*object, *item, true);
            } catch (...) {
                CollectRefreshError(errors);
            }
            list.AddCreated(std::move(object));
            added = true;
        }
    } catch (...) {
        CollectRefreshError(errors);
    }
    list.EndUpdate();
    // Deleting and rebuilding in place keep the order; only new objects need their places.
    if (added) {
        sortAddedByName(list, firstAdded);
        m_listsChanged = true;
    }
    // A changed object is rebuilt in place under its key: rebuilding the lookups of ten
    // thousand names for it cost a tenth of a refresh after one new index.
    if (added || removed || !lookupsCurrent)
        InvalidateLookups();
    else
        KeepLookups();
}

void TDLSQLiteMetadata::RefreshTables(QStringList &errors)
{
    refreshList<TSQLiteTableInfo>(Tables(), errors, isPlainTable, &TBuilder::RefreshTableEntry,
                QStringLiteral("Updating modified tables"), QStringLiteral("Adding new tables"));
    FillForeignKeyParentColumns();
}

void TDLSQLiteMetadata::RefreshViews(QStringList &errors)
{
    refreshList<TSQLiteViewInfo>(Views(), errors, isView, &TBuilder::RefreshViewEntry, QStringLiteral("Updating modified views"),
                QStringLiteral("Adding new views"));
}

void TDLSQLiteMetadata::RefreshVirtualTables(QStringList &errors)
{
    refreshList<TSQLiteVirtualTableInfo>(m_virtualTables, errors, isVirtualTable, &TBuilder::RefreshVirtualTableEntry,
                QStringLiteral("Updating modified virtual tables"), QStringLiteral("Adding new virtual tables"));
}

void TDLSQLiteMetadata::FillForeignKeyParentColumns()
{
    for (int t = 0; t < Tables().Count(); ++t) {
        auto *table = qobject_cast<TSQLiteTableInfo *>(Tables().Items(t));
        // A table still to be read has no foreign key.
        if (!table || table->ReadPending() || table->ForeignKeys().Count() == 0)
            continue;
        const QString schema = MetadataSchemaOf(table->TableName());
        for (int k = 0; k < table->ForeignKeys().Count(); ++k) {
            TSQLiteForeignKeyInfo *key = table->ForeignKeys().Items(k);
            // Filled again every time: the parent's primary key may have changed since.
            if (!key->ParentKey().isEmpty() && !key->ParentKeyIsImplicit())
                continue;
            QStringList columns;
            // The parent lives in the referring table's schema.
            if (const auto *parent = qobject_cast<const TSQLiteTableInfo *>(
                    FindTableByKey(MetadataRawNameKey(schema, key->ParentTableName())))) {
                for (int c = 0; c < parent->PrimaryKeyColumns().Count(); ++c)
                    columns << parent->PrimaryKeyColumns().Items(c)->FieldName();
            }
            key->SetImplicitParentKey(columns);
        }
    }
}

} // namespace vmx
