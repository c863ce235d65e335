// The schema outline on real database files, compared byte for byte with a kept copy.
#include "CoreTestSupport.h"
#include "TestPaths.h"
#include "Taviro.SchemaReport.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.UI.Tools.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace taviro;

namespace {

// The report is compared byte for byte, so a change to this script has to go into the kept copy as
// well. It brings in a table name with a space, a doubled quote inside 'it''s', named and unnamed
// constraints, and triggers on both a table and a view.
const char *const ShopScript = R"(
CREATE TABLE customers (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL COLLATE NOCASE,
  email VARCHAR(80) CONSTRAINT uq_email UNIQUE ON CONFLICT REPLACE,
  credit NUMERIC(10,2) DEFAULT 0,
  note TEXT CONSTRAINT nn NOT NULL ON CONFLICT IGNORE DEFAULT 'it''s'
);
CREATE INDEX ix_customers_name ON customers(name COLLATE NOCASE, email);
CREATE UNIQUE INDEX ux_customers_email ON customers(email);
CREATE TABLE "order lines" (
  id INTEGER,
  customer_id INTEGER,
  code TEXT,
  qty INTEGER CHECK (qty > 0),
  CONSTRAINT pk_lines PRIMARY KEY (id, code) ON CONFLICT ABORT,
  CONSTRAINT fk_cust FOREIGN KEY (customer_id) REFERENCES customers(id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
  FOREIGN KEY (code) REFERENCES customers,
  UNIQUE (customer_id, code),
  CONSTRAINT positive CHECK (qty < 'x''y')
);
CREATE TRIGGER trg_lines AFTER INSERT ON "order lines" BEGIN SELECT 1; END;
CREATE VIEW v_lines AS SELECT l.id, qty AS amount, c.email FROM "order lines" l JOIN customers c ON c.id = l.customer_id;
CREATE TRIGGER trg_v INSTEAD OF DELETE ON v_lines BEGIN SELECT 1; END;
CREATE VIRTUAL TABLE docs USING rtree(id, minX, maxX);
)";

QString readGolden(const char *name)
{
    // Opened without text mode, so line breaks are compared as they stand in the file. A failed
    // open is recorded without leaving the function; the read then gives an empty string and the
    // caller's comparison fails too.
    QFile file(testing_support::paths::coreTestData() + QStringLiteral("/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

class TRecordingProgress : public vmx::IProgress
{
public:
    void DoProgress(const QString &message, int, int) override
    {
        // Repeats in a row are folded: A, A, B, A is kept as A, B, A.
        if (messages.isEmpty() || messages.last() != message)
            messages << message;
    }
    QStringList messages;
};

// Restores the quote pair a test changes.
struct QuotesGuard
{
    // Read when the guard is built, so the guard has to come before the call that changes the
    // quotes.
    QString saved = vmx::IdentifierQuotes();
    ~QuotesGuard() { vmx::SetIdentifierQuotes(saved); }
};

} // namespace

TEST(SchemaReport, MatchesTheKeptOutlineOfEveryObjectKind)
{
    OpenDatabase d(QString::fromUtf8(ShopScript), QStringLiteral("shop db"));
    auto progress = std::make_shared<TRecordingProgress>();
    QString report = BuildSchemaReport(d.meta.get(), progress);
    // The kept copy holds $FILE where the report prints the database path, so this has to come
    // before the comparison.
    report.replace(d.file, QStringLiteral("$FILE"));
    EXPECT_EQ(report, readGolden("schema_report.txt"));
    EXPECT_EQ(progress->messages.first(), QStringLiteral("Refreshing schema"));
    EXPECT_EQ(progress->messages.last(), QStringLiteral("Finished refreshing schema"));
}

TEST(SchemaReport, EmptyDatabaseGivesTheHeaderAndTheSchemaTable)
{
    OpenDatabase d(QString(), QStringLiteral("empty"), QStringLiteral(":memory:"));
    // The closing break leaves an empty last element, so size() - 2 is the last printed line and
    // size() - 3 the one above it.
    const QStringList lines = BuildSchemaReport(d.meta.get()).split(u'\n');
    // The checks below read up to index 11; with fewer than 12 lines the test stops here instead
    // of reading past the list.
    ASSERT_GE(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("Database: [empty]"));
    EXPECT_EQ(lines[1], QStringLiteral("    Connection: read-write"));
    EXPECT_EQ(lines[3], QStringLiteral("    File size: 0 bytes"));
    // The schema model lists the schema table itself among the system tables; it is shown,
    // but it is no table the database holds.
    EXPECT_EQ(lines[7], QStringLiteral("    Tables: 0"));
    EXPECT_EQ(lines[10], QString(60, u'-'));
    EXPECT_EQ(lines[11], QStringLiteral("Table [sqlite_master]"));
    EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("Table [sqlite_master] end"));
    EXPECT_EQ(lines[lines.size() - 2], QString(60, u'-'));
    EXPECT_EQ(lines.last(), QString()) << "every line ends in a break";

    // Nor is the temporary schema's table, once a temporary table is made.
    d.db->Execute(QStringLiteral("create temp table scratch(x)"));
    // The table was made through the connection; the model has to be reread before the report can
    // list it.
    d.meta->Refresh();
    const QString withTemp = BuildSchemaReport(d.meta.get());
    EXPECT_TRUE(withTemp.contains(QStringLiteral("\n    Tables: 1\n"))) << withTemp.toStdString();
}

TEST(SchemaReport, NamesFollowTheirSchemaAndTheQuoteSetting)
{
    OpenDatabase d(QStringLiteral("CREATE TABLE t (a, FOREIGN KEY (a) REFERENCES t(a))"));
    const QString auxFile = d.dir.file(QStringLiteral("aux.db"));
    MakeDatabase(auxFile);
    d.db->Attach(auxFile, QStringLiteral("aux"), QByteArray());
    d.db->Execute(QStringLiteral("CREATE TABLE aux.u (b)"));
    d.meta->Refresh();

    QString report = BuildSchemaReport(d.meta.get());
    EXPECT_TRUE(report.contains(QStringLiteral("\nTable [t]\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\nTable [aux].[u]\n")));
    // The foreign key has no name, which shows as an empty quote pair. The referenced column stays
    // bare while the names before it are quoted.
    EXPECT_TRUE(report.contains(QStringLiteral("\n          [] ([a]) REFERENCES [t](a)\n")));

    QuotesGuard guard;
    vmx::SetIdentifierQuotes(QStringLiteral("\"\""));
    // Built again from the same model with no Refresh between, so the new quotes must take effect
    // when the report is built.
    report = BuildSchemaReport(d.meta.get());
    EXPECT_TRUE(report.startsWith(QStringLiteral("Database: \"test\"\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("\nTable \"aux\".\"u\"\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("\n          \"\" (\"a\") REFERENCES \"t\"(a)\n")));
}

TEST(SchemaReport, NothingWithoutAnOpenConnection)
{
    EXPECT_EQ(BuildSchemaReport(nullptr), QString());
    vmx::TDLSQLiteMetadata unbound;
    EXPECT_EQ(BuildSchemaReport(&unbound), QString());
    OpenDatabase d;
    // The model outlives its connection here: metadata is still passed, but the database behind it
    // is closed.
    d.db->Close();
    EXPECT_EQ(BuildSchemaReport(d.meta.get()), QString());
}
