// The hex editor on a real table: values larger than the grid's limit read and written whole,
// the storage class kept, empty and NULL values, Cancel, read-only values and the outer
// scroll bar.
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.BlobView.h"
#include "ValueEditorTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.HexEditor.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.StatusBar.h"

#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using taviro::TfrmBlobView;
using namespace valueeditortest;

namespace {

bool EditBlob(vmx::TField *field, const std::function<void(TfrmBlobView &)> &inspect)
{
    return DriveModal<TfrmBlobView>(inspect, [field] { TfrmBlobView::EditBlob(field); });
}

void Type(vmx::TVmxHexEditor &editor, qsizetype pos, const char *hexDigits)
{
    editor.SetCaret(pos, vmx::TVmxHexEditor::cHex);
    for (const char *c = hexDigits; *c; ++c)
        editor.TypeChar(QChar::fromLatin1(*c));
}

QString Quoted(const QByteArray &bytes, const char *type = "blob")
{
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex().toUpper()) + QStringLiteral("'|") + q(type);
}

} // namespace

TEST(BlobViewTest, ValueBeyondTheGridsLimitIsEditedAndWrittenWhole)
{
    ASSERT_LT(vmx::MaxBlobSize, 1000000);
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, zeroblob(1000000));"));
    EXPECT_FALSE(f.dataSet->HasFullData(f.field("c"))) << "the fixture must hold a value the grid cut";
    EXPECT_TRUE(EditBlob(f.field("c"), [](TfrmBlobView &form) {
        EXPECT_EQ(form.FHexEditor->Size(), 1000000);
        EXPECT_EQ(form.FStatusPanelSize->text(), q("1000000 bytes"));
        Type(*form.FHexEditor, 999999, "ab");
        EXPECT_EQ(form.FStatusPanelModified->text(), q(" Modified"));
        form.FOKButton->click();
    }));
    f.dataSet->Post();
    QByteArray expected(1000000, '\0');
    expected[999999] = char(0xAB);
    EXPECT_EQ(f.stored(), Quoted(expected));
}

TEST(BlobViewTest, BytesKeepTheirStorageClassAndEmptyBecomesNull)
{
    struct Case
    {
        const char *initial;
        std::function<void(TfrmBlobView &)> edit;
        const char *stored; // SQL for the expected quote(c) || '|' || typeof(c)
    };
    const Case cases[] = {
        // Bytes of a text stay text, bytes of a BLOB stay a BLOB.
        {"'abc'", [](TfrmBlobView &form) { Type(*form.FHexEditor, 3, "64"); }, "'''abcd''|text'"},
        {"x'0102'", [](TfrmBlobView &form) { Type(*form.FHexEditor, 0, "ff"); }, "'X''FF02''|blob'"},
        {"NULL", [](TfrmBlobView &form) { Type(*form.FHexEditor, 0, "00"); }, "'X''00''|blob'"},
        // Clearing makes the value NULL; an empty BLOB left as it was stays one.
        {"x'0102'", [](TfrmBlobView &form) { form.FClearButton->click(); }, "'NULL|null'"},
        {"x''", [](TfrmBlobView &) {}, "'X''''|blob'"},
        {"NULL", [](TfrmBlobView &) {}, "'NULL|null'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.initial);
        TableFixture f(q("create table t(id integer primary key, c); insert into t values(1, %1);").arg(q(c.initial)));
        EditBlob(f.field("c"), [&](TfrmBlobView &form) {
            c.edit(form);
            form.FOKButton->click();
        });
        if (f.dataSet->State() == vmx::dsEdit)
            f.dataSet->Post();
        EXPECT_EQ(f.stored(), f.db.db->GetStringValue(q("select %1").arg(q(c.stored))));
    }
}

TEST(BlobViewTest, CancelOrEditingBackToTheLoadedBytesWritesNothing)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, x'0a0b');"));
    EditBlob(f.field("c"), [](TfrmBlobView &form) {
        Type(*form.FHexEditor, 0, "ff");
        form.FCancelButton->click();
    });
    EditBlob(f.field("c"), [](TfrmBlobView &form) {
        Type(*form.FHexEditor, 0, "ff");
        Type(*form.FHexEditor, 0, "0a");
        EXPECT_TRUE(form.FStatusPanelModified->text().isEmpty());
        form.FOKButton->click();
    });
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    EXPECT_EQ(f.stored(), q("X'0A0B'|blob"));
}

TEST(BlobViewTest, EscapeClosesWithoutWritingAndTheStatusPanelsStandSideBySide)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, x'0a0b');"));
    bool shownAfterEscape = true;
    int result = -1;
    EditBlob(f.field("c"), [&](TfrmBlobView &form) {
        // The bar runs along the bottom edge and its panels stand apart inside it.
        EXPECT_EQ(form.FStatusBar->geometry().bottom(), form.rect().bottom());
        EXPECT_EQ(form.FStatusBar->width(), form.width());
        const QList<QLabel *> panels{form.FStatusPanelModified, form.FStatusPanelCursor, form.FStatusPanelFieldName,
                                     form.FStatusPanelSize};
        for (qsizetype i = 0; i < panels.size(); ++i) {
            EXPECT_TRUE(form.FStatusBar->rect().contains(panels[i]->geometry())) << panels[i]->objectName().toStdString();
            for (qsizetype j = i + 1; j < panels.size(); ++j)
                EXPECT_FALSE(panels[i]->geometry().intersects(panels[j]->geometry()))
                    << panels[i]->objectName().toStdString() << " and " << panels[j]->objectName().toStdString();
        }
        // Escape in the text column is no character to type: it cancels the edit.
        Type(*form.FHexEditor, 0, "ff");
        QTest::keyClick(form.FHexEditor, Qt::Key_Tab);
        QTest::keyClick(form.FHexEditor, Qt::Key_Escape);
        shownAfterEscape = form.isVisible();
        result = form.result();
    });
    EXPECT_FALSE(shownAfterEscape);
    EXPECT_EQ(result, vmx::mrCancel);
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    EXPECT_EQ(f.stored(), q("X'0A0B'|blob"));
}

