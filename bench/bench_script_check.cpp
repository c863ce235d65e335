// Looking for a BEGIN statement in a large script file read piece by piece, against reading the
// whole file into memory and splitting it at once (the way small files are judged).
#include "BenchSupport.h"

#include "Taviro.Tools.Script.h"
#include "Vmx.System.FileTools.h"
#include "Vmx.Tokenizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    // Above the whole-file limit, so that the piecewise path runs; no BEGIN, so all is read.
    const qsizetype bytes = quick ? vmx::ScriptCheckWholeFileLimit + 1024 : 64 * 1024 * 1024;

    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("script.sql"));
    {
        const QByteArray statement = "INSERT INTO orders (id, note) VALUES (42, 'note; with a semicolon');\n";
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(statement.repeated(bytes / statement.size() + 1));
    }
    const double megabytes = double(QFile(name).size()) / (1024.0 * 1024.0);
    const int rounds = quick ? 1 : 3;

    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        bench::Timer timer;
        if (vmx::CheckSQLScriptFile(name, vmx::TEncoding::UTF8()))
            return 2;
        best = std::min(best, timer.seconds());
    }
    double bestRef = 1e300;
    for (int i = 0; i < rounds; ++i) {
        bench::Timer timer;
        QStringList statements;
        vmx::SplitSQLStatements(vmx::LoadStringFromFile(name), statements);
        if (statements.isEmpty())
            return 3;
        bestRef = std::min(bestRef, timer.seconds());
    }
    bench::report(quick ? "script_check_quick" : "script_check_64mb", megabytes / best, "MB/s",
                  megabytes / bestRef, ">=0.5");
    return 0;
}
