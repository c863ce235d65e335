/*
 * Reads the tables, columns, primary keys and indexes of an ODBC source from the driver's
 * catalogue functions into table objects. RefreshTables fetches the table list, removes tables
 * that are gone, adds new ones and has each listed table refresh its columns and then its indexes.
 * The catalogue calls run through readCatalogue, whose rows are read once, forward, by ODBC's
 * fixed column numbers. The database must be connected and the type mappings set before a refresh.
 */
#include "Vmx.ADOMetadata.h"

#include "Vmx.ADO.Odbc.h"
#include "Vmx.ADODataSet.h"
#include "Vmx.ADODatabase.h"
#include "Vmx.DLTypeMappings.h"
#include "Vmx.DataSet.Data.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"

#include <algorithm>
#include <functional>

namespace vmx {

namespace {

// Beyond this a character length says "unlimited" rather than a size worth writing.
constexpr qint64 kMaxSize = 8000;

// The rows of one catalogue function, read like any result set.
std::unique_ptr<TOdbcRecordSet> readCatalogue(const TADODatabase *database,
                                              const std::function<SQLRETURN(SQLHSTMT)> &call, const char *what)
{
    // A missing database is reported like a closed one, so callers may pass a null pointer.
    if (!database || !database->Connected())
        throw Exception(QStringLiteral("Connection is closed"));
    odbc::THandle statement =
        odbc::AllocHandle(SQL_HANDLE_STMT, SQL_HANDLE_DBC, database->Connection()->ConnectionObject());
    odbc::Check(call(statement.get()), statement, what);
    // The record set owns the statement from here on; destroying the result frees it.
    return std::make_unique<TOdbcRecordSet>(std::move(statement));
}

// Column values by their 1-based number in the catalogue's result.
QString textAt(const TOdbcRecordSet &rows, int column)
{
    const auto &row = rows.Row();
    // Column 3 is row[2]. A column beyond the row's end gives an empty text, but a number below 1
    // is not caught.
    return column <= int(row.size()) ? row[size_t(column - 1)].toString() : QString();
}

bool isNull(const TOdbcRecordSet &rows, int column)
{
    const auto &row = rows.Row();
    // A column the driver did not deliver counts as NULL, so callers use the same fallback for
    // both.
    return column > int(row.size()) || row[size_t(column - 1)].isEmpty();
}

// 0 for NULL and for what does not read as a number.
qint64 intAt(const TOdbcRecordSet &rows, int column)
{
    const auto &row = rows.Row();
    if (column > int(row.size()))
        return 0;
    const Value &v = row[size_t(column - 1)];
    if (v.isEmpty())
        return 0;
    bool ok = false;
    const qint64 result = v.type() == Value::Type::String ? v.toString().trimmed().toLongLong(&ok) : v.toInt64(&ok);
    return ok ? result : 0;
}

// Catalogue arguments that are patterns: "_" and "%" in a name match only themselves.
QString escapePattern(const QString &text, const QString &escape)
{
    // Without an escape the pattern may match more tables than the one meant, which is why
    // RefreshColumns compares the names again.
    if (escape.isEmpty())
        return text;
    QString result;
    for (const QChar c : text) {
        // The escape character is escaped too: with a backslash as escape, a_b becomes a\_b and a
        // single backslash becomes two.
        if (c == u'_' || c == u'%' || escape == QString(c))
            result += escape;
        result += c;
    }
    return result;
}

// An optional catalogue argument: null for an empty text.
SQLWCHAR *argument(const QString &text)
{
    // Null leaves the schema unrestricted, while an empty text would ask ODBC for tables that have
    // no schema.
    return text.isEmpty() ? nullptr : odbc::Wide(text);
}

SQLSMALLINT argumentLength(const QString &text)
{
    return text.isEmpty() ? 0 : odbc::WideLength(text);
}

bool isCharacterType(int sqlType)
{
    // The types whose column size is a length, binary ones included. Dates and times are neither
    // here nor in isNumericType and so get no size or precision.
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return true;
    default:
        return false;
    }
}

bool isNumericType(int sqlType)
{
    switch (sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return true;
    default:
        return false;
    }
}

TBaseIndexInfo *findIndexByName(TVmxObjectList<TBaseIndexInfo> &indexes, const QString &name)
{
    for (int i = 0; i < indexes.Count(); ++i) {
        // The result is borrowed from the list, which keeps owning it.
        TBaseIndexInfo *index = indexes.Items(i);
        if (index->IndexName().compare(name, Qt::CaseInsensitive) == 0 || SameObjectName(index->IndexName(), name, false))
            return index;
    }
    return nullptr;
}

QString searchEscape(const TADODatabase *database)
{
    SQLWCHAR buffer[8] = {};
    SQLSMALLINT length = 0;
    // On a closed connection the handle is null and this call fails, which gives an empty escape;
    // readCatalogue then raises the error.
    if (!odbc::Succeeded(SQLGetInfoW(database->Connection()->ConnectionObject(), SQL_SEARCH_PATTERN_ESCAPE, buffer,
                                     sizeof(buffer), &length)))
        return QString();
    // The length is in bytes; 7 characters leave room for the terminator in the buffer of 8.
    return odbc::FromWide(buffer, qMin<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 7));
}

} // namespace

