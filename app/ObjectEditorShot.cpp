// A picture of a generated property dialog with two pages, a list of objects and the
// validation memo, so that a reviewer sees how the object editor lays out a form:
// taviro_object_editor_shot <folder>.
// Run by scripts/screenshot-object-editor.sh under a virtual display.
#include "Vmx.Data.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectEditor.Vcl.h"
#include "Vmx.ObjectList.h"
#include "Vmx.Schema.h"
#include "Vmx.Sql.h"
#include "Vmx.System.h"
#include "Vmx.Ui.h"
#include "Vmx.UiModel.h"
#include "Vmx.UxGuide.h"
#include "Vmx.ValueTypes.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>

#include <cstdio>

namespace {

// One column of the export, edited in the dialog's list of objects.
class TExportColumn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER m_name)
    Q_PROPERTY(QString Heading MEMBER m_heading)
    Q_PROPERTY(bool Included MEMBER m_included)
public:
    // Q_INVOKABLE makes this constructor reachable through the meta-object, so a column can be
    // created from its class alone. Such a column has empty texts and is included.
    Q_INVOKABLE explicit TExportColumn(QObject *parent = nullptr) : QObject(parent) {}
    TExportColumn(const QString &name, const QString &heading, bool included)
        : m_name(name), m_heading(heading), m_included(included)
    {
    }
    // The MEMBER properties read and write these fields directly. There is no setter and no notify
    // signal, so a change made here is silent.
    QString m_name, m_heading;
    bool m_included = true;
};

// A template cannot carry Q_OBJECT, so this concrete subclass gives the list a meta-object of its
// own, and the Columns property a named type.
class TExportColumns : public vmx::TVmxObjectList<TExportColumn>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExportColumns(QObject *parent = nullptr) : TVmxObjectList(true, parent) {}
};

// The object being edited. Its scalar, folder and notes setters store and notify only when the
// value really differs, and pass the name under which the property is declared, so the two must be
// renamed together. Columns works differently: the list stays in place and only its contents are
// replaced.
class TExportOptions : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(int BatchSize READ BatchSize WRITE SetBatchSize)
    Q_PROPERTY(bool Header READ Header WRITE SetHeader)
    Q_PROPERTY(TFormat Format READ Format WRITE SetFormat)
    Q_PROPERTY(vmx::TDirectoryName Folder READ Folder WRITE SetFolder)
    Q_PROPERTY(QStringList Notes READ Notes WRITE SetNotes)
    Q_PROPERTY(TExportColumns *Columns READ Columns WRITE SetColumns)
public:
    // Q_ENUM exposes the key names as text. The pick list in CreateViewModel repeats these names
    // as strings, so a renamed or added format has to be changed there too.
    enum TFormat { fmCsv, fmJson, fmSql };
    Q_ENUM(TFormat)
    Q_INVOKABLE explicit TExportOptions(QObject *parent = nullptr) : TNotifyPropertyChanged(parent) {}
    QString TableName() const { return m_tableName; }
    void SetTableName(const QString &v) { if (v != m_tableName) { m_tableName = v; NotifyPropertyChanged(QStringLiteral("TableName")); } }
    int BatchSize() const { return m_batchSize; }
    // From the default 500, setting 500 again does nothing, while 2000 is stored first and then
    // announced, so a listener that reads the property back sees the new value.
    void SetBatchSize(int v) { if (v != m_batchSize) { m_batchSize = v; NotifyPropertyChanged(QStringLiteral("BatchSize")); } }
    bool Header() const { return m_header; }
    void SetHeader(bool v) { if (v != m_header) { m_header = v; NotifyPropertyChanged(QStringLiteral("Header")); } }
    TFormat Format() const { return m_format; }
    void SetFormat(TFormat v) { if (v != m_format) { m_format = v; NotifyPropertyChanged(QStringLiteral("Format")); } }
    vmx::TDirectoryName Folder() const { return m_folder; }
    void SetFolder(const vmx::TDirectoryName &v) { if (!(v == m_folder)) { m_folder = v; NotifyPropertyChanged(QStringLiteral("Folder")); } }
    QStringList Notes() const { return m_notes; }
    void SetNotes(const QStringList &v) { if (v != m_notes) { m_notes = v; NotifyPropertyChanged(QStringLiteral("Notes")); } }
    // Hands out the address of a member: the list lives and dies with the options, and callers
    // must not delete it.
    TExportColumns *Columns() { return &m_columns; }
    // Copies into the existing list, so pointers from Columns() stay valid. Null and the list
    // itself are ignored; the setter sends no notification of its own.
    void SetColumns(TExportColumns *v) { if (v && v != &m_columns) m_columns.CopyFrom(*v); }

private:
    QString m_tableName;
    int m_batchSize = 500;
    bool m_header = true;
    TFormat m_format = fmCsv;
    vmx::TDirectoryName m_folder;
    QStringList m_notes;
    TExportColumns m_columns;
};

