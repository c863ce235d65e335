// The table of stored values of the clipboard test, carried by the other roads of the Data
// Transfer Wizard: written as a script and read back, and copied into another database, into
// files of either text encoding. Every value arrives as it was stored, or the road refuses the
// rows it cannot carry, naming them, and leaves nothing behind.
#include "ExchangeTestSupport.h"
#include "ValueMatrix.h"

#include "Taviro.DataMigration.Options.h"
#include "Taviro.DataMigration.SQLiteScriptToSQLite.h"
#include "Taviro.DataMigration.SQLiteToSQLiteDb.h"
#include "Taviro.DataMigration.SQLiteToSQLiteScript.h"
#include "Vmx.System.DataConversion.h"
#include "Vmx.System.Encoding.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>

#include <iostream>
#include <set>

using namespace vmx;

namespace {

struct ValueRoads : testing::Test
{
    // The wizard's "SQL Script" export into a stream, then its import of that stream.
    // The wizard's "SQL Script" export of every object into the stream.
    static QString writeScript(TestDatabase &from, QIODevice &script)
    {
        TSQLiteToSQLiteScript writer;
        writer.InitGlobalOptions();
        writer.SetSourceMetadata(from.meta.get());
        writer.InitDetailOptions();
        writer.Options().Encoding = TEncoding::UTF8();
        writer.SetDestStream(&script);
        return testing_support::exceptionMessage([&] { writer.Execute(); });
    }

    QString byScript(TestDatabase &from, TestDatabase &to)
    {
        QBuffer script;
        script.open(QIODevice::WriteOnly);
        const QString written = writeScript(from, script);
        if (written != QLatin1String("<no exception>"))
            return written;
        script.close();
        script.open(QIODevice::ReadOnly);
        TSQLiteScriptToSQLite reader;
        reader.InitGlobalOptions();
        // The script opens its own transaction.
        reader.Options().UseTransaction = false;
        reader.Options().Encoding = TEncoding::UTF8();
        reader.SetSourceStream(&script);
        reader.SetDestDatabase(to.db.get());
        return testing_support::exceptionMessage([&] { reader.Execute(); });
    }

    // The wizard's "SQLite database" export.
    QString byTransfer(TestDatabase &from, TestDatabase &to)
    {
        TSQLiteToSQLiteDb transfer;
        transfer.InitGlobalOptions();
        transfer.SetSourceMetadata(from.meta.get());
        transfer.InitDetailOptions();
        transfer.SetDestDatabase(to.db.get());
        return testing_support::exceptionMessage([&] { transfer.Execute(); });
    }

    testing_support::TempDir dir;
};

} // namespace

namespace {

// The rows a refusal names ("row 3 of [src], row 7 of [src]"), by number.
std::set<int> refusedRows(const QString &message)
{
    std::set<int> rows;
    static const QRegularExpression place(QStringLiteral("row (\\d+) of \\[src\\]"));
    for (auto match = place.globalMatch(message); match.hasNext();)
        rows.insert(match.next().captured(1).toInt());
    return rows;
}

// Whether a stored text has a UTF-16 form that gives its bytes back: they are UTF-8 (a leading
// U+FEFF is a character here, no byte-order mark). A script is SQL text that SQLite decodes:
// it has no form for U+FFFE or U+FFFF either, which SQLite's decoding replaces by U+FFFD.
bool HasUtf16Form(const QString &stored, bool bySQLiteDecoding)
{
    if (!stored.startsWith(QStringLiteral("text ")))
        return true;
    QString text;
    if (!DecodeUtf8Exactly(QByteArray::fromHex(stored.mid(5).toLatin1()), text))
        return false;
    return !bySQLiteDecoding || (!text.contains(QChar(0xFFFE)) && !text.contains(QChar(0xFFFF)));
}

} // namespace

