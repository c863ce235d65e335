/*
 * Opens an ODBC connection, counts nested transactions on it and turns table names into select
 * statements whose results come back as forward-only row sources. TADODatabase owns one
 * TADOConnection and creates each statement on its handle, so the connection must be open before
 * anything is executed. Table reads go through withQuoteAttempts, which moves the shared quote
 * pair on until the source accepts the statement; names quoted afterwards use the pair that
 * worked. For PostgreSQL a table is first opened without rows to learn its column types.
 */
#include "Vmx.ADODatabase.h"

#include "Vmx.ADO.Odbc.h"
#include "Vmx.ADODataSet.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"

namespace vmx {

// ---- TADOConnection ---------------------------------------------------------------------------

struct TADOConnection::TState
{
    // Declared before the connection and therefore destroyed after it: ODBC does not free an
    // environment that still has a connection handle.
    odbc::THandle environment;
    odbc::THandle connection;
};

TADOConnection::TADOConnection(QObject *parent) : QObject(parent), F(std::make_unique<TState>()) {}

TADOConnection::~TADOConnection()
{
    // An exception leaving a destructor would end the program, so whatever closing raises is
    // dropped here.
    try {
        SetConnected(false);
    } catch (...) {
    }
}

bool TADOConnection::Connected() const
{
    // The handle is stored only after the driver has accepted the connection string, so its
    // presence alone tells that the connection is open.
    return bool(F->connection);
}

void TADOConnection::SetConnected(bool value)
{
    if (value == Connected())
        return;
    if (!value) {
        // An open transaction ends with the connection: the driver rolls it back.
        FTransactionLevel = 0;
        F->connection.reset();
        F->environment.reset();
        return;
    }
    // Both handles stay local until the connection stands: when an error is raised below they are
    // freed, F keeps its empty handles and Connected() stays false.
    odbc::THandle environment = odbc::AllocEnvironment();
    odbc::THandle connection = odbc::AllocHandle(SQL_HANDLE_DBC, environment);
    const QString text = FConnectionString;
    SQLWCHAR completed[1024] = {};
    SQLSMALLINT completedLength = 0;
    // The driver may not ask the user anything: the connection string is all it gets.
    const SQLRETURN rc = SQLDriverConnectW(connection.get(), nullptr, odbc::Wide(text), odbc::WideLength(text),
                                           completed, SQLSMALLINT(std::size(completed)), &completedLength,
                                           SQL_DRIVER_NOPROMPT);
    if (!odbc::Succeeded(rc)) {
        // The message has to be read before the throw, which frees the handle that holds it.
        const QString message = odbc::Diagnostics(SQL_HANDLE_DBC, connection.get());
        throw Exception(message.isEmpty() ? QStringLiteral("Could not connect to the data source") : message);
    }
    F->environment = std::move(environment);
    F->connection = std::move(connection);
    FTransactionLevel = 0;
}

void *TADOConnection::ConnectionObject() const
{
    return F->connection.get();
}

int TADOConnection::BeginTrans()
{
    if (!Connected())
        throw Exception(QStringLiteral("Connection is closed"));
    // Only the outermost call turns autocommit off. If the driver refuses, Check raises before the
    // level is counted up, so it stays 0.
    if (FTransactionLevel == 0)
        odbc::Check(SQLSetConnectAttrW(F->connection.get(), SQL_ATTR_AUTOCOMMIT,
                                       reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
                    F->connection, "SQLSetConnectAttr");
    return ++FTransactionLevel;
}

void TADOConnection::CommitTrans()
{
    endTransaction(true);
}

void TADOConnection::RollbackTrans()
{
    endTransaction(false);
}

void TADOConnection::endTransaction(bool commit)
{
    // With two BeginTrans calls the level is 2: the first commit or rollback only lowers it to 1,
    // and the second one reaches the driver. Without a transaction nothing happens.
    if (FTransactionLevel > 1) {
        --FTransactionLevel;
        return;
    }
    if (FTransactionLevel == 0)
        return;
    // Cleared before the driver is called, so InTransaction() is false even when Check raises
    // below.
    FTransactionLevel = 0;
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, F->connection.get(), commit ? SQL_COMMIT : SQL_ROLLBACK);
    SQLSetConnectAttrW(F->connection.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                       SQL_IS_UINTEGER);
    odbc::Check(rc, F->connection, "SQLEndTran");
}

// ---- TADODatabase -----------------------------------------------------------------------------

TADODatabase::TADODatabase(QObject *parent)
    : QObject(parent), FConnection(std::make_unique<TADOConnection>()), FQuoteChars(QStringLiteral("\"\""))
{
}

TADODatabase::~TADODatabase() = default;

void TADODatabase::SetConnected(bool value)
{
    // Remembered to tell a new connection from a repeated call with true, which must not replace a
    // quote pair that earlier attempts have settled on.
    const bool was = Connected();
    FConnection->SetConnected(value);
    if (was || !value)
        return;
    SQLHDBC handle = FConnection->ConnectionObject();
    SQLWCHAR dbms[64] = {};
    SQLSMALLINT dbmsLength = 0;
    FDbmsName.clear();
    // The length comes in bytes: with two-byte characters 20 bytes are the 10 characters of
    // "PostgreSQL". For a text that was cut it is the full length, so it is held to 63, the buffer
    // without its terminator.
    if (odbc::Succeeded(SQLGetInfoW(handle, SQL_DBMS_NAME, dbms, sizeof(dbms), &dbmsLength)))
        FDbmsName = odbc::FromWide(dbms, qMin<qsizetype>(dbmsLength / qsizetype(sizeof(SQLWCHAR)), 63));
    // The driver knows its own quote best; the cycle still follows it for drivers that say
    // something they do not accept.
    SQLWCHAR quote[8] = {};
    SQLSMALLINT length = 0;
    if (!odbc::Succeeded(SQLGetInfoW(handle, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof(quote), &length)))
        return;
    // ODBC reports a blank for a source without identifier quotes. Trimmed it is empty, and the
    // pair in use stays.
    const QString text = odbc::FromWide(quote, qMin<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 7)).trimmed();
    if (text.size() != 1)
        return;
    // A bracket is the one quote that closes with another character; a backquote, for example,
    // simply becomes two.
    FQuoteChars = text == QLatin1String("[") ? QStringLiteral("[]") : text + text;
}