// ---- TADOIndexInfo ----------------------------------------------------------------------------

TADOIndexInfo::TADOIndexInfo(QObject *parent) : TBaseIndexInfo(parent) {}

void TADOIndexInfo::CopyProperties(const QObject *source)
{
    TBaseIndexInfo::CopyProperties(source);
    // Any TBaseIndexInfo will do as a source of options, not only a TADOIndexInfo. A source of
    // another class leaves them as the base call left them.
    if (const auto *index = qobject_cast<const TBaseIndexInfo *>(source))
        SetOptions(index->Options());
}

// ---- TADOTableInfo ----------------------------------------------------------------------------

TADOTableInfo::TADOTableInfo(QObject *parent) : TBaseTableInfo(parent) {}

std::unique_ptr<TBaseIndexInfo> TADOTableInfo::CreateIndex()
{
    // RefreshIndexes makes its indexes through this method.
    return std::make_unique<TADOIndexInfo>();
}

void TADOTableInfo::RefreshSchema()
{
    RefreshColumns(Fields());
    RefreshIndexes(Indexes());
}

void TADOTableInfo::RefreshColumns(TVmxObjectList<TBaseFieldInfo> &fields)
{
    // Emptied before anything can fail, so after an error the list holds no columns of an earlier
    // refresh.
    fields.Clear();
    TADODatabase *database = FMetadata ? FMetadata->Database() : nullptr;
    const TDLTypeMappings *mappings = FMetadata ? FMetadata->TypeMappings() : nullptr;
    // Also raised for a table without metadata, since mappings is null then.
    if (!mappings)
        throw Exception(QStringLiteral("Assertion failure (Vmx.ADOMetadata)"));
    const QString escape = database ? searchEscape(database) : QString();
    // SQLColumns takes schema and table as patterns: unescaped, a_b would match axb as well.
    const QString schema = escapePattern(FTableSchema, escape);
    const QString table = escapePattern(TableName(), escape);
    const auto rows = readCatalogue(
        database,
        [&](SQLHSTMT stmt) {
            return SQLColumnsW(stmt, nullptr, 0, argument(schema), argumentLength(schema), odbc::Wide(table),
                               odbc::WideLength(table), nullptr, 0);
        },
        "SQLColumnsW");
    // Holds a finished field with its zero-based position until all rows are read and can be
    // sorted.
    struct TFieldItem
    {
        qint64 Position;
        std::unique_ptr<TBaseFieldInfo> Field;
    };
    std::vector<TFieldItem> items;
    for (qint64 i = 0; !rows->Eof(); rows->Next(), ++i) {
        // A driver that matched more than asked (a pattern it could not escape) is held to
        // the table itself.
        if (textAt(*rows, 3) != TableName() || (!FTableSchema.isEmpty() && textAt(*rows, 2) != FTableSchema))
            continue;
        auto field = CreateField();
        field->SetFieldName(textAt(*rows, 4));
        // In this result columns 4 to 7 are name, SQL type, type name and size, 9 is the decimal
        // digits, 11 the nullability and 17 the ordinal position.
        const int sqlType = EffectiveSqlType(int(intAt(*rows, 5)), textAt(*rows, 6));
        const qint64 columnSize = intAt(*rows, 7);
        const qint64 digits = intAt(*rows, 9);
        // Two steps: from the SQL type to a field type, with BCD kinds allowed so that decimals do
        // not become floats, then to one of the base supported types.
        const TFieldType type = TDLDataSetData::MapDataType(MapAdoDataType(sqlType, int(columnSize), int(digits), true),
                                                            TDLDataSetData::BaseSupportedTypes());
        // A NUMERIC(20, 4) may hold more than 15 digits and gets kExactDecimalType; its precision
        // and scale are still recorded below.
        field->SetSQLType(ExactDecimal(sqlType, columnSize) ? QString::fromLatin1(kExactDecimalType)
                                                            : mappings->DataTypeToSQLStr(type));
        if (isCharacterType(sqlType)) {
            // A length of 8000 is kept, 8001 is treated as unlimited and not written. Neither is
            // 0, which also stands for a length the driver did not give.
            const qint64 size = columnSize > kMaxSize ? 0 : columnSize;
            if (size > 0)
                field->SetSize(QString::number(size));
        } else if (isNumericType(sqlType)) {
            if (columnSize != 0)
                field->SetPrecision(QString::number(columnSize));
            // Only decimal and numeric columns get a scale; a digits value reported for other
            // numeric types is ignored.
            if ((sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) && digits != 0)
                field->SetScale(QString::number(digits));
        }
        // SQL_NO_NULLS is 0 and intAt gives 0 for NULL as well, so without the isNull test a
        // column of unknown nullability would become NOT NULL.
        field->SetNotNull(!isNull(*rows, 11) && intAt(*rows, 11) == SQL_NO_NULLS);
        // Ordinals start at 1, so 3 becomes 2. A driver that gives none falls back on the row
        // number; it counts skipped rows too, which leaves gaps but keeps the order.
        const qint64 position = isNull(*rows, 17) ? i : intAt(*rows, 17) - 1;
        items.push_back({position, std::move(field)});
    }
    // Stable, so that columns with equal positions stay in the driver's order.
    std::stable_sort(items.begin(), items.end(),
                     [](const TFieldItem &a, const TFieldItem &b) { return a.Position < b.Position; });
    // The list is filled only after every row has been read: an error in the loop above leaves it
    // empty, not half filled.
    fields.BeginUpdate();
    for (TFieldItem &item : items)
        fields.AddCreated(std::move(item.Field));
    fields.EndUpdate();
}

