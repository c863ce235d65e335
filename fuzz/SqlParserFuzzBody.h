#pragma once
// One input of the parser fuzz target, shared by the libFuzzer program and the test that runs
// the seed corpus in every build. The input is UTF-8 SQL. The checks:
//   * parsing never crashes, hangs or reads outside the text, whatever the input;
//   * every node the parser built can be written (a node that lacks a required child after a
//     syntax error may refuse with ESQLWriterError, never crash);
//   * a text that parsed without error is written, parsed again without error, and written
//     again to the same text (the writer and the grammar agree on every construct).
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Parser.h"

namespace sql_fuzz {

inline QString writeAll(const vmx::TSQLStmtList &list, bool &complete)
{
    QString text;
    complete = true;
    for (const auto &stmt : list) {
        try {
            text += stmt->Text() + QLatin1String(";\r\n");
        } catch (const vmx::Exception &) {
            complete = false;
        }
    }
    return text;
}

// Empty when every check holds; otherwise what failed, with the texts involved.
inline QString CheckOne(const char *data, size_t size)
{
    const QString input = QString::fromUtf8(data, qsizetype(size));
    vmx::TSQLiteBaseParser parser;
    const bool ok = parser.ParseSQL(input);
    bool complete = true;
    const QString written = writeAll(parser.SQLList(), complete);
    if (!ok || parser.SQLList().IsEmpty())
        return QString();
    auto failure = [&](const char *what, const QString &more) {
        return QLatin1String(what) + QLatin1String("\n--- input:\n") + input
               + QLatin1String("\n--- written:\n") + written + more;
    };
    if (!complete)
        return failure("a statement that parsed cannot be written", QString());
    vmx::TSQLiteBaseParser again;
    if (!again.ParseSQL(written))
        return failure("the written text does not parse", again.ListStream());
    const QString rewritten = writeAll(again.SQLList(), complete);
    if (rewritten != written)
        return failure("the written text is not a fixed point", QLatin1String("\n--- rewritten:\n") + rewritten);
    return QString();
}

} // namespace sql_fuzz
