// The text editor on a real table: what OK writes back (and what it leaves alone), line breaks
// and characters kept, files saved and loaded, read-only values and the status bar.
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.MemoView.h"
#include "ValueEditorTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.CheckBox.h"
#include "Vmx.Memo.h"
#include "Vmx.UISettings.h"

#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

using taviro::TfrmMemoView;
using namespace valueeditortest;

namespace {

bool EditText(vmx::TField *field, const std::function<void(TfrmMemoView &)> &inspect)
{
    return DriveModal<TfrmMemoView>(inspect, [field] { TfrmMemoView::EditText(field); });
}

QByteArray FileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(MemoViewTest, OkWritesTheChangedTextWithTheValuesLineBreaksAsText)
{
    struct Case
    {
        const char *initial; // SQL literal
        const char *typed;   // the editor's whole text after the user's edit (LF breaks)
        const char *stored;  // quote(c)|typeof(c) after OK and post
    };
    const Case cases[] = {
        // CR LF and characters beyond ASCII (a no-break space, an accented letter, an emoji).
        {"'a' || char(13, 10) || 'b' || char(160) || 'é😀'", "a\nb\u00a0é😀\nc",
         "'a' || char(13, 10) || 'b' || char(160) || 'é😀' || char(13, 10) || 'c'"},
        {"'x' || char(13) || 'y'", "x\ny\nz", "'x' || char(13) || 'y' || char(13) || 'z'"},
        {"'x' || char(10) || 'y'", "x\nz", "'x' || char(10) || 'z'"},
        // NULL and a number both become text; cleared text is the empty string, not NULL.
        {"NULL", "new", "'new'"},
        {"42", "43", "'43'"},
        {"'gone'", "", "''"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.initial);
        TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, %1);").arg(q(c.initial)));
        EXPECT_TRUE(EditText(f.field("c"), [&](TfrmMemoView &form) {
            form.SetText(q(c.typed));
            EXPECT_EQ(form.FStatusPanelModified->text(), q(" Modified"));
            form.FOKButton->click();
        }));
        EXPECT_EQ(f.dataSet->State(), vmx::dsEdit) << "the editor leaves posting to the record's owner";
        f.dataSet->Post();
        EXPECT_EQ(f.stored(), f.db.db->GetStringValue(q("select quote(%1) || '|text'").arg(q(c.stored))));
    }
}

TEST(MemoViewTest, CancelAndUnchangedTextWriteNothing)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'a' || char(13, 10) || 'b'), (2, NULL);"));
    // Cancel after typing, Esc, and OK on the text as loaded (its CR LF shown as LF).
    EditText(f.field("c"), [](TfrmMemoView &form) {
        form.SetText(q("changed"));
        form.FCancelButton->click();
    });
    EditText(f.field("c"), [](TfrmMemoView &form) {
        form.SetText(q("changed"));
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(form.FDataMemo, &esc);
    });
    EditText(f.field("c"), [](TfrmMemoView &form) {
        EXPECT_EQ(form.Text(), q("a\nb"));
        EXPECT_TRUE(form.FStatusPanelModified->text().isEmpty());
        form.FOKButton->click();
    });
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    // NULL opens as an empty text, and OK without typing keeps it NULL.
    f.dataSet->Next();
    EditText(f.field("c"), [](TfrmMemoView &form) {
        EXPECT_EQ(form.Text(), QString());
        form.FOKButton->click();
    });
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    EXPECT_EQ(f.stored(), f.db.db->GetStringValue(q("select quote('a' || char(13, 10) || 'b') || '|text'")));
    EXPECT_EQ(f.stored("c", "id = 2"), q("NULL|null"));
}