// Tells the editor how to present both classes, the options and the columns in their list, and
// what makes the options invalid.
class TExportContext : public vmx::TObjectEditorContext
{
public:
    std::unique_ptr<vmx::TObjectViewModel> CreateViewModel(const QMetaObject *sourceClass) override
    {
        // Compares meta-object addresses, so only TExportColumn itself matches. Every other class,
        // a subclass of it included, gets the export options model below.
        if (sourceClass == &TExportColumn::staticMetaObject) {
            auto vm = std::make_unique<vmx::TObjectViewModel>();
            vm->Add<vmx::TStringProperty>(QStringLiteral("Name"), QStringLiteral("Label=Column,ColumnTitle=Column"));
            vm->Add<vmx::TStringProperty>(QStringLiteral("Heading"), QStringLiteral("Label=Heading,ColumnTitle=Heading in the file"));
            vm->Add<vmx::TProperty>(QStringLiteral("Included"), QStringLiteral("Caption=Export it,ColumnTitle=Export"));
            return vm;
        }
        auto vm = std::make_unique<vmx::TObjectViewModel>();
        vm->Title = QStringLiteral("Export options");
        // The first argument has to match a Q_PROPERTY name, which the compiler cannot check. Page
        // puts five properties on General and two on Files; Group divides General further.
        vm->Add<vmx::TStringProperty>(QStringLiteral("TableName"), QStringLiteral("Page=General,Group=Source,Label=Table name"));
        vm->Add<vmx::TProperty>(QStringLiteral("BatchSize"), QStringLiteral("Page=General,Group=Source,Label=Rows per batch,Min=1,Max=100000"));
        vm->Add<vmx::TProperty>(QStringLiteral("Header"), QStringLiteral("Page=General,Group=Output,Caption=Write column names first"));
        auto *format = vm->Add<vmx::TPickListProperty>(QStringLiteral("Format"), QStringLiteral("Page=General,Group=Output,Label=Format"));
        format->SetItems({QStringLiteral("fmCsv"), QStringLiteral("fmJson"), QStringLiteral("fmSql")});
        // Runs in step with the items above: the second item, fmJson, goes with the second text,
        // JSON. Keep both lists the same length and order.
        format->SetDisplayValues({QStringLiteral("CSV"), QStringLiteral("JSON"), QStringLiteral("SQL statements")});
        vm->Add<vmx::TProperty>(QStringLiteral("Columns"),
                                QStringLiteral("Page=General,Group=Columns,Label=Columns,Sortable=True,AllowCopyPaste=True"));
        vm->Add<vmx::TDirectoryNameProperty>(QStringLiteral("Folder"), QStringLiteral("Page=Files,Label=Folder"));
        vm->Add<vmx::TProperty>(QStringLiteral("Notes"), QStringLiteral("Page=Files,Label=Notes"));
        return vm;
    }
    // The source must be a TExportOptions, because the static_cast does not check it. Clearing
    // first keeps messages of an earlier pass from piling up; a list left empty means there is
    // nothing to object to.
    void Validate(QObject *source, QStringList &errors) override
    {
        errors.clear();
        if (static_cast<TExportOptions *>(source)->TableName().isEmpty())
            errors.append(QStringLiteral("Table name is required"));
    }
    int GetValidatorRows() override { return 2; }
};

} // namespace

// Returns 2 without a folder argument, 1 when the picture could not be saved and 0 when it was.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QApplication::arguments().size() < 2) {
        std::fprintf(stderr, "usage: taviro_object_editor_shot <folder>\n");
        return 2;
    }
    // Set before any widget exists, so the form is built in Fusion from the start and the picture
    // does not depend on the desktop's own style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QDir folder(QApplication::arguments()[1]);
    QDir().mkpath(folder.path());
    vmx::system::initialize();
    vmx::sql::initialize();
    vmx::data::initialize();
    vmx::uimodel::initialize();
    vmx::schema::initialize();
    vmx::ui::initialize();
    // Declared outside the block because the exit code needs it after the form is gone.
    bool saved = false;
    {
        QWidget mainForm;
        vmx::GetUxGuide()->SetMainForm(&mainForm);
        // The table name is left empty on purpose: Validate then has its one message to give.
        // Being declared before the form's owner, the options are also destroyed after it.
        TExportOptions options;
        options.Columns()->Add(new TExportColumn(QStringLiteral("id"), QStringLiteral("Order"), true));
        options.Columns()->Add(new TExportColumn(QStringLiteral("customer_id"), QStringLiteral("Customer"), true));
        options.Columns()->Add(new TExportColumn(QStringLiteral("total"), QStringLiteral("Total (EUR)"), true));
        // The only column with no heading and not included, so the list has both states of the
        // flag to display.
        options.Columns()->Add(new TExportColumn(QStringLiteral("internal_note"), QString(), false));
        // The owner keeps the form alive until the block ends; form is just a borrowed view of the
        // same object, and the cast relies on the container being a widget.
        auto owner = vmx::ObjectEditorClass()->CreateFormContainer(QStringLiteral("TExportOptions_Editor"));
        auto *form = static_cast<QWidget *>(owner.get());
        vmx::TObjectEditorHelper *helper = nullptr;
        // Fills in helper through a reference, so this has to come before the first use of helper.
        vmx::ObjectEditorClass()->MakeObjectView(&TExportOptions::staticMetaObject, form, helper,
                                                 std::make_shared<TExportContext>());
        helper->SetSource(&options);
        // An edit in progress while the table name is still empty: the memo says why OK is off.
        static_cast<TExportOptions *>(helper->Buffer())->SetBatchSize(2000);
        form->show();
        // Handling one event can post others, such as a layout that leads to a repaint, so the
        // queue is worked through several times. No event loop runs here otherwise.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const QString file = folder.filePath(QStringLiteral("object-editor.png"));
        // grab renders the widget itself, not the screen, and save takes the image format from the
        // .png ending.
        saved = form->grab().save(file);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(file));
        // The guide must drop the address before mainForm is destroyed at the end of the block.
        vmx::GetUxGuide()->SetMainForm(nullptr);
    }
    // Mirrors the initialize order, last started first, and runs only after the form and the
    // options are gone.
    vmx::ui::finalize();
    vmx::schema::finalize();
    vmx::uimodel::finalize();
    vmx::data::finalize();
    vmx::sql::finalize();
    vmx::system::finalize();
    return saved ? 0 : 1;
}

#include "ObjectEditorShot.moc"
