// The record editor on real tables: every field of a row edited and posted (composite keys and
// tables without rowid), Cancel, read-only and inserted records, the editors chosen for BLOBs
// and the scrolling of a long record.
#include "Taviro.BlobView.h"
#include "Taviro.ImageView.h"
#include "Taviro.MemoView.h"
#include "Taviro.RecordEditor.h"
#include "ValueEditorTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.HexEditor.h"
#include "Vmx.Panel.h"
#include "Vmx.StatusBar.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using taviro::TfrmRecordEditor;
using namespace valueeditortest;

namespace {

// Drives the record editor as a user would and judges what reaches SQLite. Each test builds a
// table from SQL and places the dataset on a row. Most then use this helper, whose callback
// receives the open form, works its editors and ends by clicking OK or Cancel. BLOBs and long
// values open further dialogs, driven the same way inside that callback. Afterwards the tests read
// the dataset's state or query the database, because what a box shows does not prove what was
// stored. The scrolling test shows its forms without a modal loop, since it sends wheel events
// itself.
bool EditRecord(vmx::TDataSet *dataSet, const std::function<void(TfrmRecordEditor &)> &inspect)
{
    return DriveModal<TfrmRecordEditor>(inspect, [dataSet] { TfrmRecordEditor::EditRecord(dataSet); });
}

// Types through key events, so the edit reacts as it does to a user; setText would not emit
// textEdited. The selection makes the first key replace the old value. The ASSERT leaves only this
// helper: the calling test goes on after a missing editor, with the failure recorded.
void Retype(QWidget *editor, const char *text)
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, q(text));
}

// A BLOB field's editor is a strip of buttons, found here by object name. Null comes back both
// when the field has no editor and when the strip lacks that button, so callers assert before
// clicking.
QPushButton *BlobButton(TfrmRecordEditor &form, const char *field, const char *button)
{
    QWidget *strip = form.EditorOf(q(field));
    return strip ? strip->findChild<QPushButton *>(q(button)) : nullptr;
}

void Wheel(QWidget *target, int notches)
{
    // Qt counts a wheel turn in eighths of a degree, 120 to the usual notch, so -1 gives -120 and
    // scrolls down. The pixel delta stays empty, leaving the angle as the only measure.
    QWheelEvent event(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, notches * 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns and does not take ownership, so the event may live on
    // the stack and the caller can read the new position at once.
    QApplication::sendEvent(target, &event);
}

} // namespace

TEST(RecordEditorTest, EveryFieldOfACompositeKeyRowIsEditedAndPosted)
{
    // Without a rowid the row can be found only by its primary key, and this test changes a part
    // of that key (a from 1 to 7), so the update has to look for the old values.
    for (const char *options : {"", " without rowid"}) {
        SCOPED_TRACE(options);
        // The second row is never touched; it shows that the post changed one row only.
        TableFixture f(q("create table t(a integer, b text, c real, d blob, primary key(a, b))%1;"
                         "insert into t values(1, 'x', 1.5, x'01'), (2, 'y', 0, NULL);")
                           .arg(q(options)));
        EXPECT_TRUE(EditRecord(f.dataSet.get(), [&](TfrmRecordEditor &form) {
            EXPECT_EQ(form.Caption(), q("Record Editor"));
            EXPECT_EQ(form.FRecordGroupBox->title(), q("Record 1"));
            Retype(form.EditorOf(q("a")), "7");
            auto *b = qobject_cast<QPlainTextEdit *>(form.EditorOf(q("b")));
            ASSERT_NE(b, nullptr);
            b->setPlainText(q("yé"));
            Retype(form.EditorOf(q("c")), "2.25");
            QPushButton *hex = BlobButton(form, "d", "HexEditor");
            ASSERT_NE(hex, nullptr);
            EXPECT_TRUE(DriveModal<taviro::TfrmBlobView>(
                [](taviro::TfrmBlobView &editor) {
                    // Typing starts at the first hex digit of byte 0. The stored 01 becomes FE
                    // after the two keys, still one byte long: the digits overwrite and do not
                    // insert.
                    editor.FHexEditor->SetCaret(0, vmx::TVmxHexEditor::cHex);
                    editor.FHexEditor->TypeChar(u'f');
                    editor.FHexEditor->TypeChar(u'e');
                    editor.FOKButton->click();
                },
                [hex] { hex->click(); }));
            // The BLOB dialog's OK hands its bytes to the field; this OK posts them together with
            // the other three fields.
            form.FOKButton->click();
        }));
        EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
        // quote() tells NULL, text and bytes apart, and it turns a NULL into the word NULL. A bare
        // NULL in d would make the whole concatenation NULL, and group_concat would drop that row.
        // The unedited row comes first, as 2 sorts before 7.
        EXPECT_EQ(f.db.db->GetStringValue(q("select group_concat(a || '|' || quote(b) || '|' || c || '|' || quote(d), ';') "
                                            "from (select * from t order by a)")),
                  q("2|'y'|0.0|NULL;7|'yé'|2.25|X'FE'"));
    }
}

