// Delete Selected Rows judged by SQLite. Tables with every kind of key (rowid, without rowid,
// composite, collated, REAL, BLOB, NULL in a composite key, a view deleting through its
// trigger), triggers and foreign keys that delete, move, renumber or change other rows, rows
// selected by clicks with Ctrl and deleted through the command or the Delete key, the whole
// table shown or only the rows a filter of the filter row keeps that the dataset applies itself
// (a date), hundreds of rows apart. Afterwards the file holds what SQLite's own DELETE over
// exactly the selected keys leaves on a twin file, where no selected row was touched before its
// turn; where one was, the file may instead be left as it was, with a message naming such a
// row. The turns are SQLite's: the order in which its statement takes the rows, its key's order
// rather than the grid's. Whether a row was touched is asked of SQLite too, on another twin, by
// the row at its key before its own delete, in those turns.
// Cases come from a seed, printed. A longer run:
//   TAVIRO_SELECTION_AGREEMENT_SEED=7 TAVIRO_SELECTION_AGREEMENT_COUNT=2000 taviro_views_tests \
//     --gtest_filter=SelectionAgreement.*
#include "CoreTestSupport.h"
#include "FakeDialogs.h"
#include "GridClick.h"
#include "GridOnTable.h"
#include "ScopedService.h"
#include "WindowCommands.h"

#include "Vmx.Data.SqlLiterals.h"
#include "Vmx.Exceptions.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <random>

using testing_support::envNumber;
using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

constexpr int kRows = 6;
// Rows after each selectable row when only some rows pass the filter row: they fail it.
constexpr int kFillers = 600;

// A table t of kRows rows numbered by ord 1..kRows (unique, what the triggers and foreign keys
// name rows by), under a key of one kind.
struct KeyKind
{
    const char *name;
    const char *keyColumns; // as declared, before the common columns
    const char *tableEnd; // the key constraint and options after the common columns
    QString (*keyValues)(int ord); // the key columns' values of row ord, as SQL
    const char *move; // the assignment that gives a row another key
    const char *keyMatch; // the same row in main.t (t) and the twin's untouched copy (o)
    QStringList columns; // every column of t
    bool integerKey = false; // the keys are ord * 10000: a trigger can renumber them
    bool view = false; // deleted through the view w
    // The key as SQLite's own statement names the rows (columns with the key's collation), and
    // the columns of the untouched copy that give their values.
    const char *keyIn = "k";
    const char *keyOf = "k";
    // The key columns' values of the j-th row after row ord in the grid's order, as SQL.
    QString (*fillerValues)(int ord, int j) = nullptr;
};

QString QuotedChar(int ord)
{
    return QString(QChar(ord % 2 ? u'a' + (ord - 1) / 2 : u'A' + (ord - 1) / 2));
}

