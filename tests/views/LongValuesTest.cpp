// Long values beside short ones in the program's grid: whatever little of them a cell shows,
// what is edited, copied and posted carries the whole value SQLite holds, and a post of another
// cell of the row leaves them as they are.
#include "FakeClipboard.h"
#include "GridOnTable.h"
#include "ScopedService.h"
#include "Taviro.MemoView.h"
#include "ValueEditorTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.ClipTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::processPendingEvents;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Row 1 holds a text of 102,000 characters in a column declared with a small size, another of
// 120,000 with line breaks, both more than a line editor or a cell takes, and a megabyte of random
// bytes; row 2 short values. The texts mix characters of one, two and three UTF-8 bytes, so that
// a cut anywhere may fall inside a character.
QStringList longValues()
{
    return {s("create table t(id integer primary key, note text, title varchar(20), body text, pic blob)"),
            s("insert into t values(1, 'short', replace(hex(zeroblob(34000)), '00', 'bü€'), "
              "replace(hex(zeroblob(30000)), '00', 'a€é' || char(10)), randomblob(1048576))"),
            s("insert into t values(2, 'two', 'x', 'y', x'01')")};
}

// The row as Copy Records puts it on the clipboard, in the JSON form.
QJsonObject copyRow(GridOnTable &on, MemoryClipboard &clipboard, int row)
{
    on.grid.ClearSelection();
    on.click(row, Qt::NoModifier);
    on.vm.acCopyRecordsExecute(nullptr);
    QByteArray json;
    EXPECT_TRUE(clipboard.GetMimeData(vmx::JSONDatasetClipboardFormat, json));
    const QJsonArray rows = QJsonDocument::fromJson(json).object().value(s("rows")).toArray();
    EXPECT_EQ(rows.size(), 1);
    return rows.at(0).toObject();
}

// Bytes of the JSON form: Base64 in lines, marked as bytes in a column of another type.
QByteArray copiedBytes(const QJsonValue &value)
{
    QByteArray base64 = (value.isObject() ? value.toObject().value(s("blob")) : value).toString().toLatin1();
    base64.replace("\r\n", "");
    return QByteArray::fromBase64(base64);
}

struct LongValues : testing::Test, GridOnTable
{
    void SetUp() override { open(longValues(), s("t")); }
    // Row 1's long values as SQLite holds them.
    QString stored() const
    {
        return db->GetStringValue(s("select typeof(title) || length(title) || hex(title) || typeof(body) || length(body) "
                                    "|| hex(body) || typeof(pic) || length(pic) || hex(pic) from t where id = 1"));
    }
    QString text(const char *column) const
    {
        return db->GetStringValue(s("select %1 from t where id = 1").arg(s(column)));
    }
    QModelIndex cell(int row, const char *column)
    {
        return grid.View()->model()->index(row, grid.ColumnOfField(table.FieldByName(s(column))));
    }
    // Opens the grid's own editor on the cell of row 1, as F2 opens it, and answers it.
    QLineEdit *openEditor(const char *column)
    {
        QTableView *view = grid.View();
        const QModelIndex index = cell(0, column);
        view->setFocus();
        view->setCurrentIndex(index);
        QTest::keyClick(view, Qt::Key_F2);
        processPendingEvents();
        return qobject_cast<QLineEdit *>(view->indexWidget(index));
    }
};

} // namespace

TEST_F(LongValues, APostOfAnotherCellLeavesTheLongValuesAsStored)
{
    const QString before = stored();
    ASSERT_GT(before.size(), 2 * 1024 * 1024);
    QLineEdit *editor = openEditor("note");
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, s("edited"));
    QTest::keyClick(editor, Qt::Key_Return);
    processPendingEvents();
    if (table.State() == vmx::dsEdit)
        table.Post();
    EXPECT_EQ(db->GetStringValue(s("select quote(note) from t where id = 1")), s("'edited'"));
    EXPECT_TRUE(stored() == before) << "a long value of the row was written back changed";
}

// The grid's own editor and the text editor both start from the whole value: what the user
// adds at its end is posted after all of it.
TEST_F(LongValues, EditorsOpenOnTheWholeTextAndPostItWhole)
{
    const QString title = text("title");
    ASSERT_EQ(title.size(), 3 * 34000);
    QLineEdit *editor = openEditor("title");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->text() == title) << editor->text().size();
    editor->end(false);
    QTest::keyClicks(editor, s("!"));
    QTest::keyClick(editor, Qt::Key_Return);
    processPendingEvents();
    if (table.State() == vmx::dsEdit)
        table.Post();
    EXPECT_TRUE(text("title") == title + u'!') << text("title").size();

    const QString body = text("body");
    bool wasWhole = false;
    EXPECT_TRUE(valueeditortest::DriveModal<taviro::TfrmMemoView>(
        [&](taviro::TfrmMemoView &form) {
            wasWhole = form.Text() == body;
            form.SetText(form.Text() + u'?');
            form.FOKButton->click();
        },
        [&] { grid.EditFieldValue(table.FieldByName(s("body"))); }));
    EXPECT_TRUE(wasWhole);
    if (table.State() == vmx::dsEdit)
        table.Post();
    EXPECT_TRUE(text("body") == body + u'?') << text("body").size();
    EXPECT_EQ(db->GetStringValue(s("select hex(pic) = (select hex(pic) from t where id = 1) from t where id = 1")), s("1"));
}

