// The SQL grammar and the statement writers against the real SQLite library, over two corpora
// of statements (SqlRoundTripCorpus.sql, one statement a line, and SqlMeaningCorpus.sql, where
// statements may span lines and end at a blank line). For every statement and for each of the
// two quote pairs and both keyword cases:
//   * the grammar reads it without error as one statement;
//   * the written text reads back without error and is written again to the same text;
//   * SQLite prepares the written text;
//   * queries and data changes: EXPLAIN of the original and of the written text agree, and so
//     do the names SQLite gives the result columns;
//   * table definitions and other schema changes: run in two fresh databases, the tables,
//     columns, keys, indexes and references SQLite reports agree, and the column names of
//     every table and view are the same to the letter.
// Statements of the [reject] section are refused by SQLite, and must be refused by the grammar;
// those of the [invalid] section are refused by SQLite, and must be refused by the grammar or
// written back to a text that SQLite still refuses.
#include "SQLiteRows.h"
#include "TestPaths.h"
#include "TestSupport.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.CreateTableStmt.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.SQLite3.Parser.h"
#include "Vmx.SQLite3.SchemaStmts.h"

#include <QFile>
#include <QRegularExpression>

#include <set>

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// Tables every statement of the corpus may use.
const char *const kSchema = R"sql(
CREATE TABLE t (id INTEGER PRIMARY KEY, a INT, b TEXT, c REAL, d BLOB, name TEXT, x, y, z, j TEXT);
CREATE TABLE u (id INTEGER PRIMARY KEY, t_id INT REFERENCES t(id), v TEXT, w INT);
CREATE TABLE p (id INTEGER PRIMARY KEY, code TEXT UNIQUE, parent INT REFERENCES p(id));
CREATE TABLE "odd name" ([weird col] INT, "quoted""col" TEXT, `back tick` INT, "select" INT);
CREATE TABLE ids (id INTEGER);
CREATE TABLE log (msg TEXT, at TEXT DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE kv (k TEXT PRIMARY KEY, v INT) WITHOUT ROWID;
CREATE INDEX ix_t_a ON t(a);
CREATE UNIQUE INDEX ix_u_v ON u(v);
CREATE VIEW vt AS SELECT id, a, b FROM t;
CREATE VIRTUAL TABLE ft USING fts5(title, body);
ATTACH ':memory:' AS aux;
CREATE TABLE aux.at (k INT, v TEXT);
)sql";

enum class Section { Query, Ddl, Reject, Invalid };

struct CorpusEntry
{
    Section section;
    QString sql;
    int line;
};

enum class Layout { OneLine, BlankLineEnds };

