/*
 * Keeps the program's settings in two levels, a base class for database and SQL options and a
 * derived one for fonts, display and editor state, and announces changes by property name. Most
 * setters hand the field, the value and the name to assign, a few after limiting the number. The
 * owned lists report to observer methods, which turn list notices into property notices, and each
 * destructor removes its observers before it deletes the lists. The derived constructor creates
 * its lists first and calls Reset last, because the defaults are written into objects that must
 * already exist.
 */
#include "Taviro.Settings.h"

#include "Taviro.DbCache.h"
#include "Taviro.FileAssociations.h"
#include "Vmx.Colors.h"
#include "Vmx.DLTypeMappings.h"
#include "Vmx.DbCommon.TypeMappingExt.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Logging.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLite3.Extensions.h"
#include "Vmx.SynSQLSyn.h"
#include "Vmx.SyntaxHighlighterList.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace taviro {

using vmx::TVmxCollectionNotification;

namespace {

// SetValues and SetStoredValues announce the same name, so a listener cannot tell one changed key
// from a replaced list and has to read the values again.
const QString ValuesNotice = QStringLiteral("Values");
const QString PropertiesNotice = QStringLiteral("Properties");

// Sorted without regard to letter case, each extension once (the first spelling wins).
QStringList normalizedExtensions(QStringList extensions)
{
    // The sort has to be stable: spellings that differ only in case keep their incoming order, and
    // the loop below keeps the first of each run. Equal entries are neighbours by then, so
    // comparing with the last one kept is enough. The list .DB, .sqlite, .db is sorted to .DB,
    // .db, .sqlite and ends as .DB, .sqlite.
    std::stable_sort(extensions.begin(), extensions.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    QStringList result;
    for (const QString &extension : extensions)
        if (result.isEmpty() || QString::compare(result.last(), extension, Qt::CaseInsensitive) != 0)
            result.append(extension);
    return result;
}

// The index of the first name=value line whose name is Key; -1 when none.
int indexOfName(const QStringList &lines, const QString &key)
{
    // The name ends at the first equals sign, so the line a=b=c has the name a. A line without one
    // counts as a name in full. Letter case is ignored, and the first match wins if a name occurs
    // twice.
    for (int i = 0; i < lines.size(); ++i) {
        const qsizetype equals = lines[i].indexOf(u'=');
        const QStringView name = equals < 0 ? QStringView(lines[i]) : QStringView(lines[i]).left(equals);
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Picks the two notices that the base class passes on as a property change. The removal codes are
// not among them; fileAssociationsNotify handles those apart.
bool isListChange(TVmxCollectionNotification action)
{
    return action == TVmxCollectionNotification::vnModified || action == TVmxCollectionNotification::vnListModified;
}

// A QFont has no colour, so the caller supplies one. A font sized in pixels reports a point size
// of -1, which is stored as 0; ToQFont and readIconTitleFont take 0 to mean that no size is given.
vmx::TFont fromQFont(const QFont &font, vmx::TColor color)
{
    vmx::TFont::TFontStyles style;
    style.setFlag(vmx::TFont::fsBold, font.bold());
    style.setFlag(vmx::TFont::fsItalic, font.italic());
    style.setFlag(vmx::TFont::fsUnderline, font.underline());
    style.setFlag(vmx::TFont::fsStrikeOut, font.strikeOut());
    return vmx::TFont(font.family(), font.pointSize() > 0 ? font.pointSize() : 0, style, color);
}

} // namespace

// rebuildDefaultDBExtensions starts from this list, so these five come back on each rebuild
// whatever the file associations hold.
QStringList BuiltInDBExtensions()
{
    return {QStringLiteral(".db"), QStringLiteral(".db3"), QStringLiteral(".dbsqlite"), QStringLiteral(".sqlite"),
            QStringLiteral(".sqlite3")};
}

// ---- TTaviroBaseSettings -----------------------------------------------------------------

TTaviroBaseSettings::TTaviroBaseSettings(QObject *parent) : TNotifyPropertyChanged(parent)
{
    const vmx::ProcScope scope = vmx::TLogging::BeginProc(QStringLiteral("TTaviroBaseSettings.Create"));
    // Written straight to the fields, so nothing is announced during construction. This
    // constructor sets only some of the defaults; the full set comes from SetDefaults, which the
    // derived constructor reaches through Reset.
    m_rememberOpenDatabases = true;
    m_useDefaultAlias = true;
    m_capitalization = cpUpperCase;
    m_quoteChars = qcBrackets;
    m_checkUpdateDays = 14;
    m_typeMappings = new vmx::TDLTypeMappingsExt(true, this);
    m_typeMappings->AddObserver(vmx::TVmxCollectionNotifyEvent(this, &TTaviroBaseSettings::typeMappingsNotify));
    m_fileAssociations = new vmx::TFileAssociationList(this);
    m_fileAssociations->AddObserver(
        vmx::TVmxCollectionNotifyEvent(this, &TTaviroBaseSettings::fileAssociationsNotify));
}

TTaviroBaseSettings::~TTaviroBaseSettings()
{
    // The lists go first, unobserved: their last notices must not reach a half-destroyed object.
    m_typeMappings->RemoveObserver(vmx::TVmxCollectionNotifyEvent(this, &TTaviroBaseSettings::typeMappingsNotify));
    // Deleting a QObject takes it off its parent's list of children, so the QObject destructor
    // does not delete it a second time.
    delete m_typeMappings;
    m_fileAssociations->RemoveObserver(
        vmx::TVmxCollectionNotifyEvent(this, &TTaviroBaseSettings::fileAssociationsNotify));
    delete m_fileAssociations;
}

void TTaviroBaseSettings::SetDefaults()
{
    // Settings not named here, such as the sort option, the SQLite library, the default encryption
    // key and the recent lists, keep their values through a reset. The derived SetDefaults runs
    // this one first and then sets its own.
    SetAutoRefreshData(true);
    SetRememberOpenDatabases(true);
    SetUseDefaultAlias(true);
    SetCapitalization(cpUpperCase);
    SetQuoteChars(qcBrackets);
    SetCheckUpdateDays(14);
    SetCodeCompletionEnabled(true);
    SetCodeCompletionAutoInvoke(true);
    SetCodeCompletionDelay(1000);
    SetCodeTemplateEnabled(true);
    SetCodeTemplates(BuiltInCodeTemplates());
    SetLanguage(QStringLiteral("English"));
    SetRememberEncryptionKeys(false);
    m_typeMappings->BeginUpdate();
    m_typeMappings->Assign(vmx::DefaultTypeMappings());
    m_typeMappings->Sort();
    m_typeMappings->EndUpdate();
    m_autoInstallGenericCollations = false;
    m_timeType = vmx::ttText;
    m_numTimeType = vmx::ntJulianDay;
    m_guidType = vmx::gtBlob;
    SetDefaultDBExtensions(BuiltInDBExtensions());
}

// Gives everything after the first equals sign, so the line a=b=c read with the key a returns b=c.
// A key that is absent and a line without an equals sign both read as an empty string.
QString TTaviroBaseSettings::GetValues(const QString &Key)
{
    const int index = indexOfName(m_storedValues, Key);
    if (index < 0)
        return QString();
    const QString &line = m_storedValues[index];
    const qsizetype equals = line.indexOf(u'=');
    return equals < 0 ? QString() : line.mid(equals + 1);
}

// An empty value removes the line, since GetValues reads an absent key as empty anyway. Nothing is
// announced when the lines stay as they were. A replaced line takes the spelling of the key passed
// in: with Size=1 stored, setting size to 2 leaves size=2. The key must not hold an equals sign,
// because the lookup ends the name at the first one and would not find the line again.
void TTaviroBaseSettings::SetValues(const QString &Key, const QString &Value)
{
    const int index = indexOfName(m_storedValues, Key);
    if (Value.isEmpty()) {
        if (index < 0)
            return;
        m_storedValues.removeAt(index);
    } else {
        const QString line = Key + u'=' + Value;
        if (index < 0)
            m_storedValues.append(line);
        else if (m_storedValues[index] != line)
            m_storedValues[index] = line;
        else
            return;
    }
    NotifyPropertyChanged(ValuesNotice);
}

// The lines are taken as they come, without a check of their form, and the change is announced
// even when the new list equals the old one. SetStoredValues does the same.
void TTaviroBaseSettings::SetStoredProperties(const QStringList &Value)
{
    m_storedProperties = Value;
    NotifyPropertyChanged(PropertiesNotice);
}

void TTaviroBaseSettings::SetStoredValues(const QStringList &Value)
{
    m_storedValues = Value;
    NotifyPropertyChanged(ValuesNotice);
}

// Normalized before it is stored, so readers can count on a sorted list without duplicates,
// whichever caller set it.
void TTaviroBaseSettings::SetDefaultDBExtensions(const QStringList &Value)
{
    m_defaultDBExtensions = normalizedExtensions(Value);
    NotifyPropertyChanged(QStringLiteral("DefaultDBExtensions"));
}

void TTaviroBaseSettings::SetTypeMappings(vmx::TDLTypeMappingsExt *Value)
{
    // The list's own notice announces the copy.
    if (Value && !vmx::SameObjectProperties(Value, m_typeMappings))
        m_typeMappings->Assign(*Value);
}

void TTaviroBaseSettings::SetFileAssociations(vmx::TFileAssociationList *Value)
{
    // Announced exactly once, even when nothing differed: the options dialog relies on the
    // notice to apply the associations to the desktop.
    m_assigningFileAssociations = true;
    // While the flag is set, fileAssociationsNotify holds back its own FileAssociations notice but
    // still rebuilds the default extensions. The flag has to be cleared on both ways out; left set
    // after an exception, it would silence later edits of the list. When the copy throws, the
    // notice at the end is not sent.
    try {
        if (Value && Value != m_fileAssociations)
            m_fileAssociations->CopyFrom(*Value);
    } catch (...) {
        m_assigningFileAssociations = false;
        throw;
    }
    m_assigningFileAssociations = false;
    NotifyPropertyChanged(QStringLiteral("FileAssociations"));
}

// The leaving item is told apart by its pointer; nullptr leaves none out. Duplicates may be added
// freely, because SetDefaultDBExtensions drops them. The built-in ones come first and so win on
// spelling: an association for .DB adds nothing beside the built-in .db.
void TTaviroBaseSettings::rebuildDefaultDBExtensions(const QObject *leaving)
{
    QStringList extensions = BuiltInDBExtensions();
    for (int i = 0; i < m_fileAssociations->Count(); ++i)
        if (m_fileAssociations->Items(i) != leaving)
            extensions.append(m_fileAssociations->Items(i)->Extension());
    SetDefaultDBExtensions(extensions);
}

void TTaviroBaseSettings::typeMappingsNotify(QObject *, QObject *, TVmxCollectionNotification action)
{
    if (isListChange(action))
        NotifyPropertyChanged(QStringLiteral("TypeMappings"));
}

// The extensions are rebuilt on each notice, including those not passed on as FileAssociations, so
// that they follow additions and removals as well. A copy of a whole list can therefore rebuild
// them several times.
void TTaviroBaseSettings::fileAssociationsNotify(QObject *, QObject *item, TVmxCollectionNotification action)
{
    if (isListChange(action) && !m_assigningFileAssociations)
        NotifyPropertyChanged(QStringLiteral("FileAssociations"));
    // A removal is announced while the item is still in the list, and may be the last notice.
    const bool leaving = action == TVmxCollectionNotification::vnRemoved
                         || action == TVmxCollectionNotification::vnExtracted;
    rebuildDefaultDBExtensions(leaving ? item : nullptr);
}

// The pattern of the plain setters: the field, the new value and the name to announce go to
// assign. The name is plain text that the compiler does not check, so a renamed property needs its
// text changed by hand.
void TTaviroBaseSettings::SetLanguage(const QString &Value)
{
    assign(m_language, Value, QStringLiteral("Language"));
}

void TTaviroBaseSettings::SetRememberOpenDatabases(bool Value)
{
    assign(m_rememberOpenDatabases, Value, QStringLiteral("RememberOpenDatabases"));
}

void TTaviroBaseSettings::SetRememberEncryptionKeys(bool Value)
{
    assign(m_rememberEncryptionKeys, Value, QStringLiteral("RememberEncryptionKeys"));
}

void TTaviroBaseSettings::SetSortDatabases(bool Value)
{
    assign(m_sortDatabases, Value, QStringLiteral("SortDatabases"));
}

void TTaviroBaseSettings::SetUseDefaultAlias(bool Value)
{
    assign(m_useDefaultAlias, Value, QStringLiteral("UseDefaultAlias"));
}

void TTaviroBaseSettings::SetOpenDatabasesAsReadOnly(bool Value)
{
    assign(m_openDatabasesAsReadOnly, Value, QStringLiteral("OpenDatabasesAsReadOnly"));
}

void TTaviroBaseSettings::SetAlwaysShowOpenOptionsDialog(bool Value)
{
    assign(m_alwaysShowOpenOptionsDialog, Value, QStringLiteral("AlwaysShowOptionsDialog"));
}

void TTaviroBaseSettings::SetCapitalization(TCapitalization Value)
{
    assign(m_capitalization, Value, QStringLiteral("Capitalization"));
}

void TTaviroBaseSettings::SetQuoteChars(TQuoteChars Value)
{
    assign(m_quoteChars, Value, QStringLiteral("QuoteChars"));
}

void TTaviroBaseSettings::SetDefaultEncryptionKey(const QString &Value)
{
    assign(m_defaultEncryptionKey, Value, QStringLiteral("DefaultEncryptionKey"));
}

void TTaviroBaseSettings::SetSQLiteLibrary(const QString &Value)
{
    assign(m_sQLiteLibrary, Value, QStringLiteral("SQLiteLibrary"));
}

void TTaviroBaseSettings::SetCheckUpdateDays(int Value)
{
    // A negative number is stored as 0. The limit is applied before assign, which therefore works
    // with the value that will really be kept.
    assign(m_checkUpdateDays, qMax(Value, 0), QStringLiteral("CheckUpdateDays"));
}

void TTaviroBaseSettings::SetShowRecordNumbers(bool Value)
{
    assign(m_showRecordNumbers, Value, QStringLiteral("ShowRecordNumbers"));
}

void TTaviroBaseSettings::SetShowRowid(bool Value)
{
    assign(m_showRowid, Value, QStringLiteral("ShowRowid"));
}

void TTaviroBaseSettings::SetAutoRefreshData(bool Value)
{
    assign(m_autoRefreshData, Value, QStringLiteral("AutoRefreshData"));
}

void TTaviroBaseSettings::SetRecentDatabases(const QStringList &Value)
{
    // Stored and announced on each call, even for a list equal to the present one. The setters for
    // the recent SQL scripts and the recent scripts work the same way.
    m_recentDatabases = Value;
    NotifyPropertyChanged(QStringLiteral("RecentDatabases"));
}

void TTaviroBaseSettings::SetRecentSQLScripts(const QStringList &Value)
{
    m_recentSQLScripts = Value;
    NotifyPropertyChanged(QStringLiteral("RecentSQLScripts"));
}

void TTaviroBaseSettings::SetRecentScripts(const QStringList &Value)
{
    m_recentScripts = Value;
    NotifyPropertyChanged(QStringLiteral("RecentScripts"));
}

void TTaviroBaseSettings::SetCodeCompletionEnabled(bool Value)
{
    assign(m_codeCompletionEnabled, Value, QStringLiteral("CodeCompletionEnabled"));
}

void TTaviroBaseSettings::SetCodeCompletionAutoInvoke(bool Value)
{
    assign(m_codeCompletionAutoInvoke, Value, QStringLiteral("CodeCompletionAutoInvoke"));
}

void TTaviroBaseSettings::SetCodeCompletionDelay(int Value)
{
    // A negative delay becomes 0; there is no upper limit.
    assign(m_codeCompletionDelay, qMax(Value, 0), QStringLiteral("CodeCompletionDelay"));
}

void TTaviroBaseSettings::SetCodeTemplateEnabled(bool Value)
{
    assign(m_codeTemplateEnabled, Value, QStringLiteral("CodeTemplateEnabled"));
}

void TTaviroBaseSettings::SetCodeTemplates(const QString &Value)
{
    assign(m_codeTemplates, Value, QStringLiteral("CodeTemplates"));
}

void TTaviroBaseSettings::SetAutoInstallGenericCollations(bool Value)
{
    assign(m_autoInstallGenericCollations, Value, QStringLiteral("AutoInstallGenericCollations"));
}

void TTaviroBaseSettings::SetTimeType(vmx::storage::TTimeType Value)
{
    assign(m_timeType, Value, QStringLiteral("TimeType"));
}

void TTaviroBaseSettings::SetNumTimeType(vmx::storage::TNumTimeType Value)
{
    assign(m_numTimeType, Value, QStringLiteral("NumTimeType"));
}

void TTaviroBaseSettings::SetGuidType(vmx::storage::TGuidType Value)
{
    assign(m_guidType, Value, QStringLiteral("GuidType"));
}

// ---- TTaviroSettings ---------------------------------------------------------------------

TTaviroSettings::TTaviroSettings(QObject *parent) : TTaviroBaseSettings(parent)
{
    const vmx::ProcScope scope = vmx::TLogging::BeginProc(QStringLiteral("TTaviroSettings.Create"));
    // Gives both fonts the system's name, size and style before anything uses them. SetDefaults
    // works on copies of these fields, so their colours carry over into the defaults.
    readIconTitleFont(m_applicationFont);
    readIconTitleFont(m_menuFont);
    m_dbCache = new TDbCache(this);
    m_columnsCache = new TColumnsCache(this);
    m_autoExtensions = new vmx::TExtensionListExt(this);
    // observedLists reads the three member pointers, so the lists have to be created before this
    // loop.
    for (vmx::TVmxObjectListBase *list : observedLists())
        list->AddObserver(vmx::TVmxCollectionNotifyEvent(this, &TTaviroSettings::listNotify));
    // Set here and not in SetDefaults, so a later Reset leaves the user's choice alone.
    m_showConstraintNames = false;
    // Must exist before Reset, because SetDefaults passes it on by reference to be filled.
    m_highlighters = new vmx::TVmxSyntaxHighlighterList(this);
    vmx::AddSkinListener(vmx::TMethod<>(this, &TTaviroSettings::LookAndFeelChanged));
    // Called from a constructor, this runs the SetDefaults of this class even if a class derived
    // from it has its own.
    Reset();
}

TTaviroSettings::~TTaviroSettings()
{
    // The listener goes first, so that a skin change cannot reach an object that is being taken
    // apart. Each list then loses its observer before it is deleted; otherwise a notice sent while
    // it empties would arrive in listNotify. The base destructor does the same afterwards for its
    // own two lists.
    vmx::RemoveSkinListener(vmx::TMethod<>(this, &TTaviroSettings::LookAndFeelChanged));
    for (vmx::TVmxObjectListBase *list : observedLists()) {
        list->RemoveObserver(vmx::TVmxCollectionNotifyEvent(this, &TTaviroSettings::listNotify));
        delete list;
    }
    delete m_highlighters;
}

std::array<vmx::TVmxObjectListBase *, 3> TTaviroSettings::observedLists() const
{
    // The constructor and the destructor both walk this array, so a list added here is observed,
    // released and deleted with no further code. It must be created before the constructor's loop,
    // the array size must grow with it, and listNotify needs a branch that names its property.
    return {m_dbCache, m_autoExtensions, m_columnsCache};
}

void TTaviroSettings::SetDefaults()
{
    TTaviroBaseSettings::SetDefaults();
    // Each font is changed on a copy and handed to its setter, because a change made in the field
    // itself would go unannounced.
    vmx::TFont font = m_applicationFont;
    readIconTitleFont(font);
    SetApplicationFont(font);
    vmx::TFont menu = m_menuFont;
    readIconTitleFont(menu);
    // Size and colour come from the application font, so that font has to be set before the menu
    // and editor fonts. The editor font takes only these two from it and has a fixed name of its
    // own.
    menu.SetSize(m_applicationFont.Size());
    menu.SetColor(m_applicationFont.Color());
    SetMenuFont(menu);
    vmx::TFont editor = m_editorFont;
    editor.SetName(QStringLiteral("Courier new"));
    editor.SetSize(m_applicationFont.Size());
    editor.SetColor(m_applicationFont.Color());
    SetEditorFont(editor);
    m_lookAndFeel = QStringLiteral("Native");
    SetShowToolbar(true);
    SetLargeToolbarIcons(true);
    SetWordWrap(true);
    SetTabWidth(2);
    SetSmartTabs(true);
    SetHighlightSuspiciousValues(true);
    SetAutoSaveFiles(true);
    SetShowObjectDetails(false);
    SetShowEditButtons(true);
    SetShowRecordCounts(false);
    SetShowSystemTables(false);
    SetShowShadowTables(false);
    SetGroupObjectsByType(false);
    SetGroupObjectsByAttached(false);
    SetShowNullValues(true);
    SetShowHyperlinks(false);
    SetCellSelect(false);
    SetShowCellHints(false);
    SetCellAutoHeight(false);
    SetShowFilter(true);
    SetShowRowid(true);
    SetShowImages(false);
    SetThumbTracking(false);
    SetImmediateEditor(false);
    SetMaxTextSize(1);
    SetShowResults(vmx::srGrid);
    SetSingleInstance(false);
    // A fixed default: the connection's own limit may already hold the user's setting.
    SetMaxBlobSize(100000);
    SetDblClickOpensRecordEditor(false);
    m_hiddenToolbars.clear();
    // Empties and refills the highlighter list, so changes made to the highlighters are lost on a
    // reset. The database cache, the columns cache and the automatic extensions are not touched by
    // it.
    SetDefaultHighlighters(*m_highlighters);
}

void TTaviroSettings::Reset()
{
    SetDefaults();
}

void TTaviroSettings::readIconTitleFont(vmx::TFont &font)
{
    // Without a GUI application there is no system font to read.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // The system font is converted with the colour the font already has, and only name, size and
    // style are copied, so the colour survives. A system font sized in pixels comes back with size
    // 0, and the old size then stays.
    const vmx::TFont system = fromQFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont), font.Color());
    font.SetName(system.Name());
    if (system.Size() > 0)
        font.SetSize(system.Size());
    font.SetStyle(system.Style());
}

void TTaviroSettings::setFont(vmx::TFont &field, const vmx::TFont &value, const QString &name)
{
    assign(field, value, name);
}

void TTaviroSettings::SetApplicationFont(const vmx::TFont &Value)
{
    setFont(m_applicationFont, Value, QStringLiteral("ApplicationFont"));
}

void TTaviroSettings::SetMenuFont(const vmx::TFont &Value)
{
    setFont(m_menuFont, Value, QStringLiteral("MenuFont"));
}

void TTaviroSettings::SetEditorFont(const vmx::TFont &Value)
{
    setFont(m_editorFont, Value, QStringLiteral("EditorFont"));
}

// The colour is lost, since a QFont cannot hold one; code that draws with the result has to take
// the colour from the TFont. A size of 0 leaves Qt's default size in place.
QFont ToQFont(const vmx::TFont &font, bool fixedPitchFallback)
{
    QFont result(font.Name());
    if (font.Size() > 0)
        result.setPointSize(font.Size());
    result.setBold(font.Style().testFlag(vmx::TFont::fsBold));
    result.setItalic(font.Style().testFlag(vmx::TFont::fsItalic));
    result.setUnderline(font.Style().testFlag(vmx::TFont::fsUnderline));
    result.setStrikeOut(font.Style().testFlag(vmx::TFont::fsStrikeOut));
    // The hint steers Qt's choice of a substitute when the named family is missing, so that the
    // editor still gets a font of fixed width.
    if (fixedPitchFallback)
        result.setStyleHint(QFont::Monospace); // "Courier new" is rarely installed on Linux
    return result;
}

QFont TTaviroSettings::GetApplicationFont() const
{
    return ToQFont(m_applicationFont, false);
}

QFont TTaviroSettings::GetMenuFont() const
{
    return ToQFont(m_menuFont, false);
}

QFont TTaviroSettings::GetEditorFont() const
{
    return ToQFont(m_editorFont, true);
}

void TTaviroSettings::SetApplicationFont(const QFont &Value)
{
    // A QFont brings no colour, so the present one is kept, and the TFont overload stores and
    // announces the result. The menu and editor overloads do likewise.
    SetApplicationFont(fromQFont(Value, m_applicationFont.Color()));
}

void TTaviroSettings::SetMenuFont(const QFont &Value)
{
    SetMenuFont(fromQFont(Value, m_menuFont.Color()));
}

void TTaviroSettings::SetEditorFont(const QFont &Value)
{
    SetEditorFont(fromQFont(Value, m_editorFont.Color()));
}

void TTaviroSettings::LookAndFeelChanged()
{
    const std::optional<QPalette> &skin = vmx::SkinPalette();
    // Without a skin the text takes the system's window text colour. With one it takes the red,
    // green and blue of the palette's Text role; the alpha value is dropped.
    vmx::TColor color(vmx::clWindowText);
    if (skin) {
        const QColor text = skin->color(QPalette::Text);
        color = vmx::TColor::FromRgb(text.red(), text.green(), text.blue());
    }
    // Takes the font by value, so the field stays as it was until the setter receives the
    // recoloured copy. Name, size and style pass through unchanged.
    auto recoloured = [color](vmx::TFont font) {
        font.SetColor(color);
        return font;
    };
    SetApplicationFont(recoloured(m_applicationFont));
    SetMenuFont(recoloured(m_menuFont));
    SetEditorFont(recoloured(m_editorFont));
}

void TTaviroSettings::SetAlignmentFixed(bool Value)
{
    m_alignmentFixed = Value; // a mark for the file repair, announced to nobody
}

// Copies into the owned list instead of taking over the pointer, so the caller keeps its list and
// the observer stays attached to this one. Null and the list itself are ignored. No notice is sent
// from here: the list's own notices go through listNotify. The setters for the extensions and the
// columns cache follow the same rule.
void TTaviroSettings::SetDbCache(TDbCache *Value)
{
    if (Value && Value != m_dbCache)
        m_dbCache->CopyFrom(*Value);
}

void TTaviroSettings::SetAutoExtensions(vmx::TExtensionListExt *Value)
{
    if (Value && Value != m_autoExtensions)
        m_autoExtensions->CopyFrom(*Value);
}

void TTaviroSettings::SetColumnsCache(TColumnsCache *Value)
{
    if (Value && Value != m_columnsCache)
        m_columnsCache->CopyFrom(*Value);
}

// The highlighters are not among the observed lists, so this setter has to announce the change
// itself. It does so only after a copy, not for null or for a list whose properties are the same.
void TTaviroSettings::SetHighlighters(vmx::TVmxSyntaxHighlighterList *Value)
{
    if (!Value || vmx::SameObjectProperties(Value, m_highlighters))
        return;
    m_highlighters->Assign(*Value);
    NotifyPropertyChanged(QStringLiteral("Highlighters"));
}

// The sender decides which property is announced; the item and the kind of notice are ignored.
// Unlike the handlers of the base class, this one passes on additions and removals too.
void TTaviroSettings::listNotify(QObject *sender, QObject *, TVmxCollectionNotification)
{
    if (sender == m_dbCache)
        NotifyPropertyChanged(QStringLiteral("DbCache"));
    else if (sender == m_autoExtensions)
        NotifyPropertyChanged(QStringLiteral("AutoExtensions"));
    else if (sender == m_columnsCache)
        NotifyPropertyChanged(QStringLiteral("ColumnsCache"));
}

// ---- Default highlighters ----------------------------------------------------------------

namespace {

// The dark set uses brighter tones so that text stands out from its background: keywords are (0,
// 255, 255) on black but (0, 0, 128) on white. Both kinds of comment share one colour, and so do
// strings and numbers. BeginUpdate and EndUpdate must stay paired around the colour changes.
void paintSet(vmx::TVmxSynSQLSyn &highlighter, vmx::TColor background, bool dark)
{
    using vmx::TColor;
    vmx::PaintHighlighterBackground(highlighter, background);
    highlighter.BeginUpdate();
    const TColor comment = dark ? TColor::FromRgb(192, 192, 192) : TColor::FromRgb(128, 128, 128);
    const TColor keyword = dark ? TColor::FromRgb(0, 255, 255) : TColor::FromRgb(0, 0, 128);
    const TColor literal = dark ? TColor::FromRgb(0, 255, 0) : TColor::FromRgb(0, 128, 0);
    highlighter.CommentAttri()->SetForeground(comment);
    highlighter.ConditionalCommentAttri()->SetForeground(comment);
    highlighter.KeyAttri()->SetForeground(keyword);
    highlighter.StringAttri()->SetForeground(literal);
    highlighter.NumberAttri()->SetForeground(literal);
    highlighter.EndUpdate();
}

} // namespace

void SetDefaultHighlighters(vmx::TVmxSyntaxHighlighterList &list)
{
    // Cleared first, so that repeated resets do not pile up entries. The list ends with exactly
    // two, the light one first.
    list.Clear();
    auto light = std::make_unique<vmx::TVmxSynSQLiteSyn>();
    paintSet(*light, vmx::TColor(vmx::clWhite), false);
    // The move hands the highlighter over and leaves the local pointer empty, so the colours have
    // to be painted before this step.
    list.AddCreated(std::move(light));
    auto dark = std::make_unique<vmx::TVmxSynSQLiteSyn>();
    paintSet(*dark, vmx::TColor(vmx::clBlack), true);
    list.AddCreated(std::move(dark));
}

// ---- Plain setters of the derived level -------------------------------------------------

void TTaviroSettings::SetShowToolbar(bool Value)
{
    assign(m_showToolbar, Value, QStringLiteral("ShowToolbar"));
}

void TTaviroSettings::SetLargeToolbarIcons(bool Value)
{
    assign(m_largeToolbarIcons, Value, QStringLiteral("LargeToolbarIcons"));
}

void TTaviroSettings::SetLookAndFeel(const QString &Value)
{
    assign(m_lookAndFeel, Value, QStringLiteral("LookAndFeel"));
}

void TTaviroSettings::SetShowFilter(bool Value)
{
    assign(m_showFilter, Value, QStringLiteral("ShowFilter"));
}

void TTaviroSettings::SetCellSelect(bool Value)
{
    assign(m_cellSelect, Value, QStringLiteral("CellSelect"));
}

void TTaviroSettings::SetShowCellHints(bool Value)
{
    assign(m_showCellHints, Value, QStringLiteral("ShowCellHints"));
}

void TTaviroSettings::SetCellAutoHeight(bool Value)
{
    assign(m_cellAutoHeight, Value, QStringLiteral("CellAutoHeight"));
}

void TTaviroSettings::SetShowImages(bool Value)
{
    assign(m_showImages, Value, QStringLiteral("ShowImages"));
}

void TTaviroSettings::SetMaxBlobSize(int Value)
{
    // Held between 1000 and 1000000: 500 is stored as 1000 and 2000000 as 1000000, while the
    // default of 100000 passes unchanged.
    assign(m_maxBlobSize, qBound(1000, Value, 1000000), QStringLiteral("MaxBlobSize"));
}

void TTaviroSettings::SetShowEditButtons(bool Value)
{
    assign(m_showEditButtons, Value, QStringLiteral("ShowEditButtons"));
}

void TTaviroSettings::SetShowNullValues(bool Value)
{
    assign(m_showNullValues, Value, QStringLiteral("ShowNullValues"));
}

void TTaviroSettings::SetShowHyperlinks(bool Value)
{
    assign(m_showHyperlinks, Value, QStringLiteral("ShowHyperlinks"));
}

void TTaviroSettings::SetShowResults(vmx::uisettings::TShowResults Value)
{
    assign(m_showResults, Value, QStringLiteral("ShowResults"));
}

void TTaviroSettings::SetThumbTracking(bool Value)
{
    assign(m_thumbTracking, Value, QStringLiteral("ThumbTracking"));
}

void TTaviroSettings::SetMaxTextSize(int Value)
{
    // At least 1, so 0 and negative numbers are stored as 1, which is also the default.
    assign(m_maxTextSize, qMax(Value, 1), QStringLiteral("MaxTextSize"));
}

void TTaviroSettings::SetHighlightSuspiciousValues(bool Value)
{
    assign(m_highlightSuspiciousValues, Value, QStringLiteral("HighlightSuspiciousValues"));
}

void TTaviroSettings::SetDblClickOpensRecordEditor(bool Value)
{
    assign(m_dblClickOpensRecordEditor, Value, QStringLiteral("DblClickOpensRecordEditor"));
}

void TTaviroSettings::SetWordWrap(bool Value)
{
    assign(m_wordWrap, Value, QStringLiteral("WordWrap"));
}

void TTaviroSettings::SetTabWidth(int Value)
{
    // A width below 2 is raised to 2, so the default of 2 is also the smallest width that can be
    // set.
    assign(m_tabWidth, qMax(Value, 2), QStringLiteral("TabWidth"));
}

void TTaviroSettings::SetSmartTabs(bool Value)
{
    assign(m_smartTabs, Value, QStringLiteral("SmartTabs"));
}

void TTaviroSettings::SetSingleInstance(bool Value)
{
    assign(m_singleInstance, Value, QStringLiteral("SingleInstance"));
}

void TTaviroSettings::SetShowObjectDetails(bool Value)
{
    assign(m_showObjectDetails, Value, QStringLiteral("ShowObjectDetails"));
}

void TTaviroSettings::SetShowRecordCounts(bool Value)
{
    assign(m_showRecordCounts, Value, QStringLiteral("ShowRecordCounts"));
}

void TTaviroSettings::SetAutoSaveFiles(bool Value)
{
    assign(m_autoSaveFiles, Value, QStringLiteral("AutoSaveFiles"));
}

void TTaviroSettings::SetGroupObjectsByType(bool Value)
{
    assign(m_groupObjectsByType, Value, QStringLiteral("GroupObjectsByType"));
}

void TTaviroSettings::SetGroupObjectsByAttached(bool Value)
{
    assign(m_groupObjectsByAttached, Value, QStringLiteral("GroupObjectsByAttached"));
}

void TTaviroSettings::SetShowSystemTables(bool Value)
{
    assign(m_showSystemTables, Value, QStringLiteral("ShowSystemTables"));
}

void TTaviroSettings::SetShowShadowTables(bool Value)
{
    assign(m_showShadowTables, Value, QStringLiteral("ShowShadowTables"));
}

void TTaviroSettings::SetShowConstraintNames(bool Value)
{
    assign(m_showConstraintNames, Value, QStringLiteral("ShowConstraintNames"));
}

void TTaviroSettings::SetDataTransferWizardState(const QStringList &Value)
{
    // The string lists of this level go through assign like the single values, unlike the recent
    // lists of the base class, which are stored and announced directly.
    assign(m_dataTransferWizardState, Value, QStringLiteral("DataTransferWizardState"));
}

void TTaviroSettings::SetHorzAlignment(vmx::uisettings::TVmxHorzAlignment Value)
{
    assign(m_horzAlignment, Value, QStringLiteral("HorzAlignment"));
}

void TTaviroSettings::SetVertAlignment(vmx::uisettings::TVmxVertAlignment Value)
{
    assign(m_vertAlignment, Value, QStringLiteral("VertAlignment"));
}

void TTaviroSettings::SetPlacements(const QStringList &Value)
{
    assign(m_placements, Value, QStringLiteral("Placements"));
}

void TTaviroSettings::SetExpandedNodes(const QStringList &Value)
{
    assign(m_expandedNodes, Value, QStringLiteral("ExpandedNodes"));
}

void TTaviroSettings::SetSQLFiles(const QStringList &Value)
{
    assign(m_sQLFiles, Value, QStringLiteral("SQLFiles"));
}

void TTaviroSettings::SetScriptLanguage(const QString &Value)
{
    assign(m_scriptLanguage, Value, QStringLiteral("ScriptLanguage"));
}

void TTaviroSettings::SetScriptFile(const QString &Value)
{
    assign(m_scriptFile, Value, QStringLiteral("ScriptFile"));
}

void TTaviroSettings::SetHiddenToolbars(const QStringList &Value)
{
    assign(m_hiddenToolbars, Value, QStringLiteral("HiddenToolbars"));
}

void TTaviroSettings::SetImmediateEditor(bool Value)
{
    assign(m_immediateEditor, Value, QStringLiteral("ImmediateEditor"));
}

// ---- Accessors ---------------------------------------------------------------------------

std::shared_ptr<ITaviroBaseSettings> GetBaseSettings()
{
    // The service is looked up on each call and nothing is kept here. A caller that stores the
    // shared pointer keeps that object alive for as long as it holds it. The accessors below
    // differ only in the interface they ask for, so code can depend on just the group of settings
    // it uses.
    return vmx::GetService<ITaviroBaseSettings>();
}

std::shared_ptr<ITaviroUISettings> GetUISettings()
{
    return vmx::GetService<ITaviroUISettings>();
}

std::shared_ptr<ITaviroStartupSettings> GetStartupSettings()
{
    return vmx::GetService<ITaviroStartupSettings>();
}

std::shared_ptr<ITaviroDbCacheSettings> GetDbCacheSettings()
{
    return vmx::GetService<ITaviroDbCacheSettings>();
}

} // namespace taviro
