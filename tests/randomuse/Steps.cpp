// The steps a seed draws and their text form.
#include "RandomUse.h"

#include "Taviro.MainActions.h"

#include <QFile>
#include <QTextStream>

#include <random>

namespace randomuse {

QString TStep::ToLine() const
{
    QStringList parts{QString::number(answer), verb};
    parts += args;
    if (stopDuringMs >= 0)
        parts << QStringLiteral("stop-during=%1").arg(stopDuringMs);
    if (inputDuringMs >= 0)
        parts << QStringLiteral("input-during=%1").arg(inputDuringMs);
    return parts.join(u' ');
}

bool ReadSteps(const QString &fileName, QList<TStep> &steps)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        TStep step;
        if (TStep::FromLine(in.readLine(), step))
            steps << step;
    }
    return true;
}

bool TStep::FromLine(const QString &line, TStep &step)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return false;
    QStringList parts = trimmed.split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    step.answer = parts.value(0).toUInt(&ok);
    if (!ok || parts.size() < 2)
        return false;
    step.verb = parts.value(1);
    step.args = parts.mid(2);
    step.stopDuringMs = step.inputDuringMs = -1;
    static const QLatin1String stopDuring("stop-during="), inputDuring("input-during=");
    while (!step.args.isEmpty()) {
        const QString &last = step.args.last();
        if (last.startsWith(stopDuring))
            step.stopDuringMs = step.args.takeLast().mid(stopDuring.size()).toInt();
        else if (last.startsWith(inputDuring))
            step.inputDuringMs = step.args.takeLast().mid(inputDuring.size()).toInt();
        else
            break;
    }
    return true;
}

const QStringList &StatementPool()
{
    static const QStringList pool{
        QStringLiteral("select * from t"),
        QStringLiteral("select g, count(*), sum(n) from t group by g"),
        QStringLiteral("insert into t(a, n, g) values ('x', 1, 2)"),
        QStringLiteral("update t set n = n + 1 where id % 2 = 0"),
        QStringLiteral("delete from t where id > 25"),
        QStringLiteral("create table if not exists extra(id integer primary key, v text)"),
        QStringLiteral("drop table if exists extra"),
        QStringLiteral("alter table t add column x text"),
        QStringLiteral("create index if not exists t_n on t(n)"),
        QStringLiteral("drop index if exists t_n"),
        QStringLiteral("begin"),
        QStringLiteral("commit"),
        QStringLiteral("rollback"),
        QStringLiteral("savepoint s1"),
        QStringLiteral("release s1"),
        QStringLiteral("select * from no_such_table"),
        QStringLiteral("selec 1"),
        QStringLiteral("insert into t(id) values (1)"),
        QStringLiteral("create view if not exists tv as select a, n from t"),
        QStringLiteral("drop view if exists tv"),
        QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < 20000) select x from c"),
        QStringLiteral("select x'00ff' as b, 1.5 as r, null as z, 'caf\u00e9' as s"),
        QStringLiteral("create trigger if not exists tr after insert on t begin update t set n = 0 where id = new.id; end"),
        QStringLiteral("drop trigger if exists tr"),
        QStringLiteral("vacuum"),
        QStringLiteral("insert into u(t_id, w) values ((select max(id) from t), 'w')"),
        QStringLiteral("select * from u join t on t.id = u.t_id"),
        QStringLiteral("create table if not exists t2 as select * from t"),
        QStringLiteral("drop table if exists t2"),
        QStringLiteral("select * from v"),
        QStringLiteral("insert into t(a) values ('one'); insert into t(a) values ('two'); select * from t"),
        QStringLiteral("alter table extra rename to extra2"),
        QStringLiteral("drop table if exists extra2"),
        // Never ends by itself: only Stop, closing its tab or the exit end it. The grid shows its
        // first rows at once; a sort or a jump to the end of it never returns.
        QStringLiteral("with recursive c(x) as (select 1 union all select x+1 from c) select x from c"),
        // On the large table (its file is open beside the small ones), a sort of every row.
        QStringLiteral("select * from t order by n desc, id"),
        QStringLiteral("select n, count(*) from t group by n"),
    };
    return pool;
}