const std::vector<KeyKind> &KeyKinds()
{
    static const std::vector<KeyKind> kinds = {
        {"rowid", "k integer primary key", "", [](int ord) { return QString::number(ord * 10000); }, "k = k + 5000001",
         "t.rowid = o.rowid", {s("k"), s("ord"), s("v"), s("n"), s("p"), s("d")}, true, false, "k", "k",
         [](int ord, int j) { return QString::number(ord * 10000 + 2 * j); }},
        {"without rowid", "k integer primary key", ") without rowid", [](int ord) { return QString::number(ord * 10000); },
         "k = k + 5000001", "t.k = o.k", {s("k"), s("ord"), s("v"), s("n"), s("p"), s("d")}, true, false, "k", "k",
         [](int ord, int j) { return QString::number(ord * 10000 + 2 * j); }},
        {"composite", "a integer, b text", ", primary key(a, b)) without rowid",
         [](int ord) { return s("%1, 'b%2'").arg(ord % 2).arg(ord); }, "b = b || 'x'", "t.a = o.a and t.b = o.b",
         {s("a"), s("b"), s("ord"), s("v"), s("n"), s("p"), s("d")}, false, false, "a, b", "a, b",
         [](int ord, int j) { return s("%1, 'b%2_%3'").arg(ord % 2).arg(ord).arg(j, 3, 10, QChar(u'0')); }},
        // Keys one under the column's collation, two under the key's own.
        {"collated", "k text collate nocase", ", primary key(k collate binary)) without rowid",
         [](int ord) { return s("'%1'").arg(QuotedChar(ord)); }, "k = k || 'x'", "t.k = o.k collate binary",
         {s("k"), s("ord"), s("v"), s("n"), s("p"), s("d")}, false, false, "k collate binary", "k",
         [](int ord, int j) { return s("'%1~%2'").arg(QuotedChar(ord)).arg(j, 3, 10, QChar(u'0')); }},
        {"rtrim", "k text collate rtrim", ", primary key(k collate binary)) without rowid",
         [](int ord) { return s("'%1%2'").arg(QChar(u'a' + (ord - 1) / 2)).arg(ord % 2 ? s("") : s(" ")); },
         "k = k || 'x'", "t.k = o.k collate binary", {s("k"), s("ord"), s("v"), s("n"), s("p"), s("d")}, false, false,
         "k collate binary", "k",
         [](int ord, int j) {
             return s("'%1%2~%3'").arg(QChar(u'a' + (ord - 1) / 2)).arg(ord % 2 ? s("") : s(" ")).arg(j, 3, 10, QChar(u'0'));
         }},
        // Doubles of every digit, some of which SQLite 3.40 reads back from their shortest text
        // as another double.
        {"real", "k real primary key", ") without rowid", [](int ord) { return s("1.0 / 3 + %1 * 426.7798408854662").arg(ord); },
         "k = k + 0.5", "t.k = o.k", {s("k"), s("ord"), s("v"), s("n"), s("p"), s("d")}, false, false, "k", "k",
         [](int ord, int j) { return s("1.0 / 3 + %1 * 426.7798408854662 + %2 * 0.001").arg(ord).arg(j); }},
        {"blob", "k blob primary key", ") without rowid", [](int ord) { return s("x'00ff%1'").arg(ord, 2, 10, QChar(u'0')); },
         "k = zeroblob(ord + 10)", "t.k = o.k", {s("k"), s("ord"), s("v"), s("n"), s("p"), s("d")}, false, false, "k", "k",
         [](int ord, int j) { return s("x'00ff%1%2'").arg(ord, 2, 10, QChar(u'0')).arg(j, 4, 10, QChar(u'0')); }},
        // A key of a table with rowid may hold NULL: the rows are told apart by the rowid.
        {"NULL in a composite key", "a integer, b text", ", primary key(a, b))",
         [](int ord) { return ord % 2 ? s("%1, null").arg(ord % 3) : s("%1, 'b%2'").arg(ord % 3).arg(ord); },
         "rowid = rowid + 100000", "t.rowid = o.rowid", {s("a"), s("b"), s("ord"), s("v"), s("n"), s("p"), s("d")}, false,
         false, "rowid", "rowid", [](int ord, int j) { return s("%1, 'b%2_%3'").arg(ord % 3).arg(ord).arg(j); }},
        {"view", "k integer primary key", "", [](int ord) { return QString::number(ord * 10000); }, "k = k + 5000001",
         "t.k = o.k", {s("k"), s("ord"), s("v"), s("n"), s("p"), s("d")}, true, true, "k", "k",
         [](int ord, int j) { return QString::number(ord * 10000 + 2 * j); }},
    };
    return kinds;
}

enum class Shape { None, DeletesNext, ChangesNext, MovesNext, RenumbersOrd, RenumbersKeys, Logs, Cascade, SetNull };

const char *ShapeName(Shape shape)
{
    switch (shape) {
    case Shape::None: return "no trigger";
    case Shape::DeletesNext: return "a trigger deletes the next row";
    case Shape::ChangesNext: return "a trigger changes the next row";
    case Shape::MovesNext: return "a trigger gives the next row another key";
    case Shape::RenumbersOrd: return "a trigger renumbers the rows after";
    case Shape::RenumbersKeys: return "a trigger renumbers the keys after";
    case Shape::Logs: return "a trigger logs the row";
    case Shape::Cascade: return "a cascade deletes the children";
    case Shape::SetNull: return "the children's reference is set to NULL";
    }
    return "";
}

struct Case
{
    const KeyKind *kind;
    Shape shape;
    std::vector<int> parents; // p of the row ord i + 1 (0: NULL)
    std::vector<int> selectedRows; // display rows, in the order clicked
    bool byKey; // the Delete key, else the command
    // Only the selectable rows pass the filter row, a filter of the dataset's own; the others
    // stand between them, kFillers after each.
    bool filtered;
};