TEST(RecordEditorTest, CancelLeavesTheRecordAsItWas)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'keep');"));
    EditRecord(f.dataSet.get(), [](TfrmRecordEditor &form) {
        EXPECT_EQ(form.EditorOf(q("rowid")), nullptr) << "the hidden rowid gets no editor";
        Retype(form.EditorOf(q("id")), "9");
        // Typing alone has put the dataset into the edit state, before any button is pressed, so
        // Cancel has a pending change to discard.
        EXPECT_EQ(form.DataSet()->State(), vmx::dsEdit);
        form.FCancelButton->click();
    });
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    // Both sides are checked: the dataset's own copy of the key and, below, the row in the table,
    // which must still be found under id 1.
    EXPECT_EQ(f.field("id")->AsInteger(), 1);
    EXPECT_EQ(f.stored("c", "id = 1"), q("'keep'|text"));
}

TEST(RecordEditorTest, ValuesOfAnotherStorageClassThanTheColumnsAreShownAndKeptAsStored)
{
    // SQLite keeps a text or a real in an INTEGER column as it was given: the editor shows it as
    // the grid does, and a post of another field leaves it alone.
    TableFixture f(q("create table t(id integer primary key, n integer, r integer, big numeric, s text);"
                     "insert into t values(1, 'abc', 12.5, 9223372036854775807, 'x');"));
    EXPECT_TRUE(EditRecord(f.dataSet.get(), [](TfrmRecordEditor &form) {
        // The first pair is spelled out so that the compiler can deduce the list's type. The last
        // number is the largest signed 64-bit integer; a trip through a double would round it to
        // ...808, so its exact digits show that none took place.
        for (const auto &[field, shown] : {std::pair{"n", "abc"}, {"r", "12.5"}, {"big", "9223372036854775807"}}) {
            auto *line = qobject_cast<QLineEdit *>(form.EditorOf(q(field)));
            ASSERT_NE(line, nullptr) << field;
            EXPECT_EQ(line->text(), q(shown)) << field;
        }
        auto *s = qobject_cast<QPlainTextEdit *>(form.EditorOf(q("s")));
        ASSERT_NE(s, nullptr);
        s->setPlainText(q("y"));
        form.FOKButton->click();
    }));
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    // typeof stands beside each value because a post that rewrote the untouched fields could keep
    // their look and still change their storage class.
    EXPECT_EQ(f.db.db->GetStringValue(q("select quote(n) || '|' || typeof(n) || ';' || quote(r) || '|' || typeof(r) || ';' "
                                        "|| quote(big) || '|' || typeof(big) || ';' || quote(s) from t")),
              q("'abc'|text;12.5|real;9223372036854775807|integer;'y'"));
}

