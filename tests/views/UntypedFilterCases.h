#pragma once
// A column with no declared type holding values of every kind, and what SQLite itself reads in
// a filter row's text typed under it: the filter row must show the rows SQLite's own condition
// finds.
#include "SQLiteRows.h"

#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>

namespace testsupport {

// Statements making u(id INTEGER PRIMARY KEY, x) with rows of integers, reals, texts that look
// like numbers, other texts, NULLs and blobs in x, drawn from the seed (printed). Strict: x is
// an ANY column of a STRICT table, which keeps every value as given too.
inline QStringList UntypedColumnTable(quint32 seed, bool strict = false, int rows = 60)
{
    std::printf("untyped column seed %u\n", seed);
    QRandomGenerator random(seed);
    static const char *const texts[] = {"'5'", "'2.5'", "'-1'", "'1e2'", "'0'", "'abc'", "'abd'", "'x'", "''", "'3'", "'0x10'", "' 7'"};
    QStringList values;
    for (int i = 0; i < rows; ++i) {
        switch (random.bounded(6)) {
        case 0:
            values << QString::number(int(random.bounded(16)) - 5);
            break;
        case 1:
            values << QString::number(double(int(random.bounded(24)) - 6) / 4.0, 'f', 2);
            break;
        case 2:
        case 3:
            values << QString::fromLatin1(texts[random.bounded(int(std::size(texts)))]);
            break;
        case 4:
            values << QStringLiteral("NULL");
            break;
        default:
            values << (random.bounded(2) ? QStringLiteral("x'35'") : QStringLiteral("x'00'"));
            break;
        }
    }
    values << QStringLiteral("100") << QStringLiteral("100.0");
    return {strict ? QStringLiteral("CREATE TABLE u(id INTEGER PRIMARY KEY, x ANY) STRICT")
                   : QStringLiteral("CREATE TABLE u(id INTEGER PRIMARY KEY, x)"),
            QStringLiteral("INSERT INTO u(x) VALUES (") + values.join(QStringLiteral("), (")) + u')'};
}

// Texts a user types into the filter row: operators with numbers written every way SQLite reads
// one, texts that are no number to SQLite, and plain texts, which search by their start.
inline QStringList UntypedFilterTexts()
{
    return {QStringLiteral("=5"),   QStringLiteral(">0"),    QStringLiteral("<2.5"),  QStringLiteral("<>3"),
            QStringLiteral("abc"),  QStringLiteral(">=-1"),  QStringLiteral("1e2"),   QStringLiteral("=1e2"),
            QStringLiteral("<=-0.5"), QStringLiteral("> 1.5"), QStringLiteral("=abc"), QStringLiteral(">x"),
            QStringLiteral("=0x10"), QStringLiteral("<.5"),  QStringLiteral("=+2"),   QStringLiteral("=100"),
            QStringLiteral("5"),    QStringLiteral(">=2.50"), QStringLiteral("=inf"), QStringLiteral("<5.")};
}

// The condition SQLite would write for the typed text: after an operator, the value as SQLite
// itself reads the text where it may make a number of it (a NUMERIC column's affinity) and a
// quoted text otherwise; without one, a LIKE on the text's start.
inline QString UntypedFilterAsSQLite(vmx::TSQLite3Driver &driver, const QString &column, const QString &typed)
{
    QString text = typed.trimmed(), op;
    for (const char *candidate : {"<=", ">=", "<>", "=", "<", ">"})
        if (text.startsWith(QLatin1String(candidate))) {
            op = QLatin1String(candidate);
            text = text.mid(op.size()).trimmed();
            break;
        }
    const QString quoted = u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
    if (op.isEmpty())
        return column + QStringLiteral(" LIKE ") + quoted + QStringLiteral(" || '%'");
    sqlite3 *judge = nullptr;
    driver.sqlite3_open_v2(":memory:", &judge, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SQLiteRows(driver, judge, QStringLiteral("CREATE TABLE j(n NUMERIC)"));
    SQLiteRows(driver, judge, QStringLiteral("INSERT INTO j VALUES (%1)").arg(quoted));
    const QStringList literal = SQLiteRows(driver, judge, QStringLiteral("SELECT quote(n) FROM j"));
    driver.sqlite3_close(judge);
    return column + u' ' + op + u' ' + literal.value(0);
}

} // namespace testsupport
