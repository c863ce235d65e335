/*
 * Supplies the objects that the object editor tests edit and the contexts that describe them.
 * Setters pass through TNotifying::set, which stores a value and announces it by property name. A
 * context turns a class into a view model that again refers to properties by name, so the names in
 * Q_PROPERTY, in the setters and in the view model must agree. The later classes nest lists of
 * items in a table definition, whose list setters copy items instead of taking over the list.
 */
#pragma once
// Edited classes of the object editor tests: one published property of every kind the editors
// handle, each announcing its changes as settings and view models do.
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.ValueTypes.h"

#include <QStringList>

namespace objed {

// Announces a property change only when the value differs, as settings objects do.
class TNotifying : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
public:
    using TNotifyPropertyChanged::TNotifyPropertyChanged;

protected:
    // Stores first and notifies afterwards, so that a listener reading the property sees the new
    // value. Setting Count to 3 twice notifies once. T is deduced from both field and value, so
    // their types must match exactly, and T needs operator==.
    template <class T>
    void set(T &field, const T &value, const char *name)
    {
        if (field == value)
            return;
        field = value;
        NotifyPropertyChanged(QString::fromLatin1(name));
    }
};

// TNotifying comes first in the base list because moc requires the QObject branch to be the first
// base. The invokable constructor lets an instance be made from the meta object alone.
class TAllKinds : public TNotifying, public vmx::IResetable
{
    Q_OBJECT
    Q_PROPERTY(bool Flag READ Flag WRITE SetFlag)
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(vmx::TColor Colour READ Colour WRITE SetColour)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(TMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(TMode Level READ Level WRITE SetLevel)
    Q_PROPERTY(TParts Parts READ Parts WRITE SetParts)
    Q_PROPERTY(vmx::TDirectoryName Folder READ Folder WRITE SetFolder)
    Q_PROPERTY(vmx::TFileName File READ File WRITE SetFile)
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(QString Sql READ Sql WRITE SetSql)
    Q_PROPERTY(QStringList Fields READ Fields WRITE SetFields)
    Q_PROPERTY(QString Choice READ Choice WRITE SetChoice)
    Q_PROPERTY(vmx::TIdentString Ident READ Ident WRITE SetIdent)
    Q_PROPERTY(vmx::TFont Font READ Font WRITE SetFont)
public:
    enum TMode { mdOff, mdOn, mdAuto };
    // Registers the key names with the meta object; the pick lists in TAllKindsContext name the
    // values by these keys, such as "mdOn".
    Q_ENUM(TMode)
    enum TPart { ptHead = 0x1, ptBody = 0x2, ptFoot = 0x4 };
    // The parts are single bits, so any combination fits one value: ptHead with ptFoot is 1 | 4 =
    // 5.
    Q_DECLARE_FLAGS(TParts, TPart)
    Q_FLAG(TParts)

    Q_INVOKABLE explicit TAllKinds(QObject *parent = nullptr) : TNotifying(parent) {}

    bool Flag() const { return m_flag; }
    void SetFlag(bool v) { set(m_flag, v, "Flag"); }
    int Count() const { return m_count; }
    void SetCount(int v) { set(m_count, v, "Count"); }
    vmx::TColor Colour() const { return m_colour; }
    void SetColour(vmx::TColor v) { set(m_colour, v, "Colour"); }
    QString Name() const { return m_name; }
    void SetName(const QString &v) { set(m_name, v, "Name"); }
    TMode Mode() const { return m_mode; }
    void SetMode(TMode v) { set(m_mode, v, "Mode"); }
    // Shares the type of Mode but is edited by a drop-down list instead of radio buttons, so one
    // enumeration covers two editors.
    TMode Level() const { return m_level; }
    void SetLevel(TMode v) { set(m_level, v, "Level"); }
    TParts Parts() const { return m_parts; }
    void SetParts(TParts v) { set(m_parts, v, "Parts"); }
    vmx::TDirectoryName Folder() const { return m_folder; }
    void SetFolder(const vmx::TDirectoryName &v) { set(m_folder, v, "Folder"); }
    vmx::TFileName File() const { return m_file; }
    void SetFile(const vmx::TFileName &v) { set(m_file, v, "File"); }
    QStringList Lines() const { return m_lines; }
    void SetLines(const QStringList &v) { set(m_lines, v, "Lines"); }
    QString Sql() const { return m_sql; }
    void SetSql(const QString &v) { set(m_sql, v, "Sql"); }
    QStringList Fields() const { return m_fields; }
    void SetFields(const QStringList &v) { set(m_fields, v, "Fields"); }
    QString Choice() const { return m_choice; }
    void SetChoice(const QString &v) { set(m_choice, v, "Choice"); }
    vmx::TIdentString Ident() const { return m_ident; }
    void SetIdent(const vmx::TIdentString &v) { set(m_ident, v, "Ident"); }
    vmx::TFont Font() const { return m_font; }
    void SetFont(const vmx::TFont &v) { set(m_font, v, "Font"); }

    // Goes through the setters, so bound controls are notified. Just Count and Name change; the
    // other properties keep their values.
    void Reset() override
    {
        SetCount(7);
        SetName(QStringLiteral("default"));
    }

private:
    bool m_flag = false;
    int m_count = 0;
    vmx::TColor m_colour;
    QString m_name;
    TMode m_mode = mdOff;
    TMode m_level = mdOff;
    TParts m_parts;
    vmx::TDirectoryName m_folder;
    vmx::TFileName m_file;
    QStringList m_lines;
    QString m_sql;
    QStringList m_fields;
    QString m_choice;
    vmx::TIdentString m_ident;
    vmx::TFont m_font;
};

// Describes TAllKinds on two pages with two groups on the first.
class TAllKindsContext : public vmx::TObjectEditorContext
{
public:
    std::unique_ptr<vmx::TObjectViewModel> CreateViewModel(const QMetaObject *sourceClass) override;
    void Validate(QObject *source, QStringList &errors) override;
    int GetValidatorRows() override { return validatorRows; }