TEST(MemoViewTest, ReadOnlyDataSetOpensReadOnlyAndSaveStillWorks)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'ro');"));
    f.dataSet->SetReadOnly(true);
    testing_support::TempDir dir;
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = dir.file(q("out.txt"));
    ScopedService<vmx::IOpenDialog> service(dialog);
    EXPECT_TRUE(EditText(f.field("c"), [](TfrmMemoView &form) {
        EXPECT_TRUE(form.ReadOnly());
        EXPECT_FALSE(form.FLoadButton->isEnabled());
        EXPECT_FALSE(form.FClearButton->isEnabled());
        EXPECT_TRUE(form.FDataMemo->isReadOnly());
        EXPECT_FALSE(form.FFileDragDrop->AcceptDrag());
        form.FSaveButton->click();
        form.SetText(q("typed anyway"));
        form.FOKButton->click();
    }));
    EXPECT_EQ(FileBytes(dir.file(q("out.txt"))), QByteArray("ro"));
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    EXPECT_EQ(f.stored(), q("'ro'|text"));
}

TEST(MemoViewTest, FilesAreSavedAsPlainUtf8WithTheValuesBreaksAndLoadedInTheirEncoding)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'ä' || char(13, 10) || 'b');"));
    testing_support::TempDir dir;
    TfrmMemoView form;
    form.LoadField(f.field("c"));
    form.SaveToFile(dir.file(q("saved.txt")));
    EXPECT_EQ(FileBytes(dir.file(q("saved.txt"))), QByteArray("\xc3\xa4\r\nb"));

    // A UTF-16 file with a byte-order mark; its LF breaks become the value's CR LF on OK.
    QFile utf16(dir.file(q("in.txt")));
    ASSERT_TRUE(utf16.open(QIODevice::WriteOnly));
    utf16.write(QByteArray("\xff\xfe", 2));
    const QString text = q("ö\nz");
    utf16.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    utf16.close();
    form.LoadFromFile(utf16.fileName());
    EXPECT_EQ(form.Text(), q("ö\nz"));
    form.ApplyToField();
    f.dataSet->Post();
    EXPECT_EQ(f.stored(), f.db.db->GetStringValue(q("select quote('ö' || char(13, 10) || 'z') || '|text'")));
}

TEST(MemoViewTest, WrapTestDecidesTheScrollBarsAndTheCaretShowsLineAndColumnFromOne)
{
    TableFixture f(q("create table t(id integer primary key, c text);"
                     "insert into t values(1, printf('%.250c', 'x')),"
                     " (2, printf('%.99c', 'x') || ' ' || printf('%.99c', 'y') || ' ' || printf('%.50c', 'z'));"));
    TfrmMemoView unbroken;
    unbroken.LoadField(f.field("c"));
    unbroken.SetWordWrap(true);
    EXPECT_EQ(unbroken.FDataMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(unbroken.FStatusPanelSize->text(), q("250 chars"));
    EXPECT_EQ(unbroken.FStatusPanelCursor->text(), q("1: 1"));
    EXPECT_EQ(unbroken.FStatusPanelFieldName->text(), q("c"));

    f.dataSet->Next();
    TfrmMemoView blanks;
    blanks.LoadField(f.field("c"));
    blanks.SetWordWrap(true);
    EXPECT_EQ(blanks.FDataMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    blanks.SetWordWrap(false);
    EXPECT_EQ(blanks.FDataMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // The caret column counts an emoji as one character.
    blanks.SetText(q("ab\n😀c"));
    QTextCursor cursor = blanks.FDataMemo->textCursor();
    cursor.movePosition(QTextCursor::End);
    blanks.FDataMemo->setTextCursor(cursor);
    EXPECT_EQ(blanks.FStatusPanelCursor->text(), q("2: 3"));
    EXPECT_EQ(blanks.FStatusPanelSize->text(), q("5 chars"));
}

TEST(MemoViewTest, WordWrapChoiceIsRememberedForTheNextEditor)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'w');"));
    const bool before = vmx::GetVmxUISettings()->GetWordWrap();
    EditText(f.field("c"), [&](TfrmMemoView &form) {
        EXPECT_EQ(form.WordWrap(), before);
        form.FWordWrapCheckBox->click();
        form.FCancelButton->click();
    });
    EXPECT_EQ(vmx::GetVmxUISettings()->GetWordWrap(), !before);
    EditText(f.field("c"), [&](TfrmMemoView &form) { EXPECT_EQ(form.WordWrap(), !before); });
    vmx::GetVmxUISettings()->SetWordWrap(before);
}
