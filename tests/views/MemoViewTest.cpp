// The text editor on a real table: what OK writes back (and what it leaves alone), line breaks
// and characters kept, files saved and loaded, read-only values and the status bar.
#include "FakeDialogs.h"
#include "PingingUser.h"
#include "ScopedService.h"
#include "SlowPipes.h"
#include "Taviro.MemoView.h"
#include "ValueEditorTestSupport.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Button.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ControlTools.h"
#include "Vmx.Memo.h"
#include "Vmx.UISettings.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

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

// Writes 8 MB of short lines (UTF-8 with CR LF breaks, some with characters beyond ASCII) and
// answers them.
QByteArray WriteShortLines(const QString &fileName)
{
    QByteArray bytes;
    for (int line = 0; bytes.size() < (8 << 20); ++line)
        bytes += QByteArray::number(line) + (line % 7 ? " short line" : " ligne \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80") + "\r\n";
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return bytes;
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

// The text the editor gives back (OK, Save, the status bar) follows every kind of edit of its
// control: keys at the start, inside and at the end, a selection across lines replaced or
// deleted, pastes of several lines, characters beyond the basic plane, Clear, undo and redo,
// on a text the editor took from a file as on one it loaded from the field. Edits drawn from a
// printed seed.
TEST(MemoViewTest, TextFollowsEveryEditOfTheControl)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'ab' || char(13, 10) || 'cd');"));
    testing_support::TempDir dir;
    QFile file(dir.file(q("small.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("first line\nsecond \xf0\x9f\x98\x80 line\n\nlast");
    file.close();
    const quint32 seed = 107;
    std::cout << "seed " << seed << std::endl;
    QRandomGenerator random(seed);
    const QString pieces[] = {q("x"), q("\n"), q("😀"), q("two\nlines"), q("é\u00a0"), q("\n\n"), q("tail 😀\n")};
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "taken from a file" : "loaded from the field");
        TfrmMemoView form;
        form.LoadField(f.field("c"));
        if (fromFile)
            form.LoadFromFile(file.fileName());
        QPlainTextEdit &memo = *form.FDataMemo;
        for (int i = 0; i < 300; ++i) {
            QTextCursor cursor = memo.textCursor();
            const int length = memo.document()->characterCount() - 1;
            // A position as the caret reaches it: never inside a surrogate pair.
            const auto at = [&] {
                const int n = int(random.bounded(length + 1));
                return n > 0 && memo.document()->characterAt(n - 1).isHighSurrogate() ? n - 1 : n;
            };
            const int kind = int(random.bounded(8));
            if (kind == 0) {
                cursor.movePosition(random.bounded(2) ? QTextCursor::Start : QTextCursor::End);
                memo.setTextCursor(cursor);
                QTest::keyClicks(&memo, q("k"));
                memo.insertPlainText(q("😀"));
            } else if (kind == 1) {
                cursor.setPosition(at());
                memo.setTextCursor(cursor);
                QTest::keyClick(&memo, random.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
            } else if (kind == 2) {
                cursor.setPosition(at());
                cursor.setPosition(at(), QTextCursor::KeepAnchor);
                memo.setTextCursor(cursor);
                memo.insertPlainText(pieces[random.bounded(int(std::size(pieces)))]);
            } else if (kind == 3) {
                cursor.setPosition(at());
                cursor.setPosition(at(), QTextCursor::KeepAnchor);
                memo.setTextCursor(cursor);
                QTest::keyClick(&memo, Qt::Key_Return);
            } else if (kind == 4) {
                memo.undo();
            } else if (kind == 5) {
                memo.redo();
            } else if (kind == 6 && random.bounded(10) == 0) {
                form.FClearButton->click();
            } else {
                cursor.setPosition(at());
                memo.setTextCursor(cursor);
                QTest::keyClick(&memo, Qt::Key_Space);
            }
            const QString typed = vmx::TextAsTyped(*memo.document());
            ASSERT_EQ(form.Text(), typed) << "after edit " << i << " of kind " << kind;
            ASSERT_EQ(form.FStatusPanelSize->text(), q("%1 chars").arg(typed.toUcs4().size())) << "after edit " << i;
        }
    }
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

// A value of the cell opens in the editor as SQLite holds it: shown with LF breaks, unmodified,
// loaded past the reach of undo; typed into, it is written back with its own breaks, by
// SQLite's comparison. A large one opens without keeping the window waiting for long: the bound,
// in the window thread's own time, is a guard against the control laying the text out as it
// goes in (some 16 s on a loaded machine in the checked build, where the value now takes about
// 5 s).
TEST(MemoViewTest, ValueOfTheCellOpensShownAsStoredAndLargeWithoutKeepingTheWindowWaiting)
{
    // Lines of SQLite's making, as the file test writes them: CR LF breaks, an accented letter
    // and an emoji on every seventh.
    const auto shortLines = [](int lines) {
        return q("(with recursive n(i) as (select 0 union all select i + 1 from n where i < %1) "
                 "select group_concat(i || case when i % 7 then ' short line' else ' ligne été 😀' end, "
                 "char(13, 10)) from n)")
            .arg(lines - 1);
    };
    struct Case
    {
        const char *name;
        QString value; // SQL expression
    };
    const Case cases[] = {
        {"emoji", q("'😀' || char(13, 10) || 'é😀x'")},
        {"100 KB", shortLines(6000)},
        {"8 MB", shortLines(480000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, %1);").arg(c.value));
        const QString stored = f.db.db->GetStringValue(q("select c from t"));
        const testsupport::TWindowThreadTime opening;
        double openMs = -1;
        EXPECT_TRUE(EditText(f.field("c"), [&](TfrmMemoView &form) {
            openMs = opening.OwnMs();
            QString shown = stored;
            shown.replace(q("\r\n"), q("\n"));
            EXPECT_TRUE(form.Text() == shown) << form.Text().size() << " characters of " << shown.size();
            EXPECT_EQ(form.FDataMemo->toPlainText().size(), shown.size());
            EXPECT_EQ(form.FStatusPanelSize->text(), q("%1 chars").arg(shown.toUcs4().size()));
            EXPECT_TRUE(form.FStatusPanelModified->text().isEmpty());
            QTest::keyClick(form.FDataMemo, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(form.FDataMemo, q("!"));
            EXPECT_EQ(form.FStatusPanelModified->text(), q(" Modified"));
            // Undo takes the typing back, and no further: the value loaded stays.
            QTest::keyClick(form.FDataMemo, Qt::Key_Z, Qt::ControlModifier);
            QTest::keyClick(form.FDataMemo, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(form.Text() == shown);
            EXPECT_TRUE(form.FStatusPanelModified->text().isEmpty());
            // An emoji as an input method gives it, which QTest's keys cannot.
            QKeyEvent emoji(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, q("😀"));
            QApplication::sendEvent(form.FDataMemo, &emoji);
            form.FOKButton->click();
        }));
        // In the window thread's own time, which a loaded machine stretches far less than the
        // wall's: 5 to 11 s for the 8 MB value in this build, at loads up to 30.
        EXPECT_LT(openMs, 15000.0);
        std::cout << c.name << ": opened in " << openMs << " ms of the window thread's own time" << std::endl;
        f.dataSet->Post();
        EXPECT_EQ(f.stored(), f.db.db->GetStringValue(q("select quote(%1 || '😀') || '|text'").arg(c.value)));
    }
}

// A large file of short lines (UTF-8 with CR LF breaks and characters beyond ASCII) is read,
// decoded and put into the editor with the window answering and the bar telling how far the
// load is; the value posted is the file's text as decoded, by SQLite's comparison.
TEST(MemoViewTest, LargeFileIsLoadedWithTheWindowAnsweringAndPostedAsDecoded)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'x');"));
    testing_support::TempDir dir;
    const QByteArray bytes = WriteShortLines(dir.file(q("large.txt")));
    const QString decoded = QString::fromUtf8(bytes);
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = dir.file(q("large.txt"));
    ScopedService<vmx::IOpenDialog> service(dialog);
    vmx::SetServedWorkStopDelay(0);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    EditText(f.field("c"), [&](TfrmMemoView &form) {
        const QStringList captions = CaptionsWhileClicking(*form.FLoadButton);
        ASSERT_FALSE(captions.isEmpty());
        ExpectLoadProgress(captions);
        EXPECT_EQ(form.FStatusPanelSize->text(), q("%1 chars").arg(decoded.toUcs4().size() - bytes.count("\r\n")));
        EXPECT_EQ(form.FStatusPanelModified->text(), q(" Modified"));
        EXPECT_EQ(form.LineBreak(), q("\r\n"));
        form.FOKButton->click();
    });
    f.dataSet->Post();
    EXPECT_EQ(StoredAgainst(f.db, decoded), q("%1|text|1").arg(decoded.toUcs4().size()));
}

// A file that comes slowly is loaded with the window answering; Stop leaves the editor's text as
// it was, which OK then leaves in the file.
TEST(MemoViewTest, SlowFileIsLoadedWithTheWindowAnsweringAndStopKeepsTheText)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'a' || char(10) || 'b');"));
    testing_support::TempDir dir;
    // Without Stop the load would last about 2.5 seconds.
    SlowSource source(dir.file(q("slow.txt")), 16 << 20);
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = dir.file(q("slow.txt"));
    ScopedService<vmx::IOpenDialog> service(dialog);
    vmx::SetServedWorkStopDelay(200);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    EditText(f.field("c"), [&](TfrmMemoView &form) {
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.during([&] { form.FLoadButton->click(); });
        EXPECT_TRUE(user.stopPressed);
        EXPECT_LT(user.worstMs, 500.0) << user.actionMs << " ms";
        EXPECT_LT(source.written(), 16 << 20);
        EXPECT_EQ(form.Text(), q("a\nb"));
        EXPECT_EQ(form.FStatusPanelSize->text(), q("3 chars"));
        EXPECT_TRUE(form.FStatusPanelModified->text().isEmpty());
        form.FOKButton->click();
    });
    EXPECT_EQ(f.stored(), f.db.db->GetStringValue(q("select quote('a' || char(10) || 'b') || '|text'")));
}

// The same large text, once shown, is left alone, looked over to its end, typed into, saved
// and written back with the window answering all the while: a user who pings it is served
// within a second at every step (the window of a loaded machine answers in tens of
// milliseconds; the write-back into the record, after the editor has closed, takes a few tenths
// of a second in the checked build). A save stopped leaves the file as it was; the file saved
// and the value posted are the edited text with the file's line breaks.
TEST(MemoViewTest, LargeTextKeepsTheWindowAnsweringWhileShownEditedAndSaved)
{
    TableFixture f(q("create table t(id integer primary key, c text); insert into t values(1, 'x');"));
    testing_support::TempDir dir;
    const QByteArray bytes = WriteShortLines(dir.file(q("large.txt")));
    const QString saved = dir.file(q("saved.txt"));
    {
        QFile old(saved);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("what the file held");
    }
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = dir.file(q("large.txt"));
    ScopedService<vmx::IOpenDialog> service(dialog);
    vmx::SetServedWorkStopDelay(0);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    QStringList waits;
    const auto step = [&waits](const char *name, const std::function<void()> &action) {
        testsupport::TPingingUser user(nullptr);
        user.during(action);
        waits << q("%1: %2 ms").arg(q(name)).arg(user.worstMs, 0, 'f', 0);
        return user.worstMs;
    };
    constexpr double answerMs = 1000;
    testsupport::TPingingUser whole(nullptr);
    whole.during([&] {
        EditText(f.field("c"), [&](TfrmMemoView &form) {
            EXPECT_LT(step("load", [&] { form.FLoadButton->click(); }), answerMs);
            EXPECT_LT(step("shown", [] { QTest::qWait(1500); }), answerMs);
            EXPECT_LT(step("to the end", [&] { QTest::keyClick(form.FDataMemo, Qt::Key_End, Qt::ControlModifier); }),
                      answerMs);
            EXPECT_LT(step("typed", [&] { QTest::keyClicks(form.FDataMemo, q("tail")); }), answerMs);
            dialog->chosen = saved;
            {
                testsupport::TPingingUser stopping(&testsupport::TPingingUser::servedWorkStop);
                stopping.during([&] { form.FSaveButton->click(); });
                EXPECT_TRUE(stopping.stopPressed);
                EXPECT_LT(stopping.worstMs, answerMs) << "stopped save";
                EXPECT_EQ(FileBytes(saved), QByteArray("what the file held"));
                EXPECT_EQ(form.FStatusPanelModified->text(), q(" Modified"));
            }
            const QStringList captions = CaptionsWhileClicking(*form.FSaveButton);
            const QRegularExpression progress(q("^Saving file\u2026( (\\d+)%)?$"));
            for (const QString &caption : captions)
                EXPECT_TRUE(progress.match(caption).hasMatch()) << caption.toStdString();
            EXPECT_EQ(FileBytes(saved), bytes + "tail");
            form.FOKButton->click();
        });
    });
    EXPECT_LT(whole.worstMs, 2 * answerMs) << "with the write-back and the editor's end";
    std::cout << waits.join(q(", ")).toStdString() << ", in all " << whole.worstMs << " ms" << std::endl;
    f.dataSet->Post();
    const QString edited = QString::fromUtf8(bytes + "tail");
    EXPECT_EQ(StoredAgainst(f.db, edited), q("%1|text|1").arg(edited.toUcs4().size()));
}
