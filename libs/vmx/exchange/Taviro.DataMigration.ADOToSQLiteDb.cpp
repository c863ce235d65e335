/*
 * Copies tables from an ADO database into a SQLite database, with their structure, indexes and
 * rows. Execute first refuses destination names that clash, then hands runSteps to a transaction
 * frame; runSteps takes each chosen table in turn through drop, create, empty and copy, as the
 * options ask. CopyData streams the rows through a TRowInsert, one prepared statement per table,
 * which also counts the decimals that lose digits or stay text. An abort is kept in FAborted,
 * which checkAbort sets and the loops poll. The metadata must be set before InitDetailOptions and
 * Execute, which raise without it.
 */
#include "Taviro.DataMigration.ADOToSQLiteDb.h"

#include "Vmx.ADODataSet.h"
#include "Vmx.ADODatabase.h"
#include "Vmx.ADOMetadata.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.SQLGen.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.DLTypeMappings.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <optional>
#include <vector>

namespace vmx {

TADOToSQLiteDbOptions::TADOToSQLiteDbOptions(QObject *parent) : TDataMigrationOptions(parent) {}

TADOToSQLiteDbOptions::~TADOToSQLiteDbOptions() = default;

TADOToSQLiteDb::TADOToSQLiteDb(QObject *parent) : TDataMigrationService(std::make_unique<TADOToSQLiteDbOptions>(), parent)
{
}

TADOToSQLiteDb::~TADOToSQLiteDb() = default;

const QMetaObject *TADOToSQLiteDb::SourceClass() const
{
    return &TADODatabase::staticMetaObject;
}

const QMetaObject *TADOToSQLiteDb::DestClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

// Hands the metadata's own database to the base class as the source, so the two agree; null clears
// both. The copy itself reaches the database through sourceDatabase, which asks the metadata
// again.
void TADOToSQLiteDb::SetSourceMetadata(TADOMetadata *value)
{
    FSourceMetadata = value;
    SetSource(value ? value->Database() : nullptr);
}

TDLSQLiteDatabase *TADOToSQLiteDb::DestDatabase() const
{
    // Relies on Dest holding a TDLSQLiteDatabase, the class DestClass names, or null: a
    // static_cast checks nothing at run time.
    return static_cast<TDLSQLiteDatabase *>(Dest());
}

void TADOToSQLiteDb::SetDestDatabase(TDLSQLiteDatabase *value)
{
    SetDest(value);
}

// Clears the table list too, so InitDetailOptions has to come after it. Options not set here, such
// as RemoveDBOPrefix, PrefixIndexName and IncludeConstraints, keep the values they had.
void TADOToSQLiteDb::InitGlobalOptions()
{
    TADOToSQLiteDbOptions &options = Options();
    options.EmptyDestination = false;
    options.DropDestination = false;
    options.HideExceptions = false;
    options.UseTransaction = true;
    options.ObjectOptions().Clear();
}

// Rebuilds the list with one option per table of the metadata, dropping whatever was chosen
// before. Only the source is set here, while runSteps passes over an option whose Dest is no
// table.
void TADOToSQLiteDb::InitDetailOptions()
{
    if (!FSourceMetadata)
        throw Exception(QStringLiteral("Assertion failure"));
    TVmxObjectList<TObjectOption> &list = Options().ObjectOptions();
    list.Clear();
    for (int i = 0; i < FSourceMetadata->Tables().Count(); ++i) {
        auto option = std::make_unique<TObjectOption>();
        option->SetSource(FSourceMetadata->Tables().Items(i));
        list.AddCreated(std::move(option));
    }
}

TADODatabase &TADOToSQLiteDb::sourceDatabase() const
{
    TADODatabase *database = FSourceMetadata ? FSourceMetadata->Database() : nullptr;
    if (!database)
        throw Exception(QStringLiteral("Assertion failure"));
    return *database;
}

// Gives the name already quoted, ready to be put into SQL; callers that need the bare name unquote
// it. With RemoveDBOPrefix, a full name of "dbo.Orders" becomes Orders, while other schema
// prefixes stay.
QString TADOToSQLiteDb::DestTableName(const TADOTableInfo &table) const
{
    QString name = table.FullTableName();
    if (Options().RemoveDBOPrefix && name.startsWith(QLatin1String("DBO."), Qt::CaseInsensitive))
        name.remove(0, 4);
    return QuoteIdentifier(name);
}

// Index names in SQLite are shared by the whole database, not kept per table, so two tables that
// each have an index IX_1 would clash; PrefixIndexName makes Orders_IX_1 of it. Without that
// option a name is changed only when it is reserved: sqlite_autoindex_Orders_1 becomes
// Orders_sqlite_autoindex_Orders_1.
QString TADOToSQLiteDb::DestIndexName(const QString &destTableName, const QString &indexName) const
{
    const QString table = UnquoteIdentifier(destTableName);
    QString name = indexName;
    if (Options().PrefixIndexName)
        name = table + u'_' + UnquoteIdentifier(indexName);
    // SQLite keeps names beginning so for its own objects and refuses them for ours; a source
    // that is itself SQLite lists its automatic indexes under such names.
    if (UnquoteIdentifier(name).startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        name = table + u'_' + UnquoteIdentifier(name);
    return name;
}

// The answer sticks: once true, DoCheckAbort is not asked again, so the loop over the rows and the
// loop over the tables see the same abort. Execute clears it for the next run.
bool TADOToSQLiteDb::checkAbort()
{
    if (!FAborted)
        FAborted = DoCheckAbort();
    return FAborted;
}

void TADOToSQLiteDb::Execute()
{
    TDLSQLiteDatabase *dest = DestDatabase();
    if (!dest || !FSourceMetadata)
        throw Exception(QStringLiteral("Assertion failure"));
    FAborted = false;
    // Each table would replace or join the rows of the one before it: refused before
    // anything is written.
    QHash<QString, QString> taken;
    const TVmxObjectList<TObjectOption> &options = Options().ObjectOptions();
    for (int i = 0; i < options.Count(); ++i) {
        const auto *table = qobject_cast<const TADOTableInfo *>(options.Items(i)->Source());
        if (!table)
            continue;
        const QString destName = DestTableName(*table);
        // SQLite ignores case in names for ASCII letters only, so Orders and ORDERS must give one
        // key, while names that differ in the case of an accented letter remain two tables.
        const QString key = LowerCaseAscii(UnquoteIdentifier(destName));
        const QString shown = table->TableSchema().isEmpty() ? table->TableName()
                                                             : table->TableSchema() + u'.' + table->TableName();
        if (const auto found = taken.constFind(key); found != taken.constEnd()) {
            const QString refusal =
                QStringLiteral("Tables %1 and %2 would both be imported as %3").arg(found.value(), shown, destName);
            // The error is reported in either case; HideExceptions only decides whether the caller
            // also gets an exception or a plain return. No transaction has been opened yet, so
            // there is nothing to undo.
            DoTransferError(refusal);
            if (!Options().HideExceptions)
                throw Exception(refusal);
            return;
        }
        taken.insert(key, shown);
    }
    // runSteps answers an abort by returning early, not by raising, so the frame is given FAborted
    // to tell that from a finished run.
    RunInTransactionFrame(*dest, Options().UseTransaction, Options().HideExceptions, FAborted, [this] { runSteps(); });
}

// The order within a table matters: the drop must precede the create, and the emptying must
// precede the copy, or it would delete the rows just written.
void TADOToSQLiteDb::runSteps()
{
    TADOToSQLiteDbOptions &options = Options();
    const TVmxObjectList<TObjectOption> &list = options.ObjectOptions();
    const int count = list.Count();
    for (int i = 0; i < count; ++i) {
        DoProgress(i, count);
        if (checkAbort())
            return;
        const TObjectOption &option = *list.Items(i);
        const auto *source = qobject_cast<const TADOTableInfo *>(option.Source());
        const auto *dest = qobject_cast<const TADOTableInfo *>(option.Dest());
        if (!source || !dest)
            continue;
        const QString destName = DestTableName(*source);
        if (options.DropDestination) {
            DoLog(QStringLiteral("Drop table: ") + source->TableName());
            ExecuteSQL(QStringLiteral("DROP TABLE IF EXISTS ") + destName);
        }
        if (option.IncludeStructure)
            CreateTable(*source, *dest, destName, !options.IncludeConstraints);
        if (options.EmptyDestination) {
            DoLog(QStringLiteral("Empty table: ") + source->TableName());
            ExecuteSQL(QStringLiteral("DELETE FROM ") + destName);
        }
        if (option.IncludeData) {
            CopyData(*source, destName);
            // CopyData returns normally after an abort, so the flag has to be looked at here;
            // otherwise the next table would be dropped or created before the check at the top of
            // the loop.
            if (FAborted)
                return;
        }
    }
    DoProgress(count, count);
}

void TADOToSQLiteDb::ExecuteSQL(const QString &sql)
{
    DestDatabase()->Execute(sql);
}

// Takes the columns and indexes from dest but the name from destName, so table and indexes agree
// with the name CopyData inserts into. The indexes exist before any row arrives: a row that breaks
// a unique index fails at its insert, not at the end.
void TADOToSQLiteDb::CreateTable(const TADOTableInfo &source, const TADOTableInfo &dest, const QString &destName,
                                 bool plain)
{
    DoLog(QStringLiteral("Create table: ") + source.TableName());
    ExecuteSQL(BaseTableCreateSQL(dest, plain, UnquoteIdentifier(destName)));
    if (dest.Indexes().Count() == 0)
        return;
    DoLog(QStringLiteral("Create indexes: ") + source.FullTableName());
    for (int i = 0; i < dest.Indexes().Count(); ++i) {
        // Renamed in a copy: a second run over the same options must not prefix the name twice.
        const std::unique_ptr<TBaseIndexInfo> index = CloneObject(dest.Indexes().Items(i));
        index->SetIndexName(DestIndexName(destName, index->IndexName()));
        ExecuteSQL(BaseIndexCreateSQL(dest, *index, UnquoteIdentifier(destName)));
    }
}

namespace {

// A decimal text as sign, significant digits and the power of ten of the last of them:
// "-001.2300" and "-1.23e0" both give "-123e-2". Empty for a text that is no decimal number.
QString decimalKey(QStringView text)
{
    // Both digit groups may be empty so that "5." and ".5" match; the length test below then
    // refuses texts with no digit before the exponent, such as "." or "e5".
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d+))?\\s*$"));
    const QRegularExpressionMatch m = number.match(text.toString());
    if (!m.hasMatch() || (m.capturedLength(2) == 0 && m.capturedLength(3) == 0))
        return QString();
    QString digits = m.captured(2) + m.captured(3);
    // Dropping the point makes the digits a whole number, so the exponent falls by the count of
    // decimals: "001.2300" gives 0012300 with exponent -4.
    qint64 exponent = m.captured(4).toLongLong() - m.capturedLength(3);
    qsizetype first = 0;
    while (first < digits.size() && digits.at(first) == u'0')
        ++first;
    digits.remove(0, first);
    // Each trailing zero cut raises the exponent by one, keeping the value: 12300 with -4 becomes
    // 123 with -2. The leading zeros cut above need no such correction.
    while (!digits.isEmpty() && digits.back() == u'0') {
        digits.chop(1);
        ++exponent;
    }
    // Every zero gets one key without sign or exponent, so "-0.00" and "0" compare equal.
    if (digits.isEmpty())
        return QStringLiteral("0");
    return (m.captured(1) == QLatin1String("-") ? QStringLiteral("-") : QString()) + digits + u'e'
           + QString::number(exponent);
}

// Whether a column of that affinity keeps the number a decimal text stands for: SQLite makes
// an integer of a whole number that fits 64 bits (but a REAL column a real), and a real of any
// other number, which keeps about 15 digits.
bool keptExactly(const QString &text, TColumnAffinity affinity)
{
    const QString key = decimalKey(text);
    if (key.isEmpty() || affinity == TColumnAffinity::Text || affinity == TColumnAffinity::Blob)
        return true; // stays text
    bool whole = false;
    // Fails for a whole number beyond 64 bits and for forms such as "3.00" or "1e3"; those go on
    // to the test as a double.
    const qint64 n = text.trimmed().toLongLong(&whole);
    if (whole && affinity != TColumnAffinity::Real)
        return decimalKey(QString::number(n)) == key;
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    // Compares with the shortest text that reads back as the same double, so "0.1" counts as kept
    // although its binary value is not exactly a tenth. "12345678901234567890" does not: its
    // double prints as 12345678901234567 with exponent 3, and the last digits are gone.
    return decimalKey(QString::number(d, 'g', QLocale::FloatingPointShortest)) == key;
}

// The number a column of NUMERIC affinity makes of a decimal text (an integer where the value
// is whole and fits 64 bits, else a real), when that number keeps every digit of the text;
// nothing for a text that is no decimal or has more digits than a number keeps.
std::optional<Value> exactNumber(const QString &text)
{
    // The first test is needed because keptExactly also answers true for a text that is no number;
    // without it such a text would be turned into 0 below.
    if (decimalKey(text).isEmpty() || !keptExactly(text, TColumnAffinity::Numeric))
        return std::nullopt;
    bool whole = false;
    const qint64 n = text.trimmed().toLongLong(&whole);
    if (whole)
        return Value(n);
    const double d = text.trimmed().toDouble();
    // Makes an integer of "3.00" or "1e3", which toLongLong refused. The upper bound is 2^63, one
    // more than qint64 holds, so it must stay excluded: casting a double outside the range is
    // undefined.
    if (d == std::trunc(d) && d > -9223372036854775808.0 && d < 9223372036854775808.0)
        return Value(qint64(d));
    return Value(d);
}

// The insert of one table's rows, prepared once for all of them.
class TRowInsert
{
public:
    // Expects tableName quoted, as DestTableName gives it, and the table already created, since
    // the statement is prepared against it. Columns are matched by the field names of rows, so the
    // order of columns in the destination does not matter.
    TRowInsert(TDLSQLiteDatabase &db, const QString &tableName, IVmxDataSet &rows)
        : m_db(db), m_driver(*db.SQLite3Driver())
    {
        QStringList names, params;
        for (int i = 0; i < rows.GetFieldCount(); ++i) {
            names.append(QuoteName(rows.GetFields(i)->GetFieldName()));
            params.append(QStringLiteral("?"));
        }
        if (names.isEmpty())
            throw Exception(QStringLiteral("Could not insert empty record"));
        // One arg call with three texts fills all the places in a single pass, so a "%1" inside a
        // table or column name is not taken for a place to fill.
        m_sql = QStringLiteral("insert into %1(%2) values(%3)")
                    .arg(tableName, names.join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
        m_statement = m_db.PrepareChecked(m_sql);
        m_db.BeforeStatementExecute(m_sql);
        // Decimals going into a column that makes numbers of them: the values it changes are
        // counted, so that the import can say so. Into a column of no affinity (the import's own
        // for decimals of many digits) each goes as the number SQLite's NUMERIC rule makes of
        // it where that number keeps its digits, and as its exact text where none does; those
        // are counted too.
        const QString table = TextToSQLLiteral(UnquoteIdentifier(tableName));
        for (int i = 0; i < rows.GetFieldCount(); ++i) {
            const std::shared_ptr<IVmxField> field = rows.GetFields(i);
            const TFieldType type = field->GetDataType();
            if (type != ftBCD && type != ftFMTBcd)
                continue;
            // Asks the destination for the type it really has, since the table may be an older one
            // that this run did not create.
            const QString declared = m_db.GetStringValue(
                QStringLiteral("select type from pragma_table_info(%1) where name = %2 collate nocase")
                    .arg(table, TextToSQLLiteral(field->GetFieldName())));
            const TColumnAffinity affinity = ColumnAffinity(declared);
            // A TEXT column keeps the decimal's text as it is, so there is nothing to count or
            // convert there.
            if (affinity != TColumnAffinity::Text)
                m_decimals.push_back({i, field->GetFieldName(), affinity, 0});
        }
    }
    ~TRowInsert()
    {
        if (m_statement)
            m_driver.sqlite3_finalize(m_statement);
    }
    TRowInsert(const TRowInsert &) = delete;
    TRowInsert &operator=(const TRowInsert &) = delete;

    // Binds every field anew for each row, because SQLite keeps the bindings of the row before
    // through a reset. Nulls have to be bound too, or the previous row's value would be written
    // again.
    void insert(const TVmxAdoDataSet &rows)
    {
        const int count = rows.GetFieldCount();
        for (int i = 0; i < count; ++i)
            check(bind(i + 1, rows.ValueAt(i)));
        for (TDecimalColumn &column : m_decimals) {
            // Null decimals are skipped here, as are values that do not arrive as text: only a
            // text can be checked digit by digit.
            const Value &value = rows.ValueAt(column.Index);
            if (value.type() != Value::Type::String)
                continue;
            if (column.Affinity != TColumnAffinity::Blob) {
                if (!keptExactly(value.toString(), column.Affinity))
                    ++column.Changed;
            } else if (const std::optional<Value> number = exactNumber(value.toString())) {
                // Replaces the text bound for this column in the loop above; parameters count from
                // 1, fields from 0. When no exact number exists, that first binding stands and the
                // text is stored.
                check(bind(column.Index + 1, *number));
            } else {
                ++column.Changed;
            }
        }
        const int rc = m_driver.sqlite3_step(m_statement);
        // An insert without a returning clause yields no row, so SQLITE_ROW is turned into an
        // error code instead of passing as success.
        if (rc != SQLITE_DONE)
            check(rc == SQLITE_ROW ? SQLITE_MISUSE : rc);
        // Without the reset SQLite would refuse the bindings of the next row with SQLITE_MISUSE.
        m_driver.sqlite3_reset(m_statement);
    }
    // Ends what BeforeStatementExecute began in the constructor: the pair is called once for the
    // whole table, not per row. An aborted copy gets here too, a failed one does not.
    void finished() { m_db.AfterStatementExecuted(m_sql); }

    // Index is the field's place in the source rows, counted from 0. Changed counts values altered
    // by the column's type, or, where Affinity is Blob, values that were left as text.
    struct TDecimalColumn
    {
        int Index;
        QString Name;
        TColumnAffinity Affinity;
        qint64 Changed;
    };
    const std::vector<TDecimalColumn> &Decimals() const { return m_decimals; }

private:
    int bind(int index, const Value &value)
    {
        switch (value.type()) {
        case Value::Type::Unassigned:
        case Value::Type::Null:
            return m_driver.sqlite3_bind_null(m_statement, index);
        case Value::Type::Boolean:
        case Value::Type::Int32:
        case Value::Type::Int64:
            return m_driver.sqlite3_bind_int64(m_statement, index, value.toInt64());
        case Value::Type::Double:
            return m_driver.sqlite3_bind_double(m_statement, index, value.toDouble());
        case Value::Type::Bytes: {
            const QByteArray bytes = value.toBytes();
            // SQLITE_TRANSIENT makes SQLite take its own copy at once; the array is local and gone
            // before the statement is stepped.
            return m_driver.sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()),
                                              SQLITE_TRANSIENT);
        }
        default:
            // Types without a case of their own are stored as their text, decimals that arrive as
            // strings among them.
            return BindTextExact(m_driver, m_statement, index, value.toString());
        }
    }
    void check(int rc)
    {
        if (rc == SQLITE_OK)
            return;
        // The message is taken before the reset clears it.
        try {
            m_db.CheckResult(rc, m_sql);
        } catch (...) {
            m_driver.sqlite3_reset(m_statement);
            throw;
        }
    }

