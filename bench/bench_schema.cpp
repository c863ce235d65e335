// The schema model: sorting objects by dependency beside a plain sort of the same objects by
// name, and writing the CREATE texts of model tables beside our parser reading those texts.
#include "BenchSQLite.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Schema.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLite3.Parser.h"
#include "Vmx.SQLite3.SQLGen.h"
#include "Vmx.UiModel.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace vmx;

namespace {

// A table of 8 columns with one foreign key to the table before it, one index and one trigger.
std::unique_ptr<TSQLiteTableInfo> makeTable(int n)
{
    auto table = std::make_unique<TSQLiteTableInfo>();
    table->BeginUpdate();
    table->SetTableName(QStringLiteral("table_%1").arg(n));
    // One entry for each of the eight columns, read by position, so the array and the loop bound
    // have to change together. The conditions below pick columns by the same position: 7 is the
    // VARCHAR that takes a size, 1 and 4 are TEXT.
    const char *const types[] = {"INTEGER", "TEXT", "REAL", "NUMERIC", "TEXT", "BLOB", "INTEGER", "VARCHAR"};
    for (int c = 0; c < 8; ++c) {
        auto field = std::make_unique<TSQLiteFieldInfo>();
        field->SetFieldName(QStringLiteral("column_%1").arg(c));
        field->SetSQLType(QLatin1String(types[c]));
        if (c == 7)
            field->SetSize(QStringLiteral("40"));
        if (c == 1)
            field->SetNotNull(true);
        if (c == 4)
            field->SetDefaultValue(QStringLiteral("'none'"));
        table->Fields().AddCreated(std::move(field));
    }
    // The keys, the index and the trigger name their columns as plain text, so a change to the
    // column_%1 pattern above must be repeated in each of them.
    auto key = std::make_unique<TSQLitePrimaryKeyFieldInfo>();
    key->SetFieldName(QStringLiteral("column_0"));
    table->PrimaryKeyColumns().AddCreated(std::move(key));
    auto fk = std::make_unique<TSQLiteForeignKeyInfo>();
    fk->SetChildKey({QStringLiteral("column_6")});
    // For n = 5 the parent is table_4; for n = 0 the maximum keeps the number at 0, so table_0
    // refers to itself.
    fk->SetParentTableName(QStringLiteral("table_%1").arg(std::max(0, n - 1)));
    fk->SetParentKey({QStringLiteral("column_0")});
    fk->SetOnDeleteAction(QStringLiteral("CASCADE"));
    table->ForeignKeys().AddCreated(std::move(fk));
    auto index = std::make_unique<TSQLiteIndexInfo>();
    index->SetIndexName(QStringLiteral("index_%1").arg(n));
    for (const char *name : {"column_1", "column_2"}) {
        auto column = std::make_unique<TSQLiteIndexFieldInfo>();
        column->SetFieldName(QLatin1String(name));
        index->IndexFields().AddCreated(std::move(column));
    }
    table->Indexes().AddCreated(std::move(index));
    auto trigger = std::make_unique<TSQLiteTriggerInfo>();
    trigger->SetTriggerName(QStringLiteral("trigger_%1").arg(n));
    trigger->SetWhenClause(QStringLiteral("AFTER"));
    trigger->SetDatabaseEvent(QStringLiteral("UPDATE"));
    // The body carries a semicolon of its own, which must stay inside the CREATE TRIGGER when the
    // text is parsed, or the statement count in benchWrite no longer fits.
    trigger->SetTriggerBody(QStringLiteral("UPDATE table_%1 SET column_4 = 'changed' WHERE column_0 = new.column_0;").arg(n));
    table->Triggers().AddCreated(std::move(trigger));
    table->EndUpdate();
    return table;
}

// Returns 1 if the written script does not parse, yields the wrong number of statements or, in the
// full run, misses the bound.
int benchWrite(bool quick)
{
    const int tables = quick ? 500 : 10000;
    std::vector<std::unique_ptr<TSQLiteTableInfo>> model;
    model.reserve(size_t(tables));
    for (int n = 0; n < tables; ++n)
        model.push_back(makeTable(n));

    QString script;
    // Starts above any real time, so the first round always replaces it and the best round
    // remains.
    double ours = 1e9;
    double reference = 1e9;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        bench::Timer timer;
        QString text;
        for (const auto &table : model)
            text += TableGeneratedSQL(*table) + QStringLiteral("\r\n\r\n");
        ours = std::min(ours, timer.seconds());
        // Kept after the time is taken: the parser below reads exactly what the last round wrote.
        script = text;
    }
    int parsed = 0;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        // A new parser for each round, made before the timer starts, so its list holds the
        // statements of one reading only.
        TSQLiteBaseParser parser;
        bench::Timer timer;
        if (!parser.ParseSQL(script)) {
            std::fprintf(stderr, "the written texts do not parse\n");
            return 1;
        }
        parsed = parser.SQLList().Count();
        reference = std::min(reference, timer.seconds());
    }
    // Each table gives three statements, its CREATE TABLE, CREATE INDEX and CREATE TRIGGER: 500
    // tables must parse as 1500.
    if (parsed != tables * 3) {
        std::fprintf(stderr, "wrote %d tables, parsed %d statements\n", tables, parsed);
        return 1;
    }
    const bool met = bench::reportJudged(quick ? "schema_write_500" : "schema_write_10k", ours * 1000, "ms", reference * 1000, 1.0);
    // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
    return met || quick ? 0 : 1;
}

