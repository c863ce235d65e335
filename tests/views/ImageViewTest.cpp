// The picture editor on a real table: pictures written back as the bytes they came as (never
// encoded again when only shown), NULL for no picture, files that are no pictures, saving in
// the picture's format, external editing through a watched temporary file, read-only values.
#include "FakeClipboard.h"
#include "FakeDialogs.h"
#include "ScopedService.h"
#include "Taviro.ImageView.h"
#include "ValueEditorTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.UI.DragDrop.h"
#include "Vmx.StatusBar.h"
#include "Vmx.UI.ImageTools.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

using taviro::TfrmImageView;
using namespace valueeditortest;

namespace {

// Goes through the static entry point, so loading the field, the modal loop and the write back on
// OK run as they do in the program. The inspect callback acts on the open form, and the table is
// checked once this call has returned.
bool EditImage(vmx::TField *field, const std::function<void(TfrmImageView &)> &inspect)
{
    return DriveModal<TfrmImageView>(inspect, [field] { TfrmImageView::EditImage(field); });
}

// Encodes a plain one-colour picture in memory. Tests give their pictures different sizes, so the
// size panel alone tells which one the form shows.
QByteArray Picture(const char *format, int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    // The buffer writes straight into bytes through the pointer, so the array returned below holds
    // what save() produced.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Builds the text that stored() gives for a blob: upper-case hex as an SQL literal, a bar, then
// the storage type. The single byte 00 becomes X'00'|blob.
QString Quoted(const QByteArray &bytes)
{
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex().toUpper()) + QStringLiteral("'|blob");
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. WriteOnly truncates an
// existing file, and the QFile destructor flushes and closes it, so the content is complete when
// the caller goes on.
void WriteFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A table whose row 1 holds the bytes as a BLOB.
struct PictureTable : TableFixture
{
    // The base constructor has already set up the table and data set with NULL in row 1, so the
    // bytes go in by an update and Refresh brings them into the data set.
    explicit PictureTable(const QByteArray &bytes)
        : TableFixture(q("create table t(id integer primary key, c blob); insert into t values(1, NULL);"))
    {
        // Hex digits need no quoting inside the literal. An empty array would give x'', a
        // zero-length blob and not NULL.
        db.db->Execute(QStringLiteral("update t set c = x'%1' where id = 1").arg(QString::fromLatin1(bytes.toHex())));
        dataSet->Refresh();
    }
};

} // namespace

TEST(ImageViewTest, ShownPictureIsNeverWrittenAndLoadedFileIsStoredAsItsBytes)
{
    // A JPEG encoded again would change; a GIF could not be written at all.
    const QByteArray jpeg = Picture("jpg", 40, 30);
    const QByteArray png = Picture("png", 20, 10, Qt::blue);
    testing_support::TempDir dir;
    WriteFile(dir.file(q("new.png")), png);
    auto dialog = std::make_shared<FakeFileDialog>();
    ScopedService<vmx::IOpenDialog> service(dialog);

    PictureTable f(jpeg);
    EXPECT_TRUE(EditImage(f.field("c"), [](TfrmImageView &form) {
        EXPECT_EQ(form.FStatusPanelFormat->text(), q("JPG"));
        EXPECT_EQ(form.FStatusPanelSize->text(), q("40x30"));
        EXPECT_EQ(form.Caption(), q("Image Editor: c"));
        EXPECT_FALSE(form.FOKButton->isEnabled()) << "nothing to write before a change";
        // A click on a disabled button does nothing in Qt, so the next line sets the OK result
        // itself to take the accepting way out with no change made.
        form.FOKButton->click();
        form.SetModalResult(vmx::mrOk);
    }));
    // Still in browse state: accepting an unchanged picture did not even put the row into edit
    // mode.
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    EXPECT_EQ(f.stored(), Quoted(jpeg));

    dialog->chosen = dir.file(q("new.png"));
    EditImage(f.field("c"), [](TfrmImageView &form) {
        form.FLoadButton->click();
        EXPECT_EQ(form.FStatusPanelFormat->text(), q("PNG"));
        EXPECT_EQ(form.FStatusPanelModified->text(), q(" Modified"));
        form.FOKButton->click();
    });
    EXPECT_TRUE(dialog->filter.startsWith(q("Image files (*.BMP, *.JPG")));
    // OK leaves the new value in the edited row; Post is what takes it to the table that stored()
    // reads.
    f.dataSet->Post();
    EXPECT_EQ(f.stored(), Quoted(png));
}

TEST(ImageViewTest, EmptyValueShowsNoPictureAndClearWritesNull)
{
    // Row 1 is a zero-length blob, which is not NULL, and row 2 is one byte that no picture format
    // accepts.
    TableFixture f(q("create table t(id integer primary key, c blob); insert into t values(1, x''), (2, x'00');"));
    EditImage(f.field("c"), [](TfrmImageView &form) {
        EXPECT_EQ(form.Caption(), q("c"));
        EXPECT_TRUE(form.FStatusPanelSize->text().isEmpty());
        EXPECT_EQ(form.FClearButton->toolTip(), q("Clear image"));
        EXPECT_FALSE(form.FOKButton->isEnabled());
        form.FClearButton->click();
        // Clearing counts as a change even though no picture was shown, since it turns x'' into
        // NULL.
        EXPECT_TRUE(form.FOKButton->isEnabled());
        form.FCancelButton->click();
    });
    EXPECT_EQ(f.stored(), q("X''|blob")) << "Cancel writes nothing";
    EditImage(f.field("c"), [](TfrmImageView &form) {
        form.FClearButton->click();
        form.FOKButton->click();
    });
    f.dataSet->Post();
    EXPECT_EQ(f.stored(), q("NULL|null"));
    // Bytes that are no picture stay as they are unless the user clears them.
    f.dataSet->Next();
    EditImage(f.field("c"), [](TfrmImageView &form) { form.FCancelButton->click(); });
    EXPECT_EQ(f.stored("c", "id = 2"), q("X'00'|blob"));
}

TEST(ImageViewTest, FileThatIsNoPictureLeavesTheValueAndSaysSo)
{
    const QByteArray png = Picture("png", 8, 8);
    PictureTable f(png);
    testing_support::TempDir dir;
    // The name ends in .png but the content is text, so a refusal must come from reading the bytes
    // and not from the extension.
    WriteFile(dir.file(q("notes.png")), "just text");
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = dir.file(q("notes.png"));
    ScopedService<vmx::IOpenDialog> service(dialog);
    auto messages = std::make_shared<RecordedMessages>();
    ScopedService<vmx::IMessageDialog> messageService(messages);
    EditImage(f.field("c"), [](TfrmImageView &form) {
        form.FLoadButton->click();
        EXPECT_FALSE(form.Modified());
        EXPECT_EQ(form.FStatusPanelFormat->text(), q("PNG"));
        form.FOKButton->click();
    });
    // ASSERT and not EXPECT, because last() below needs a message to be there.
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->last().contains(q("does not hold a picture"))) << messages->last().toStdString();
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    EXPECT_EQ(f.stored(), Quoted(png));
}