TEST(BlobViewTest, ReadOnlyValueCanBeSavedAndCopiedButNotChanged)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, x'6869');"));
    f.dataSet->SetReadOnly(true);
    testing_support::TempDir dir;
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = dir.file(q("out.bin"));
    ScopedService<vmx::IOpenDialog> service(dialog);
    EditBlob(f.field("c"), [](TfrmBlobView &form) {
        EXPECT_FALSE(form.FLoadButton->isEnabled());
        EXPECT_FALSE(form.FClearButton->isEnabled());
        EXPECT_FALSE(form.FPasteButton->isEnabled());
        EXPECT_FALSE(form.FFileDragDrop->AcceptDrag());
        EXPECT_TRUE(form.FHexEditor->ReadOnly());
        EXPECT_FALSE(form.FCopyButton->isEnabled());
        form.FHexEditor->Select(0, 1);
        EXPECT_TRUE(form.FCopyButton->isEnabled()) << "the selection enables Copy as it changes";
        form.FSaveButton->click();
        Type(*form.FHexEditor, 0, "00");
        form.FOKButton->click();
    });
    EXPECT_EQ(dialog->title, q("Save to file"));
    EXPECT_EQ(dialog->filter, q("All files (*.*)|*.*"));
    EXPECT_TRUE(dialog->options.testFlag(vmx::ofOverwritePrompt));
    QFile saved(dir.file(q("out.bin")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("hi"));
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    EXPECT_EQ(f.stored(), q("X'6869'|blob"));
}

TEST(BlobViewTest, LoadedFileReplacesTheBytesAndLoadingThenClearingAnEmptyValueWritesNothing)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, NULL), (2, x'01');"));
    testing_support::TempDir dir;
    QFile file(dir.file(q("in.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x00\xff", 2));
    file.close();
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = file.fileName();
    ScopedService<vmx::IOpenDialog> service(dialog);
    EditBlob(f.field("c"), [](TfrmBlobView &form) {
        form.FLoadButton->click();
        EXPECT_EQ(form.FHexEditor->AsBytes(), QByteArray("\x00\xff", 2));
        form.FClearButton->click();
        form.FOKButton->click();
    });
    EXPECT_EQ(dialog->title, q("Load from file"));
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    f.dataSet->Next();
    EditBlob(f.field("c"), [](TfrmBlobView &form) {
        form.FLoadButton->click();
        form.FOKButton->click();
    });
    f.dataSet->Post();
    EXPECT_EQ(f.stored("c", "id = 2"), q("X'00FF'|blob"));
}

TEST(BlobViewTest, OuterScrollBarFollowsTheEditorsRows)
{
    EXPECT_EQ(TfrmBlobView::LargeChangeFor(100), 10);
    EXPECT_EQ(TfrmBlobView::LargeChangeFor(30), 6);
    EXPECT_EQ(TfrmBlobView::LargeChangeFor(10000000), 32767);

    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, x'01'), (2, zeroblob(16000));"));
    TfrmBlobView small;
    small.LoadField(f.field("c"));
    small.show();
    EXPECT_FALSE(small.FScrollBar->isVisible());

    f.dataSet->Next();
    TfrmBlobView large;
    large.LoadField(f.field("c"));
    large.show();
    ASSERT_TRUE(large.FScrollBar->isVisible());
    EXPECT_EQ(large.FScrollBar->pageStep(), 100);
    EXPECT_EQ(large.FScrollBar->maximum(), large.FHexEditor->RowCount() - large.FHexEditor->VisibleRowCount());
    // Scrolling either one moves the other.
    large.FHexEditor->SetCaret(8000, vmx::TVmxHexEditor::cHex);
    EXPECT_EQ(large.FScrollBar->value(), large.FHexEditor->TopRow());
    EXPECT_GT(large.FScrollBar->value(), 0);
    large.FScrollBar->setValue(3);
    EXPECT_EQ(large.FHexEditor->TopRow(), 3);
}

TEST(BlobViewTest, RecordBeingInsertedOpensEmptyAndOneBeingEditedReadsItsValueWhole)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, zeroblob(200000));"));
    f.dataSet->Append();
    EditBlob(f.field("c"), [](TfrmBlobView &form) {
        EXPECT_EQ(form.FHexEditor->Size(), 0);
        Type(*form.FHexEditor, 0, "7f");
        form.FOKButton->click();
    });
    f.dataSet->Post();
    EXPECT_EQ(f.stored("c", "id = 2"), q("X'7F'|blob"));

    // A value the page left out is read whole by the row's stored key, also while the row is
    // being edited; the editor cancelled, it stays as stored.
    f.dataSet->First();
    f.dataSet->Edit();
    EditBlob(f.field("c"), [](TfrmBlobView &form) {
        EXPECT_EQ(form.FHexEditor->Size(), 200000);
        form.FCancelButton->click();
    });
    f.dataSet->Cancel();
    EXPECT_EQ(f.db.db->GetStringValue(q("select length(c) || typeof(c) || (c = zeroblob(200000)) from t where id = 1")),
              q("200000blob1"));
}
