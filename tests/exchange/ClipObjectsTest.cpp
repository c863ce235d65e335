// The schema-object container on its way through bytes and the clipboard: what goes in comes
// back, and bytes from anywhere else give nothing without a failure.
#include "FakeClipboard.h"
#include "ScopedService.h"
#include "TestSupport.h"

#include "Vmx.ClipObjects.h"

#include <gtest/gtest.h>

using namespace vmx;

// The container is first written to bytes and read back, then sent through the in-memory
// clipboard, where a paste is tried before the copy, after it, and after other content has
// replaced it.
TEST(ClipObjects, SurvivesTheWayThroughBytesAndTheClipboard)
{
    TClipObjects objects;
    objects.SetDatabaseAlias(QStringLiteral("shop"));
    // The space and the double quotes in the path, like the brackets in the item name below, must
    // come back unchanged. The items are added as t2 before t1, so a result sorted by name would
    // fail too.
    objects.SetDatabaseFile(QStringLiteral("/data/shop \"1\".db"));
    objects.AddItem(QStringLiteral("t2"));
    objects.AddItem(QStringLiteral("[my t1]"));

    // The result is owned by read, and back only borrows it, so read has to stay alive while back
    // is used.
    auto read = BytesToComponent(ComponentToBytes(objects), TClipObjects::staticMetaObject);
    auto *back = qobject_cast<TClipObjects *>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->DatabaseAlias(), QStringLiteral("shop"));
    EXPECT_EQ(back->DatabaseFile(), QStringLiteral("/data/shop \"1\".db"));
    EXPECT_EQ(back->Items(), (QStringList{QStringLiteral("t2"), QStringLiteral("[my t1]")}));

    // The test keeps its own pointer to the clipboard, so it can later change the content without
    // going through the component functions.
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<IClipboard> service(clipboard);
    // With nothing copied yet, the paste gives null instead of an empty container.
    EXPECT_EQ(PasteComponentFromClipboard<TClipObjects>(SchemaObjectsClipboardFormat()), nullptr);
    CopyComponentToClipboard(SchemaObjectsClipboardFormat(), objects);
    std::unique_ptr<TClipObjects> pasted = PasteComponentFromClipboard<TClipObjects>(SchemaObjectsClipboardFormat());
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->Items(), objects.Items());
    // Plain text now stands in place of the container, so the same paste that just succeeded must
    // give null again.
    clipboard->SetText(QStringLiteral("plain text"));
    EXPECT_EQ(PasteComponentFromClipboard<TClipObjects>(SchemaObjectsClipboardFormat()), nullptr);
}

TEST(ClipObjects, BytesFromElsewhereGiveNothing)
{
    // The entry with a zero byte passes its length, 2 + 1 + 7 = 10, because a QByteArray built
    // from a bare C string would end at that zero.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not json at all"),
        QByteArray("\xff\xfe\x00garbage", 10),
        QByteArray("[1, 2, 3]"),
        QByteArray(R"({"Type":"TClipObjects"})"),
        QByteArray(R"({"Type":"TClipObjects","Value":{"Items":42,"DatabaseAlias":["x"]}})"),
        // Another registered class must not be made from clipboard bytes.
        QByteArray(R"({"Type":"TDataMigrationService","Value":{}})"),
        QByteArray(R"({"Type":"TClipObjects","Value":{"Items":["a")"),
    };
    for (const QByteArray &bytes : cases) {
        // Declared outside the macro, so the value assigned within it can still be examined
        // afterwards.
        std::unique_ptr<QObject> read;
        EXPECT_NO_THROW(read = BytesToComponent(bytes, TClipObjects::staticMetaObject)) << bytes.constData();
        // A well-formed container with unreadable values may come back, but never as another class.
        if (read)
            EXPECT_NE(qobject_cast<TClipObjects *>(read.get()), nullptr) << bytes.constData();
    }
    // The loop accepts either null or a TClipObjects. For empty input, a JSON array and a foreign
    // class, only null will do.
    EXPECT_EQ(BytesToComponent(QByteArray(), TClipObjects::staticMetaObject), nullptr);
    EXPECT_EQ(BytesToComponent("[1]", TClipObjects::staticMetaObject), nullptr);
    EXPECT_EQ(BytesToComponent(R"({"Type":"TDataMigrationService","Value":{}})", TClipObjects::staticMetaObject),
              nullptr);
}