// Dates, times and money typed into the record editor are stored as typed, as a grid cell
// stores them; a number or a text of another layout in a date column shows as it is stored
// without a message, and money shows every decimal it has.
TEST(RecordEditorTest, DatesTimesAndMoneyAreTypedAndShownAsInTheGrid)
{
    // Row 1 holds values in the usual layouts. Row 2 holds an integer, a word, a real and a date
    // in another layout, all of which SQLite accepts in columns declared as dates and times.
    TableFixture f(q("create table t(id integer primary key, d date, dt datetime, tm time, ts timestamp, m currency);"
                     "insert into t values(1, '2024-02-29', '2024-02-29 13:45:10', '09:15:00', '2024-02-29 13:45:10', "
                     "1.23456);"
                     "insert into t values(2, 45000, 'yesterday', 1.5, '29.02.2024', 2);"));
    struct Case
    {
        const char *field, *typed, *stored;
    };
    // The cases run in turn on row 1, each overwriting what the last one left. Twelve digits are
    // read as year, month, day, hour and minute, so 202506151230 gets 00 seconds; fourteen digits
    // bring their own, as in 20250615123045, which ends in 12:30:45.
    const Case cases[] = {
        {"d", "2025-06-15", "'2025-06-15'|text"},
        {"dt", "2024-03-01 10:00:00", "'2024-03-01 10:00:00'|text"},
        {"tm", "10:00:00", "'10:00:00'|text"},
        {"ts", "2024-03-01 10:00:00", "'2024-03-01 10:00:00'|text"},
        {"d", "20250615", "'2025-06-15'|text"},
        // Digits alone are read as the grid's date editor reads them typed.
        {"dt", "202506151230", "'2025-06-15 12:30:00'|text"},
        {"dt", "20250615123045", "'2025-06-15 12:30:45'|text"},
        {"m", "2.5", "2.5|real"},
    };
    EXPECT_TRUE(EditRecord(f.dataSet.get(), [](TfrmRecordEditor &form) {
        auto *m = qobject_cast<QLineEdit *>(form.EditorOf(q("m")));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->text(), q("1.23456"));
        form.FCancelButton->click();
    }));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " typed as " + c.typed);
        // Every case starts from the first row, the one the check by id = 1 reads afterwards.
        f.dataSet->First();
        EXPECT_TRUE(EditRecord(f.dataSet.get(), [&](TfrmRecordEditor &form) {
            Retype(form.EditorOf(q(c.field)), c.typed);
            form.FOKButton->click();
        }));
        EXPECT_EQ(f.stored(c.field, "id = 1"), q(c.stored));
    }
    // Digits that make no date are refused, and the message names the kind of the field.
    for (const auto &[field, kind] : {std::pair{"d", "date"}, {"dt", "date and time"}}) {
        // This part goes to the field directly, without the form, to catch the exception itself.
        // The digits 20251315 would mean month 13.
        f.dataSet->First();
        f.dataSet->Edit();
        try {
            f.field(field)->SetAsString(q("20251315"));
            ADD_FAILURE() << field << " took 20251315";
        } catch (const std::exception &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), q("'20251315' is not a valid %1 value for field '%2'").arg(q(kind), q(field)))
                << field;
        }
        // The refused value leaves the dataset in the edit state; Cancel ends it, so that the next
        // move starts from browsing with nothing to post.
        f.dataSet->Cancel();
    }
    // The loop above ended on the first row, so one step reaches row 2.
    f.dataSet->Next();
    const QString before = f.db.db->GetStringValue(q("select quote(d) || quote(dt) || quote(tm) || quote(ts) from t where id = 2"));
    EXPECT_TRUE(EditRecord(f.dataSet.get(), [](TfrmRecordEditor &form) {
        for (const auto &[field, shown] :
             {std::pair{"d", "45000"}, {"dt", "yesterday"}, {"tm", "1.5"}, {"ts", "29.02.2024"}}) {
            auto *line = qobject_cast<QLineEdit *>(form.EditorOf(q(field)));
            ASSERT_NE(line, nullptr) << field;
            EXPECT_EQ(line->text(), q(shown)) << field;
        }
        // OK with nothing typed must not rewrite the row: quote() would show 45000 turned into
        // '45000'.
        form.FOKButton->click();
    }));
    EXPECT_EQ(f.db.db->GetStringValue(q("select quote(d) || quote(dt) || quote(tm) || quote(ts) from t where id = 2")),
              before);
}

TEST(RecordEditorTest, ReadOnlyDataSetIsAViewerAndANewRecordSaysSo)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'ro');"));
    f.dataSet->SetReadOnly(true);
    EditRecord(f.dataSet.get(), [](TfrmRecordEditor &form) {
        EXPECT_EQ(form.Caption(), q("Record Viewer"));
        form.FCancelButton->click();
    });
    // The flag has to be cleared before Append, which needs a dataset that can be changed.
    f.dataSet->SetReadOnly(false);
    // The dataset is already inserting when the editor opens, which is why the title is that of a
    // new record and not a record number.
    f.dataSet->Append();
    EditRecord(f.dataSet.get(), [](TfrmRecordEditor &form) {
        EXPECT_EQ(form.FRecordGroupBox->title(), q("New record"));
        Retype(form.EditorOf(q("id")), "5");
        form.FOKButton->click();
    });
    EXPECT_EQ(f.db.db->GetStringValue(q("select count(*) from t where id = 5")), q("1"));
}