TEST_F(LongValues, CopyingTheRowPutsTheWholeValuesOnTheClipboard)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    const QJsonObject row = copyRow(*this, *clipboard, 0);
    EXPECT_TRUE(row.value(s("title")).toString() == text("title"));
    EXPECT_TRUE(row.value(s("body")).toString() == text("body"));
    const QByteArray pic = QByteArray::fromHex(db->GetStringValue(s("select hex(pic) from t where id = 1")).toLatin1());
    EXPECT_TRUE(copiedBytes(row.value(s("pic"))) == pic);
    EXPECT_TRUE(clipboard->text.contains(text("title")));
}

// A cell is given what it can paint of a long text; its editor still starts from all of it.
TEST_F(LongValues, ACellIsGivenTheStartOfALongTextAndItsEditorTheWhole)
{
    const QString body = text("body");
    ASSERT_EQ(body.size(), 4 * 30000);
    const QModelIndex index = cell(0, "body");
    const QString shown = index.data(Qt::DisplayRole).toString();
    EXPECT_LT(shown.size(), 100000);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && body.startsWith(shown.chopped(1))) << shown.left(20).toStdString();
    EXPECT_TRUE(index.data(Qt::EditRole).toString() == body);
    EXPECT_EQ(cell(1, "body").data(Qt::DisplayRole).toString(), s("y"));
}

namespace {

// Values past the blob limit of a loaded page in columns of every kind: row 1 holds blobs of
// 100,001 bytes, row 2 of a megabyte, each in a TEXT, an untyped and a BLOB column, beside a
// text of a megabyte. A copy of the rows as they were stored sits in another table.
QStringList pastTheLimit()
{
    QStringList statements{s("create table t(id integer primary key, note text, txt text, untyped, bin blob, big text)")};
    for (const int size : {100001, 1048576})
        statements << s("insert into t values(null, 'n', randomblob(%1), randomblob(%1), randomblob(%1), "
                        "replace(hex(zeroblob(131072)), '00', 'lorem ü€' || char(10)))")
                          .arg(size);
    statements << s("create table kept as select * from t");
    return statements;
}

struct PastTheLimit : testing::Test, GridOnTable
{
    void SetUp() override { open(pastTheLimit(), s("t")); }
    QString stored(int id, const QString &expression) const
    {
        return db->GetStringValue(s("select %1 from t where id = %2").arg(expression).arg(id));
    }
    QModelIndex cell(int row, const char *column)
    {
        return grid.View()->model()->index(row, grid.ColumnOfField(table.FieldByName(s(column))));
    }
};

} // namespace

// Bytes in a TEXT or untyped column show as the start of their literal at any length, as a
// shorter blob's do, and the cell's editor holds the whole literal; a BLOB column shows its
// label. The megabyte of text shows its start and edits whole.
TEST_F(PastTheLimit, EveryLongValueShowsItsStartAndEditsWhole)
{
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const int id = row + 1;
        for (const char *column : {"txt", "untyped"}) {
            SCOPED_TRACE(column);
            const QModelIndex index = cell(row, column);
            EXPECT_EQ(index.data(Qt::DisplayRole).toString(),
                      stored(id, s("'X''' || substr(hex(%1), 1, 1022) || '(...)'").arg(s(column))));
            EXPECT_TRUE(index.data(Qt::EditRole).toString() == stored(id, s("quote(%1)").arg(s(column))));
        }
        EXPECT_EQ(cell(row, "bin").data(Qt::DisplayRole).toString(), s("(blob)"));
        const QString big = stored(id, s("big"));
        ASSERT_EQ(big.size(), 9 * 131072);
        const QString shown = cell(row, "big").data(Qt::DisplayRole).toString();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && big.startsWith(shown.chopped(1))) << shown.left(20).toStdString();
        EXPECT_TRUE(cell(row, "big").data(Qt::EditRole).toString() == big);
    }
    // The grid's own editor, as F2 opens it, starts from all the bytes.
    QTableView *view = grid.View();
    view->setFocus();
    view->setCurrentIndex(cell(0, "txt"));
    QTest::keyClick(view, Qt::Key_F2);
    processPendingEvents();
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(cell(0, "txt")));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->text() == stored(1, s("quote(txt)"))) << editor->text().left(20).toStdString();
    QTest::keyClick(editor, Qt::Key_Escape);
}

