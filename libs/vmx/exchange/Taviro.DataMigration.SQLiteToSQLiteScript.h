#pragma once
// Writes the transfer of SQLite objects as an SQL script instead of running it: the schema
// statements and one INSERT per row, framed by a transaction and by foreign-key switches, so
// that running the script on an empty database rebuilds the chosen objects. Every value is
// written as the literal of its storage class, so that it reads back as SQLite stored it.
#include "Taviro.DataMigration.SQLiteToSQLite.h"
#include "Vmx.System.Encoding.h"

class QIODevice;

namespace vmx {

class TSQLiteToSQLiteScriptOptions : public TSQLiteToSQLiteOptions
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteToSQLiteScriptOptions(QObject *parent = nullptr);
    ~TSQLiteToSQLiteScriptOptions() override;

    // Start the script with the encoding's byte-order mark (nothing for one without).
    bool WriteEncodingPreamble = true;
    // Write the comment lines that name each section.
    bool IncludeComments = false;
    // The text encoding of the script; must be set before Execute. A character it cannot hold
    // is an error, never written as another one.
    TEncodingPtr Encoding;
    // Name the columns in every INSERT (they are named anyway when rowids are kept).
    bool IncludeColumnList = false;
};

class TSQLiteToSQLiteScript : public TSQLiteToSQLite
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteToSQLiteScript(QObject *parent = nullptr);
    ~TSQLiteToSQLiteScript() override;

    const QMetaObject *DestClass() const override;
    TSQLiteToSQLiteScriptOptions &Options() const
    {
        return static_cast<TSQLiteToSQLiteScriptOptions &>(*TDataMigrationService::Options());
    }
    // Not owned; written from where it stands. Lines end in CR LF.
    QIODevice *DestStream() const;
    void SetDestStream(QIODevice *value);

    // Writes the script into DestStream. A failure (a write error, a character the encoding
    // cannot hold, a table that cannot be read) goes to OnTransferError and is raised again
    // unless HideExceptions; an abort still ends the script with its COMMIT and foreign-key
    // lines and counts as completed.
    void Execute() override;
    // Writes the script as the file FileName: into a new file beside it, which replaces the
    // old one only once the script is complete, so that a failure leaves the old file as it
    // was. Failures are reported as Execute reports them.
    void ExecuteToFile(const QString &fileName);

protected:
    void ExecuteSQL(const QString &sql) override;
    void CopyRecord(const TSourceRows &rows, const QString &tableName) override;
    void CopySequence(const TObjectOption &option) override;

    void CopyDatabaseProperties() override;
    void EmptyTable(const TSQLiteTableInfo &table) override;
    void DropTable(const TSQLiteTableInfo &table) override;
    void CreateTable(const TSQLiteTableInfo &table, bool plain) override;
    void CreateTableTriggers(const TSQLiteTableInfo &table) override;
    void DropView(const TSQLiteViewInfo &view) override;
    void CreateView(const TSQLiteViewInfo &view) override;
    void CreateViewTriggers(const TSQLiteViewInfo &view) override;
    void EmptyVirtualTable(const TSQLiteVirtualTableInfo &table) override;
    void DropVirtualTable(const TSQLiteVirtualTableInfo &table) override;
    void CreateVirtualTable(const TSQLiteVirtualTableInfo &table) override;
    void CopyData(const TObjectOption &option) override;

private:
    class TWriter;
    // A blank line, then the comment when comments are on.
    void Section(const QString &comment);
    void Comment(const QString &text);
    // Marks the run failed and tells OnTransferError; raising is the caller's.
    void ReportFailure(const QString &message);

    std::unique_ptr<TWriter> m_writer;
    // The INSERT text up to the first value, for the table whose rows are being written.
    QString m_insertTable;
    QStringList m_insertColumns;
    QString m_insertPrefix;
    bool m_failed = false;
    // The source keeps its text as UTF-8 bytes, which are written as they are.
    bool m_sourceUtf8 = true;
    // Rows of a UTF-16 source whose text holds a surrogate without its other half, which no
    // script text holds; with the table being read and its row number for naming them.
    TRowsWithoutTextForm m_refused{TRowsWithoutTextForm::TInto::Script};
    QString m_rowTable;
    qint64 m_row = 0;
};

} // namespace vmx
