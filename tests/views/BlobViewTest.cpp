// The hex editor on a real table: values larger than the grid's limit read and written whole,
// the storage class kept, empty and NULL values, Cancel, read-only values, the outer scroll bar,
// and large or slow files loaded with the window answering.
#include "FakeDialogs.h"
#include "PingingUser.h"
#include "ScopedService.h"
#include "SlowPipes.h"
#include "Taviro.BlobView.h"
#include "ValueEditorTestSupport.h"
#include "Vmx.BusyGate.h"
#include "Vmx.Button.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.HexEditor.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.StatusBar.h"
#include "Vmx.System.FileTools.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// A file that comes slowly is read apart: the window answers meanwhile, the Stop offered is
// pressed, and the editor then holds the value as it was, which OK leaves in the file.
TEST(BlobViewTest, SlowFileIsLoadedWithTheWindowAnsweringAndStopKeepsTheValue)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, x'0102');"));
    testing_support::TempDir dir;
    // Without Stop the load would last about 2.5 seconds.
    SlowSource source(dir.file(q("slow.bin")), 16 << 20);
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = dir.file(q("slow.bin"));
    ScopedService<vmx::IOpenDialog> service(dialog);
    vmx::SetServedWorkStopDelay(200);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    EditBlob(f.field("c"), [&](TfrmBlobView &form) {
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.during([&] { form.FLoadButton->click(); });
        EXPECT_TRUE(user.stopPressed);
        EXPECT_LT(user.worstMs, 500.0) << user.actionMs << " ms";
        EXPECT_LT(source.written(), 16 << 20);
        EXPECT_EQ(testsupport::TPingingUser::servedWorkStop(), nullptr);
        EXPECT_EQ(form.FHexEditor->AsBytes(), QByteArray("\x01\x02", 2));
        EXPECT_EQ(form.FStatusPanelSize->text(), q("2 bytes"));
        EXPECT_TRUE(form.FStatusPanelModified->text().isEmpty());
        form.FOKButton->click();
    });
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    EXPECT_EQ(f.stored(), q("X'0102'|blob"));
}

// A large file shows how far its load is while the window answers, and the value posted is the
// file's bytes, as SQLite compares them.
TEST(BlobViewTest, LargeFileIsLoadedWithItsProgressShownAndPostedByteForByte)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, x'0102');"));
    testing_support::TempDir dir;
    QByteArray bytes(64 << 20, Qt::Uninitialized);
    quint32 x = 2463534242u;
    char *out = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    QFile file(dir.file(q("large.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = file.fileName();
    ScopedService<vmx::IOpenDialog> service(dialog);
    // Stop is offered at once, so that the bar and its progress show from the start.
    vmx::SetServedWorkStopDelay(0);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    EditBlob(f.field("c"), [&](TfrmBlobView &form) {
        const QStringList captions = CaptionsWhileClicking(*form.FLoadButton);
        ASSERT_FALSE(captions.isEmpty());
        ExpectLoadProgress(captions);
        EXPECT_EQ(form.FStatusPanelSize->text(), q("%1 bytes").arg(bytes.size()));
        EXPECT_EQ(form.FStatusPanelModified->text(), q(" Modified"));
        form.FOKButton->click();
    });
    f.dataSet->Post();
    EXPECT_EQ(StoredAgainst(f.db, bytes), q("%1|blob|1").arg(bytes.size()));
}

// A file that cannot be read is reported with its name and the system's reason, and the editor
// keeps its value.
TEST(BlobViewTest, UnreadableFileIsReportedAndTheValueStays)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, x'0102');"));
    testing_support::TempDir dir;
    const QString missing = dir.file(q("missing.bin"));
    const QString folder = dir.path();
    TfrmBlobView form;
    form.LoadField(f.field("c"));
    for (const QString &name : {missing, folder}) {
        SCOPED_TRACE(name.toStdString());
        try {
            form.LoadFromFile(name);
            ADD_FAILURE() << "no error";
        } catch (const vmx::EFileError &e) {
            EXPECT_TRUE(e.message().startsWith(q("Cannot open file \"%1\". ").arg(name))) << e.message().toStdString();
            EXPECT_GT(e.message().size(), q("Cannot open file \"%1\". ").arg(name).size());
        }
        EXPECT_EQ(form.FHexEditor->AsBytes(), QByteArray("\x01\x02", 2));
    }
}

