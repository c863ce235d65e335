// The parser fuzz target's seed corpus, run through the same checks in every build, so CI
// covers the fuzz checks without clang (fuzz/CMakeLists.txt builds the fuzzer itself).
#include "SqlTestSupport.h"
#include "TestPaths.h"

#include "../../fuzz/SqlParserFuzzBody.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(SqlParserSeedCorpus, EverySeedPassesTheFuzzChecks)
{
    const QDir dir(testing_support::paths::sourceDir() + QStringLiteral("/fuzz/corpus"));
    const QStringList seeds = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(seeds.size(), 20);
    for (const QString &name : seeds) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        const QByteArray data = file.readAll();
        const QString failure = sql_fuzz::CheckOne(data.constData(), size_t(data.size()));
        EXPECT_TRUE(failure.isEmpty()) << qPrintable(name) << ": " << qPrintable(failure);
    }
}
