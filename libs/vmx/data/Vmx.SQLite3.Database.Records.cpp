// The settings of the records the connection's datasets hold, and questions about statements.
#include "Vmx.SQLite3.Database.h"

#include "Vmx.SQLite3.Database.Internal.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.SQLite3.DataSetData.h"

namespace vmx {

// ---- Settings of the datasets on this connection -------------------------------------------

void TDLSQLiteDatabase::SetStringOptions(TStringOptions Value)
{
    // One of the two flags is set at the end in any case: 0 becomes soUseMemo, and bits other than
    // these two are dropped.
    if (!(Value & (soUseMemo | soUseDefaultSize)))
        Value |= soUseMemo;
    FStringOptions = Value & (soUseMemo | soUseDefaultSize);
}

TEncodingPtr TDLSQLiteDatabase::Encoding()
{
    if (FEncoding)
        return FEncoding;
    // The names are matched as SQLite spells them, case included; what matches none of the three,
    // "UTF-16be" among them, is taken as big-endian.
    const QString name = FDatabaseParams.Encoding();
    TEncodingPtr encoding;
    if (name == u"UTF-8")
        encoding = TEncoding::UTF8();
    else if (name == u"UTF-16" || name == u"UTF-16le")
        encoding = TEncoding::Unicode();
    else
        encoding = TEncoding::BigEndianUnicode();
    // A closed connection has no encoding to remember.
    if (Connected())
        FEncoding = encoding;
    return encoding;
}

TRecDataClass TDLSQLiteDatabase::RecDataClass() const
{
    return &MakeRecData<TDLSQLiteRecData>;
}

TFieldFactory TDLSQLiteDatabase::GetFieldClass(TFieldType FieldType) const
{
    return DefaultFieldClass(FieldType);
}

void TDLSQLiteDatabase::BeforeStatementExecute(const QString &SQL)
{
    // Classifies the text and passes the kind on to the overload that does the work; a caller that
    // already knows the kind can call that one and save the parse.
    BeforeStatementExecute(ClassifyStatement(SQL), SQL);
}

void TDLSQLiteDatabase::AfterStatementExecuted(const QString &SQL)
{
    AfterStatementExecuted(ClassifyStatement(SQL), SQL);
}

// ---- Questions about statements and filters ------------------------------------------------

bool TDLSQLiteDatabase::IsSelectSQL(const QString &SQL)
{
    // Like the two questions below, answered from the text alone: the connection is not asked, so
    // the tables named need not exist.
    return TSQLiteParser::GetParser(SQL)->IsSelectSQL();
}

bool TDLSQLiteDatabase::IsSimpleSelect(const QString &SQL)
{
    return TSQLiteParser::GetParser(SQL)->IsSimpleSelect();
}

bool TDLSQLiteDatabase::HasOrderBy(const QString &SQL)
{
    return TSQLiteParser::GetParser(SQL)->HasOrderBy();
}

} // namespace vmx