void TADODatabase::SwitchQuoteChars()
{
    if (FQuoteChars == QLatin1String("\"\""))
        FQuoteChars = QStringLiteral("[]");
    else if (FQuoteChars == QLatin1String("[]"))
        FQuoteChars = QStringLiteral("``");
    else
        FQuoteChars = QStringLiteral("\"\"");
}

QString TADODatabase::QuoteAdoName(const QString &name) const
{
    // FQuoteChars holds two characters wherever it is set, so both positions exist. In brackets
    // the name a]b becomes [a]]b]; an opening bracket inside needs no doubling.
    const QChar close = FQuoteChars.at(1);
    QString inner = name;
    inner.replace(close, QString(2, close));
    return FQuoteChars.at(0) + inner + close;
}

QString TADODatabase::QuoteAdoObject(const QString &schema, const QString &name) const
{
    const QString quoted = QuoteAdoName(name);
    // A schema given as a bare quote pair counts as no schema, like an empty text.
    if (schema.isEmpty() || SameIdentifier(schema, QStringLiteral("\"\"")) || SameIdentifier(schema, QStringLiteral("[]")))
        return quoted;
    return QuoteAdoName(schema) + u'.' + quoted;
}

QString TADODatabase::QuoteAdoTableName(const QString &text) const
{
    QString schema, name;
    SplitObjectName(text, schema, name);
    // Unquoted first, because QuoteAdoName would take quotes still around a part as characters of
    // the name and double them.
    return QuoteAdoObject(UnquoteIdentifier(schema), UnquoteIdentifier(name));
}

std::shared_ptr<IVmxDataSet> TADODatabase::ExecuteCommand(const QString &sql)
{
    return executeCommand(sql, {});
}