TEST(RecordEditorTest, AutoPicksTheEditorByTheBytes)
{
    // A real PNG is encoded in memory and put into the SQL as hex digits. The format is named in
    // save because a buffer has no file extension to take it from.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    TableFixture f(q("create table t(id integer primary key, c blob);"
                     "insert into t values(1, x'%1'), (2, cast('abc' as blob)), (3, x''), (4, x'610062'),"
                     " (5, x'49492a000800000000');")
                       .arg(QString::fromLatin1(png.toHex())));
    // In the order of the ids: the picture, then plain text, then three for the hex editor. Row 3
    // is empty, and rows 4 and 5 contain zero bytes. The loop moves the dataset in step with this
    // list.
    const TfrmRecordEditor::TBlobButton expected[] = {
        TfrmRecordEditor::bbImageEditor, TfrmRecordEditor::bbTextEditor, TfrmRecordEditor::bbHexEditor,
        TfrmRecordEditor::bbHexEditor, TfrmRecordEditor::bbHexEditor};
    for (TfrmRecordEditor::TBlobButton want : expected) {
        SCOPED_TRACE(f.field("id")->AsInteger());
        EXPECT_EQ(TfrmRecordEditor::AutoEditorFor(f.field("c")), want);
        f.dataSet->Next();
    }
    // The button opens it on the field.
    f.dataSet->First();
    // Row 2 holds the bytes of abc, so Auto has to open the text editor.
    f.dataSet->Next();
    EditRecord(f.dataSet.get(), [](TfrmRecordEditor &form) {
        QPushButton *autoButton = BlobButton(form, "c", "Auto");
        ASSERT_NE(autoButton, nullptr);
        EXPECT_TRUE(autoButton->isDefault());
        EXPECT_TRUE(DriveModal<taviro::TfrmMemoView>(
            [](taviro::TfrmMemoView &editor) {
                EXPECT_EQ(editor.Text(), q("abc"));
                editor.FCancelButton->click();
            },
            [autoButton] { autoButton->click(); }));
        form.FCancelButton->click();
    });
}

TEST(RecordEditorTest, LongRecordScrollsAndTheWheelStepsTheSameBothWays)
{
    // Forty columns and the id make a form far taller than the 480 pixels it is given below.
    QStringList columns;
    for (int i = 0; i < 40; ++i)
        columns << QStringLiteral("c%1 integer").arg(i);
    TableFixture f(q("create table t(id integer primary key, %1); insert into t(id) values(1);").arg(columns.join(u',')));
    // Declared after the fixture, so it is destroyed first and its plain pointer to the dataset
    // stays valid for its whole life. The dataset is set before the editors are built from its
    // fields.
    TfrmRecordEditor form;
    form.SetDataSet(f.dataSet.get());
    form.BuildEditors();
    form.resize(640, 480);
    form.show();
    ASSERT_TRUE(form.FScrollBar->isVisible());
    // GroupTop is 0 at the top and negative once scrolled down. With a step w the four notches
    // give -w, -2w, -w and 0, so a step up must undo a step down exactly.
    EXPECT_EQ(form.GroupTop(), 0);
    Wheel(&form, -1);
    EXPECT_EQ(form.GroupTop(), -form.WheelStep());
    Wheel(&form, -1);
    Wheel(&form, 1);
    EXPECT_EQ(form.GroupTop(), -form.WheelStep());
    Wheel(&form, 1);
    EXPECT_EQ(form.GroupTop(), 0);

    // Focusing the last editor brings it into view; the scroll bar follows.
    QWidget *last = form.EditorOf(q("c39"));
    ASSERT_NE(last, nullptr);
    last->setFocus();
    QApplication::processEvents();
    // The editor's lower edge, moved by the scroll offset, has to lie within the panel that shows
    // the group.
    const int bottom = form.GroupTop() + last->y() + last->height();
    EXPECT_LE(bottom, form.FTopPanel->height());
    EXPECT_EQ(form.FScrollBar->value(), -form.GroupTop());

    TableFixture small(q("create table t(id integer primary key, c text); insert into t values(1, 'a');"));
    TfrmRecordEditor fits;
    fits.SetDataSet(small.dataSet.get());
    fits.BuildEditors();
    fits.show();
    EXPECT_FALSE(fits.FScrollBar->isVisible());
}