bool IsReadOnlyStatement(const QString &sql)
{
    return (sql.startsWith(QLatin1String("select ")) || sql.startsWith(QLatin1String("with "))) && !sql.contains(u';');
}

const QStringList &OutsideStatementPool()
{
    static const QStringList pool{
        QStringLiteral("insert into t(a, n, g) values ('outside', 7, 1)"),
        QStringLiteral("update t set a = a || '!' where id % 3 = 0"),
        QStringLiteral("delete from t where id in (select max(id) from t)"),
        QStringLiteral("create table if not exists outside_t(x)"),
        QStringLiteral("drop table if exists outside_t"),
        QStringLiteral("create index if not exists t_g on t(g)"),
        QStringLiteral("drop index if exists t_g"),
        QStringLiteral("pragma journal_mode = wal"),
        QStringLiteral("pragma journal_mode = delete"),
        QStringLiteral("vacuum"),
        QStringLiteral("alter table t add column y integer"),
    };
    return pool;
}

const QStringList &TypingPool()
{
    static const QStringList pool{QStringLiteral("abc"),    QStringLiteral("42"),  QStringLiteral("NULL"),
                                  QStringLiteral("'x'"),    QStringLiteral("select 1"),
                                  QStringLiteral("\u00e9\u20ac"), QStringLiteral(" "), QStringLiteral("-1.5"),
                                  QStringLiteral("x'00'"),  QStringLiteral("t."),  QStringLiteral("from ")};
    return pool;
}

const QStringList &KeyPool()
{
    static const QStringList pool{QStringLiteral("Escape"), QStringLiteral("Return"), QStringLiteral("Delete"),
                                  QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V"), QStringLiteral("Ctrl+Z"),
                                  QStringLiteral("F2"),     QStringLiteral("Tab"),    QStringLiteral("Shift+Tab"),
                                  QStringLiteral("Down"),   QStringLiteral("Up"),     QStringLiteral("Ctrl+A"),
                                  QStringLiteral("Ctrl+X"), QStringLiteral("Insert"), QStringLiteral("F5"),
                                  QStringLiteral("Right"),  QStringLiteral("Space"),
                                  QStringLiteral("Ctrl+End"), QStringLiteral("Ctrl+Home"), QStringLiteral("PgDown"),
                                  QStringLiteral("End")};
    return pool;
}

bool IsExcludedAction(const QString &name)
{
    static const QStringList excluded{
        QStringLiteral("acFileExit"),         QStringLiteral("acHelpContents"),  QStringLiteral("acTaviroHomepage"),
        QStringLiteral("acSQLiteOnlineHelp"), QStringLiteral("acSQLiteHomepage"), QStringLiteral("acSendFeedback"),
        QStringLiteral("acCheckForNewVersion"),
    };
    return excluded.contains(name);
}

const QStringList &ReadOnlyKeyPool()
{
    static const QStringList pool{QStringLiteral("Down"),     QStringLiteral("Up"),        QStringLiteral("Right"),
                                  QStringLiteral("Ctrl+End"), QStringLiteral("Ctrl+Home"), QStringLiteral("PgDown"),
                                  QStringLiteral("End"),      QStringLiteral("Ctrl+C")};
    return pool;
}

const QStringList &ReadOnlyActions()
{
    static const QStringList names{
        QStringLiteral("acViewDatabaseTab"), QStringLiteral("acViewDataTab"),      QStringLiteral("acViewDDLTab"),
        QStringLiteral("acViewSQLTab"),      QStringLiteral("acViewLog"),          QStringLiteral("acViewSchema"),
        QStringLiteral("acViewTreePanel"),   QStringLiteral("acDatabaseRefresh"),  QStringLiteral("acIntegrityCheck"),
        QStringLiteral("acCopyItem"),        QStringLiteral("acCopyText"),         QStringLiteral("acCopyRecords"),
        QStringLiteral("acNewSQLTab"),       QStringLiteral("acStopQuery"),        QStringLiteral("acSelectAllText"),
        QStringLiteral("acViewSQLResults"),  QStringLiteral("acIncreaseFontSize"), QStringLiteral("acDecreaseFontSize"),
    };
    return names;
}