TEST(ImageViewTest, SaveWritesThePictureInItsOwnFormatAndExtension)
{
    const QByteArray png = Picture("png", 8, 8);
    PictureTable f(png);
    testing_support::TempDir dir;
    auto dialog = std::make_shared<FakeFileDialog>();
    dialog->chosen = dir.file(q("copy.dat"));
    ScopedService<vmx::IOpenDialog> service(dialog);
    TfrmImageView form;
    form.LoadField(f.field("c"));
    form.FSaveButton->click();
    EXPECT_EQ(dialog->filter, q("PNG files (*.PNG)|*.PNG"));
    // The chosen name was copy.dat; the file is looked for under copy.png, as the picture's own
    // extension replaces the typed one.
    QFile saved(dir.file(q("copy.png")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), png);
    EXPECT_FALSE(QFileInfo::exists(dir.file(q("copy.dat"))));

    EXPECT_EQ(TfrmImageView::SaveFilterOf(vmx::ifTIFF), q("TIFF files (*.TIF)|*.TIF"));
    EXPECT_EQ(TfrmImageView::ExtensionOf(vmx::ifTIFF), q(".tif"));
    // Without a picture Save asks nothing.
    form.ClearImage();
    // The save above already ran the dialog, so the counter is set back for zero to mean that it
    // was not opened again.
    dialog->executed = 0;
    form.FSaveButton->click();
    EXPECT_EQ(dialog->executed, 0);
}

