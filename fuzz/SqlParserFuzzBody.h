#pragma once
// One input of the parser fuzz target, shared by the libFuzzer program and the test that runs
// the seed corpus in every build. The input is UTF-8 SQL. The checks:
//   * parsing never crashes, hangs or reads outside the text, whatever the input;
//   * every node the parser built can be written (a node that lacks a required child after a
//     syntax error may refuse with ESQLWriterError, never crash);
//   * a text that parsed without error is written, parsed again without error, and written
//     again to the same text (the writer and the grammar agree on every construct).
// A violated check aborts with the texts involved.
#include "Vmx.Exceptions.h"
#include "Vmx.SQLite3.Parser.h"

#include <cstdio>
#include <cstdlib>

namespace sql_fuzz {

inline void fail(const char *what, const QString &input, const QString &written)
{
    std::fprintf(stderr, "%s\n--- input:\n%s\n--- written:\n%s\n", what, qPrintable(input),
                 qPrintable(written));
    std::abort();
}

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

inline void RunOne(const char *data, size_t size)
{
    const QString input = QString::fromUtf8(data, qsizetype(size));
    vmx::TSQLiteBaseParser parser;
    const bool ok = parser.ParseSQL(input);
    bool complete = true;
    const QString written = writeAll(parser.SQLList(), complete);
    if (!ok || parser.SQLList().IsEmpty())
        return;
    if (!complete)
        fail("a statement that parsed cannot be written", input, written);
    vmx::TSQLiteBaseParser again;
    if (!again.ParseSQL(written))
        fail("the written text does not parse", input, written + again.ListStream());
    const QString rewritten = writeAll(again.SQLList(), complete);
    if (rewritten != written)
        fail("the written text is not a fixed point", input, written + "\n--- rewritten:\n" + rewritten);
}

} // namespace sql_fuzz