QStringList Statements(const Case &c)
{
    const KeyKind &k = *c.kind;
    const bool references = c.shape == Shape::Cascade || c.shape == Shape::SetNull;
    const QString p = !references ? s("p integer")
                                  : s("p integer references t(ord) on delete %1").arg(c.shape == Shape::Cascade ? s("cascade") : s("set null"));
    QStringList statements{s("create table t(%1, ord integer not null unique, v text, n integer default 0, %2, d date%3")
                               .arg(s(k.keyColumns), p, *k.tableEnd ? s(k.tableEnd) : s(")")),
                           s("create table log(id integer primary key, ord integer)")};
    for (int ord = 1; ord <= kRows; ++ord) {
        statements << s("insert into t values (%1, %2, '%3', 0, %4, '2021-06-1%5')")
                          .arg(k.keyValues(ord))
                          .arg(ord)
                          .arg(QChar(u'a' + (ord - 1) % 3))
                          .arg(c.parents[size_t(ord - 1)] ? QString::number(c.parents[size_t(ord - 1)]) : s("null"))
                          .arg(ord);
        if (!c.filtered)
            continue;
        // In one statement, in the grid's order after the row (by rowid too).
        QStringList fillers;
        for (int j = 1; j <= kFillers; ++j)
            fillers << s("(%1, %2, 'f', 0, null, '2001-01-01')").arg(k.fillerValues(ord, j)).arg(10000 + ord * 1000 + j);
        statements << s("insert into t values ") + fillers.join(u',');
    }
    const QString body = [&] {
        switch (c.shape) {
        case Shape::DeletesNext: return s("delete from t where ord = old.ord + 1;");
        case Shape::ChangesNext: return s("update t set n = n + 1 where ord = old.ord + 1;");
        case Shape::MovesNext: return s("update t set %1 where ord = old.ord + 1;").arg(s(k.move));
        case Shape::RenumbersOrd: return s("update t set ord = ord - 1 where ord > old.ord;");
        case Shape::RenumbersKeys: return s("update t set k = k - 10000 where k > old.k;");
        case Shape::Logs: return s("insert into log(ord) values (old.ord);");
        default: return QString();
        }
    }();
    if (!body.isEmpty())
        statements << s("create trigger after_delete after delete on t begin %1 end").arg(body);
    if (k.view)
        statements << s("create view w as select k, ord, v, n, p, d from t")
                   << s("create trigger w_delete instead of delete on w begin delete from t where k = old.k; end");
    return statements;
}

Case MakeCase(QRandomGenerator &random)
{
    Case c;
    c.kind = &KeyKinds()[size_t(random.bounded(int(KeyKinds().size())))];
    c.shape = Shape(random.bounded(int(Shape::SetNull) + 1));
    if (c.shape == Shape::RenumbersKeys && !c.kind->integerKey)
        c.shape = Shape::RenumbersOrd;
    for (int ord = 1; ord <= kRows; ++ord)
        c.parents.push_back(ord > 1 && random.bounded(2) ? 1 + random.bounded(ord - 1) : 0);
    std::vector<int> rows(kRows);
    std::iota(rows.begin(), rows.end(), 0);
    std::shuffle(rows.begin(), rows.end(), std::mt19937(random.generate()));
    rows.resize(size_t(1 + random.bounded(4)));
    c.selectedRows = rows;
    c.byKey = random.bounded(2) == 1;
    c.filtered = random.bounded(3) == 0;
    return c;
}

// Every row of t (each value as quote() and typeof() give it) and of log, in one order.
QStringList Dump(vmx::TDLSQLiteDatabase &db, const KeyKind &kind)
{
    QStringList parts;
    for (const QString &column : kind.columns)
        parts << s("quote(%1) || ':' || typeof(%1)").arg(column);
    QStringList rows, log;
    db.GetValues(s("select %1 from main.t").arg(parts.join(s(" || ' ' || "))), rows);
    db.GetValues(s("select 'log ' || ord from main.log"), log);
    rows.sort();
    log.sort();
    return rows + log;
}

struct Twin
{
    Twin(const QString &file, const QString &untouched, bool foreignKeys)
    {
        db.SetFileName(file);
        db.Open();
        if (foreignKeys)
            db.Execute(s("pragma foreign_keys = on"));
        db.Execute(s("attach database ?1 as orig"), {vmx::Value(untouched)});
    }
    vmx::TDLSQLiteDatabaseExt db;
};

struct Outcome
{
    QStringList untouched, twin, program;
    bool twinFailed = false;
    std::vector<int> touched; // ords of selected rows touched before their turn
    QString error;
};

} // namespace