    // Handed out by GetValidatorRows. The test that wants the message memo sets it to 2 before
    // building the dialog.
    int validatorRows = 0;
    // A name that must not be empty, when set.
    bool requireName = false;
    // This flag and showApply are copied into the view model when it is created; a later change
    // does not reach a model already made.
    bool showReset = false;
    bool showApply = true;
};

} // namespace objed

#include "Vmx.ObjectList.h"

namespace objed {

// A table definition holding a list of column definitions, as the designers edit them.
class TColumnDef : public TNotifying
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Type READ Type WRITE SetType)
    Q_PROPERTY(bool NotNull READ NotNull WRITE SetNotNull)
public:
    Q_INVOKABLE explicit TColumnDef(QObject *parent = nullptr) : TNotifying(parent) {}
    QString Name() const { return m_name; }
    void SetName(const QString &v) { set(m_name, v, "Name"); }
    QString Type() const { return m_type; }
    void SetType(const QString &v) { set(m_type, v, "Type"); }
    bool NotNull() const { return m_notNull; }
    void SetNotNull(bool v) { set(m_notNull, v, "NotNull"); }

private:
    QString m_name;
    // A new column starts as a nullable TEXT column without a name.
    QString m_type = QStringLiteral("TEXT");
    bool m_notNull = false;
};

// A named subclass is needed because a class template cannot carry Q_OBJECT. The macro gives the
// list a meta object of its own, through which the invokable constructor can be called.
class TColumnDefs : public vmx::TVmxObjectList<TColumnDef>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TColumnDefs(QObject *parent = nullptr) : TVmxObjectList(true, parent) {}
};

// A second item class sharing Name with TColumnDef, for pasting between lists.
class TIndexEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER m_name)
    Q_PROPERTY(bool Unique MEMBER m_unique)
public:
    Q_INVOKABLE explicit TIndexEntry(QObject *parent = nullptr) : QObject(parent) {}
    // Read and written directly by its MEMBER property. No change signal is declared, so unlike
    // TColumnDef this class announces nothing.
    QString m_name;
    bool m_unique = false;
};

// Has its own meta object for the same reason as TColumnDefs, so the two list classes can be told
// apart at run time.
class TIndexEntries : public vmx::TVmxObjectList<TIndexEntry>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TIndexEntries(QObject *parent = nullptr) : TVmxObjectList(true, parent) {}
};

// Holds both lists by value and hands out pointers to them. Such a pointer is valid as long as the
// table lives and must not be deleted by the caller.
class TTableDef : public TNotifying
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(objed::TColumnDefs *Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(objed::TIndexEntries *Indexes READ Indexes WRITE SetIndexes)
public:
    Q_INVOKABLE explicit TTableDef(QObject *parent = nullptr) : TNotifying(parent) {}
    QString Title() const { return m_title; }
    void SetTitle(const QString &v) { set(m_title, v, "Title"); }
    TColumnDefs *Columns() { return &m_columns; }
    // Takes copies of the items, so that a working copy never shares them with its source.
    void SetColumns(TColumnDefs *v)
    {
        // Null leaves the present columns alone. The second test keeps the list from being copied
        // onto itself when the getter's own result is passed back.
        if (v && v != &m_columns)
            m_columns.CopyFrom(*v);
    }
    TIndexEntries *Indexes() { return &m_indexes; }
    void SetIndexes(TIndexEntries *v)
    {
        // Follows the same rule as SetColumns: null and the table's own list are ignored.
        if (v && v != &m_indexes)
            m_indexes.CopyFrom(*v);
    }

private:
    QString m_title;
    TColumnDefs m_columns;
    TIndexEntries m_indexes;
};

// Columns are sortable and travel through the clipboard; each setting can be switched.
class TTableContext : public vmx::TObjectEditorContext
{
public:
    std::unique_ptr<vmx::TObjectViewModel> CreateViewModel(const QMetaObject *sourceClass) override;

    // Comma-separated Key=Value pairs, the form used for settings throughout these contexts. A
    // test replaces the whole string to switch one setting.
    QString columnSettings = QStringLiteral("Label=Columns,Sortable=True,AllowCopyPaste=True");
};

} // namespace objed
