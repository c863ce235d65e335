// The alias, detach and extension dialogs as the object editor builds them: what each rule lets
// through, the OK button and the message under the field while the user types, and the entry
// point proposed for small libraries compiled by the test.
#include "Taviro.ExtensionOptions.h"
#include "TestPaths.h"
#include "Taviro.PickAlias.h"
#include "Taviro.SelectAttachedDatabase.h"

#include "TestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Edit.h"
#include "Vmx.Forms.h"
#include "Vmx.Memo.h"
#include "Vmx.ObjectEditor.Vcl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace taviro;
using namespace vmx;

namespace {

// An object-editor dialog for Model, built and loaded but not shown, as the program's EditObject
// builds it.
struct Dialog
{
    // The tests declare the model before the dialog, so it outlives the dialog and is still there
    // when Ok() writes the typed values into it.
    Dialog(QObject &model, TObjectEditorContextPtr context)
    {
        // The container comes back as a plain QObject. The static_cast to TVmxForm is unchecked
        // and relies on the VCL editor class building that kind of form.
        owner = ObjectEditorClass()->CreateFormContainer(QString::fromLatin1(model.metaObject()->className()));
        form = static_cast<TVmxForm *>(owner.get());
        TObjectEditorHelper *made = nullptr;
        // The helper is handed back through the reference parameter, which is why a base-class
        // pointer goes in first and is cast afterwards to reach OkButton and ApplyButton.
        ObjectEditorClass()->MakeObjectView(model.metaObject(), form, made, std::move(context));
        helper = static_cast<TVclHelper *>(made);
        // The source is set last, once the view exists. The tests read fields and the OK button
        // straight after construction.
        helper->SetSource(&model);
    }
    template <class T>
    T *find(const char *name) const
    {
        // The search goes by object name and type. EXPECT is used because ASSERT cannot leave a
        // function that returns a value, so a miss is recorded and null is still returned.
        T *widget = form->findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    bool okEnabled() const { return helper->OkButton->isEnabled(); }
    // The message under the field, empty while it is hidden.
    QString message() const
    {
        // The form is not shown, so isVisible() would be false for its children; the memo's own
        // hidden state is asked instead. A form without the memo also yields an empty string.
        auto *memo = form->findChild<TVmxMemo *>(QStringLiteral("mmoValidator"));
        return memo && !memo->isHidden() ? memo->toPlainText() : QString();
    }

    // Owns the form and deletes it with the dialog. The two raw pointers below are views that this
    // struct does not delete.
    std::unique_ptr<QObject> owner;
    TVmxForm *form = nullptr;
    TVclHelper *helper = nullptr;
};

// The proposal is also the one listed name that is still accepted. With data, Other and memory
// listed and data proposed, "DATA" passes while "memory" is refused.
std::shared_ptr<TPickAliasContext> aliasContext(const QStringList &aliases, const QString &proposal)
{
    auto context = std::make_shared<TPickAliasContext>();
    context->Aliases = aliases;
    context->DefaultAlias = proposal;
    context->AcceptSameValue = true;
    return context;
}

} // namespace

// Asks the context directly, without a dialog, so that Validate and IsValid are held to the same
// table.
TEST(PickAliasDialog, RefusesBlankAndTakenNamesButAcceptsTheProposal)
{
    // Renaming "data" among three open databases: its own name, in any letter case, stays
    // acceptable although it is in the list.
    auto context = aliasContext({"data", "Other", "memory"}, "data");
    struct Case
    {
        const char *alias;
        const char *error;
    };
    // An empty error means the name is accepted. Three spaces count as blank, yet " other " does
    // not collide with "Other", so surrounding spaces still matter when names are compared.
    const Case cases[] = {
        {"", "Alias is blank"},     {"   ", "Alias is blank"},        {"OTHER", "Alias already exists"},
        {"memory", "Alias already exists"}, {"DATA", ""},             {"data", ""},
        {"data(1)", ""},            {" other ", ""},
    };
    for (const Case &c : cases) {
        TPickAlias model;
        model.SetAlias(QString::fromUtf8(c.alias));
        // The list starts with a stale entry to prove that Validate replaces what it is given: for
        // "data" the joined text must be empty, not "left over".
        QStringList errors{QStringLiteral("left over")};
        context->Validate(&model, errors);
        EXPECT_EQ(errors.join(u'\n'), QString::fromUtf8(c.error)) << c.alias;
        EXPECT_EQ(context->IsValid(&model), QString::fromUtf8(c.error).isEmpty()) << c.alias;
    }
}

// No validation is called by hand: setting the text must update the message and the OK button
// before setText returns.
TEST(PickAliasDialog, ShowsTheReasonUnderTheFieldAndKeepsOkDisabledMeanwhile)
{
    TPickAlias model;
    auto context = aliasContext({"main", "temp", "data"}, "data(1)");
    Dialog d(model, context);
    EXPECT_EQ(d.form->Caption(), QStringLiteral("Select Alias"));
    EXPECT_EQ(d.helper->ApplyButton, nullptr);
    auto *edit = d.find<TVmxEdit>("edtAlias");
    // The proposal is there at once and may be taken as it is.
    EXPECT_EQ(edit->text(), QStringLiteral("data(1)"));
    EXPECT_TRUE(d.okEnabled());
    EXPECT_EQ(d.message(), QString());

    edit->setText(QStringLiteral("  "));
    EXPECT_EQ(d.message(), QStringLiteral("Alias is blank"));
    EXPECT_FALSE(d.okEnabled());
    // Differs from the listed "data" only in letter case. Here the proposal is "data(1)", so the
    // exemption for the proposed name does not apply.
    edit->setText(QStringLiteral("Data"));
    EXPECT_EQ(d.message(), QStringLiteral("Alias already exists"));
    EXPECT_FALSE(d.okEnabled());
    edit->setText(QStringLiteral("sales"));
    EXPECT_EQ(d.message(), QString());
    EXPECT_TRUE(d.okEnabled());

    d.helper->Ok();
    EXPECT_EQ(model.Alias(), QStringLiteral("sales"));
}

TEST(SelectAttachedDatabaseDialog, OffersOnlyTheListAndWaitsForAChoice)
{
    TSelectAttachedDatabase model;
    auto context = std::make_shared<TSelectAttachedDatabaseContext>();
    context->Aliases = {"aux", "archive"};
    Dialog d(model, context);
    EXPECT_EQ(d.form->Caption(), QStringLiteral("Select Attached Database"));
    auto *combo = d.find<TVmxComboBox>("cmbAlias");
    EXPECT_FALSE(combo->isEditable());
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    EXPECT_EQ(offered, QStringList({"aux", "archive"}));
    EXPECT_FALSE(d.okEnabled());

    // The second entry is picked so that a dialog falling back to the first one would fail the
    // check on the model.
    combo->setCurrentIndex(1);
    EXPECT_TRUE(d.okEnabled());
    d.helper->Ok();
    EXPECT_EQ(model.Alias(), QStringLiteral("archive"));
}

namespace {

// Small shared libraries compiled for the test, each exporting the functions it is given.
class Libraries
{
public:
    Libraries() { EXPECT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes one stub function per name and compiles them as C, which keeps the exported names
    // unmangled. For "libicu.so" the source lies beside it as "libicu.so.c".
    QString build(const QString &name, const QStringList &functions)
    {
        QString source;
        for (const QString &function : functions)
            source += QStringLiteral("int %1(void){return 0;}\n").arg(function);
        const QString sourceFile = path(name + QStringLiteral(".c"));
        QFile file(sourceFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source.toUtf8());
        // Closing flushes the buffered source to disk before the compiler reads it.
        file.close();
        QProcess compiler;
        compiler.start(testing_support::paths::cCompiler(),
                       {"-shared", "-fPIC", "-o", path(name), sourceFile});
        // False if the compiler did not start or needed more than a minute.
        EXPECT_TRUE(compiler.waitForFinished(60000));
        EXPECT_EQ(compiler.exitCode(), 0) << compiler.readAllStandardError().toStdString();
        return path(name);
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        // The local QFile closes, and so flushes, as the function returns, so the caller finds the
        // bytes on disk.
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path(name);
    }

private:
    // Removes the folder and its contents when destroyed, so the returned paths are good only
    // while the Libraries object lives.
    QTemporaryDir m_dir;
};

} // namespace

TEST(ExtensionOptionsDialog, ProposesTheEntryPointTheLibraryExports)
{
    Libraries libs;
    // Exports both the name derived from the file name and the well-known one, so the first case
    // below shows which takes precedence.
    const QString known = libs.build("anything-at-all.so", {"sqlite3_anythingatall_init", "sqlite3_extension_init"});
    QFile real(known);
    // The image must be real: its first third becomes "cut.so", a library that begins properly but
    // ends too early.
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray image = real.readAll();
    struct Case
    {
        QString file;
        const char *entryPoint;
    };
    // The derived name drops a leading "lib", stops at the dot and keeps letters only:
    // "libspellfix.so" gives spellfix and "my-ext2.so" gives myext. "liberal.so" gives eral, which
    // that library does not export, so the proposal is empty.
    const Case cases[] = {
        // A well-known name wins whatever the file is called.
        {known, "sqlite3_extension_init"},
        {libs.build("libicu.so", {"sqlite3_icu_init", "sqlite3_modspatialite_init"}), "sqlite3_icu_init"},
        // Otherwise the name SQLite derives from the file name, when the library has it.
        {libs.build("libspellfix.so", {"sqlite3_spellfix_init"}), "sqlite3_spellfix_init"},
        {libs.build("my-ext2.so", {"sqlite3_myext_init"}), "sqlite3_myext_init"},
        {libs.build("Libcase.so.3", {"sqlite3_libcase_init"}), "sqlite3_libcase_init"},
        {libs.build("liberal.so", {"sqlite3_other_init"}), ""},
        // Files that would not load.
        {libs.write("notes.so", "these are not the bytes of a library\n"), ""},
        {libs.write("cut.so", image.left(image.size() / 3)), ""},
        {libs.write("empty.so", QByteArray()), ""},
        {libs.path("missing.so"), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TExtensionOptions::ProposeEntryPoint(c.file), QString::fromUtf8(c.entryPoint))
            << c.file.toStdString();
}

TEST(ExtensionOptionsDialog, ChoosingAFileFillsTheEntryPointAndOkWaitsForBoth)
{
    Libraries libs;
    const QString spellfix = libs.build("libspellfix.so", {"sqlite3_spellfix_init"});
    const QString bare = libs.build("bare.so", {"unrelated"});

    TExtensionOptions model;
    Dialog d(model, std::make_shared<TExtensionOptionsContext>());
    EXPECT_EQ(d.form->Caption(), QStringLiteral("Select extension options"));
    auto *file = d.find<TVmxEdit>("edtFileName");
    auto *entry = d.find<TVmxEdit>("edtEntryPoint");
    // No message area: the reasons only keep OK disabled.
    EXPECT_EQ(d.message(), QString());
    EXPECT_FALSE(d.okEnabled());

    // The text reaches the model, which looks up the entry point, and the other field must show
    // the result at once.
    file->setText(spellfix);
    EXPECT_EQ(entry->text(), QStringLiteral("sqlite3_spellfix_init"));
    EXPECT_TRUE(d.okEnabled());

    // A library without a usable entry point clears it, and OK waits until one is typed.
    file->setText(bare);
    EXPECT_EQ(entry->text(), QString());
    EXPECT_FALSE(d.okEnabled());
    entry->setText(QStringLiteral("my_init"));
    EXPECT_TRUE(d.okEnabled());

    d.helper->Ok();
    EXPECT_EQ(model.FileName().Value, bare);
    EXPECT_EQ(model.EntryPoint(), QStringLiteral("my_init"));

    QStringList errors;
    // The dialog has no place for messages, so the wording is checked on the context itself. With
    // both values empty, the missing file name is the single error expected.
    TExtensionOptionsContext context;
    TExtensionOptions empty;
    context.Validate(&empty, errors);
    EXPECT_EQ(errors, QStringList{"File name is required"});
}

namespace {
// Records the announced property names in order, so a test can check both which properties changed
// and in what sequence.
struct Announcements
{
    void changed(QObject *, const QString &name) { names << name; }
    QStringList names;
};
} // namespace

TEST(ExtensionOptionsDialog, TheSameFileNameAgainKeepsATypedEntryPoint)
{
    Libraries libs;
    const QString spellfix = libs.build("libspellfix.so", {"sqlite3_spellfix_init"});
    TExtensionOptions model;
    Announcements announced;
    model.AddObserver(TPropertyChangedEvent(&announced, &Announcements::changed));
    model.SetFileName(TFileName(spellfix));
    EXPECT_EQ(announced.names, QStringList({"FileName", "EntryPoint"}));
    model.SetEntryPoint(QStringLiteral("typed_init"));
    // Emptied so that the last check sees only what the repeated assignment announces.
    announced.names.clear();
    // Setting an equal name must do nothing. A fresh lookup would put sqlite3_spellfix_init back
    // over the typed name.
    model.SetFileName(TFileName(spellfix));
    EXPECT_EQ(model.EntryPoint(), QStringLiteral("typed_init"));
    EXPECT_TRUE(announced.names.isEmpty());
}

TEST(ExtensionOptionsDialog, TheFileDialogLooksForSharedLibrariesInTheLastFolder)
{
    TExtensionOptionsViewModel viewModel;
    // The cast gives null for a missing property as well as for one of another type, and the
    // ASSERT stops the test before it is dereferenced.
    auto *file = qobject_cast<TFileNameProperty *>(viewModel.GetPropertyByName(QStringLiteral("FileName")));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->DefaultExt, QStringLiteral(".so"));
    // Description and mask alternate, separated by bars, so this string holds two filters.
    EXPECT_EQ(file->Filter, QStringLiteral("Shared libraries (*.so)|*.so|All files (*.*)|*.*"));
    EXPECT_TRUE(file->Options.testFlag(ofFileMustExist));
    // Collects name and label pairs in sequence, so adding, renaming or reordering a property
    // fails the comparison.
    QStringList order;
    for (int i = 0; i < viewModel.Properties().Count(); ++i)
        order << viewModel.Properties().Items(i)->Name() + u':' + viewModel.Properties().Items(i)->GetValue("Label");
    EXPECT_EQ(order, QStringList({"FileName:File Name", "EntryPoint:Entry Point", "Auto:Auto"}));
}