// A post of the note of each row, typed in the grid, writes the note and leaves every long value
// of the row as it was stored, by SQLite's comparison with the copy.
TEST_F(PastTheLimit, APostOfAnotherCellLeavesEveryLongValueAsStored)
{
    QTableView *view = grid.View();
    for (int row = 0; row < 2; ++row) {
        view->setFocus();
        view->setCurrentIndex(cell(row, "note"));
        QTest::keyClick(view, Qt::Key_F2);
        processPendingEvents();
        auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(cell(row, "note")));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, s("edited"));
        QTest::keyClick(editor, Qt::Key_Return);
        processPendingEvents();
        if (table.State() == vmx::dsEdit)
            table.Post();
    }
    EXPECT_EQ(db->GetStringValue(s("select group_concat(quote(note)) from t")), s("'edited','edited'"));
    EXPECT_EQ(db->GetStringValue(s("select count(*) from t join kept using(id) where t.txt is kept.txt and "
                                   "t.untyped is kept.untyped and t.bin is kept.bin and t.big is kept.big")),
              s("2"));
    EXPECT_EQ(db->GetStringValue(s("select group_concat(typeof(txt) || typeof(untyped) || typeof(bin) || typeof(big)) "
                                   "from t")),
              s("blobblobblobtext,blobblobblobtext"));
}

// The row deleted by another connection after its page was read: an editor opened on a value the
// page left out cannot have it, and says so instead of opening empty, as if the value were.
TEST_F(PastTheLimit, AnEditorOnALeftOutValueOfARowDeletedMeanwhileSaysSoInsteadOfOpeningEmpty)
{
    QStringList messages;
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { messages << report.message; });
    {
        vmx::TDLSQLiteDatabase other;
        other.SetFileName(db->FileName());
        other.Open();
        other.Execute(s("delete from t where id = 1"));
    }
    QTableView *view = grid.View();
    for (const char *column : {"big", "txt", "untyped"}) {
        SCOPED_TRACE(column);
        messages.clear();
        view->setFocus();
        view->setCurrentIndex(cell(0, column));
        QTest::keyClick(view, Qt::Key_F2);
        processPendingEvents();
        EXPECT_EQ(view->indexWidget(cell(0, column)), nullptr);
        EXPECT_EQ(messages, QStringList{s("The record was not found: it was changed or deleted meanwhile.")});
    }
    // The rows still there open whole.
    view->setCurrentIndex(cell(1, "big"));
    QTest::keyClick(view, Qt::Key_F2);
    processPendingEvents();
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(cell(1, "big")));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->text() == stored(2, s("big")));
    QTest::keyClick(editor, Qt::Key_Escape);
    vmx::SetExceptionHandler(previous);
    EXPECT_EQ(db->GetStringValue(s("select count(*) from t join kept using(id) where t.txt is kept.txt and "
                                   "t.untyped is kept.untyped and t.bin is kept.bin and t.big is kept.big")),
              s("1"));
}

// Copied, a row gives the whole megabyte of text and the whole bytes, as SQLite holds them.
TEST_F(PastTheLimit, CopyingARowPutsItsWholeValuesOnTheClipboard)
{
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> scoped(clipboard);
    const QJsonObject row = copyRow(*this, *clipboard, 1);
    EXPECT_TRUE(row.value(s("big")).toString() == stored(2, s("big")));
    for (const char *column : {"txt", "untyped", "bin"})
        EXPECT_TRUE(QString::fromLatin1(copiedBytes(row.value(s(column))).toHex().toUpper())
                    == stored(2, s("hex(%1)").arg(s(column))))
            << column;
}


// A row another connection deleted after the page was read holds a value past the limit that
// can no longer be read whole: the grid's own editor refuses to open, with one message, rather
// than open empty over bytes never seen, whether F2 or a typed key opens it.
TEST_F(PastTheLimit, AValueThatCannotBeReadWholeGetsNoEmptyEditor)
{
    QStringList errors;
    const vmx::ExceptionHandler previous =
        vmx::SetExceptionHandler([&](const vmx::ExceptionReport &report) { errors << report.message; });
    const auto restore = qScopeGuard([&] { vmx::SetExceptionHandler(previous); });
    {
        vmx::TDLSQLiteDatabase other;
        other.SetFileName(db->FileName());
        other.Open();
        other.Execute(s("delete from t where id = 1"));
    }
    QTableView *view = grid.View();
    const QModelIndex txt = cell(0, "txt");
    for (const auto key : {Qt::Key_F2, Qt::Key_A}) {
        view->setFocus();
        view->setCurrentIndex(txt);
        QTest::keyClick(view, key);
        processPendingEvents();
        EXPECT_EQ(view->indexWidget(txt), nullptr) << "key " << key;
        ASSERT_EQ(errors.size(), 1) << "key " << key;
        EXPECT_EQ(errors.takeFirst(), s("The record was not found: it was changed or deleted meanwhile."));
    }
    EXPECT_EQ(table.State(), vmx::dsBrowse);
    // A cell of the same row whose value the page holds still edits.
    view->setCurrentIndex(cell(0, "note"));
    QTest::keyClick(view, Qt::Key_F2);
    processPendingEvents();
    EXPECT_NE(view->indexWidget(cell(0, "note")), nullptr);
}