namespace {

// Statements that run for a while (the large table's) or never end.
bool isLongStatement(const QString &sql)
{
    return sql.contains(QLatin1String("select x+1 from c)")) || sql.contains(QLatin1String("order by n desc"))
           || sql.contains(QLatin1String("group by n"));
}

// How often (one in N) a user means to stop what a step starts.
int stopOdds(const TStep &step)
{
    static const QStringList busyKeys{QStringLiteral("Ctrl+End"), QStringLiteral("Ctrl+Home"), QStringLiteral("End"),
                                      QStringLiteral("F5"),       QStringLiteral("Ctrl+A"),    QStringLiteral("Ctrl+C"),
                                      QStringLiteral("Delete"),   QStringLiteral("PgDown")};
    const QString &v = step.verb;
    if (v == u"header" || (v == u"key" && busyKeys.contains(step.args.value(0))))
        return 3;
    if (v == u"sql")
        return 4;
    if (v == u"type")
        return 8;
    if (v == u"menu" || v == u"button" || v == u"toolbar" || v == u"grid" || v == u"tree" || v == u"tab")
        return 12;
    return 0;
}

// The user's Stops: pressed while a step runs (a sort, a count, a statement), and as a step of
// their own right after a long statement began. Drawn apart from the steps, so that a seed
// draws the steps it drew before.
QList<TStep> withStops(quint64 seed, const QList<TStep> &steps)
{
    std::mt19937_64 random(seed ^ 0x73746f70ull);
    static const int delays[] = {0, 1500, 4000};
    QList<TStep> out;
    for (TStep step : steps) {
        const int odds = stopOdds(step);
        if (odds > 0 && random() % quint64(odds) == 0)
            step.stopDuringMs = delays[random() % 3];
        out << step;
        if (step.verb != u"sql" || !isLongStatement(StatementPool().value(step.args.value(0).toInt()))
            || step.args.value(1) == u"30000" || random() % 2 != 0)
            continue;
        // The statement itself stopped, or the work its result's grid does (a sort, the count
        // behind Ctrl+End) stopped while it runs.
        const auto next = [&](const QString &verb, const QStringList &args, int stopDuring) {
            TStep added;
            added.answer = quint32(random());
            added.verb = verb;
            added.args = args;
            added.stopDuringMs = stopDuring;
            out << added;
        };
        switch (random() % 3) {
        case 0:
            next(QStringLiteral("stop"), {}, -1);
            break;
        case 1:
            next(QStringLiteral("header"), {QString::number(random() % 8)}, delays[random() % 3]);
            break;
        default:
            next(QStringLiteral("grid"), {QString::number(random() % 40), QString::number(random() % 8), QStringLiteral("click")}, -1);
            next(QStringLiteral("key"), {QStringLiteral("Ctrl+End")}, delays[random() % 3]);
            break;
        }
    }
    return out;
}

// The user's input given while a step's work runs (a sort, a jump to the end, a long read):
// a click on a row, Delete and typing. Drawn apart from the steps and the Stops, so that a seed
// draws what it drew before.
QList<TStep> withInputDuringWork(quint64 seed, QList<TStep> steps)
{
    std::mt19937_64 random(seed ^ 0x696e707574ull);
    static const QStringList longKeys{QStringLiteral("Ctrl+End"), QStringLiteral("End"), QStringLiteral("PgDown")};
    static const int delays[] = {50, 200};
    for (TStep &step : steps) {
        const bool long_ = step.verb == u"header" || (step.verb == u"key" && longKeys.contains(step.args.value(0)))
                           || (step.verb == u"sql" && isLongStatement(StatementPool().value(step.args.value(0).toInt()))
                               && IsReadOnlyStatement(StatementPool().value(step.args.value(0).toInt())));
        if (long_ && random() % 4 == 0)
            step.inputDuringMs = delays[random() % 2];
    }
    return steps;
}

// One in Odds of the steps of verb From become steps of verb To, with no words of their own.
// Drawn apart (Salt seeds a stream of its own), so that a seed draws what it drew before.
QList<TStep> withSomeTurned(quint64 seed, quint64 salt, QList<TStep> steps, QStringView from, const QString &to, int odds)
{
    std::mt19937_64 random(seed ^ salt);
    for (TStep &step : steps)
        if (step.verb == from && random() % quint64(odds) == 0) {
            step.verb = to;
            step.args.clear();
            step.stopDuringMs = -1;
        }
    return steps;
}

// Work long by construction, the user's input timed into it once the window shows it busy (the
// driver's "long" step), after one step in 35. Drawn apart, so that a seed draws what it drew
// before.
QList<TStep> withLongWork(quint64 seed, const QList<TStep> &steps)
{
    std::mt19937_64 random(seed ^ 0x6c6f6e67ull);
    // Ctrl+End on a result that never ends offers its Stop soonest: drawn twice as often. A
    // count in the SQL tab shows no rows to click while it runs.
    static const char *const kinds[] = {"sort", "end", "end", "count", "endless"};
    static const char *const inputs[] = {"stop", "tab", "row"};
    QList<TStep> out;
    for (const TStep &step : steps) {
        out << step;
        if (random() % 35 != 0)
            continue;
        TStep added;
        added.answer = quint32(random());
        added.verb = QStringLiteral("long");
        const quint64 kind = random() % 5;
        added.args << QLatin1String(kinds[kind]) << QLatin1String(inputs[random() % (kind < 3 ? 3 : 2)]);
        out << added;
    }
    return out;
}

} // namespace