TEST(SelectionAgreement, DeleteSelectedRowsLeavesWhatSQLitesStatementOverTheSelectedRowsLeaves)
{
    const quint64 seed = envNumber("TAVIRO_SELECTION_AGREEMENT_SEED", 61);
    const int count = int(envNumber("TAVIRO_SELECTION_AGREEMENT_COUNT", 24));
    std::cout << "seed " << seed << ", " << count << " cases\n";
    QRandomGenerator random{quint32(seed)};
    std::map<std::string, int> figures;
    for (int n = 0; n < count; ++n) {
        const Case c = MakeCase(random);
        const KeyKind &kind = *c.kind;
        const bool foreignKeys = c.shape == Shape::Cascade || c.shape == Shape::SetNull;
        std::string trace = std::string("case ") + std::to_string(n) + ": " + kind.name + ", " + ShapeName(c.shape)
                            + (c.filtered ? ", filtered" : "") + (c.byKey ? ", Delete key, rows" : ", the command, rows");
        for (const int row : c.selectedRows)
            trace += " " + std::to_string(row);
        SCOPED_TRACE(trace);
        const QStringList statements = Statements(c);

        GridOnTable f;
        auto messages = std::make_shared<RecordedMessages>();
        ScopedService<vmx::IMessageDialog> scoped(messages);
        Outcome out;
        const vmx::ExceptionHandler previous =
            vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { out.error += report.message; });
        const auto restore = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
        f.open(statements, kind.view ? s("w") : s("t"), [&] {
            if (foreignKeys)
                f.db->Execute(s("pragma foreign_keys = on"));
        });
        const QString untouchedFile = f.dir.file(s("untouched.db"));
        MakeDatabase(untouchedFile, statements);
        if (c.filtered) {
            // Typed into the filter row under the date column: the dataset keeps the rows itself.
            f.grid.SetShowFilter(true);
            processPendingEvents();
            typeIntoFilterRow(f.grid, f.grid.ColumnOfField(f.table.FieldByName(s("d"))), s("> 2020-01-01"));
            ASSERT_TRUE(testing_support::waitUntil([&] { return f.table.Active() && f.table.Filtered(); }));
            processPendingEvents();
            ASSERT_FALSE(f.table.ServerFilter());
            ASSERT_EQ(f.table.RecordCount(), kRows);
        }

        // What each row shown is, before the clicks: its ord, and its key as the message would
        // name it.
        std::vector<int> ordOfRow;
        std::vector<QStringList> keyOfRow;
        std::vector<vmx::TField *> keyFields;
        f.table.GetFieldList(keyFields, f.table.KeyFieldNames());
        for (f.table.First(); !f.table.Eof(); f.table.Next()) {
            ordOfRow.push_back(f.table.FieldByName(s("ord"))->AsInteger());
            QStringList key;
            for (const vmx::Value &v : f.table.StoredValues(keyFields))
                key << vmx::StoredValueToSQLLiteral(v);
            keyOfRow.push_back(key);
        }
        ASSERT_EQ(ordOfRow.size(), size_t(kRows));
        // The grid back at its first row, as it opened.
        f.table.First();
        processPendingEvents();

        std::optional<WindowCommands> window;
        if (c.byKey) {
            window.emplace(f.vm, &f.grid);
            ASSERT_TRUE(window->active);
        }
        // The rows clicked, the first plainly and the others with Ctrl, then deleted.
        for (size_t i = 0; i < c.selectedRows.size(); ++i)
            f.click(c.selectedRows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        processPendingEvents();
        {
            std::vector<int> clicked = c.selectedRows;
            std::sort(clicked.begin(), clicked.end());
            QList<int> selected = f.grid.GetSelectedRows();
            std::sort(selected.begin(), selected.end());
            ASSERT_EQ(std::vector<int>(selected.begin(), selected.end()), clicked);
        }
        messages->answers = {vmx::mrYes};
        if (c.byKey) {
            window->press(f.grid.View(), Qt::Key_Delete);
        } else {
            try {
                f.vm.acDeleteSelectedRowsExecute(nullptr);
            } catch (const std::exception &e) {
                out.error += QString::fromUtf8(e.what());
            }
        }
        processPendingEvents();
        EXPECT_FALSE(f.db->InTransaction());
        EXPECT_TRUE(f.table.Active());
        out.program = Dump(*f.db, kind);

        QStringList ordList;
        for (const int row : c.selectedRows)
            ordList << QString::number(ordOfRow[size_t(row)]);
        const QString statement = s("delete from %1 where (%2) in (select %3 from orig.t where ord in (%4))")
                                      .arg(kind.view ? s("w") : s("t"), s(kind.keyIn), s(kind.keyOf), ordList.join(u','));
        // The turns SQLite's statement gives the selected rows, seen on a copy where nothing else
        // is deleted (no trigger of the table's, no foreign key).
        std::vector<int> selectedOrds;
        {
            MakeDatabase(f.dir.file(s("order.db")), statements);
            Twin order(f.dir.file(s("order.db")), untouchedFile, false);
            order.db.Execute(s("drop trigger if exists after_delete"));
            order.db.Execute(s("create temp table seen(n integer primary key, ord)"));
            order.db.Execute(s("create temp trigger turn before delete on main.t begin insert into seen(ord) values (old.ord); end"));
            order.db.Execute(statement);
            QStringList turns;
            order.db.GetValues(s("select ord from seen order by n"), turns);
            for (const QString &ord : turns)
                selectedOrds.push_back(ord.toInt());
            ASSERT_EQ(selectedOrds.size(), c.selectedRows.size());
        }

        // SQLite's statement over exactly the selected keys.
        {
            MakeDatabase(f.dir.file(s("twin.db")), statements);
            Twin twin(f.dir.file(s("twin.db")), untouchedFile, foreignKeys);
            out.untouched = [&] {
                QStringList rows;
                vmx::TDLSQLiteDatabaseExt db;
                db.SetFileName(untouchedFile);
                db.Open();
                return Dump(db, kind);
            }();
            try {
                twin.db.Execute(statement);
            } catch (const std::exception &) {
                out.twinFailed = true;
            }
            out.twin = Dump(twin.db, kind);
        }
        // Which selected rows a delete of an earlier one touched, in SQLite's turns: the row
        // at the key is no longer the row as read (a row gone altogether is passed over, as
        // SQLite's statement passes over it).
        {
            MakeDatabase(f.dir.file(s("turns.db")), statements);
            Twin turns(f.dir.file(s("turns.db")), untouchedFile, foreignKeys);
            QStringList same;
            for (const QString &column : kind.columns)
                same << s("t.%1 is o.%1 collate binary and typeof(t.%1) = typeof(o.%1)").arg(column);
            try {
                for (const int ord : selectedOrds) {
                    const QString row = s("from main.t as t, orig.t as o where o.ord = %1 and %2").arg(ord).arg(s(kind.keyMatch));
                    const int atKey = turns.db.GetStringValue(s("select count(*) ") + row).toInt();
                    const int asRead = turns.db.GetStringValue(s("select count(*) %1 and %2").arg(row, same.join(s(" and ")))).toInt();
                    if (atKey == 0) {
                        out.touched.push_back(ord);
                        continue;
                    }
                    if (asRead != 1) {
                        out.touched.push_back(ord);
                        break;
                    }
                    if (kind.view)
                        turns.db.Execute(s("delete from w where k = (select k from orig.t where ord = %1)").arg(ord));
                    else
                        turns.db.Execute(s("delete from main.t where exists (select 1 from orig.t as o where o.ord = %1 and %2)")
                                             .arg(ord)
                                             .arg(s(kind.keyMatch)));
                }
            } catch (const std::exception &) {
                // A delete SQLite refuses here fails the statement on the twin as well.
            }
        }

        if (out.twinFailed) {
            ++figures["SQLite's statement failed: the file left as it was"];
            EXPECT_EQ(out.program, out.untouched);
            EXPECT_FALSE(out.error.isEmpty());
        } else if (out.touched.empty()) {
            ++figures["no selected row touched: SQLite's result"];
            EXPECT_EQ(out.program, out.twin);
            EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        } else if (out.program == out.twin && out.error.isEmpty()) {
            ++figures["a selected row touched: SQLite's result"];
        } else {
            ++figures["a selected row touched: the file left as it was, the row named"];
            EXPECT_EQ(out.program, out.untouched);
            // The message names a touched row by its key.
            bool named = false;
            for (const int ord : out.touched) {
                const auto row = std::find(ordOfRow.begin(), ordOfRow.end(), ord) - ordOfRow.begin();
                named = named || std::all_of(keyOfRow[size_t(row)].begin(), keyOfRow[size_t(row)].end(),
                                             [&](const QString &literal) { return out.error.contains(literal); });
            }
            EXPECT_TRUE(named) << out.error.toStdString();
        }
        if (HasFailure()) {
            std::cout << trace << "\n  program: " << out.program.join(s(" | ")).toStdString()
                      << "\n  SQLite:  " << out.twin.join(s(" | ")).toStdString() << "\n  error: " << out.error.toStdString()
                      << "\n";
            break;
        }
        f.vm.SetCurrentGrid(nullptr);
        f.vm.SetCurrentDataSet(nullptr);
        f.grid.SetDataSource(nullptr);
        f.table.Close();
    }
    for (const auto &[name, number] : figures)
        std::cout << "  " << name << ": " << number << "\n";
}