// The database file itself, which SQLite holds open, is read through the descriptor the
// process holds (closing one of its own would drop SQLite's locks): its bytes are the database
// as SQLite counts it.
TEST(BlobViewTest, DatabaseFileHeldOpenIsLoadedWhole)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, zeroblob(100000));"));
    TfrmBlobView form;
    form.LoadField(f.field("c"));
    form.LoadFromFile(f.db.file);
    const QByteArray bytes = form.FHexEditor->AsBytes();
    EXPECT_EQ(QString::number(bytes.size()),
              f.db.db->GetStringValue(q("select page_count * page_size from pragma_page_count, pragma_page_size")));
    EXPECT_TRUE(bytes.startsWith(QByteArray("SQLite format 3\0", 16)));
    EXPECT_EQ(f.stored("length(c)"), q("100000|integer"));
}

// A large value is written apart: the bar tells how far the save is while the window answers,
// and the file then holds SQLite's value byte for byte, in place of what it held before.
TEST(BlobViewTest, LargeValueIsSavedWithItsProgressShownAndTheFileHoldsSQLitesValue)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, randomblob(48 << 20));"));
    testing_support::TempDir dir;
    const QString target = dir.file(q("saved.bin"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("what the file held");
    }
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = target;
    ScopedService<vmx::IOpenDialog> service(dialog);
    vmx::SetServedWorkStopDelay(0);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    EditBlob(f.field("c"), [&](TfrmBlobView &form) {
        const QStringList captions = CaptionsWhileClicking(*form.FSaveButton);
        ASSERT_FALSE(captions.isEmpty());
        const QRegularExpression progress(q("^Saving file\u2026( (\\d+)%)?$"));
        for (const QString &caption : captions) {
            const QRegularExpressionMatch m = progress.match(caption);
            ASSERT_TRUE(m.hasMatch()) << caption.toStdString();
            EXPECT_LE(m.captured(2).toInt(), 100);
        }
        EXPECT_TRUE(form.FStatusPanelModified->text().isEmpty());
        form.FCancelButton->click();
    });
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(StoredAgainst(f.db, saved.readAll()), q("%1|blob|1").arg(48 << 20));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{q("saved.bin")});
}

// A save into a pipe that takes the bytes slowly (as a share over the network does) is stopped
// with the window answering; the pipe stays a pipe and the editor keeps its value.
TEST(BlobViewTest, SaveIntoASlowPipeIsStoppedWithTheWindowAnswering)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, zeroblob(16 << 20));"));
    testing_support::TempDir dir;
    const QString target = dir.file(q("slow.bin"));
    // Without Stop the save would last about 2.5 seconds.
    SlowSink sink(target, 16 << 20);
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = target;
    ScopedService<vmx::IOpenDialog> service(dialog);
    vmx::SetServedWorkStopDelay(200);
    const auto resetDelay = qScopeGuard([] { vmx::SetServedWorkStopDelay(1000); });
    EditBlob(f.field("c"), [&](TfrmBlobView &form) {
        testsupport::TPingingUser user(&testsupport::TPingingUser::servedWorkStop);
        user.during([&] { form.FSaveButton->click(); });
        EXPECT_TRUE(user.stopPressed);
        EXPECT_LT(user.worstMs, 500.0) << user.actionMs << " ms";
        EXPECT_EQ(testsupport::TPingingUser::servedWorkStop(), nullptr);
        EXPECT_EQ(form.FHexEditor->Size(), 16 << 20);
        form.FCancelButton->click();
    });
    EXPECT_LT(sink.read(), 16 << 20);
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(f.db.db->GetStringValue(q("select length(c) || typeof(c) from t where id = 1")), q("16777216blob"));
}

// A save that cannot create its file, or fails midway (the file grows beyond what the process
// may write), says so with the file's name and the system's reason, and leaves the folder as it
// was: the user's file unchanged, no temporary copy beside it.
TEST(BlobViewTest, FailedSaveIsReportedAndLeavesTheFileAsItWas)
{
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, randomblob(4 << 20));"));
    testing_support::TempDir dir;
    const QString existing = dir.file(q("kept.bin"));
    {
        QFile old(existing);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("what the file held");
    }
    TfrmBlobView form;
    form.LoadField(f.field("c"));
    struct Case
    {
        QString fileName;
        const char *message;
        rlim_t sizeLimit;
    };
    const Case cases[] = {
        {dir.file(q("no such folder/new.bin")), "Cannot create file \"%1\". ", RLIM_INFINITY},
        {existing, "Cannot write file \"%1\". ", rlim_t(1) << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName.toStdString());
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // Beyond the limit a write fails with EFBIG instead of the signal ending the process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = std::min(c.sizeLimit, before.rlim_max);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, oldHandler);
        });
        try {
            form.SaveToFile(c.fileName);
            ADD_FAILURE() << "no error";
        } catch (const vmx::EFileError &e) {
            const QString start = q(c.message).arg(c.fileName);
            EXPECT_TRUE(e.message().startsWith(start)) << e.message().toStdString();
            EXPECT_GT(e.message().size(), start.size());
        }
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("what the file held"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{q("kept.bin")});
}