// Fails only when the sort reports a cycle; the ratio to the plain sort is reported but does not
// change the result.
int benchSort(bool quick)
{
    const int objects = quick ? 3000 : 30000;
    const int edges = objects / 3;
    // The fixed seed gives the same names and edges on every run, so the figures of two runs
    // compare.
    std::mt19937 random(42);
    // Owns the objects for the whole function; the references and both sorted lists hold bare
    // pointers into it.
    std::vector<std::unique_ptr<TMetadataBaseItem>> owned;
    owned.reserve(size_t(objects));
    for (int i = 0; i < objects; ++i) {
        const QString name = QStringLiteral("object_%1").arg(random() % 1000000);
        switch (i % 4) {
        case 0: {
            auto table = std::make_unique<TSQLiteTableInfo>();
            table->SetTableName(name);
            owned.push_back(std::move(table));
            break;
        }
        case 1: {
            auto view = std::make_unique<TSQLiteViewInfo>();
            view->SetViewName(name);
            owned.push_back(std::move(view));
            break;
        }
        case 2: {
            auto index = std::make_unique<TSQLiteIndexInfo>();
            index->SetIndexName(name);
            owned.push_back(std::move(index));
            break;
        }
        default: {
            auto trigger = std::make_unique<TSQLiteTriggerInfo>();
            trigger->SetTriggerName(name);
            owned.push_back(std::move(trigger));
            break;
        }
        }
    }
    // Edges only from a later object to an earlier one: the dependencies have no cycle.
    for (int e = 0; e < edges; ++e) {
        // With 3000 objects, from lies in 1 to 2999 and to in 0 to from - 1. Starting at 1 also
        // keeps the second modulus from being zero.
        const int from = 1 + int(random() % unsigned(objects - 1));
        const int to = int(random() % unsigned(from));
        owned[size_t(from)]->References().Add(owned[size_t(to)].get());
    }

    double ours = 1e9;
    double reference = 1e9;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        // Filled anew each round in the order of creation, since a list already sorted would make
        // later rounds measure different work.
        TVmxObjectList<TMetadataBaseItem> list(false);
        for (const auto &item : owned)
            list.Add(item.get());
        bench::Timer timer;
        if (!SortMetadataItems(list)) {
            std::fprintf(stderr, "the sort found a cycle\n");
            return 1;
        }
        ours = std::min(ours, timer.seconds());

        std::vector<TMetadataBaseItem *> plain;
        for (const auto &item : owned)
            plain.push_back(item.get());
        bench::Timer plainTimer;
        // Compares names alone and ignores the references. Random names can repeat, and the stable
        // sort leaves such objects in their order of creation.
        std::stable_sort(plain.begin(), plain.end(), [](const TMetadataBaseItem *a, const TMetadataBaseItem *b) {
            return CompareTextAscii(a->Name(), b->Name()) < 0;
        });
        reference = std::min(reference, plainTimer.seconds());
    }
    bench::report(quick ? "schema_sort_3k" : "schema_sort_30k", ours * 1000, "ms", reference * 1000, "<=3.0");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](TSQLite3Driver &, bool quick) {
        vmx::uimodel::initialize();
        vmx::schema::initialize();
        // The bitwise operator runs both benchmarks even if one fails, where a logical one could
        // skip the second. Their models are local to them, so they are gone before the finalize
        // calls, which undo the initialization in reverse order.
        const int result = benchSort(quick) | benchWrite(quick);
        vmx::schema::finalize();
        vmx::uimodel::finalize();
        return result;
    });
}