// Every value of the matrix in a UTF-8 file, in columns of every declared type and in a strict
// column of any type, through the script and the transfer into a new file of either encoding:
// each arrives as stored. A UTF-16 file has no form for text of bytes that are no UTF-8, and a
// script none for U+FFFE or U+FFFF in a UTF-16 file: the road refuses those rows, all of them
// named, and leaves nothing; without them, the rest arrives as stored.
TEST_F(ValueRoads, EveryMatrixValueArrivesOrIsRefusedByEachRoadIntoEitherEncoding)
{
    struct Road
    {
        const char *name;
        QString (ValueRoads::*run)(TestDatabase &, TestDatabase &);
    };
    const Road roads[] = {{"script", &ValueRoads::byScript}, {"transfer", &ValueRoads::byTransfer}};
    const std::vector<const char *> &values = testsupport::MatrixValues();
    const int count = int(values.size());
    testsupport::TMatrixTally tally;
    int made = 0;
    for (const testsupport::TMatrixTable &table : testsupport::MatrixTables()) {
        const QString names = table.Names.join(QStringLiteral(", "));
        QStringList statements{QStringLiteral("create table src(%1)%2").arg(table.Columns, table.Options)};
        statements << testsupport::MatrixInserts(QStringLiteral("src"), int(table.Names.size()));
        TestDatabase from(dir, QStringLiteral("from%1.db").arg(++made), statements);
        const QStringList expected = testsupport::MatrixStoredValues(*from.db, QStringLiteral("src"), names);
        ASSERT_EQ(expected.size(), count);
        for (const Road &road : roads) {
            for (const QString encoding : {QStringLiteral("UTF-8"), QStringLiteral("UTF-16le")}) {
                const std::string where = std::string(road.name) + " into " + encoding.toStdString() + ", "
                                          + table.Names.front().toStdString();
                const std::string roadName = std::string(road.name) + " " + encoding.toStdString();
                TestDatabase to(dir, QStringLiteral("to%1.db").arg(++made), {QStringLiteral("create table other(x)")},
                                encoding);
                const QString message = (this->*road.run)(from, to);
                std::set<int> refused;
                QStringList arrived;
                if (message == QLatin1String("<no exception>")) {
                    arrived = testsupport::MatrixStoredValues(*to.db, QStringLiteral("src"), names);
                } else {
                    // Refused whole, naming its rows: nothing of the table is left.
                    refused = refusedRows(message);
                    EXPECT_TRUE(message.startsWith(QStringLiteral("Text that is not valid UTF-8 cannot be stored in a "
                                                                  "UTF-16 database; not stored: ")))
                        << where << ": " << message.toStdString();
                    EXPECT_FALSE(refused.empty()) << where;
                    EXPECT_EQ(to.value(QStringLiteral("select count(*) from sqlite_master where name = 'src'")),
                              QStringLiteral("0"))
                        << where;
                    // Without those rows the road carries the rest.
                    // The very values: a copy of the file, not the statements again.
                    TestDatabase kept(dir, QStringLiteral("kept%1.db").arg(++made), {statements.front()});
                    kept.db->Execute(QStringLiteral("attach '%1' as f").arg(QString(from.file).replace(u'\'', QStringLiteral("''"))));
                    kept.db->Execute(QStringLiteral("insert into src select * from f.src order by rowid"));
                    kept.db->Execute(QStringLiteral("detach f"));
                    for (auto row = refused.rbegin(); row != refused.rend(); ++row)
                        kept.db->Execute(QStringLiteral("delete from src where rowid = %1").arg(*row));
                    TestDatabase again(dir, QStringLiteral("to%1.db").arg(++made), {QStringLiteral("create table other(x)")},
                                        encoding);
                    EXPECT_EQ((this->*road.run)(kept, again), QStringLiteral("<no exception>")) << where;
                    const QStringList carried = testsupport::MatrixStoredValues(*again.db, QStringLiteral("src"), names);
                    for (int row = 1, next = 0; row <= count; ++row)
                        arrived << (refused.count(row) ? QString() : carried.value(next++));
                }
                ASSERT_EQ(arrived.size(), count) << where;
                for (int row = 0; row < count; ++row) {
                    const QStringList want = expected.at(row).split(QStringLiteral(" | "));
                    const QStringList got = arrived.at(row).split(QStringLiteral(" | "));
                    const bool isRefused = refused.count(row + 1) > 0;
                    // Only a UTF-16 file refuses, and only text without a UTF-16 form.
                    bool withoutUtf16Form = false;
                    for (const QString &stored : want)
                        withoutUtf16Form = withoutUtf16Form || !HasUtf16Form(stored, road.run == &ValueRoads::byScript);
                    EXPECT_EQ(isRefused, withoutUtf16Form && encoding != QLatin1String("UTF-8"))
                        << where << ", value " << values[size_t(row)];
                    for (qsizetype column = 0; column < want.size(); ++column) {
                        const bool exact = !isRefused && got.value(column) == want.at(column);
                        tally.Add(roadName, table.Types.at(column).toStdString(), isRefused, exact);
                        if (!isRefused)
                            EXPECT_EQ(testsupport::MatrixShort(got.value(column)),
                                      testsupport::MatrixShort(want.at(column)))
                                << where << ", " << table.Names.at(column).toStdString() << ", value "
                                << values[size_t(row)];
                    }
                }
            }
        }
    }
    std::cout << "exact/changed/refused per road, destination encoding and declared type:\n" << tally.Report();
}