void TADOTableInfo::RefreshIndexes(TVmxObjectList<TBaseIndexInfo> &indexes)
{
    indexes.Clear();
    TADODatabase *database = FMetadata ? FMetadata->Database() : nullptr;
    // Not escaped as in RefreshColumns: SQLPrimaryKeys and SQLStatistics take these names
    // literally, and an added escape would make them miss the table.
    const QString schema = FTableSchema;
    const QString table = TableName();
    // The primary key's name, so that its index carries the flag.
    QString primaryKey;
    {
        // The enclosing block frees this statement before the statistics are requested, so the two
        // are never open together.
        const auto rows = readCatalogue(
            database,
            [&](SQLHSTMT stmt) {
                return SQLPrimaryKeysW(stmt, nullptr, 0, argument(schema), argumentLength(schema), odbc::Wide(table),
                                       odbc::WideLength(table));
            },
            "SQLPrimaryKeysW");
        // There is one row per key column and each carries the key's name, so the first name found
        // is enough. A key without a name leaves the text empty, and no index is marked primary.
        for (; !rows->Eof() && primaryKey.isEmpty(); rows->Next())
            primaryKey = textAt(*rows, 6);
    }
    const auto rows = readCatalogue(
        database,
        [&](SQLHSTMT stmt) {
            // SQL_INDEX_ALL asks for indexes that are not unique as well; SQL_QUICK spares the
            // source from bringing its statistics up to date.
            return SQLStatisticsW(stmt, nullptr, 0, argument(schema), argumentLength(schema), odbc::Wide(table),
                                  odbc::WideLength(table), SQL_INDEX_ALL, SQL_QUICK);
        },
        "SQLStatisticsW");
    for (; !rows->Eof(); rows->Next()) {
        // The table's statistics row has no index name.
        const QString name = textAt(*rows, 6);
        if (name.trimmed().isEmpty() || intAt(*rows, 7) == SQL_TABLE_STAT)
            continue;
        // Each row describes one column of an index. For an index on (a, b) the first row creates
        // the object and the second finds it here and adds b.
        TBaseIndexInfo *index = findIndexByName(indexes, name);
        if (!index) {
            auto created = CreateIndex();
            created->SetIndexName(name);
            created->IndexFields().Clear();
            TIndexOptions options;
            if (!primaryKey.isEmpty() && SameObjectName(primaryKey, name, false))
                options |= ixPrimary;
            // Column 4 says whether the index is not unique. As SQL_FALSE is 0, a NULL has to be
            // ruled out first or it would read as unique.
            if (!isNull(*rows, 4) && intAt(*rows, 4) == SQL_FALSE)
                options |= ixUnique;
            created->SetOptions(options);
            // Taken before the move; the pointer stays good because the list then owns the same
            // object.
            index = created.get();
            indexes.AddCreated(std::move(created));
        }
        auto column = index->CreateIndexField();
        column->SetFieldName(textAt(*rows, 9));
        // Only "D" means descending. A NULL, given when the source has no sort order, becomes ASC.
        column->SetSortOrder(textAt(*rows, 10) == QLatin1String("D") ? QStringLiteral("DESC") : QStringLiteral("ASC"));
        // Appended in row order, which ODBC sorts by the column's position within the index.
        index->IndexFields().AddCreated(std::move(column));
    }
}