std::shared_ptr<IVmxDataSet> TADODatabase::executeCommand(const QString &sql, const QStringList &serverTypes)
{
    if (!Connected())
        throw Exception(QStringLiteral("Connection is closed"));
    odbc::THandle statement = odbc::AllocHandle(SQL_HANDLE_STMT, SQL_HANDLE_DBC, FConnection->ConnectionObject());
    odbc::Check(SQLExecDirectW(statement.get(), odbc::Wide(sql), SQLINTEGER(sql.size())), statement, "SQLExecDirectW");
    // The record set takes over the statement, so the rows stay readable after this method
    // returns. serverTypes goes by column position.
    return std::make_shared<TVmxAdoDataSet>(std::make_shared<TOdbcRecordSet>(std::move(statement), serverTypes));
}

std::shared_ptr<IVmxDataSet> TADODatabase::withQuoteAttempts(const QString &prefix, const QString &schema,
                                                             const QString &name, const QString &suffix)
{
    // Two switches take the loop through three pairs. Every error counts as a refusal, so a table
    // that does not exist is also asked for three times, and the caller gets the last error.
    for (int attempt = 0;; ++attempt) {
        try {
            return ExecuteCommand(prefix + QuoteAdoObject(schema, name) + suffix);
        } catch (...) {
            if (attempt == 2)
                throw;
            SwitchQuoteChars();
        }
    }
}

std::shared_ptr<IVmxDataSet> TADODatabase::OpenTableIntf(const QString &tableName)
{
    QString schema, name;
    SplitObjectName(tableName, schema, name);
    return OpenTableIntf(UnquoteIdentifier(schema), UnquoteIdentifier(name));
}

std::shared_ptr<IVmxDataSet> TADODatabase::OpenTableIntf(const QString &schema, const QString &name)
{
    const QString all = QStringLiteral("select * from ");
    if (FDbmsName != QLatin1String("PostgreSQL"))
        return withQuoteAttempts(all, schema, name);
    // Its driver turns dates before year 1 into years after it and time stamps with a zone
    // into local times without one: such columns are read as the server's text of them.
    const std::shared_ptr<IVmxDataSet> shape = withQuoteAttempts(all, schema, name, QStringLiteral(" limit 0"));
    // The cast holds because executeCommand creates nothing but TVmxAdoDataSet. The columns belong
    // to the record set, which shape keeps alive during the loop.
    const auto &columns = static_cast<const TVmxAdoDataSet &>(*shape).RecordSet()->Columns();
    QStringList selected, serverTypes;
    bool cast = false;
    for (const TOdbcRecordSet::TColumn &column : columns) {
        const QString quoted = QuoteAdoName(column.Name);
        if (IsPostgresServerTextType(column.TypeName)) {
            // The alias gives the cast column its own name back, so FieldByName still finds it.
            selected << QStringLiteral("cast(%1 as text) as %1").arg(quoted);
            serverTypes << column.TypeName;
            cast = true;
        } else {
            selected << quoted;
            // An empty entry keeps the list in step with the columns, one entry for each.
            serverTypes << QString();
        }
    }
    if (!cast)
        return withQuoteAttempts(all, schema, name);
    // Both texts go in with one arg call, so a "%2" inside a column name is not taken for a place
    // marker.
    return executeCommand(QStringLiteral("select %1 from %2").arg(selected.join(QStringLiteral(", ")),
                                                                  QuoteAdoObject(schema, name)),
                          serverTypes);
}

qint64 TADODatabase::GetRecordCount(const QString &tableName)
{
    QString schema, name;
    SplitObjectName(tableName, schema, name);
    return GetRecordCount(UnquoteIdentifier(schema), UnquoteIdentifier(name));
}

qint64 TADODatabase::GetRecordCount(const QString &schema, const QString &name)
{
    try {
        const std::shared_ptr<IVmxDataSet> rows =
            withQuoteAttempts(QStringLiteral("select count(*) as C from "), schema, name);
        // The search ignores letter case, which matters here: PostgreSQL returns the unquoted
        // alias C as "c".
        const std::shared_ptr<IVmxField> field = rows->FieldByName(QStringLiteral("C"));
        if (!field || rows->Eof())
            return 0;
        bool ok = false;
        const Value value = field->GetAsVariant();
        // A count may arrive as text or as a number; either way ok tells whether it could be read.
        const qint64 count = value.type() == Value::Type::String ? value.toString().toLongLong(&ok) : value.toInt64(&ok);
        return ok ? count : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace vmx
