#include "Taviro.DbCache.h"
#include "TestSupport.h"
#include "Vmx.System.DataConversion.h"

#include <gtest/gtest.h>

using namespace taviro;

namespace {

QStringList entries(const TColumnsCache &cache)
{
    QStringList result;
    for (int i = 0; i < cache.Count(); ++i)
        result.append(cache.Items(i)->AliasName() + u'.' + cache.Items(i)->TableName() + u'='
                      + cache.Items(i)->Columns().join(u','));
    return result;
}

} // namespace

TEST(DbCache, KeysSurviveTheirTextFormExactly)
{
    const QByteArray keys[] = {QByteArray(), QByteArray("\0", 1), QByteArray("\x00\xff\x10" "a", 4),
                               QByteArray("secret key")};
    for (const QByteArray &key : keys) {
        const QString text = KeyToText(key);
        EXPECT_EQ(text.isEmpty(), key.isEmpty());
        if (!key.isEmpty()) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("x'")) && text.endsWith(u'\''));
            EXPECT_EQ(text, text.left(2) + text.mid(2).toUpper());
        }
        EXPECT_EQ(KeyFromText(text), key) << text.toStdString();
    }
    EXPECT_EQ(KeyFromText(QStringLiteral("X'00ab'")), QByteArray("\x00\xab", 2));
    EXPECT_EQ(KeyFromText(QStringLiteral("'p\u00e4ss'")), QByteArray("p\xc3\xa4ss"));
    EXPECT_EQ(KeyFromText(QStringLiteral("plain")), QByteArray("plain"));
}

TEST(DbCache, ColumnsCacheKeepsOneEntryPerAliasAndTable)
{
    TColumnsCache cache;
    cache.SetColumns(QStringLiteral("main"), QStringLiteral("t"), {QStringLiteral("a"), QStringLiteral("b")});
    cache.SetColumns(QStringLiteral("aux"), QStringLiteral("t"), {QStringLiteral("x")});
    cache.SetColumns(QStringLiteral("main"), QStringLiteral("u"), {QStringLiteral("c")});
    cache.SetColumns(QStringLiteral("main"), QStringLiteral("t"), {QStringLiteral("b")});
    EXPECT_EQ(entries(cache), (QStringList{"main.t=b", "aux.t=x", "main.u=c"}));
    EXPECT_EQ(cache.Find(QStringLiteral("Main"), QStringLiteral("t")), nullptr);
    EXPECT_EQ(cache.Find(QStringLiteral("main"), QStringLiteral("T")), nullptr);
    ASSERT_NE(cache.Find(QStringLiteral("aux"), QStringLiteral("t")), nullptr);

    cache.SetColumns(QStringLiteral("main"), QStringLiteral("none"), {});
    EXPECT_EQ(cache.Count(), 3);
    cache.SetColumns(QStringLiteral("aux"), QStringLiteral("t"), {});
    EXPECT_EQ(entries(cache), (QStringList{"main.t=b", "main.u=c"}));

    cache.RenameTable(QStringLiteral("main"), QStringLiteral("u"), QStringLiteral("v"));
    cache.RenameTable(QStringLiteral("main"), QStringLiteral("missing"), QStringLiteral("w"));
    cache.SetColumns(QStringLiteral("other"), QStringLiteral("t"), {QStringLiteral("z")});
    cache.RenameAlias(QStringLiteral("main"), QStringLiteral("db"));
    EXPECT_EQ(entries(cache), (QStringList{"db.t=b", "db.v=c", "other.t=z"}));
    cache.ClearAlias(QStringLiteral("db"));
    EXPECT_EQ(entries(cache), (QStringList{"other.t=z"}));
}
