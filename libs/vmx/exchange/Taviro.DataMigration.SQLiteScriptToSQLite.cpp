#include "Taviro.DataMigration.SQLiteScriptToSQLite.h"

#include "Vmx.Assert.h"
#include "Vmx.DLTypeMappings.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.Tokenizer.h"
#include "Vmx.UI.Tools.h"

#include <QHash>
#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>

namespace vmx {

namespace {

// Where each statement of the script stands: the row of its table for an INSERT (counted per
// table), its number among the statements for any other.
class TScriptPlaces
{
public:
    QString Place(const QString &statement)
    {
        ++m_statement;
        // Comments before the first row of a table belong to its statement.
        static const QRegularExpression insert(QStringLiteral("^(?:\\s|/\\*.*?\\*/|--[^\\n]*\\n)*insert\\s+into\\s+(.+?)\\s*(\\(|values\\b)"),
                                               QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = insert.match(statement);
        if (!match.hasMatch())
            return QStringLiteral("statement %1").arg(m_statement);
        const QString table = match.captured(1);
        return TRowsWithoutTextForm::RowPlace(++m_rows[table], table);
    }

private:
    int m_statement = 0;
    QHash<QString, int> m_rows;
};

bool isWord(TTokenizer &tokens, int index, const char *word)
{
    if (index >= tokens.TokenCount())
        return false;
    const TToken &token = *tokens.GetTokens(index);
    return token.FTokenType == TTokenType::ttUnknown && !token.FIsIdent
           && token.FValue.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isType(TTokenizer &tokens, int index, TTokenType type)
{
    return index < tokens.TokenCount() && tokens.GetTokens(index)->FTokenType == type;
}

// Whether the statement stores a text made of bytes that are not valid UTF-8, written as a
// blob literal cast to a type of text affinity (as scripts write such text): a UTF-16
// database would read those bytes as UTF-16. Only what a statement stores counts: a view, a
// column default or a comment that mentions such a cast stores nothing.
bool storesTextWithoutUtf16Form(const QString &statement)
{
    if (!statement.contains(QLatin1String("cast"), Qt::CaseInsensitive))
        return false;
    TTokenizer tokens;
    tokens.SetText(statement);
    if (!isWord(tokens, 0, "insert") && !isWord(tokens, 0, "replace") && !isWord(tokens, 0, "update")
        && !isWord(tokens, 0, "with"))
        return false;
    const int count = tokens.TokenCount();
    for (int i = 1; i + 4 < count; ++i) {
        // cast ( x'..' as type )
        if (!isWord(tokens, i, "cast") || !isType(tokens, i + 1, TTokenType::ttOpenParen))
            continue;
        const TToken &x = *tokens.GetTokens(i + 2);
        const TToken &literal = *tokens.GetTokens(i + 3);
        if (!isWord(tokens, i + 2, "x") || literal.FTokenType != TTokenType::ttLiteral
            || x.FStartPos + x.FSize != literal.FStartPos || !isWord(tokens, i + 4, "as"))
            continue;
        QString type;
        for (int k = i + 5; k < count && isType(tokens, k, TTokenType::ttUnknown); ++k)
            type += tokens.GetTokens(k)->FValue + u' ';
        if (ColumnAffinity(type) != TColumnAffinity::Text)
            continue;
        const QByteArray bytes = QByteArray::fromHex(literal.FValue.mid(1, literal.FValue.size() - 2).toLatin1());
        if (!IsValidUtf8(bytes.constData(), bytes.size()))
            return true;
    }
    return false;
}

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

namespace {

// What refuses a pass before any of its statements runs: a statement holding a NUL, where
// SQLite would stop reading; and in a UTF-16 database text that is not valid UTF-8, which has
// no UTF-16 form (the first statement that carries it is named, with those of the rest of the
// pass that carry such text too). Places counts the statements of the script in order.
class TPassCheck
{
public:
    explicit TPassCheck(bool Utf16) : m_utf16(Utf16) {}

    // Raises for the first statement of the pass that may not run; Ran: the statements of the
    // script that ran and stay (0 when a refusal leaves nothing behind).
    void CheckNul(const QStringList &Statements, int Before, int Ran) const
    {
        for (int i = 0; i < int(Statements.size()); ++i) {
            const qsizetype nul = FirstNulPosition(Statements[i]);
            if (nul < 0)
                continue;
            const QString place = QStringLiteral("Statement %1 of the script: ").arg(Before + i + 1);
            if (Ran == 0)
                throw Exception(place + NulRefusalMessage(Statements[i], nul));
            const QStringView before = QStringView(Statements[i]).left(nul);
            throw Exception(place
                            + QStringLiteral("The SQL holds a NUL character at line %1, column %2; it was not run. "
                                             "The %3 statements before it ran and were kept.")
                                  .arg(int(before.count(u'\n')) + 1)
                                  .arg(int(nul - (before.lastIndexOf(u'\n') + 1)) + 1)
                                  .arg(Ran));
        }
    }

    // Index of the first statement of the pass whose text has no UTF-16 form, or -1; every
    // such statement of the rest of the pass is named in Message.
    int FirstWithoutUtf16Form(const QStringList &Statements)
    {
        int first = -1;
        for (int i = 0; i < int(Statements.size()); ++i) {
            const QString place = m_places.Place(Statements[i]);
            if (!m_utf16 || !storesTextWithoutUtf16Form(Statements[i]))
                continue;
            m_refused.Add(place);
            if (first < 0)
                first = i;
        }
        return first;
    }
    QString Message() const { return m_refused.Message(); }

private:
    bool m_utf16;
    TScriptPlaces m_places;
    TRowsWithoutTextForm m_refused;
};

void PrepareStatements(QStringList &Statements)
{
    // Bytes of the script that are no UTF-8 go into the database as they are.
    for (QString &statement : Statements)
        if (HoldsKeptBytes(statement))
            statement = KeptBytesAsCasts(statement);
}

} // namespace

void TSQLiteScriptToSQLite::Run(TDLSQLiteDatabase &dest)
{
    QIODevice &stream = *SourceStream();
    const qint64 size = stream.isSequential() ? 0 : stream.size();
    QStringList statements;
    const bool utf16 = dest.GetStringValue(QStringLiteral("pragma encoding")).startsWith(QLatin1String("UTF-16"));
    // A script read in passes without the transaction frame keeps what each pass ran: it is read
    // through once first, so that a statement that may not run refuses the script before any
    // of it has run. With the frame the run's rollback undoes the passes before.
    if (!Options().UseTransaction && !stream.isSequential()) {
        const qint64 start = stream.pos();
        TSQLScriptPasses check(stream, Options().Encoding, m_limits);
        TPassCheck refusals(utf16);
        int before = 0;
        while (check.Next(statements)) {
            if (check.Whole())
                break;
            refusals.CheckNul(statements, before, 0);
            PrepareStatements(statements);
            if (refusals.FirstWithoutUtf16Form(statements) >= 0)
                throw Exception(refusals.Message());
            before += int(statements.size());
            if ((m_aborted = DoCheckAbort()))
                return;
        }
        if (!stream.seek(start))
            throw Exception(QStringLiteral("The script cannot be read again from its start"));
    }
    TSQLScriptPasses passes(stream, Options().Encoding, m_limits);
    TPassCheck refusals(utf16);
    int before = 0; // statements of the passes before
    // Statements that ran and stay whatever comes after: those of passes before this one, when
    // no transaction frame undoes them.
    int kept = 0;
    while (passes.Next(statements)) {
        const int count = int(statements.size());
        refusals.CheckNul(statements, before, Options().UseTransaction ? 0 : kept);
        before += count;
        PrepareStatements(statements);
        const int refused = refusals.FirstWithoutUtf16Form(statements);
        for (int i = 0; i < count; ++i) {
            if (i == refused)
                throw Exception(refusals.Message());
            // Cut by the passes already.
            dest.ExecuteStatement(statements[i]);
            ++kept;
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
