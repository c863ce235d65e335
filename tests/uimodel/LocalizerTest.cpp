/*
 * Tests the dictionary of translated texts: how a line of a language file is read, how a text is
 * looked up and what replaces a missing one, how duplicates are treated, and how arguments are
 * filled in. The tests write their own language files in a temporary folder and load them into a
 * local TLocalizer. The last test uses the program-wide localizer instead, so it has to restore
 * the language and the current folder when it ends.
 */
#include "TestSupport.h"

#include "Vmx.Localizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace vmx;
using testing_support::exceptionMessage;
using testing_support::TempDir;

namespace {

void writeFile(const QString &path, const QString &text, QStringConverter::Encoding encoding = QStringConverter::Utf8,
               bool bom = false)
{
    QFile file(path);
    // ASSERT_TRUE leaves only this helper, not the calling test, and needs a function that returns
    // void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    file.write(encoder(text));
}

} // namespace

TEST(Localizer, LineValues)
{
    // The value is what follows the first "=", so "TextID=a=b" gives "a=b". Outer blanks are cut
    // first, then one enclosing pair of quotes, whose inner blanks stay. A single quote is no pair
    // and is kept, and a line without "=" gives an empty value.
    const struct
    {
        const char *line;
        const char *value;
    } cases[] = {
        {"Text=  Hallo Welt \t", "Hallo Welt"},
        {"Text=\"  padded  \"", "  padded  "},
        {"Text=\"", "\""},
        {"Text=\"\"", ""},
        {"TextID=a=b", "a=b"},
        {"Text", ""},
        {"Text = spaced", "spaced"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LanguageLineValue(QString::fromUtf8(c.line)), QString::fromUtf8(c.value)) << c.line;
}

TEST(Localizer, FilesAndFallbacks)
{
    TempDir dir;
    // Holds the odd cases of the format. The second Language line has no effect, since French
    // never appears among the languages. The indented TextID is not taken as an id, so the Text
    // after it belongs to nothing and does not overwrite "Open".
    writeFile(dir.file("de.lng"), "; German\r\n"
                                  "Language=German\r\n"
                                  "Language=French\r\n"
                                  "TextID=Open\r\n"
                                  "Text=Öffnen\r\n"
                                  " TextID=Indented\r\n"
                                  "Text=ignored without an id\r\n"
                                  "TextID=Save\r\n"
                                  "Text=\r\n"
                                  "TextID=Close\r\n"
                                  "Text=\" Schließen \"\r\n");
    // Differs from the German file in encoding and line ends: UTF-16 with a byte order mark and
    // bare line feeds.
    writeFile(dir.file("en.lng"), "Language=English\nTextID=Save\nText=Store\nTextID=Quit\nText=Exit\n",
              QStringConverter::Utf16LE, true);

    TLocalizer localizer;
    EXPECT_EQ(localizer.Localize("Open"), "Open");
    // English is present before a file is loaded.
    EXPECT_EQ(localizer.Languages(), (QStringList{"English"}));
    localizer.LoadLanguageFile(dir.file("de.lng"));
    localizer.LoadLanguageFile(dir.file("en.lng"));
    EXPECT_EQ(localizer.Languages(), (QStringList{"English", "German"}));

    localizer.SetCurrentLanguage("German");
    // The lookup tries the current language, then English in capitals, then the id itself in
    // capitals between ### marks. "Save" has an empty German text, so "Store" is found and comes
    // back as "STORE".
    const struct
    {
        const char *id;
        const char *text;
    } german[] = {
        {"Open", "Öffnen"},
        {"open", "Öffnen"},                 // ids compare without regard to case
        {"Close", " Schließen "},           // quotes keep the outer blanks
        {"Save", "STORE"},                  // empty translation: the English override in capitals
        {"Quit", "EXIT"},
        {"Indented", "###INDENTED###"},     // nothing at all
        {"Grüße", "###GRüßE###"},           // only ASCII letters are raised
    };
    for (const auto &c : german)
        EXPECT_EQ(localizer.Localize(QString::fromUtf8(c.id)), QString::fromUtf8(c.text)) << c.id;

    localizer.SetCurrentLanguage("English");
    EXPECT_EQ(localizer.Localize("Quit"), "Exit");
    // In English a missing text is the id itself, without marks or capitals.
    EXPECT_EQ(localizer.Localize("Unknown"), "Unknown");
}

TEST(Localizer, DuplicateIsSkippedAndLoadingGoesOn)
{
    TempDir dir;
    writeFile(dir.file("a.lng"), "Language=German\nTextID=Open\nText=Öffnen\n");
    // Repeats both the language and the id in another case. They count as the same, so "Auf" is
    // dropped while "Zu" is added to German.
    writeFile(dir.file("b.lng"), "Language=german\nTextID=OPEN\nText=Auf\nTextID=Close\nText=Zu\n");
    TLocalizer localizer;
    localizer.LoadLanguageFile(dir.file("a.lng"));
    EXPECT_NO_THROW(localizer.LoadLanguageFile(dir.file("b.lng")));
    localizer.SetCurrentLanguage("German");
    EXPECT_EQ(localizer.Localize("Open"), "Öffnen"); // the first entry stays
    EXPECT_EQ(localizer.Localize("Close"), "Zu");    // the line after the duplicate is read

    // Registering directly raises the error that loading a file passes over. The message repeats
    // the id and language as the caller spelled them.
    EXPECT_EQ(exceptionMessage([&] { localizer.RegisterText("GERMAN", "open", "x"); }),
              "Text already exists in dictionary: open GERMAN");
    // Only the first 12 characters are compared, because the path that follows changes with each
    // run.
    EXPECT_EQ(exceptionMessage([&] { localizer.LoadLanguageFile(dir.file("missing.lng")); }).left(12),
              "Cannot open ");
}

TEST(Localizer, FormattedTexts)
{
    // Plain specifiers take the arguments in order. In the next format %2:d takes "7", %0:s takes
    // "a" and moves the position to 1, so the plain %s takes "b", and %% gives one percent sign.
    EXPECT_EQ(FormatText("Property %s does not exist in class %s", {"Name", "TTable"}),
              "Property Name does not exist in class TTable");
    // A numbered argument moves the position: the next plain one follows it.
    EXPECT_EQ(FormatText("%2:d rows, %0:s then %s, 100%%", {"a", "b", "7"}), "7 rows, a then b, 100%");
    // Too few arguments raise an error instead of leaving a gap in the text.
    EXPECT_EQ(exceptionMessage([] { FormatText("%s and %s", {"one"}); }),
              "Format '%s and %s' invalid or incompatible with argument");
}

TEST(Localizer, ProgramFolderAndQtTextsGoThroughTheDictionary)
{
    // Language files lie beside the program, whatever the current folder is.
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("uimodel_test_%1.lng").arg(QCoreApplication::applicationPid()));
    // This file lies in the real program folder, so its name carries the process id to keep
    // parallel runs apart.
    writeFile(path, "Language=Testish\nTextID=&Cancel\nText=&Abort it\nTextID=Rows: %s\nText=Lines: %s\n");
    struct Cleanup
    {
        QString path;
        // Taken when cleanup is created, which must therefore happen before the current folder is
        // changed below.
        QString folder = QDir::currentPath();
        // Runs on each way out of the test, including a failed ASSERT. The localizer may be null
        // in that case, hence the check.
        ~Cleanup()
        {
            QFile::remove(path);
            QDir::setCurrent(folder);
            if (Localizer())
                Localizer()->SetCurrentLanguage(QStringLiteral("English"));
        }
    } cleanup{path};
    TempDir elsewhere;
    // With the current folder elsewhere, the file can be found only by looking beside the program.
    QDir::setCurrent(elsewhere.path());

    ASSERT_NE(Localizer(), nullptr);
    Localizer()->LoadLanguages();
    EXPECT_TRUE(Localizer()->Languages().contains("Testish"));
    Localizer()->SetCurrentLanguage("Testish");
    // The id is translated with its placeholder, and the argument is filled in afterwards: "Rows:
    // %s" becomes "Lines: %s" and then "Lines: 12".
    EXPECT_EQ(Localize("Rows: %s", {"12"}), "Lines: 12");
    // Qt's own translation call reaches the same dictionary. The file names no context, so the
    // text alone decides.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Cancel"), "&Abort it");
}
