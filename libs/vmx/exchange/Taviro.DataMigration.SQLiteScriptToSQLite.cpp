#include "Taviro.DataMigration.SQLiteScriptToSQLite.h"

#include "Vmx.Assert.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.UI.Tools.h"

#include <QHash>
#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>

namespace vmx {

namespace {

// Counts the script's statements and its rows per table, and names those refused.
class TRowsWithoutUtf16Form
{
public:
    bool Refuses(const QString &statement)
    {
        ++m_statement;
        // Comments before the first row of a table belong to its statement.
        static const QRegularExpression insert(QStringLiteral("^(?:\\s|/\\*.*?\\*/|--[^\\n]*\\n)*insert\\s+into\\s+(.+?)\\s*(\\(|values\\b)"),
                                               QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = insert.match(statement);
        QString place;
        if (match.hasMatch()) {
            const QString table = match.captured(1);
            const int row = ++m_rows[table];
            place = QStringLiteral("row %1 of %2").arg(row).arg(table);
        } else {
            place = QStringLiteral("statement %1").arg(m_statement);
        }
        if (!HasInvalidUtf8TextLiteral(statement))
            return false;
        if (m_places.size() < kNamed)
            m_places << place;
        ++m_count;
        return true;
    }

    QString Message() const
    {
        if (m_count == 0)
            return QString();
        QString list = m_places.join(QStringLiteral(", "));
        if (m_count > m_places.size())
            list += QStringLiteral(" and %1 more").arg(m_count - m_places.size());
        return QStringLiteral("Text that is not valid UTF-8 cannot be stored in a UTF-16 database; not stored: %1")
            .arg(list);
    }

private:
    static constexpr int kNamed = 20;
    int m_statement = 0;
    int m_count = 0;
    QHash<QString, int> m_rows;
    QStringList m_places;
};

} // namespace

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
    // Text that is not valid UTF-8 has no UTF-16 form: in such a database the first statement
    // that carries it fails the run (which rolls back what ran), naming it and those of the
    // rest of the pass that carry such text too.
    const bool utf16 = dest.GetStringValue(QStringLiteral("pragma encoding")).startsWith(QLatin1String("UTF-16"));
    TRowsWithoutUtf16Form refused;
    while (passes.Next(statements)) {
        const int count = int(statements.size());
        for (int i = 0; i < count; ++i) {
            if (utf16 && refused.Refuses(statements[i])) {
                for (int j = i + 1; j < count; ++j)
                    refused.Refuses(statements[j]);
                throw Exception(refused.Message());
            }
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