    TDLSQLiteDatabase &m_db;
    TSQLite3Driver &m_driver;
    QString m_sql;
    sqlite3_stmt *m_statement = nullptr;
    std::vector<TDecimalColumn> m_decimals;
};

} // namespace

void TADOToSQLiteDb::CopyData(const TADOTableInfo &source, const QString &destName)
{
    DoLog(QStringLiteral("Copy data"));
    TADODatabase &database = sourceDatabase();
    // Serves only as the total shown during progress; the loop runs to the end of the rows,
    // whatever this count says.
    const qint64 total = database.GetRecordCount(source.TableSchema(), source.TableName());
    const std::shared_ptr<IVmxDataSet> rows = database.OpenTableIntf(source.TableSchema(), source.TableName());
    auto *adoRows = dynamic_cast<TVmxAdoDataSet *>(rows.get());
    if (!adoRows)
        throw Exception(QStringLiteral("Assertion failure"));
    qint64 copied = 0;
    try {
        TRowInsert insert(*DestDatabase(), destName, *rows);
        while (!rows->Eof()) {
            insert.insert(*adoRows);
            rows->Next();
            ++copied;
            // Progress and the abort question come every 100 rows, so a Stop may take effect up to
            // 100 rows late. The break still passes through finished and the decimal counts, which
            // then cover the rows copied so far.
            if (copied % 100 == 0) {
                DoTableProgress(destName, total, copied);
                if (checkAbort())
                    break;
            }
        }
        insert.finished();
        for (const TRowInsert::TDecimalColumn &column : insert.Decimals())
            if (column.Changed > 0 && column.Affinity == TColumnAffinity::Blob)
                DoLog(QStringLiteral("%1 of %2: %3 decimal values stayed text, as no number holds them exactly")
                          .arg(QuoteName(column.Name), destName)
                          .arg(column.Changed));
            else if (column.Changed > 0)
                DoLog(QStringLiteral("%1 of %2: %3 decimal values could not be kept exactly; the column's type made "
                                     "numbers of them")
                          .arg(QuoteName(column.Name), destName)
                          .arg(column.Changed));
    } catch (...) {
        // Reports the rows copied as the total as well, so the table's progress ends complete even
        // if the first count was off or the copy failed midway.
        DoTableProgress(destName, copied, copied);
        throw;
    }
    DoTableProgress(destName, copied, copied);
}

} // namespace vmx