QList<TStep> GenerateSteps(quint64 seed, int count)
{
    std::mt19937_64 random(seed);
    const auto below = [&](int n) { return int(random() % quint64(std::max(n, 1))); };
    QStringList actions;
    for (const taviro::TMainActionInfo &info : taviro::MainActionTable())
        if (!IsExcludedAction(QLatin1String(info.Name)))
            actions << QLatin1String(info.Name);
    QList<int> readOnlyStatements;
    for (int i = 0; i < StatementPool().size(); ++i)
        if (IsReadOnlyStatement(StatementPool()[i]))
            readOnlyStatements << i;
    using TWeights = std::vector<std::pair<const char *, int>>;
    // Weights of the verbs.
    const TWeights everyVerb = {
        {"menu", 22}, {"key", 14},   {"type", 6},  {"tree", 9},   {"grid", 9},  {"header", 4},
        {"tab", 6},   {"sql", 12},   {"outside", 5}, {"toolbar", 3}, {"editor", 2}, {"stop", 3},
        {"button", 4}, {"close", 2}, {"wheel", 3}, {"drag", 3},   {"resize", 1}, {"restart", 3},
        {"watch", 2},
    };
    // What a stretch of steps that must leave every file as it was draws from.
    const TWeights readOnlyVerbs = {
        {"menu", 5}, {"key", 5},   {"tree", 6}, {"grid", 5},  {"header", 4}, {"tab", 4},
        {"sql", 5},  {"stop", 1},  {"wheel", 2}, {"resize", 1},
    };
    const auto draw = [&](const TWeights &verbs, bool readOnly) {
        int total = 0;
        for (const auto &[verb, weight] : verbs)
            total += weight;
        TStep step;
        step.answer = quint32(random());
        int pick = below(total);
        for (const auto &[verb, weight] : verbs) {
            if (pick < weight) {
                step.verb = QLatin1String(verb);
                break;
            }
            pick -= weight;
        }
        const QString &v = step.verb;
        if (v == u"menu") {
            step.args << (readOnly ? ReadOnlyActions()[below(int(ReadOnlyActions().size()))]
                                   : actions[below(int(actions.size()))]);
        } else if (v == u"key") {
            const QStringList &keys = readOnly ? ReadOnlyKeyPool() : KeyPool();
            step.args << keys[below(int(keys.size()))];
        } else if (v == u"type") {
            step.args << QString::number(below(int(TypingPool().size())));
        } else if (v == u"tree" || v == u"grid") {
            step.args << QString::number(below(40));
            if (v == u"grid")
                step.args << QString::number(below(8));
            const int how = below(10);
            // A double click in a grid starts an edit, which the next click posts.
            step.args << (how < 7 || (readOnly && v == u"grid") ? QStringLiteral("click")
                          : how < 9 || readOnly                 ? QStringLiteral("double")
                                                                : QStringLiteral("right"));
        } else if (v == u"header") {
            step.args << QString::number(below(8));
        } else if (v == u"tab") {
            step.args << QString::number(below(4)) << QString::number(below(12));
        } else if (v == u"sql") {
            step.args << QString::number(readOnly ? readOnlyStatements[below(int(readOnlyStatements.size()))]
                                                  : below(int(StatementPool().size())));
            // How long the step waits for the statement before the next one begins; the next
            // steps meet a statement that still runs.
            static const int waits[] = {0, 500, 3000, 30000};
            step.args << QString::number(waits[below(4)]);
        } else if (v == u"outside") {
            if (below(4) == 0) {
                // A program that commits to the large table's file a row a second, for seconds.
                step.args << QStringLiteral("big.db") << QStringLiteral("writer") << QString::number(4 + below(9));
                return step;
            }
            step.args << (below(4) == 0 ? QStringLiteral("b.db") : QStringLiteral("a.db"))
                      << QString::number(below(int(OutsideStatementPool().size())));
            // Now and then its transaction lasts while the next steps go on.
            if (below(3) == 0)
                step.args << QStringLiteral("hold");
        } else if (v == u"restart") {
            // File > Exit, the window manager's close, or a termination signal.
            static const char *const roads[] = {nullptr, "window", "TERM", "INT"};
            if (const char *road = roads[below(4)])
                step.args << QLatin1String(road);
        } else if (v == u"toolbar" || v == u"button") {
            step.args << QString::number(below(60));
        } else if (v == u"wheel") {
            step.args << QString::number(below(8)) << QString::number(below(7) - 3) << QString::number(below(5) == 0);
        } else if (v == u"drag") {
            step.args << QString::number(below(8)) << QString::number(below(401) - 200) << QString::number(below(301) - 150);
        } else if (v == u"resize") {
            step.args << QString::number(400 + below(900)) << QString::number(300 + below(500));
        }
        return step;
    };
    QList<TStep> steps;
    // A user with a screen reader: the accessibility bus is on for the run, and the grids are
    // asked for their cells from the start.
    if (below(3) == 0) {
        TStep reader;
        reader.answer = quint32(random());
        reader.verb = QStringLiteral("accessible");
        steps << reader;
    }
    while (steps.size() < count) {
        TStep step = draw(everyVerb, false);
        steps << step;
        if (step.verb == u"watch") {
            // A stretch of steps that only read: the files' bytes before it and after it match.
            const int length = 3 + below(6);
            for (int i = 0; i < length; ++i)
                steps << draw(readOnlyVerbs, true);
            TStep end;
            end.answer = quint32(random());
            end.verb = QStringLiteral("unchanged");
            steps << end;
        }
    }
    // Some statements become a script run with Execute and then F5 while it runs ("twice"); some
    // typing becomes a value SQLite refuses, typed into a row of a table ("refuse"); some other
    // programs on the files become a second instance of the program ("second").
    QList<TStep> drawn = withInputDuringWork(seed, withStops(seed, steps));
    drawn = withSomeTurned(seed, 0x7477696365ull, drawn, u"sql", QStringLiteral("twice"), 10);
    drawn = withSomeTurned(seed, 0x726566757365ull, drawn, u"type", QStringLiteral("refuse"), 3);
    // Some other programs on the files are the program itself, started again beside the window.
    drawn = withSomeTurned(seed, 0x7365636f6e64ull, drawn, u"outside", QStringLiteral("second"), 4);
    return withLongWork(seed, drawn).mid(0, count);
}

} // namespace randomuse