TEST(ImageViewTest, ExternalSavesComeBackOnceAfterTheLastAndTheTemporaryFileGoesAtClose)
{
    const QByteArray jpeg = Picture("jpg", 16, 16);
    const QByteArray edited = Picture("png", 30, 20, Qt::green);
    PictureTable f(jpeg);
    QStringList opened;
    // The opener stands in for starting a real program and captures the local list by reference,
    // so it has to be taken out again before the test ends.
    taviro::SetExternalOpener([&](const QString &fileName, bool openWith) {
        opened << fileName + (openWith ? q(" with") : QString());
    });
    QString temporary;
    EditImage(f.field("c"), [&](TfrmImageView &form) {
        form.FOpenButton->click();
        temporary = form.ExternalFileName();
        ASSERT_EQ(opened, QStringList{temporary});
        EXPECT_TRUE(temporary.endsWith(q(".jpg")));
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), jpeg);
        file.close();
        EXPECT_TRUE(form.Watching());
        // Two saves in quick succession: a half-written file first, then the whole picture.
        WriteFile(temporary, edited.left(20));
        // The first 20 bytes of a PNG reach only to the width in its header chunk, so the earlier
        // write cannot be decoded. Modified() must come from this complete one.
        WriteFile(temporary, edited);
        EXPECT_TRUE(testing_support::waitUntil([&] { return form.Modified(); }));
        // The size changes from 16x16 to 30x20, although the temporary file still has its .jpg
        // name while holding a PNG.
        EXPECT_EQ(form.FStatusPanelSize->text(), q("30x20"));
        // A second external edit reuses the file.
        form.FOpenWithButton->click();
        EXPECT_EQ(opened.last(), temporary + q(" with"));
        form.FOKButton->click();
    });
    taviro::SetExternalOpener({});
    // Guards the next check: an empty name would not exist either, and the deletion would seem
    // proven.
    EXPECT_FALSE(temporary.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(temporary));
    f.dataSet->Post();
    EXPECT_EQ(f.stored(), Quoted(edited));
}

TEST(ImageViewTest, ReadOnlyValueOpensExternallyWithoutWatching)
{
    PictureTable f(Picture("png", 8, 8));
    f.dataSet->SetReadOnly(true);
    int opened = 0;
    taviro::SetExternalOpener([&](const QString &, bool) { ++opened; });
    EditImage(f.field("c"), [&](TfrmImageView &form) {
        EXPECT_FALSE(form.FLoadButton->isEnabled());
        EXPECT_FALSE(form.FClearButton->isEnabled());
        EXPECT_FALSE(form.FPasteButton->isEnabled());
        EXPECT_FALSE(form.FFileDragDrop->AcceptDrag());
        form.FOpenButton->click();
        EXPECT_FALSE(form.Watching());
        // Called directly to get past the disabled button; even with an OK result the read-only
        // value must stay.
        form.ClearImage();
        form.SetModalResult(vmx::mrOk);
    });
    taviro::SetExternalOpener({});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(f.dataSet->State(), vmx::dsBrowse);
    // The last five characters are the bar and the storage type; a cleared value would end in
    // |null.
    EXPECT_EQ(f.stored().right(5), q("|blob"));
}

TEST(ImageViewTest, PastedBitmapIsStoredAsABitmapAndDropsOfTwoFilesOrNoPictureAreRefused)
{
    PictureTable f(Picture("png", 8, 8));
    testing_support::TempDir dir;
    WriteFile(dir.file(q("a.png")), Picture("png", 4, 4));
    WriteFile(dir.file(q("b.txt")), "text");
    auto clipboard = std::make_shared<MemoryClipboard>();
    ScopedService<vmx::IClipboard> service(clipboard);
    EditImage(f.field("c"), [&](TfrmImageView &form) {
        // The same good picture twice, so the number of files is the only ground for refusing it.
        form.FileDrop(&form, QPoint(), {dir.file(q("a.png")), dir.file(q("a.png"))});
        form.FileDrop(&form, QPoint(), {dir.file(q("b.txt"))});
        EXPECT_FALSE(form.Modified());
        QImage image(5, 3, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        clipboard->SetImage(image);
        form.FPasteButton->click();
        EXPECT_EQ(form.FStatusPanelFormat->text(), q("BMP"));
        EXPECT_EQ(form.FStatusPanelSize->text(), q("5x3"));
        // Copy hands the picture on as it shows.
        form.FCopyButton->click();
        EXPECT_EQ(clipboard->image.size(), QSize(5, 3));
        form.FOKButton->click();
    });
    f.dataSet->Post();
    // Only the start is compared, because a pasted image brings no file bytes of its own to match;
    // the former PNG would begin with X'8950.
    EXPECT_TRUE(f.stored().startsWith(q("X'424D"))) << "a bitmap file starts with BM";
}
