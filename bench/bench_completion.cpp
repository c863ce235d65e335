// The SQL completion list: building it after "SELECT * FROM " on the 10,000-table schema beside
// SQLite reading every name of that schema, and building it at the end of the 10 MB script
// (one keystroke typed and taken back before each opening) beside the same at the end of a
// 10 KB script.
#include "BenchSQLite.h"

#include "Taviro.CompletionProposal.h"
#include "Taviro.MetadataList.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.Schema.h"
#include "Vmx.Tokenizer.h"
#include "Vmx.UiModel.h"

#include <QApplication>
#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <unistd.h>

using namespace vmx;

namespace {

// SQLite alone: every name of the master table, stepped and read as text, on a connection that
// has read its schema already, as the completion's connection has.
double referenceNames(TSQLite3Driver &driver, const std::string &file, int rounds, int &count)
{
    sqlite3 *db = nullptr;
    if (driver.sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return -1;
    double best = 1e9;
    for (int round = 0; round <= rounds; ++round) {
        bench::CpuTimer timer;
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(db, "select name from sqlite_master", -1, &stmt, nullptr);
        count = 0;
        while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0)));
            count += name.isEmpty() ? 0 : 1;
        }
        driver.sqlite3_finalize(stmt);
        // The first round reads the schema into the connection.
        if (round > 0)
            best = std::min(best, timer.seconds());
    }
    driver.sqlite3_close(db);
    return best;
}

template <class Fn>
double best(int rounds, Fn &&fn)
{
    double result = 1e9;
    for (int i = 0; i < rounds; ++i) {
        bench::CpuTimer timer;
        if (!fn())
            return -1;
        result = std::min(result, timer.seconds());
    }
    return result;
}

// The popup's content answered from one open database file, as in the program: the file is the
// current database of the open-database list, whose schema model has read it.
struct Completion
{
    Completion(TSQLite3Driver &driver, const std::string &file) : database(&driver)
    {
        database.SetFileName(QString::fromStdString(file));
        database.Open();
        auto owned = std::make_unique<TDLSQLiteMetadata>();
        TDLSQLiteMetadata *metadata = owned.get();
        metadata->SetDatabase(&database);
        metadata->Refresh();
        list.Add(owned.release());
        list.SetCurrentMetadata(metadata);
        source.SetMetadataList(&list);
        source.Attach(proposal);
    }
    ~Completion()
    {
        source.SetMetadataList(nullptr);
        list.Clear();
        database.Close();
    }

    TDLSQLiteDatabaseExt database;
    taviro::TMetadataList list;
    taviro::TCompletionNames source;
    taviro::TCompletionProposal proposal;
};

int manyTables(TSQLite3Driver &driver, bool quick)
{
    const int tables = quick ? 300 : 10000;
    const std::string file = bench::cachedDatabase(
        driver, "schema_v1_" + std::to_string(tables) + ".db",
        bench::makeSchemaScript(tables, tables / 10, tables / 20, 20));
    if (file.empty())
        return 1;
    const int rounds = quick ? 1 : 5;
    int names = 0;
    const double reference = referenceNames(driver, file, rounds, names);

    Completion completion(driver, file);
    qsizetype entries = 0;
    const double build = best(rounds, [&] {
        entries = completion.proposal.Execute(QStringLiteral("SELECT * FROM "), QString(), QString()).size();
        return entries >= tables;
    });
    if (build < 0) {
        std::fprintf(stderr, "the list holds %lld entries for %d tables\n", qlonglong(entries), tables);
        return 1;
    }
    const std::string size = quick ? "300" : "10k";
    bench::report("completion_" + size + "_tables", build * 1000, "ms", reference * 1000, "<=3.0");
    return 0;
}

// Opens the list at the end of Script + "SELECT * FROM ", each time after typing a character
// there and taking it back, as a user's editing makes the editor tell its text changed. The
// document is laid out as the editor lays it out; only the opening is timed.
double atEndOfScript(taviro::TCompletionProposal &proposal, const QString &script, int rounds)
{
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    document.setPlainText(script + QStringLiteral("\nSELECT * FROM "));
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // The first opening reads the script up to its last statement once, as the editor does
    // when the user first asks there.
    proposal.Execute(document, cursor.position(), QString());
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        cursor.insertText(QStringLiteral("x"));
        cursor.deletePreviousChar();
        bench::CpuTimer timer;
        if (proposal.Execute(document, cursor.position(), QString()).isEmpty())
            return -1;
        best = std::min(best, timer.seconds());
    }
    return best;
}

int longScript(TSQLite3Driver &driver, bool quick)
{
    const QString script = QString::fromStdString(bench::sqlScript(quick));
    // A small schema, so that the script and not the names decides.
    const std::string file = bench::cachedDatabase(driver, "schema_v1_300.db", bench::makeSchemaScript(300, 30, 15, 20));
    if (file.empty())
        return 1;
    Completion completion(driver, file);

    // The same script cut after its last statement that ends within the first 10 KB.
    const QString head = script.left(10 * 1024);
    qsizetype cut = 0;
    for (const TStatementRange &r : SplitSQLStatementRanges(head))
        if (r.End > r.Start && head.at(r.End - 1) == u';')
            cut = r.End;
    const QString small = script.left(cut);
    const int rounds = quick ? 3 : 20;
    const double reference = atEndOfScript(completion.proposal, small, rounds);
    const double value = atEndOfScript(completion.proposal, script, rounds);
    if (reference < 0 || value < 0) {
        std::fprintf(stderr, "no list at the end of the script\n");
        return 1;
    }
    bench::report("completion_long_script", value * 1000, "ms", reference * 1000, "<=1.5");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite<QApplication>(argc, argv, [](TSQLite3Driver &driver, bool quick) {
        vmx::uimodel::initialize();
        vmx::schema::initialize();
        taviro::completion::initialize();
        const int result = manyTables(driver, quick) | longScript(driver, quick);
        taviro::completion::finalize();
        vmx::schema::finalize();
        vmx::uimodel::finalize();
        return result;
    });
}
