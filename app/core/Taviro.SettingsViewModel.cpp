/*
 * Builds the view models behind the Options dialog and behind the entries of the type-mapping and
 * file-association lists, and works out which SQLite libraries the user may choose. The Options
 * constructor walks one table of rows; each row becomes a property with a text descriptor, and
 * choice rows also get their list of items. The library row takes its items from a process-wide
 * cache that is refilled when the folder or the loaded library changes. That row also reads the
 * stored library, so the settings object must exist before an Options view model is made. The file
 * chooser exists only between initialize() and finalize(), and the dialog offers it only then.
 */
#include "Taviro.SettingsViewModel.h"

#include "Taviro.FileAssociations.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Vmx.Data.BufferedData.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Localizer.h"
#include "Vmx.SQLite3.Driver.h"
#include "Vmx.System.AppFolders.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <memory>

using namespace vmx;

namespace taviro {

namespace {

// ---- the SQLite library choices ------------------------------------------------------------------

// What the choices were read from: the folder's library files as they were then, and the
// library the program had loaded (it is described as it is, the others by loading them).
QString libraryFolderState(const QString &folder)
{
    // The loaded library's path is part of the state, so loading another library forces a new scan
    // even when no file in the folder has changed.
    QString state = QDir(folder).absolutePath() + u'\n' + SQLite3Driver()->LoadedFilePath() + u'\n';
    // "*.so.*" catches versioned names such as "libname.so.1", which "*.so" misses. Sorting by
    // name keeps the text the same for the same files, whatever order the file system lists them
    // in.
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.so"), QStringLiteral("*.so.*")},
                                                           QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Size and modification time are included so that a library replaced under the same name is
    // noticed. A file "a.so" of 10 bytes, modified at 5000 ms, adds "a.so", "10" and "5000",
    // separated by tabs and ended by a line feed.
    for (const QFileInfo &file : files)
        state += file.fileName() + u'\t' + QString::number(file.size()) + u'\t'
                 + QString::number(file.lastModified().toMSecsSinceEpoch()) + u'\n';
    return state;
}

// The result of the last scan together with the state it was made from; the choices may be reused
// only while a freshly computed state equals the stored one.
struct TLibraryCache
{
    QString state;
    bool filled = false;
    // Counts real scans, not calls; a call answered from the cache leaves it alone.
    int scans = 0;
    TSQLiteLibraryChoices choices;
};

// Created at the first call and kept until the process ends. Nothing here locks it, so the
// functions that use it must not run on two threads at once.
TLibraryCache &libraryCache()
{
    static TLibraryCache cache;
    return cache;
}

// A library that is not beside the program is shown by its path, then what it is.
QString libraryCaption(const QString &path, const QString &description)
{
    // The description may already begin with the file name, which must not appear twice:
    // "/opt/libx.so" with "libx.so, abc" gives "/opt/libx.so, abc", while with "abc" it gives
    // "/opt/libx.so abc".
    const QString name = QFileInfo(path).fileName();
    return description.startsWith(name) ? path + description.mid(name.size()) : path + u' ' + description;
}

// Asks for a library file anywhere; the dialog's list offers only the program's folder and the
// system's library. The choice is taken only when it loads as SQLite: stored otherwise, it
// would leave the next start without a library and every database closed.
class TSQLiteLibraryFileChooser : public QObject
{
    Q_OBJECT
public:
    // addRow hands this method over by its name as text, so renaming it means changing that text
    // too. The three output arguments are written only after the file has loaded as SQLite; on
    // cancel or failure they keep what the caller put in them, Chosen included.
    Q_INVOKABLE void ChooseFile(QObject *, QObject *, QString &Value, QString &DisplayValue, bool &Chosen)
    {
        // A bare library name says nothing about a folder, so only an absolute path is offered as
        // the starting file.
        QString fileName = QDir::isAbsolutePath(Value) ? Value : QString();
        // No default extension: libraries are named "libname.so.1" as often as "libname.so".
        if (!ChooseDocumentFile(fileName, false, QString(),
                                Localize(QStringLiteral("SQLite libraries")) + QStringLiteral(" (*.so *.so.*)|*.so;*.so.*|")
                                    + Localize(QStringLiteral("All files")) + QStringLiteral(" (*)|*"),
                                QStringLiteral("LastSQLiteLibraryDirectory")))
            return;
        // An absolute path keeps the stored setting independent of the current directory, and lets
        // the next call start from it.
        fileName = QFileInfo(fileName).absoluteFilePath();
        QString description;
        // The file test comes first, so a folder or a missing path is refused without an attempt
        // to load it.
        if (!QFileInfo(fileName).isFile() || !DescribeSQLiteLibrary(fileName, &description)) {
            MessageDlg(Localize(QStringLiteral("\"%1\" is not an SQLite library: it could not be loaded as one. "
                                               "The SQLite library was not changed."))
                           .arg(fileName),
                       TMsgDlgType::mtError, mbOK);
            return;
        }
        Value = fileName;
        DisplayValue = libraryCaption(fileName, description);
        Chosen = true;
    }
};

// Returns the holder by reference because initialize() fills it and finalize() empties it; at
// other times it is null, and users must test for that.
std::unique_ptr<TSQLiteLibraryFileChooser> &libraryFileChooser()
{
    static std::unique_ptr<TSQLiteLibraryFileChooser> chooser;
    return chooser;
}

// ---- the rows of the Options dialog --------------------------------------------------------------

enum TRowKind { rkByType, rkDropDownList, rkRadioGroup, rkText, rkLibraries };

// One line of the dialog as plain data, filled in member order, so a row may stop early and take
// the defaults for the rest. The choices array has seven places: six texts and the nullptr that
// ends them. NumTimeType already uses all six, so a longer list needs a larger array, or the loop
// in addRow would run past the end.
struct TSettingRow
{
    const char *name;
    const char *page;
    const char *group;
    const char *label; // nullptr: only the group box's caption
    TRowKind kind = rkByType;
    // Further descriptor parts, separated by commas and passed on without translation.
    const char *keys = nullptr;
    // The texts of the choices in the order of the values they stand for; nullptr ends them.
    const char *choices[7] = {};
};

// In the order the dialog shows them; pages and groups appear in the order of their first row.
const TSettingRow kSettingRows[] = {
    {"ShowToolbar", "General", "Toolbar", "Show Toolbar"},
    {"LargeToolbarIcons", "General", "Toolbar", "Use large icons"},
    {"GroupObjectsByType", "General", "Tree panel", "Group objects by type"},
    {"GroupObjectsByAttached", "General", "Tree panel", "Group objects by attached databases"},
    {"ShowObjectDetails", "General", "Tree panel", "Show object details"},
    {"ShowRecordCounts", "General", "Tree panel", "Show record counts"},
    {"ShowSystemTables", "General", "Tree panel", "Show system tables"},
    {"ShowShadowTables", "General", "Tree panel", "Show shadow tables"},
    {"SortDatabases", "General", "Tree panel", "Sort databases"},
    {"SingleInstance", "General", "Startup", "Application is single instance"},
    {"RememberOpenDatabases", "General", "Startup", "Remember open databases"},
    {"AutoSaveFiles", "Editors", "Editors", "Auto-save files"},
    {"WordWrap", "Editors", "Editors", "Word wrap"},
    {"TabWidth", "Editors", "Editors", "Tab width"},
    {"SmartTabs", "Editors", "Editors", "Smart tabs"},
    {"ShowConstraintNames", "Designer", "Table Designer", "Show constraint names"},
    {"ApplicationFont", "Fonts", "Application Font", nullptr},
    {"MenuFont", "Fonts", "Menu Font", nullptr},
    {"EditorFont", "Fonts", "Editor Font", nullptr},
    {"UseDefaultAlias", "Data", "General", "Use default alias"},
    {"AutoInstallGenericCollations", "Data", "General", "Auto install generic collations"},
    {"ShowResults", "Data", "Results", "Display results", rkDropDownList, nullptr, {"In grid", "As text"}},
    {"MaxTextSize", "Data", "Results", "Max text size (MB):"},
    {"TimeType", "Data", "Date/Time", "Store DateTime values as", rkDropDownList, nullptr,
     {"ISO 8601 Text (YYYY-MM-DDTHH:MM:SS.SSS)", "Text (YYYY-MM-DD HH:MM:SS.SSS)", "Numeric"}},
    {"NumTimeType", "Data", "Date/Time", "Numeric DateTime values are", rkDropDownList, nullptr,
     {"Julian Day", "Unix Time (seconds)", "Unix Time (milliseconds)", "Unix Time (microseconds)",
      "Borland TDateTime", "Microsoft Ticks"}},
    {"GuidType", "Data", "GUID", "Store GUID values as", rkDropDownList, nullptr,
     {"16 bytes BLOB", "Text (no braces) 123E4567-E89B-12D3-A456-426655440000",
      "Text (with braces) {123E4567-E89B-12D3-A456-426655440000}"}},
    {"AutoRefreshData", "Grids", "Grids", "Auto refresh data"},
    {"ShowFilter", "Grids", "Grids", "Show Filter"},
    {"CellSelect", "Grids", "Grids", "Cell Select Mode"},
    {"CellAutoHeight", "Grids", "Grids", "Cell Auto Height"},
    {"ImmediateEditor", "Grids", "Grids", "Immediate editor"},
    {"ShowCellHints", "Grids", "Grids", "Show Cell Hints"},
    {"ShowImages", "Grids", "Grids", "Show Images"},
    {"ShowEditButtons", "Grids", "Grids", "Show edit buttons"},
    {"ShowNullValues", "Grids", "Grids", "Show Null Values"},
    {"ShowHyperlinks", "Grids", "Grids", "Show hyperlinks (slower)"},
    {"ShowRecordNumbers", "Grids", "Grids", "Show record numbers"},
    {"ShowRowid", "Grids", "Grids", "Show \"rowid\" on Data tab"},
    {"ThumbTracking", "Grids", "Grids", "Thumb Tracking"},
    {"DblClickOpensRecordEditor", "Grids", "Grids", "Dbl-click opens record editor"},
    {"HighlightSuspiciousValues", "Grids", "Grids", "Highlight values having possibly incorrect storage classes"},
    {"MaxBlobSize", "Grids", "Grids", "Max BLOB size to load in grids (bytes)"},
    {"HorzAlignment", "Grids", "Grids", "Horizontal Alignment", rkDropDownList, nullptr,
     {"Left", "Right", "Center", "Default"}},
    {"VertAlignment", "Grids", "Grids", "Vertical Alignment", rkDropDownList, nullptr,
     {"Top", "Bottom", "Center", "Default"}},
    {"Capitalization", "Code generation", "Capitalization", nullptr, rkRadioGroup, nullptr,
     {"Upper case", "Lower case"}},
    {"QuoteChars", "Code generation", "Quote identifiers", nullptr, rkRadioGroup, nullptr,
     {"Double quotes", "Square brackets"}},
    {"CodeCompletionEnabled", "Code completion", "Code completion", "Enabled"},
    {"CodeCompletionAutoInvoke", "Code completion", "Code completion", "Auto invoke"},
    {"CodeCompletionDelay", "Code completion", "Code completion", "Delay (ms)", rkByType, "Min=0,Max=10000"},
    {"CodeTemplateEnabled", "Code completion", "Code templates", "Enabled"},
    {"CodeTemplates", "Code completion", "Code templates", "Code templates", rkText,
     "MultiLine=True,Syntax=SQL,AlignToClient=True"},
    {"SQLiteLibrary", "SQLite library", "SQLite library", nullptr, rkLibraries},
    {"TypeMappings", "Type mappings", "Type mappings", nullptr, rkByType, "AlignToClient=True,AllowReset=True"},
    {"FileAssociations", "File associations", "File associations", nullptr, rkByType, "AlignToClient=True"},
    {"CheckUpdateDays", "Updates", "Check for updates", "Days to check for updates (0 = never)"},
};

// The quote characters each choice of QuoteChars stands for, after its localised name.
const char *const kQuoteSuffixes[] = {" (\"\")", " ([])"};

// Joins the parts that tell where and how a row is shown. Untranslated, the TabWidth row yields
// the parts "Page=Editors", "Group=Editors" and "Label=Tab width". The texts are localised here,
// so a language change reaches only view models built afterwards.
QString describeRow(const TSettingRow &row)
{
    QStringList parts{QStringLiteral("Page=") + Localize(QLatin1String(row.page)),
                      QStringLiteral("Group=") + Localize(QLatin1String(row.group))};
    if (row.label)
        parts << QStringLiteral("Label=") + Localize(QLatin1String(row.label));
    // Split first so that each key becomes a part of its own: "Min=0,Max=10000" adds two parts,
    // not one that contains a comma.
    if (row.keys)
        parts << SplitCommaText(QLatin1String(row.keys));
    return JoinCommaText(parts);
}

void addRow(TObjectViewModel &viewModel, const TSettingRow &row)
{
    const QString name = QLatin1String(row.name);
    const QString descriptor = describeRow(row);
    switch (row.kind) {
    case rkByType:
        viewModel.Add<TProperty>(name, descriptor);
        return;
    case rkText:
        viewModel.Add<TStringProperty>(name, descriptor);
        return;
    case rkDropDownList:
    case rkRadioGroup: {
        auto *pick = viewModel.Add<TPickListProperty>(name, descriptor);
        QStringList items;
        // An item's position stands for the enum value, so the order must follow the enum: "Upper
        // case" at 0 is cpUpperCase, "Lower case" at 1 is cpLowerCase.
        for (const char *const *choice = row.choices; *choice; ++choice)
            items << Localize(QLatin1String(*choice));
        // The characters are added after translation, so the lookup text stays plain. The suffix
        // table is indexed by item and has two entries; a third choice of quotes needs a third
        // suffix.
        if (name == QLatin1String("QuoteChars"))
            for (int i = 0; i < items.size(); ++i)
                items[i] += QLatin1String(kQuoteSuffixes[i]);
        pick->SetItems(items);
        pick->EditorType = row.kind == rkRadioGroup ? plRadioGroup : plDropDownList;
        return;
    }
    case rkLibraries: {
        auto *pick = viewModel.Add<TPickListProperty>(name, descriptor);
        const QString programFolder = GetProgramFolder();
        const TSQLiteLibraryChoices &libraries = SQLiteLibraryChoices(programFolder);
        // These are copies, so a stored library added below does not end up in the shared cache.
        // The two lists run in parallel: what is appended to one must be appended to the other.
        QStringList items = libraries.FileNames;
        QStringList shown = libraries.Descriptions;
        // A library chosen from elsewhere is offered while the settings name it, so that it
        // shows as the one in use. An empty setting stands for the first item: the library
        // the program then loads.
        const QString stored = GetSettings().GetSQLiteLibrary();
        QString description;
        // The tests run from cheap to costly, and the library is described only when it is set and
        // not yet listed. One that cannot be described is not offered.
        if (!stored.isEmpty() && !items.contains(stored, Qt::CaseInsensitive)
            && DescribeSQLiteLibrary(ResolveSQLiteLibrary(stored, programFolder), &description)) {
            // The item is the setting's own text, not the resolved path, so that it matches the
            // stored value.
            items << stored;
            shown << libraryCaption(stored, description);
        }
        pick->SetItems(items);
        pick->SetDisplayValues(shown);
        pick->EditorType = plRadioGroup;
        if (libraryFileChooser()) {
            pick->ChooseItemCaption = Localize(QStringLiteral("Choose a library file..."));
            pick->SetOnChooseItem(TChooseItemEvent(libraryFileChooser().get(), "ChooseFile"));
        }
        return;
    }
    }
}

} // namespace

// The returned reference points into the cache, and a later call that finds a changed state
// replaces its contents; copy what must last longer.
const TSQLiteLibraryChoices &SQLiteLibraryChoices(const QString &programFolder)
{
    TLibraryCache &cache = libraryCache();
    // Taken before the scan: if a file changes while the scan runs, the stored state is already
    // out of date and the next call scans again.
    const QString state = libraryFolderState(programFolder);
    if (cache.filled && cache.state == state)
        return cache.choices;
    ++cache.scans;
    // Filled apart from the cache, so an exception during the scan leaves the earlier choices and
    // their state together.
    TSQLiteLibraryChoices choices;
    GetSQLiteDrivers(programFolder, choices.FileNames, &choices.Descriptions);
    // The system's library is the one the program runs on unless the user chose another; it
    // must stay selectable to go back to it. A file of that name beside the program wins.
    const QString system = QString::fromLatin1(DefaultSQLiteLibrary);
    QString description;
    if (!choices.FileNames.contains(system) && DescribeSQLiteLibrary(system, &description)) {
        choices.FileNames << system;
        choices.Descriptions << description;
    }
    cache.choices = std::move(choices);
    cache.state = state;
    cache.filled = true;
    return cache.choices;
}

int SQLiteLibraryScanCount()
{
    return libraryCache().scans;
}

QStringList TypeMappingDisplayTypes()
{
    const TFieldTypes supported = TDLBufferedData::PagedSupportedTypes();
    QStringList names;
    // Walks the whole enum range so that the names come from the types the data buffer supports,
    // with no second list to maintain. The first two characters are cut: a name spelt "ftXyz"
    // becomes "Xyz".
    for (int t = ftUnknown; t <= ftLastFieldType; ++t)
        if (supported.contains(TFieldType(t)))
            names << FieldTypeName(TFieldType(t)).mid(2);
    // Ignoring case keeps names in alphabetical order; a plain comparison would put capitals
    // before small letters.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// The library row calls GetSettings(), which raises "Assertion failure" when there is no settings
// object. Library choices are read once, here, so a library added later shows only in a new view
// model.
TTaviroSettingsViewModel::TTaviroSettingsViewModel(QObject *parent) : TObjectViewModel(parent)
{
    Title = Localize(QStringLiteral("Options"));
    ShowApplyButton = false;
    ShowResetButton = true;
    for (const TSettingRow &row : kSettingRows)
        addRow(*this, row);
}

// The row names in the table refer to properties of this class; renaming a property there means
// changing its row too.
const QMetaObject *TTaviroSettingsViewModel::SourceClassType() const
{
    return &TTaviroSettings::staticMetaObject;
}

TTypeMappingViewModel::TTypeMappingViewModel(QObject *parent) : TObjectViewModel(parent)
{
    Title = Localize(QStringLiteral("Type mapping"));
    ShowApplyButton = false;
    const QString declared = Localize(QStringLiteral("Declared type"));
    const QString data = Localize(QStringLiteral("Data type"));
    // The same text serves as column title and label, so both read alike.
    Add<TProperty>(QStringLiteral("DeclaredType"), JoinCommaText({QStringLiteral("ColumnTitle=") + declared,
                                                                  QStringLiteral("Label=") + declared}));
    auto *type = Add<TPickListProperty>(QStringLiteral("DisplayType"),
                                        JoinCommaText({QStringLiteral("ColumnTitle=") + data, QStringLiteral("Label=") + data}));
    type->SetItems(TypeMappingDisplayTypes());
    type->EditorType = plDropDownList;
}

const QMetaObject *TTypeMappingViewModel::SourceClassType() const
{
    return &TDLTypeMappingExt::staticMetaObject;
}

TFileAssociationViewModel::TFileAssociationViewModel(QObject *parent) : TObjectViewModel(parent)
{
    Title = Localize(QStringLiteral("File associations"));
    ShowApplyButton = false;
    // Each name is used twice: as it stands for the property, and translated for the text shown.
    for (const char *name : {"Selected", "Extension"}) {
        const QString text = Localize(QLatin1String(name));
        Add<TProperty>(QLatin1String(name),
                       JoinCommaText({QStringLiteral("ColumnTitle=") + text, QStringLiteral("Label=") + text}));
    }
}

const QMetaObject *TFileAssociationViewModel::SourceClassType() const
{
    return &TFileAssociation::staticMetaObject;
}

namespace settings_view_model {

// Must run before an Options view model is built, or its library row lacks the entry for choosing
// a file.
void initialize()
{
    RegisterObjectViewModel(&TTaviroSettingsViewModel::staticMetaObject);
    RegisterObjectViewModel(&TTypeMappingViewModel::staticMetaObject);
    RegisterObjectViewModel(&TFileAssociationViewModel::staticMetaObject);
    libraryFileChooser() = std::make_unique<TSQLiteLibraryFileChooser>();
}

// Frees the chooser here instead of leaving it to the destruction of statics at process exit.
void finalize()
{
    libraryFileChooser().reset();
}

} // namespace settings_view_model

} // namespace taviro

#include "Taviro.SettingsViewModel.moc"