// A row whose values are past the blob limit, a text and bytes in a TEXT column: each box shows
// the value's start, read only, as a grid cell does, and a double click opens the whole value in
// its own editor; OK there without a change and a post of another field leave both as SQLite
// stored them.
TEST(RecordEditorTest, ALongValueShowsItsStartAndOpensWholeInItsOwnEditor)
{
    // 40000 zero bytes give 80000 hex digits, that is 40000 pairs, each replaced by five
    // characters: 200000 in all. The random bytes cannot be written down as an expected value, so
    // the table kept holds a copy to compare with.
    TableFixture f(q("create table t(id integer primary key, n integer, big text, bytes text);"
                     "insert into t values(1, 1, replace(hex(zeroblob(40000)), '00', 'abcé' || char(10)), randomblob(150000));"
                     "create table kept as select * from t;"));
    // The bytes are fetched as an SQL literal, since that is the form whose beginning the box
    // shows.
    const QString big = f.db.db->GetStringValue(q("select big from t")), bytes = f.db.db->GetStringValue(q("select quote(bytes) from t"));
    ASSERT_EQ(big.size(), 200000);
    EXPECT_TRUE(EditRecord(f.dataSet.get(), [&](TfrmRecordEditor &form) {
        for (const auto &[name, whole] : {std::pair("big", big), std::pair("bytes", bytes)}) {
            SCOPED_TRACE(name);
            auto *box = qobject_cast<QPlainTextEdit *>(form.EditorOf(q(name)));
            ASSERT_NE(box, nullptr);
            const QString shown = box->toPlainText();
            EXPECT_TRUE(box->isReadOnly());
            // The limit counts the closing ellipsis, which the next check chops off before
            // comparing the rest with the start of the whole value.
            EXPECT_LE(shown.size(), 4097);
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1))) << shown.left(20).toStdString();
            QString opened;
            // The double click goes to the viewport, the child widget that receives the mouse in a
            // scrolling text edit.
            EXPECT_TRUE(DriveModal<taviro::TfrmMemoView>(
                [&](taviro::TfrmMemoView &editor) {
                    opened = editor.Text();
                    editor.FOKButton->click();
                },
                [box] { QTest::mouseDClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }));
            // The text editor holds the whole value, the text as it is (bytes as it reads them).
            if (std::string_view(name) == "big")
                EXPECT_TRUE(opened == whole) << opened.size();
            else
                EXPECT_GT(opened.size(), 4097);
        }
        // Changing n makes OK post the record for real, so the comparison below also covers an
        // update of the row holding both long values.
        Retype(form.EditorOf(q("n")), "2");
        form.FOKButton->click();
    }));
    EXPECT_EQ(f.stored("n"), q("2|integer"));
    // A count of 1 needs both values equal and the bytes still a blob; a conversion to text would
    // fail here even if it looked alike.
    EXPECT_EQ(f.db.db->GetStringValue(q("select count(*) from t join kept using(id) where t.big is kept.big and "
                                        "t.bytes is kept.bytes and typeof(t.bytes) = 'blob'")),
              q("1"));
}

// Another connection deleted the row after it was read: its value past the blob limit cannot
// be read whole any more, and the box shows its start, read only, never an empty value to type
// over.
TEST(RecordEditorTest, ALongValueThatCannotBeReadWholeShowsItsStartReadOnly)
{
    TableFixture f(q("create table t(id integer primary key, v text);"
                     "insert into t values(1, randomblob(150000));"));
    // Taken before the row is deleted, as nothing could supply it afterwards.
    const QString literal = f.db.db->GetStringValue(q("select quote(v) from t"));
    {
        // The inner block closes the second connection before the editor opens, while the
        // fixture's dataset still stands on the row it read.
        vmx::TDLSQLiteDatabase other;
        other.SetFileName(f.db.db->FileName());
        other.Open();
        other.Execute(q("delete from t"));
    }
    EXPECT_TRUE(EditRecord(f.dataSet.get(), [&](TfrmRecordEditor &form) {
        auto *box = qobject_cast<QPlainTextEdit *>(form.EditorOf(q("v")));
        ASSERT_NE(box, nullptr);
        const QString shown = box->toPlainText();
        EXPECT_TRUE(box->isReadOnly());
        // Rules out an empty box or a lone ellipsis, which the prefix check below would let
        // through: every string starts with an empty one.
        EXPECT_GT(shown.size(), 100);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && literal.startsWith(shown.chopped(1))) << shown.left(20).toStdString();
        form.FCancelButton->click();
    }));
}