std::vector<CorpusEntry> readCorpus(const char *name = "SqlRoundTripCorpus.sql", Layout layout = Layout::OneLine)
{
    QFile file(testing_support::paths::sourceDir() + QStringLiteral("/tests/data/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << qPrintable(file.fileName());
    std::vector<CorpusEntry> entries;
    Section section = Section::Query;
    int lineNumber = 0;
    QStringList pending; // the lines of a statement that spans lines
    int pendingLine = 0;
    auto flush = [&] {
        if (!pending.isEmpty())
            entries.push_back({section, pending.join(QLatin1Char('\n')), pendingLine});
        pending.clear();
    };
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        ++lineNumber;
        const QString line = raw.trimmed();
        const bool heading = line.startsWith(QLatin1String("-- [")) && pending.isEmpty();
        if (heading || line.isEmpty())
            flush();
        if (heading && line == QLatin1String("-- [query]"))
            section = Section::Query;
        else if (heading && line == QLatin1String("-- [ddl]"))
            section = Section::Ddl;
        else if (heading && line == QLatin1String("-- [reject]"))
            section = Section::Reject;
        else if (heading && line == QLatin1String("-- [invalid]"))
            section = Section::Invalid;
        else if (layout == Layout::OneLine && !line.isEmpty() && !line.startsWith(QLatin1String("--")))
            entries.push_back({section, line, lineNumber});
        else if (layout == Layout::BlankLineEnds && !line.isEmpty()
                 && !(pending.isEmpty() && line.startsWith(QLatin1String("--")))) {
            if (pending.isEmpty())
                pendingLine = lineNumber;
            pending << raw; // as written: blanks inside a statement may name a column
        }
    }
    flush();
    return entries;
}

TSQLite3Driver &driver()
{
    TSQLite3Driver *d = SQLite3Driver();
    EXPECT_TRUE(d->sqlite3drv_load_library(QStringLiteral("libsqlite3.so.0")));
    return *d;
}

// An in-memory database holding the corpus schema.
class Database
{
public:
    Database() : m_driver(driver())
    {
        m_driver.sqlite3_open(":memory:", &m_db);
        const QString error = Exec(QString::fromUtf8(kSchema));
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    }
    ~Database() { m_driver.sqlite3_close(m_db); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs a script; SQLite's message on failure, else empty.
    QString Exec(const QString &sql)
    {
        char *message = nullptr;
        const int rc = m_driver.sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        QString result;
        if (rc != SQLITE_OK)
            result = message ? QString::fromUtf8(message) : QStringLiteral("error %1").arg(rc);
        if (message)
            m_driver.sqlite3_free(message);
        return result;
    }

    // Prepares one statement; SQLite's message on failure, else empty.
    QString Prepare(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        const int rc = m_driver.sqlite3_prepare_v2(m_db, utf8.constData(), -1, &stmt, nullptr);
        const QString result = rc == SQLITE_OK ? QString() : QString::fromUtf8(m_driver.sqlite3_errmsg(m_db));
        m_driver.sqlite3_finalize(stmt);
        return result;
    }

    // Every row as its columns joined by "|"; rows of a failing statement end with its error.
    QStringList Rows(const QString &sql) { return testsupport::SQLiteRows(m_driver, m_db, sql); }

    // The names SQLite gives the result columns of one statement, or its error.
    QStringList ColumnNames(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (m_driver.sqlite3_prepare_v2(m_db, utf8.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + QString::fromUtf8(m_driver.sqlite3_errmsg(m_db))};
        QStringList names;
        for (int i = 0; i < m_driver.sqlite3_column_count(stmt); ++i)
            names << QString::fromUtf8(m_driver.sqlite3_column_name(stmt, i));
        m_driver.sqlite3_finalize(stmt);
        return names;
    }

    // The column names of every table and view, exactly as SQLite reports them: letter case,
    // blanks and quotes included, since a query names them so.
    QStringList ColumnNamesOfObjects()
    {
        QStringList facts;
        for (const char *schema : {"main", "temp", "aux"}) {
            const QString s = QLatin1String(schema);
            for (const QString &object : Rows(QStringLiteral(
                     "SELECT name FROM %1.sqlite_master WHERE type IN ('table', 'view') ORDER BY name").arg(s))) {
                const QString quoted = QLatin1Char('\'') + QString(object).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
                facts << s + QLatin1Char('.') + object + QLatin1String(": ")
                             + Rows(QStringLiteral("SELECT name FROM pragma_table_xinfo(%1, '%2')").arg(quoted, s))
                                   .join(QLatin1String(" | "));
            }
        }
        return facts;
    }

    // What SQLite knows of the schema: objects, columns (types and defaults without blanks,
    // quotes or letter case, which writing may change), keys, index columns and references.
    QStringList SchemaFacts()
    {
        static const QRegularExpression noise(QStringLiteral("[\\s\\[\\]\"`]"));
        QStringList facts;
        for (const char *schema : {"main", "temp", "aux"}) {
            const QString s = QLatin1String(schema);
            const QStringList objects = Rows(QStringLiteral(
                "SELECT type, name, tbl_name FROM %1.sqlite_master ORDER BY type, name").arg(s));
            for (const QString &object : objects) {
                facts << s + QLatin1Char(':') + object;
                const QStringList parts = object.split(QLatin1Char('|'));
                const QString name = parts.value(1);
                const QString quoted = QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
                QStringList details;
                if (parts.value(0) == QLatin1String("table") || parts.value(0) == QLatin1String("view")) {
                    details << Rows(QStringLiteral("PRAGMA %1.table_xinfo(%2)").arg(s, quoted));
                    details << Rows(QStringLiteral("PRAGMA %1.foreign_key_list(%2)").arg(s, quoted));
                } else if (parts.value(0) == QLatin1String("index")) {
                    details << Rows(QStringLiteral("PRAGMA %1.index_xinfo(%2)").arg(s, quoted));
                }
                for (const QString &d : details)
                    facts << QLatin1String("  ") + d.toLower().remove(noise);
            }
        }
        return facts;
    }

private:
    TSQLite3Driver &m_driver;
    sqlite3 *m_db = nullptr;
};

struct WriterSettings
{
    QString quotes;
    TCaseSwitch letterCase;
};

class ScopedSettings
{
public:
    explicit ScopedSettings(const WriterSettings &s)
        : m_quotes(IdentifierQuotes()), m_keyword(KeywordCase), m_function(FunctionCase)
    {
        SetIdentifierQuotes(s.quotes);
        KeywordCase = s.letterCase;
        FunctionCase = s.letterCase;
    }
    ~ScopedSettings()
    {
        SetIdentifierQuotes(m_quotes);
        KeywordCase = m_keyword;
        FunctionCase = m_function;
    }

private:
    QString m_quotes;
    TCaseSwitch m_keyword;
    TCaseSwitch m_function;
};

const WriterSettings kSettings[] = {
    {QStringLiteral("[]"), csUpper},
    {QStringLiteral("[]"), csLower},
    {QStringLiteral("\"\""), csUpper},
    {QStringLiteral("\"\""), csLower},
};

// Parses text that must hold exactly one statement; its written text, or empty on failure.
QString parseAndWrite(const QString &sql, QString &failure, TSQLiteBaseParser &parser)
{
    if (!parser.ParseSQL(sql)) {
        failure = QStringLiteral("does not parse:\n") + parser.ListStream();
        return QString();
    }
    if (parser.SQLList().Count() != 1) {
        failure = QStringLiteral("gives %1 statements").arg(parser.SQLList().Count());
        return QString();
    }
    return parser.SQLList()[0]->Text();
}

QStringList explainRows(Database &db, const QString &sql, bool isExplain)
{
    return db.Rows(isExplain ? sql : QStringLiteral("EXPLAIN ") + sql);
}

// A trigger is checked through the programs of the statements that fire it.
QStringList triggerFacts(Database &db, const TSQLStmt &stmt)
{
    const auto *trigger = dynamic_cast<const TCreateTriggerStmt *>(&stmt);
    if (!trigger)
        return {};
    const QString table = trigger->TableName;
    QStringList facts;
    facts << db.Rows(QStringLiteral("EXPLAIN INSERT INTO %1 DEFAULT VALUES").arg(table));
    facts << db.Rows(QStringLiteral("EXPLAIN DELETE FROM %1").arg(table));
    // The trace and comment operands (P4 on) carry the statement texts, which writing
    // reformats; the fields before them hold no "|".
    for (QString &fact : facts) {
        const QStringList fields = fact.split(QLatin1Char('|'));
        if (fields.value(1) == QLatin1String("Init") || fields.value(1) == QLatin1String("Trace"))
            fact = fields.mid(0, 5).join(QLatin1Char('|'));
    }
    return facts;
}

// queryDb: the schema database that queries are prepared in (EXPLAIN runs nothing).
void checkEntry(const CorpusEntry &entry, Database &queryDb)
{
    SCOPED_TRACE(QStringLiteral("corpus line %1: %2").arg(entry.line).arg(entry.sql).toStdString());
    TSQLiteBaseParser parser;
    if (entry.section == Section::Reject) {
        EXPECT_FALSE(queryDb.Prepare(entry.sql).isEmpty()) << "SQLite accepts it";
        EXPECT_FALSE(parser.ParseSQL(entry.sql)) << "the grammar accepts it";
        return;
    }
    if (entry.section == Section::Invalid) {
        EXPECT_FALSE(queryDb.Prepare(entry.sql).isEmpty()) << "SQLite accepts it";
        for (const WriterSettings &settings : kSettings) {
            ScopedSettings scoped(settings);
            QString failure;
            const QString written = parseAndWrite(entry.sql, failure, parser);
            if (failure.isEmpty())
                EXPECT_FALSE(queryDb.Prepare(written).isEmpty()) << "SQLite accepts the written text:\n" << qPrintable(written);
        }
        return;
    }
    const bool isExplain = entry.sql.startsWith(QLatin1String("EXPLAIN"), Qt::CaseInsensitive);
    QStringList originalFacts;
    QStringList originalNames;
    QStringList originalTriggerFacts;
    if (entry.section == Section::Query) {
        originalFacts = explainRows(queryDb, entry.sql, isExplain);
        ASSERT_FALSE(originalFacts.value(0).startsWith(QLatin1String("error:")))
            << "the corpus entry itself fails: " << qPrintable(originalFacts.value(0));
        originalNames = queryDb.ColumnNames(entry.sql);
    } else {
        Database originalDb;
        const QString originalError = originalDb.Exec(entry.sql);
        ASSERT_TRUE(originalError.isEmpty()) << "the corpus entry itself fails: " << qPrintable(originalError);
        originalFacts = originalDb.SchemaFacts();
        originalNames = originalDb.ColumnNamesOfObjects();
        if (parser.ParseSQL(entry.sql) && parser.SQLList().Count() == 1)
            originalTriggerFacts = triggerFacts(originalDb, *parser.SQLList()[0]);
    }
    for (const WriterSettings &settings : kSettings) {
        ScopedSettings scoped(settings);
        SCOPED_TRACE(QStringLiteral("quotes %1, case %2").arg(settings.quotes).arg(int(settings.letterCase)).toStdString());
        QString failure;
        const QString written = parseAndWrite(entry.sql, failure, parser);
        ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
        TSQLiteBaseParser again;
        const QString rewritten = parseAndWrite(written, failure, again);
        ASSERT_TRUE(failure.isEmpty()) << "written text " << qPrintable(written) << "\n" << qPrintable(failure);
        EXPECT_EQ(rewritten.toStdString(), written.toStdString()) << "not a fixed point";

        if (entry.section == Section::Query) {
            const QStringList fromWritten = explainRows(queryDb, written, isExplain);
            EXPECT_EQ(fromWritten.join(QLatin1Char('\n')).toStdString(), originalFacts.join(QLatin1Char('\n')).toStdString())
                << "written text: " << qPrintable(written);
            EXPECT_EQ(queryDb.ColumnNames(written).join(QLatin1String(" | ")).toStdString(),
                      originalNames.join(QLatin1String(" | ")).toStdString())
                << "written text: " << qPrintable(written);
        } else {
            Database writtenDb;
            const QString writtenError = writtenDb.Exec(written);
            ASSERT_TRUE(writtenError.isEmpty()) << qPrintable(writtenError) << "\nwritten text: " << qPrintable(written);
            EXPECT_EQ(writtenDb.SchemaFacts().join(QLatin1Char('\n')).toStdString(),
                      originalFacts.join(QLatin1Char('\n')).toStdString())
                << "written text: " << qPrintable(written);
            EXPECT_EQ(writtenDb.ColumnNamesOfObjects().join(QLatin1Char('\n')).toStdString(),
                      originalNames.join(QLatin1Char('\n')).toStdString())
                << "written text: " << qPrintable(written);
            EXPECT_EQ(triggerFacts(writtenDb, *parser.SQLList()[0]).join(QLatin1Char('\n')).toStdString(),
                      originalTriggerFacts.join(QLatin1Char('\n')).toStdString());
        }
    }
}

} // namespace

TEST(SqlRoundTrip, CorpusIsLargeAndCoversEveryKindOfStatement)
{
    const std::vector<CorpusEntry> corpus = readCorpus();
    std::set<int> kinds;
    int accepted = 0;
    for (const CorpusEntry &entry : corpus) {
        if (entry.section == Section::Reject)
            continue;
        ++accepted;
        TSQLiteBaseParser parser;
        if (parser.ParseSQL(entry.sql) && parser.SQLList().Count() == 1)
            kinds.insert(parser.SQLList()[0]->SQLCommand);
    }
    EXPECT_GE(accepted, 300);
    // Every statement kind but scUnknown.
    EXPECT_EQ(int(kinds.size()), int(scWith)) << "kinds seen: " << kinds.size();
}

TEST(SqlRoundTrip, WrittenTextReadsBackAndMeansTheSame)
{
    Database queryDb;
    for (const CorpusEntry &entry : readCorpus())
        checkEntry(entry, queryDb);
}

// Statements whose meaning hangs on their spelling: result columns named after their text,
// views and tables made from queries, joins that merge columns, triggers of other schemas, and
// texts SQLite refuses that a careless writer would make valid.
TEST(SqlRoundTrip, WrittenTextKeepsColumnNamesAndRefusals)
{
    const std::vector<CorpusEntry> corpus = readCorpus("SqlMeaningCorpus.sql", Layout::BlankLineEnds);
    ASSERT_FALSE(corpus.empty());
    Database queryDb;
    for (const CorpusEntry &entry : corpus)
        checkEntry(entry, queryDb);
}
