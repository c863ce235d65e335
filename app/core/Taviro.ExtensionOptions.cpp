/*
 * Works out the entry point to offer for an extension library, holds the options chosen in the
 * dialog, and sets up and checks that dialog. A new file name goes through SetFileName, which asks
 * ProposeEntryPoint for a symbol the library exports and stores the answer through SetEntryPoint.
 * Validate then turns an empty file name or entry point into an error. The setters notify only
 * when the value really changes.
 */
#include "Taviro.ExtensionOptions.h"

#include "Vmx.Dialogs.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SharedLibraryExports.h"

#include <QFileInfo>

namespace taviro {

namespace {

// SQLite's own rule for an extension loaded without an entry point: the file name without
// folder, cut at its first dot, without a leading "lib", its ASCII letters only, in lower case.
QString defaultEntryPoint(const QString &fileName)
{
    // For example /opt/libFoo2.so.1 becomes libFoo2.so.1, then libFoo2, Foo2 and foo, which gives
    // sqlite3_foo_init.
    QString name = QFileInfo(fileName).fileName();
    // A name without a dot is kept whole.
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.startsWith(QLatin1String("lib")))
        name.remove(0, 3);
    QString letters;
    for (QChar c : name) {
        if (c >= u'A' && c <= u'Z')
            letters.append(QChar(c.unicode() + (u'a' - u'A')));
        else if (c >= u'a' && c <= u'z')
            letters.append(c);
    }
    return QStringLiteral("sqlite3_%1_init").arg(letters);
}

} // namespace

void TExtensionOptions::SetFileName(const vmx::TFileName &Value)
{
    if (Value == FFileName)
        return;
    FFileName = Value;
    NotifyPropertyChanged(QStringLiteral("FileName"));
    // This replaces an entry point typed earlier, with an empty one if nothing is found. Setting
    // the same file name again returns above and leaves the typed one alone.
    SetEntryPoint(ProposeEntryPoint(Value));
}

void TExtensionOptions::SetEntryPoint(const QString &Value)
{
    if (Value == FEntryPoint)
        return;
    FEntryPoint = Value;
    NotifyPropertyChanged(QStringLiteral("EntryPoint"));
}

void TExtensionOptions::SetAuto(bool Value)
{
    if (Value == FAuto)
        return;
    FAuto = Value;
    NotifyPropertyChanged(QStringLiteral("Auto"));
}

QString TExtensionOptions::ProposeEntryPoint(const QString &FileName)
{
    if (FileName.isEmpty() || !QFileInfo(FileName).isFile())
        return QString();
    QSet<QString> exports;
    if (!vmx::ReadSharedLibraryExports(FileName, exports))
        return QString();
    // The first hit wins: a library that exports both sqlite3_extension_init and its derived name
    // gets sqlite3_extension_init.
    for (const char *known : {"sqlite3_extension_init", "sqlite3_icu_init", "sqlite3_modspatialite_init"})
        if (exports.contains(QLatin1String(known)))
            return QLatin1String(known);
    const QString derived = defaultEntryPoint(FileName);
    return exports.contains(derived) ? derived : QString();
}

TExtensionOptionsViewModel::TExtensionOptionsViewModel(QObject *parent) : vmx::TObjectViewModel(parent)
{
    Title = QStringLiteral("Select extension options");
    ShowApplyButton = false;
    auto *file = Add<vmx::TFileNameProperty>(QStringLiteral("FileName"), QStringLiteral("Label=File Name"));
    file->Options |= vmx::ofFileMustExist;
    file->DefaultExt = QStringLiteral(".so");
    file->Filter = QStringLiteral("Shared libraries (*.so)|*.so|All files (*.*)|*.*");
    // The key is written by TExtensionCommands::LoadExtension; without a settings service
    // InitialDir is left as it was.
    if (auto settings = vmx::FindService<vmx::IKeyValueSettings>())
        file->InitialDir = settings->GetValues(QStringLiteral("LastExtensionDirectory"));
    Add<vmx::TProperty>(QStringLiteral("EntryPoint"), QStringLiteral("Label=Entry Point"));
    Add<vmx::TProperty>(QStringLiteral("Auto"), QStringLiteral("Label=Auto"));
}

void TExtensionOptionsContext::Validate(QObject *Source, QStringList &Errors)
{
    vmx::TObjectEditorContext::Validate(Source, Errors);
    auto *options = qobject_cast<TExtensionOptions *>(Source);
    if (!options)
        return;
    // One message at a time: with both fields empty only the file name is reported.
    if (options->FileName().Value.isEmpty())
        Errors.append(QStringLiteral("File name is required"));
    else if (options->EntryPoint().isEmpty())
        Errors.append(QStringLiteral("Entry point is required"));
}

} // namespace taviro
