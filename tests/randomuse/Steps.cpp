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
    };
    return pool;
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
                                  QStringLiteral("Right"),  QStringLiteral("Space")};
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

QList<TStep> GenerateSteps(quint64 seed, int count)
{
    std::mt19937_64 random(seed);
    const auto below = [&](int n) { return int(random() % quint64(std::max(n, 1))); };
    QStringList actions;
    for (const taviro::TMainActionInfo &info : taviro::MainActionTable())
        if (!IsExcludedAction(QLatin1String(info.Name)))
            actions << QLatin1String(info.Name);
    // Weights of the verbs, in this order.
    const std::pair<const char *, int> verbs[] = {
        {"menu", 26}, {"key", 16}, {"type", 7}, {"tree", 10}, {"grid", 10}, {"tab", 7},
        {"sql", 12},  {"outside", 5}, {"toolbar", 4}, {"editor", 3},
    };
    int total = 0;
    for (const auto &[verb, weight] : verbs)
        total += weight;
    QList<TStep> steps;
    for (int i = 0; i < count; ++i) {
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
            step.args << actions[below(int(actions.size()))];
        } else if (v == u"key") {
            step.args << KeyPool()[below(int(KeyPool().size()))];
        } else if (v == u"type") {
            step.args << QString::number(below(int(TypingPool().size())));
        } else if (v == u"tree" || v == u"grid") {
            step.args << QString::number(below(40));
            if (v == u"grid")
                step.args << QString::number(below(8));
            const int how = below(10);
            step.args << (how < 7 ? QStringLiteral("click") : how < 9 ? QStringLiteral("double") : QStringLiteral("right"));
        } else if (v == u"tab") {
            step.args << QString::number(below(4)) << QString::number(below(12));
        } else if (v == u"sql") {
            step.args << QString::number(below(int(StatementPool().size())));
        } else if (v == u"outside") {
            step.args << (below(4) == 0 ? QStringLiteral("b.db") : QStringLiteral("a.db"))
                      << QString::number(below(int(OutsideStatementPool().size())));
        } else if (v == u"toolbar") {
            step.args << QString::number(below(60));
        }
        steps << step;
    }
    return steps;
}

} // namespace randomuse