// Text of a UTF-16 file may hold a surrogate without its other half. A transfer into a file of
// the same encoding carries it exactly; UTF-8 has no form for it, and a transfer into a UTF-8
// file refuses the rows that hold one, naming them, instead of storing other characters. A
// script, whose text has no form for it either, refuses them as well, and nothing is stored.
TEST_F(ValueRoads, UnpairedSurrogatesOfAUtf16FileArriveOrAreRefused)
{
    // Units little-endian: a high half alone, one inside text, a low half alone, a pair.
    TestDatabase from(dir, QStringLiteral("from16.db"),
                      {QStringLiteral("create table src(id INTEGER PRIMARY KEY, x TEXT, n)"),
                       QStringLiteral("insert into src(x) values ('plain'), (cast(x'00D8' as text)), "
                                      "(cast(x'610000D86200' as text)), (cast(x'00DC' as text)), "
                                      "(cast(x'3DD800DE' as text))"),
                       QStringLiteral("update src set n = x")},
                      QStringLiteral("UTF-16le"));
    const QString judge = QStringLiteral("select id || ' ' || typeof(x) || ' ' || hex(x) || ' ' || typeof(n) || ' ' "
                                         "|| hex(n) from src order by id");
    const QStringList stored = from.rows(judge);
    ASSERT_EQ(stored.size(), 5);
    ASSERT_EQ(stored.at(1), QStringLiteral("2 text 00D8 text 00D8"));
    const QString srcTables = QStringLiteral("select count(*) from sqlite_master where name = 'src'");
    int made = 0;
    for (const QString encoding : {QStringLiteral("UTF-16le"), QStringLiteral("UTF-8")}) {
        SCOPED_TRACE(encoding.toStdString());
        TestDatabase viaScript(dir, QStringLiteral("script%1.db").arg(++made), {QStringLiteral("create table other(x)")},
                               encoding);
        EXPECT_EQ(byScript(from, viaScript),
                  QStringLiteral("Text that is not valid UTF-16 cannot be written in a script; not written: row 2 of "
                                 "[src], row 3 of [src], row 4 of [src]"));
        EXPECT_EQ(viaScript.value(srcTables), QStringLiteral("0"));

        TestDatabase viaTransfer(dir, QStringLiteral("transfer%1.db").arg(++made),
                                 {QStringLiteral("create table other(x)")}, encoding);
        const QString message = byTransfer(from, viaTransfer);
        if (encoding == QLatin1String("UTF-8")) {
            EXPECT_EQ(message, QStringLiteral("Text that is not valid UTF-16 cannot be stored in a UTF-8 database; "
                                              "not stored: row 2 of [src], row 3 of [src], row 4 of [src]"));
            EXPECT_EQ(viaTransfer.value(srcTables), QStringLiteral("0"))
                << viaTransfer.rows(QStringLiteral("select hex(x) from src")).join(u' ').toStdString();
        } else {
            EXPECT_EQ(message, QStringLiteral("<no exception>"));
            EXPECT_EQ(viaTransfer.rows(judge), stored);
        }
    }
}

// The script of every value of the matrix, written to a file and read by the sqlite3 shell's
// .read, which reads a file line by line: each value arrives as stored, line breaks and U+0000
// too.
TEST_F(ValueRoads, EveryMatrixValueArrivesThroughTheShellsReadOfAScript)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    ASSERT_FALSE(shell.isEmpty()) << "the sqlite3 shell is not installed";
    int made = 0;
    for (const testsupport::TMatrixTable &table : testsupport::MatrixTables()) {
        const QString names = table.Names.join(QStringLiteral(", "));
        QStringList statements{QStringLiteral("create table src(%1)%2").arg(table.Columns, table.Options)};
        statements << testsupport::MatrixInserts(QStringLiteral("src"), int(table.Names.size()));
        TestDatabase from(dir, QStringLiteral("from%1.db").arg(++made), statements);
        const QString script = dir.file(QStringLiteral("script%1.sql").arg(made));
        {
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(writeScript(from, file), QStringLiteral("<no exception>"));
        }
        const QString loaded = dir.file(QStringLiteral("shell%1.db").arg(made));
        QProcess read;
        read.start(shell, {loaded, QStringLiteral(".read '%1'").arg(script)});
        ASSERT_TRUE(read.waitForFinished(120000));
        EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
        TestDatabase byShell(dir, QStringLiteral("unused%1.db").arg(made));
        byShell.db->Close();
        byShell.db->SetFileName(loaded);
        byShell.db->Open();
        const QStringList expected = testsupport::MatrixStoredValues(*from.db, QStringLiteral("src"), names);
        const QStringList arrived = testsupport::MatrixStoredValues(*byShell.db, QStringLiteral("src"), names);
        ASSERT_EQ(arrived.size(), expected.size()) << table.Names.front().toStdString();
        for (qsizetype row = 0; row < expected.size(); ++row)
            EXPECT_TRUE(arrived.at(row) == expected.at(row))
                << table.Names.front().toStdString() << ", value " << testsupport::MatrixValues()[size_t(row)] << ": "
                << testsupport::MatrixShort(arrived.at(row)) << " instead of " << testsupport::MatrixShort(expected.at(row));
    }
}
