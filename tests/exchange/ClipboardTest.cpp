// Rows to the clipboard in every form at once, on the clipboard's in-memory stand-in.
#include "ExchangeTestSupport.h"

#include "FakeClipboard.h"
#include "ScopedService.h"
#include "Vmx.ClipData.Intf.h"
#include "Vmx.ClipData.h"
#include "Vmx.ClipTools.h"
#include "Vmx.ServiceFactory.h"

using namespace vmx;
using exchangetest::s;
using exchangetest::utf16;
using testing_support::exceptionMessage;

namespace {

struct ClipboardCopy : exchangetest::DatabaseTest
{
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<IClipboard> scoped{clipboard};

    QStringList types() const
    {
        QStringList names;
        for (const auto &[type, bytes] : clipboard->mime)
            names << type;
        return names;
    }
    QByteArray bytes(const QString &type) const
    {
        QByteArray data;
        EXPECT_TRUE(clipboard->GetMimeData(type, data)) << type.toStdString();
        return data;
    }
};

const QByteArray bom("\xFF\xFE", 2);

} // namespace

TEST_F(ClipboardCopy, EveryFormOfTheGoldenTable)
{
    TDLSQLDataSet &ds = goldenTable();
    // Through the service the grids use.
    GetService<IDataSetClipboard>()->CopyDataSetToClipboard(&ds, {}, {}, QString());
    EXPECT_EQ(types(), (QStringList{TextClipboardFormat, CSVClipboardFormat, CSVBinaryClipboardFormat,
                                    CSVBinaryQuotedClipboardFormat, JSONDatasetClipboardFormat}));
    EXPECT_EQ(bytes(TextClipboardFormat), "id\tname\tdata\r\n1\ta,b\t[BLOB_DATA]\r\n2\t\t\r\n");
    EXPECT_EQ(bytes(CSVClipboardFormat), bom + utf16(s("id,name,data\r\n1,\"a,b\",(BLOB)\r\n2,,\r\n")));
    EXPECT_EQ(bytes(CSVBinaryClipboardFormat), bom + utf16(s("id,name,data\r\n1,\"a,b\",x'0A1B'\r\n2,,\r\n")));
    EXPECT_EQ(bytes(CSVBinaryQuotedClipboardFormat),
              bom + utf16(s("\"id\",\"name\",\"data\"\r\n1,\"a,b\",x'0A1B'\r\n2,,\r\n")));
    const QByteArray nameSize = QByteArray::number(ds.FieldByName(s("name"))->Size());
    EXPECT_EQ(bytes(JSONDatasetClipboardFormat),
              "{\"columns\":[{\"name\":\"id\",\"type\":\"integer\",\"size\":0},{\"name\":\"name\",\"type\":\"text\",\"size\":"
                  + nameSize
                  + "},{\"name\":\"data\",\"type\":\"blob\",\"size\":0}],"
                    "\"rows\":[{\"id\":1,\"name\":\"a,b\",\"data\":\"Chs=\"},{\"id\":2}]}");
}

TEST_F(ClipboardCopy, TheSelectedRowsAndColumnsInTheirOrderPlusTheCallersMarker)
{
    exec({s("create table p(id integer primary key, name text, price real)"),
          s("insert into p values (1, 'caf\xC3\xA9', 2.5), (2, 'tea', 1.25), (3, 'jam', 4.0)")});
    TDLSQLDataSet &ds = query(s("select * from p"));
    ds.SetRecNo(3);
    const QByteArray third = ds.GetBookmark();
    ds.SetRecNo(1);
    const QByteArray first = ds.GetBookmark();
    ds.SetRecNo(2);
    CopyDataSetToClipboard(&ds, {third, first}, {s("price"), s("name")}, s("application/x-taviro-test-list"));
    EXPECT_EQ(types(), (QStringList{TextClipboardFormat, CSVClipboardFormat, CSVBinaryClipboardFormat,
                                    CSVBinaryQuotedClipboardFormat, s("application/x-taviro-test-list"),
                                    JSONDatasetClipboardFormat}));
    EXPECT_EQ(bytes(TextClipboardFormat), "price\tname\r\n4.0\tjam\r\n2.5\tcaf\xC3\xA9\r\n");
    EXPECT_EQ(bytes(s("application/x-taviro-test-list")), QByteArray(1, '\0'));
    EXPECT_TRUE(bytes(JSONDatasetClipboardFormat)
                    .endsWith("\"rows\":[{\"price\":4.0,\"name\":\"jam\"},{\"price\":2.5,\"name\":\"caf\\u00E9\"}]}"));
    EXPECT_EQ(ds.RecNo(), 2) << "the copy leaves the cursor where it found it";
    EXPECT_FALSE(ds.ControlsDisabled());
}

TEST_F(ClipboardCopy, AMissingFormatIsFalseAndEmptyAndChangesNothing)
{
    TDLSQLDataSet &ds = goldenTable();
    CopyDataSetToClipboard(&ds, {}, {});
    const TClipboardFormats before = clipboard->mime;
    QByteArray data("stale");
    EXPECT_FALSE(GetClipboardBytes(s("application/x-taviro-schema-objects"), data));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(clipboard->mime, before);
    EXPECT_TRUE(GetClipboardBytes(CSVBinaryClipboardFormat, data));
    EXPECT_TRUE(data.startsWith(bom));
}

TEST_F(ClipboardCopy, AFailureKeepsTheFormsPutBeforeIt)
{
    exec({s("create table f(id integer)"), s("insert into f values (1)")});
    // The BLOB of an expression cannot be read again whole: the text forms go, the binary fail.
    TDLSQLDataSet &ds = query(s("select id, zeroblob(300000) as z from f"));
    EXPECT_EQ(exceptionMessage([&] { CopyDataSetToClipboard(&ds, {}, {}); }), s("Could not load data for field z"));
    EXPECT_EQ(types(), (QStringList{TextClipboardFormat, CSVClipboardFormat}));
    EXPECT_EQ(bytes(CSVClipboardFormat), bom + utf16(s("id,z\r\n1,(BLOB)\r\n")));
    EXPECT_FALSE(ds.ControlsDisabled());
}
