/*
 * Writes design changes as statements of a TDesignScript and makes stored trigger and index texts
 * fit to run again. The writer takes the object names apart once, in its constructor, then only
 * appends, and records where the savepoint opens and closes as positions in the script. The free
 * functions serve the code that fills the script: they find the connection behind a schema object,
 * look for a free name over it, and choose between a trigger's stored text and one generated from
 * the model.
 */
#include "Vmx.SQLite3.Editor.Support.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.SQLGen.h"
#include "Vmx.Tokenizer.h"

#include <QRegularExpression>

namespace vmx {

namespace {

QString unqualified(const QString &name)
{
    QString schema, object;
    SplitObjectName(name, schema, object);
    return object;
}

} // namespace

// The writer keeps a reference, so the script must outlive it. Schema comes from destName alone; a
// schema in sourceName is dropped.
TDesignScriptWriter::TDesignScriptWriter(TDesignScript &script, const QString &destName, const QString &sourceName)
    : m_script(script)
{
    m_script.Schema = MetadataSchemaOf(destName);
    m_script.FinalName = unqualified(destName);
    m_script.SourceName = sourceName.isEmpty() ? QString() : unqualified(sourceName);
    // With source a and destination b, BuildName is a and FinalName is b; without a source both
    // are b.
    m_script.BuildName = sourceName.isEmpty() ? m_script.FinalName : m_script.SourceName;
}

// The returned index stays right only while statements are appended and none is inserted before
// it.
int TDesignScriptWriter::Add(const QString &statement)
{
    m_script.Statements << statement;
    return int(m_script.Statements.size()) - 1;
}

void TDesignScriptWriter::OpenSavepoint()
{
    m_script.Savepoint = Add(SavepointSQL(kApplyDesignSavepoint));
}

void TDesignScriptWriter::CloseSavepoint()
{
    m_script.Release = Add(ReleaseSavepointSQL(kApplyDesignSavepoint));
}

void TDesignScriptWriter::Rename(const QString &from, const QString &to, TDLSQLiteDatabase *db)
{
    if (from == to)
        return;
    const QString &S = m_script.Schema;
    // Orders to orders gives two statements, by way of the prefix plus the first free number.
    if (SameTextAscii(from, to)) {
        // SQLite sees no new name in a change of letter case alone.
        const QString between = UniqueObjectName(db, S, kTempTablePrefix);
        Add(RenameTableSQL(QuoteNames(S, from), QuoteName(between)));
        Add(RenameTableSQL(QuoteNames(S, between), QuoteName(to)));
    } else {
        Add(RenameTableSQL(QuoteNames(S, from), QuoteName(to)));
    }
}

// The object's direct owner must be the metadata component. A null object fails the casts and
// raises too, with an empty name in the message.
TDLSQLiteDatabase *SourceConnection(const QObject *object)
{
    const auto *item = qobject_cast<const TCloneableItem *>(object);
    auto *meta = item ? qobject_cast<TDLSQLiteMetadata *>(item->Owner()) : nullptr;
    TDLSQLiteDatabase *db = meta ? meta->Database() : nullptr;
    if (!db || !db->Connected()) {
        const auto *named = qobject_cast<const TMetadataBaseItem *>(object);
        throw Exception(QStringLiteral("%1 does not belong to an open database.")
                            .arg(named ? named->Name() : QString()));
    }
    return db;
}

// Tests the schema as it is when the script is written, not when it runs, so the name is not
// reserved: a second call before the script has run gives the same one.
QString UniqueObjectName(TDLSQLiteDatabase *db, const QString &schema, const QString &prefix)
{
    const QString master = QuoteNames(schema, QStringLiteral("sqlite_master"));
    for (int i = 1;; ++i) {
        const QString name = prefix + QString::number(i);
        const QString count = db->GetStringValue(
            QStringLiteral("select count(*) from %1 where name = %2 collate nocase").arg(master, TextToSQLLiteral(name)));
        if (count == QLatin1String("0"))
            return name;
    }
}

bool KeepsStoredText(const QString &ownerName, const TSQLiteTriggerInfo &trigger, const QString &originalOwner)
{
    return !trigger.IsModified() && !trigger.SQL().isEmpty() && !originalOwner.isEmpty()
           && MetadataNameKey(ownerName) == MetadataNameKey(originalOwner);
}

QString StoredTriggerText(const QString &sql, bool temporary)
{
    // SQLite stores a temporary trigger's text without TEMP: run as it stands it would make a
    // permanent trigger in the table's schema.
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+(?!TEMP\\b|TEMPORARY\\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString text = sql;
    const QRegularExpressionMatch match = create.match(text);
    // The match ends after the space behind CREATE, so CREATE TRIGGER t becomes CREATE TEMP
    // TRIGGER t.
    if (temporary && match.hasMatch())
        text.insert(match.capturedEnd(), QStringLiteral("TEMP "));
    return text;
}

QString TriggerText(const QString &ownerName, const TSQLiteTriggerInfo &trigger, const QString &originalOwner)
{
    if (KeepsStoredText(ownerName, trigger, originalOwner))
        return StoredTriggerText(trigger.SQL(), trigger.IsTemporary());
    return TriggerCreateSQL(ownerName, trigger);
}

// For schema aux, CREATE UNIQUE INDEX i ON t(a) gets the quoted schema and a dot before i; the
// rest stays as stored.
QString StoredIndexText(const QString &sql, const QString &schema)
{
    TTokenizer tokens;
    tokens.SetText(sql);
    const int count = tokens.TokenCount();
    auto isWord = [&](int i, const char *word) {
        return i < count && !tokens.GetTokens(i)->FIsIdent && SameTextAscii(tokens.GetTokens(i)->FValue, QLatin1String(word));
    };
    int name = 0;
    while (name < count && !isWord(name, "INDEX"))
        ++name;
    ++name;
    if (isWord(name, "IF") && isWord(name + 1, "NOT") && isWord(name + 2, "EXISTS"))
        name += 3;
    // Without the word INDEX, name ends up past count and the text is returned unchanged, as it is
    // when the index name already has a schema.
    if (name >= count || (name + 1 < count && tokens.GetTokens(name + 1)->FTokenType == TTokenType::ttDot))
        return sql;
    QString text = sql;
    text.insert(tokens.GetTokens(name)->FStartPos - 1, QuoteName(DefaultSchemaName(schema)) + QLatin1Char('.'));
    return text;
}

} // namespace vmx