// ---- TADOMetadata -----------------------------------------------------------------------------

TADOMetadata::TADOMetadata(QObject *parent) : TBaseMetadata(parent) {}

TADOMetadata::~TADOMetadata() = default;

void TADOMetadata::SetDatabase(TADODatabase *value)
{
    if (value == FDatabase)
        return;
    // Must run while FDatabase still names the old database: it closes that one and drops the
    // tables read from it. Setting the same database again keeps both.
    Disconnect();
    FDatabase = value;
}

void TADOMetadata::Disconnect()
{
    Tables().Clear();
    Views().Clear();
    SplitTableLists();
    if (FDatabase)
        FDatabase->SetConnected(false);
}

TADOTableInfo *TADOMetadata::FindTableInfo(const QString &schema, const QString &name) const
{
    for (int i = 0; i < Tables().Count(); ++i) {
        // The cast relies on the list holding only TADOTableInfo objects, the class that
        // CreateTableInfo and AddTableInfo make.
        auto *table = static_cast<TADOTableInfo *>(Tables().Items(i));
        // Schema and name must both match, so tables of one name in two schemas stay apart; an
        // empty schema matches only an empty one.
        if (table->TableSchema().compare(schema, Qt::CaseInsensitive) == 0
            && table->TableName().compare(name, Qt::CaseInsensitive) == 0)
            return table;
    }
    return nullptr;
}

std::unique_ptr<TBaseTableInfo> TADOMetadata::CreateTableInfo()
{
    return std::make_unique<TADOTableInfo>();
}

void TADOMetadata::ReadTableList(std::vector<TItem> &list, bool includeSystem)
{
    const auto rows = readCatalogue(
        FDatabase,
        [](SQLHSTMT stmt) { return SQLTablesW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, "SQLTablesW");
    // Cleared only after the catalogue call has succeeded; if it raises, the caller's list is
    // untouched.
    list.clear();
    for (; !rows->Eof(); rows->Next()) {
        const QString type = textAt(*rows, 4);
        // The call above asks for everything, so the selection happens here: views and other kinds
        // match neither text and are left out.
        if (type == QLatin1String("TABLE") || (includeSystem && type == QLatin1String("SYSTEM TABLE")))
            list.push_back({textAt(*rows, 2), textAt(*rows, 3)});
    }
}

TADOTableInfo *TADOMetadata::AddTableInfo(const QString &schema, const QString &name)
{
    auto table = std::make_unique<TADOTableInfo>();
    table->SetTableName(name);
    table->SetMetadata(this);
    // Name, metadata and schema are set before the table joins the list, so nobody finds it there
    // half set up.
    table->SetTableSchema(schema);
    TADOTableInfo *result = table.get();
    Tables().AddCreated(std::move(table));
    return result;
}

void TADOMetadata::RefreshTables(QStringList &errors)
{
    if (!FTypeMappings)
        throw Exception(QStringLiteral("Assertion failure (Vmx.ADOMetadata)"));
    std::vector<TItem> list;
    // Read before any table is removed, so a failing catalogue call leaves the present tables in
    // place.
    ReadTableList(list, IncludeSystemTables());
    // Runs backwards because a removal shifts the later entries: if table 3 of 0 to 4 goes, the
    // former 4 moves to a place already passed.
    for (int i = Tables().Count() - 1; i >= 0; --i) {
        auto *table = static_cast<TADOTableInfo *>(Tables().Items(i));
        const bool listed = std::any_of(list.begin(), list.end(), [&](const TItem &item) {
            return item.Schema.compare(table->TableSchema(), Qt::CaseInsensitive) == 0
                && item.Name.compare(table->TableName(), Qt::CaseInsensitive) == 0;
        });
        if (!listed)
            RemoveTable(table);
    }
    for (const TItem &item : list) {
        // A table already known keeps its object and only has its contents read again.
        TADOTableInfo *table = FindTableInfo(item.Schema, item.Name);
        if (!table)
            table = AddTableInfo(item.Schema, item.Name);
        table->RefreshSchema();
    }
}

} // namespace vmx
