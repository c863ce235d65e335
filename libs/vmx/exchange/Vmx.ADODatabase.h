#pragma once
// The connection to an external data source through the ODBC driver manager: opened by a
// connection string (a DSN=, FILEDSN= or DRIVER= text) without ever prompting, with
// transactions, the rows of a table as a forward-only row source, and a row count. It is a
// source for imports only: it cannot create, drop or test for tables.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace vmx {

class IVmxDataSet;

// Holds the driver manager's connection.
class TADOConnection : public QObject
{
    Q_OBJECT
public:
    explicit TADOConnection(QObject *parent = nullptr);
    ~TADOConnection() override;

    QString ConnectionString() const { return FConnectionString; }
    void SetConnectionString(const QString &value) { FConnectionString = value; }

    bool Connected() const;
    // Nothing happens when the value does not change. Connecting raises the driver's own
    // message when it fails, and the connection stays closed.
    void SetConnected(bool value);

    // ODBC has one transaction per connection: the level is bookkeeping of nested calls, and
    // only the outermost commit or rollback ends the transaction.
    int BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return FTransactionLevel > 0; }
    int TransactionLevel() const { return FTransactionLevel; }

    // The driver manager's connection handle (an SQLHDBC); null while closed.
    void *ConnectionObject() const;

private:
    void endTransaction(bool commit);

    struct TState;
    std::unique_ptr<TState> F;
    QString FConnectionString;
    int FTransactionLevel = 0;
};

class TADODatabase : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TADODatabase(QObject *parent = nullptr);
    ~TADODatabase() override;

    TADOConnection *Connection() const { return FConnection.get(); }

    bool Connected() const { return FConnection->Connected(); }
    // Connecting also takes the identifier quote the driver names as the first quote pair
    // tried.
    void SetConnected(bool value);
    bool InTransaction() const { return FConnection->InTransaction(); }
    void BeginTransaction() { FConnection->BeginTrans(); }
    void Commit() { FConnection->CommitTrans(); }
    void Rollback() { FConnection->RollbackTrans(); }
    bool TableExists(const QString &tableName) const { return false; }
    void DropTable(const QString &tableName) {}
    void DropView(const QString &viewName) {}

    // The opening and closing identifier quote tried first.
    QString QuoteChars() const { return FQuoteChars; }
    // From two double quotes to "[]", from "[]" to two backquotes, from anything else to two
    // double quotes.
    void SwitchQuoteChars();

    // All rows of a table ("name" or "schema.name", either part possibly quoted). A source
    // that refuses the quote pair is asked again with the next two pairs; the pair that
    // worked stays for the next tables. The third refusal is raised.
    std::shared_ptr<IVmxDataSet> OpenTableIntf(const QString &tableName);
    // The same for a table named by its parts as the source's catalogue gives them.
    std::shared_ptr<IVmxDataSet> OpenTableIntf(const QString &schema, const QString &name);
    // The table's row count with the same attempts; 0 when it cannot be had.
    qint64 GetRecordCount(const QString &tableName);
    qint64 GetRecordCount(const QString &schema, const QString &name);

    // The name in the current quote pair; a closing quote inside it is doubled, so that no
    // name can end the quoted text early.
    QString QuoteAdoName(const QString &name) const;
    // The quoted name, after the quoted schema and "." when the schema is not empty.
    QString QuoteAdoObject(const QString &schema, const QString &name) const;
    // Splits the text at the first dot outside quotes, unquotes both parts and quotes them
    // again with QuoteAdoObject.
    QString QuoteAdoTableName(const QString &text) const;
    // Runs the statement on the open connection; its rows, read one ahead.
    std::shared_ptr<IVmxDataSet> ExecuteCommand(const QString &sql);

private:
    std::shared_ptr<IVmxDataSet> withQuoteAttempts(const QString &prefix, const QString &schema, const QString &name,
                                                   const QString &suffix = QString());
    // The rows of a statement whose columns of the named server types were cast to text.
    std::shared_ptr<IVmxDataSet> executeCommand(const QString &sql, const QStringList &serverTypes);

    std::unique_ptr<TADOConnection> FConnection;
    QString FQuoteChars;
    // The source's product, as its driver names it ("PostgreSQL", "SQLite", ...).
    QString FDbmsName;
};

} // namespace vmx
