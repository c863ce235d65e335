#include "Taviro.DataMigration.SQLiteScriptToSQLite.h"

#include "Vmx.Assert.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.UI.Tools.h"

#include <QIODevice>

#include <algorithm>

namespace vmx {

TSQLiteScriptToSQLiteOptions::TSQLiteScriptToSQLiteOptions(QObject *parent) : TDataMigrationOptions(parent) {}

TSQLiteScriptToSQLiteOptions::~TSQLiteScriptToSQLiteOptions() = default;

TSQLiteScriptToSQLite::TSQLiteScriptToSQLite(QObject *parent)
    : TDataMigrationService(std::make_unique<TSQLiteScriptToSQLiteOptions>(), parent)
{
}

TSQLiteScriptToSQLite::~TSQLiteScriptToSQLite() = default;

const QMetaObject *TSQLiteScriptToSQLite::SourceClass() const
{
    return &QIODevice::staticMetaObject;
}

const QMetaObject *TSQLiteScriptToSQLite::DestClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

QIODevice *TSQLiteScriptToSQLite::SourceStream() const
{
    return static_cast<QIODevice *>(Source());
}

void TSQLiteScriptToSQLite::SetSourceStream(QIODevice *value)
{
    SetSource(value);
}

TDLSQLiteDatabase *TSQLiteScriptToSQLite::DestDatabase() const
{
    return static_cast<TDLSQLiteDatabase *>(Dest());
}

void TSQLiteScriptToSQLite::SetDestDatabase(TDLSQLiteDatabase *value)
{
    SetDest(value);
}

void TSQLiteScriptToSQLite::InitGlobalOptions()
{
    Options().UseTransaction = true;
}

void TSQLiteScriptToSQLite::Execute()
{
    TDLSQLiteDatabase *dest = DestDatabase();
    Assert(SourceStream() != nullptr && dest != nullptr && Options().Encoding != nullptr);
    m_aborted = false;
    TWaitCursor wait;
    RunInTransactionFrame(*dest, Options().UseTransaction, Options().HideExceptions, m_aborted,
                          [&] { Run(*dest); });
}

void TSQLiteScriptToSQLite::Run(TDLSQLiteDatabase &dest)
{
    QIODevice &stream = *SourceStream();
    TSQLScriptPasses passes(stream, Options().Encoding, m_limits);
    const qint64 size = stream.isSequential() ? 0 : stream.size();
    QStringList statements;
    while (passes.Next(statements)) {
        const int count = int(statements.size());
        for (int i = 0; i < count; ++i) {
            dest.Execute(statements[i]);
            if (passes.Whole()) {
                DoProgress(i + 1, count);
                if ((m_aborted = DoCheckAbort()))
                    return;
            }
        }
        if (!passes.Whole()) {
            if (size != 0)
                DoProgress(int(std::min<qint64>((stream.pos() + 1) * 1000 / size, 1000)), 1000);
            if ((m_aborted = DoCheckAbort()))
                return;
        }
    }
}

} // namespace vmx
