// The object editor's descriptions: settings text, the automatic description, the registries
// and the contexts.
#include "TestSupport.h"
#include "Vmx.InputQuery.h"
#include "Vmx.ObjectDataSet.Generic.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.ValueTypes.h"

#include <gtest/gtest.h>

using namespace vmx;
using testing_support::exceptionMessage;

namespace objedmodel {

// Has one property for each case of the automatic description: a bool, an enumeration from 0, a
// set of flags, a string and a folder name. The order of the declarations matters, as the test
// expects the descriptions in the same order.
class TEdited : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Visible MEMBER m_visible)
    Q_PROPERTY(TMode Mode MEMBER m_mode)
    Q_PROPERTY(TParts Parts READ Parts WRITE SetParts)
    Q_PROPERTY(QString Caption MEMBER m_caption)
    Q_PROPERTY(vmx::TDirectoryName Folder MEMBER m_folder)
public:
    enum TMode { mdOff, mdOn, mdAuto };
    Q_ENUM(TMode)
    enum TPart { ptHead = 0x1, ptBody = 0x2 };
    Q_DECLARE_FLAGS(TParts, TPart)
    Q_FLAG(TParts)
    Q_INVOKABLE explicit TEdited(QObject *parent = nullptr) : QObject(parent) {}
    TParts Parts() const { return m_parts; }
    void SetParts(TParts value) { m_parts = value; }

private:
    bool m_visible = false;
    TMode m_mode = mdOff;
    TParts m_parts;
    QString m_caption;
    TDirectoryName m_folder;
};

// Adds no property; it exists to show that a view model registered for TEdited is not used for a
// derived class.
class TEditedDerived : public TEdited
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TEditedDerived(QObject *parent = nullptr) : TEdited(parent) {}
};

class TGapped : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TLevel Level MEMBER m_level)
public:
    // Starts at 1, which the automatic description refuses.
    enum TLevel { lvLow = 1, lvHigh = 2 };
    Q_ENUM(TLevel)
    Q_INVOKABLE explicit TGapped(QObject *parent = nullptr) : QObject(parent) {}

private:
    TLevel m_level = lvLow;
};

class TFirstViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    // The registry is given only the meta-object, and an invokable constructor is what allows an
    // object to be created from that.
    Q_INVOKABLE explicit TFirstViewModel(QObject *parent = nullptr) : TObjectViewModel(parent) {}
    // Names the class this view model describes; the registry search goes by it.
    const QMetaObject *SourceClassType() const override { return &TEdited::staticMetaObject; }
};

// Inherits SourceClassType, so it also stands for TEdited and competes with TFirstViewModel.
class TSecondViewModel : public TFirstViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSecondViewModel(QObject *parent = nullptr) : TFirstViewModel(parent) {}
};

class TInitRecorder : public QObject
{
    Q_OBJECT
public:
    // Runs while a property is being added, so the list shows both that the event fired and in
    // which order.
    Q_INVOKABLE void Init(QObject *Sender, vmx::TProperty *AProperty) { names.append(AProperty->Name()); }
    QStringList names;
};

// A plain QObject that is no property editor, used to provoke the refusal.
class TNotAnEditor : public QObject
{
    Q_OBJECT
};

// One object of this class is one row of the dataset in the last test, and its properties become
// columns.
class TColumnItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER m_name)
    Q_PROPERTY(int Size MEMBER m_size)
    Q_PROPERTY(QString Note MEMBER m_note)
public:
    Q_INVOKABLE explicit TColumnItem(QObject *parent = nullptr) : QObject(parent) {}
    QString m_name, m_note;
    int m_size = 0;
};

// Describes Name with a title and Size as hidden; Note is left undescribed.
class TColumnContext : public TObjectEditorContext
{
public:
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *) override
    {
        // Builds a new view model on each call and hands it to the caller, whatever class was
        // asked for.
        auto vm = std::make_unique<TObjectViewModel>();
        // Written in lower case although the property is Name: the two are matched without regard
        // to case.
        vm->Add<TStringProperty>(QStringLiteral("name"), QStringLiteral("ColumnTitle=Table name"));
        vm->Add<TProperty>(QStringLiteral("Size"), QStringLiteral("ColumnVisible=false"));
        return vm;
    }
};

} // namespace objedmodel

using namespace objedmodel;

TEST(ObjectEditorModel, SettingsTextSplitsAtCommasOnlyAndQuotesKeepThem)
{
    TProperty p;
    // Commas separate the settings and blanks do not, so "Show Toolbar" stays whole. Setting names
    // are found in any case.
    p.SetProperties(QStringLiteral("Page=General,Group=Toolbar,Label=Show Toolbar"));
    EXPECT_EQ(p.Properties().size(), 3);
    EXPECT_EQ(p.GetValue(QStringLiteral("label")), QStringLiteral("Show Toolbar"));
    EXPECT_EQ(p.GetValue(QStringLiteral("PAGE")), QStringLiteral("General"));

    // The quotes enclose a whole setting, name included. A comma inside them does not split, and a
    // doubled quote stands for one, so the caption reads say "hi".
    p.SetProperties(QStringLiteral("\"Label=Rows, columns\",\"Caption=say \"\"hi\"\"\",Page=X"));
    EXPECT_EQ(p.GetValue(QStringLiteral("Label")), QStringLiteral("Rows, columns"));
    EXPECT_EQ(p.GetValue(QStringLiteral("Caption")), QStringLiteral("say \"hi\""));
    EXPECT_EQ(p.GetValue(QStringLiteral("Page")), QStringLiteral("X"));
    // The text written back reads the same.
    TProperty q;
    // The parsed settings are compared rather than the text, so the quoting may differ as long as
    // the meaning stays.
    q.SetProperties(p.PropertiesText());
    EXPECT_EQ(q.Properties(), p.Properties());

    p.SetValue(QStringLiteral("ReadOnly"), QStringLiteral("True"));
    EXPECT_TRUE(p.IsTrue(QStringLiteral("readonly")));
    // An empty value removes the setting, found here in another case, which brings the count from
    // four back to three.
    p.SetValue(QStringLiteral("readOnly"), QString());
    EXPECT_EQ(p.Properties().size(), 3);
    EXPECT_FALSE(p.IsTrue(QStringLiteral("ReadOnly")));
    // A setting that is absent is neither true nor false, so IsFalse is not the opposite of
    // IsTrue.
    EXPECT_FALSE(p.IsFalse(QStringLiteral("ReadOnly")));
}

TEST(ObjectEditorModel, AddSetsOwnerAndRunsInitWithoutLabelOrItems)
{
    TInitRecorder recorder;
    TObjectViewModel viewModel;
    // The event is set through its property name, and before the first Add, because Add itself
    // runs the handler.
    viewModel.setProperty("OnPropertyInit", QVariant::fromValue(TPropertyInit(&recorder, "Init")));
    TProperty *a = viewModel.Add<TStringProperty>(QStringLiteral("Caption"), QStringLiteral("Page=General"));
    TPickListProperty *b = viewModel.Add<TPickListProperty>(QStringLiteral("Mode"));
    EXPECT_EQ(a->Owner(), &viewModel);
    EXPECT_EQ(b->Owner(), &viewModel);
    // Add does not make up a label or a list of choices. Only AddDefaultProperties, tested below,
    // does so.
    EXPECT_TRUE(a->GetValue(QStringLiteral("Label")).isEmpty());
    EXPECT_TRUE(b->Items().isEmpty());
    EXPECT_EQ(recorder.names, (QStringList{"Caption", "Mode"}));
    EXPECT_EQ(viewModel.GetPropertyByName(QStringLiteral("MODE")), b);
    EXPECT_EQ(viewModel.GetPropertyByName(QStringLiteral("Other")), nullptr);
}

TEST(ObjectEditorModel, EmptyViewModelDescribesEveryPropertyByKind)
{
    TObjectViewModel viewModel;
    // Works from the class description alone; no TEdited object is needed.
    AddDefaultProperties(&viewModel, &TEdited::staticMetaObject);
    struct Case
    {
        const char *name;
        const QMetaObject *kind;
    };
    // The bool and the plain string share TBaseListProperty, while the enumeration, the flags and
    // the folder name each get a kind of their own.
    const Case cases[] = {
        {"Visible", &TBaseListProperty::staticMetaObject},
        {"Mode", &TPickListProperty::staticMetaObject},
        {"Parts", &TCheckListProperty::staticMetaObject},
        {"Caption", &TBaseListProperty::staticMetaObject},
        {"Folder", &TDirectoryNameProperty::staticMetaObject},
    };
    // Five are the properties TEdited declares; the objectName inherited from QObject is not
    // described.
    ASSERT_EQ(viewModel.Properties().Count(), 5);
    for (int i = 0; i < 5; ++i) {
        TProperty *p = viewModel.Properties().Items(i);
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(p->Name(), QString::fromLatin1(cases[i].name));
        // Compares the exact class, so a kind derived from the expected one would fail.
        EXPECT_EQ(p->metaObject(), cases[i].kind);
        // The label, equal to the property name, is the only setting made automatically.
        EXPECT_EQ(p->Properties(), QStringList{QStringLiteral("Label=") + QString::fromLatin1(cases[i].name)});
    }
    // Positions 1 and 2 are Mode and Parts, as in the table above.
    auto *mode = static_cast<TPickListProperty *>(viewModel.Properties().Items(1));
    EXPECT_EQ(mode->EditorType, plRadioGroup);
    EXPECT_EQ(mode->Items(), (QStringList{"mdOff", "mdOn", "mdAuto"}));
    EXPECT_EQ(mode->DisplayValues(), mode->Items());
    auto *parts = static_cast<TCheckListProperty *>(viewModel.Properties().Items(2));
    EXPECT_EQ(parts->Items(), (QStringList{"ptHead", "ptBody"}));

    // A described property is left as it is.
    TObjectViewModel partial;
    partial.Add<TStringProperty>(QStringLiteral("caption"));
    AddDefaultProperties(&partial, &TEdited::staticMetaObject);
    // "caption" counts as the description of Caption, so four are added to the one already there,
    // which keeps its place and its kind.
    EXPECT_EQ(partial.Properties().Count(), 5);
    EXPECT_EQ(partial.Properties().Items(0)->metaObject(), &TStringProperty::staticMetaObject);
}

TEST(ObjectEditorModel, EnumerationsMustStartAtZero)
{
    TObjectViewModel viewModel;
    // The message goes on after these 38 characters; only its fixed beginning is compared.
    EXPECT_EQ(exceptionMessage([&] { AddDefaultProperties(&viewModel, &TGapped::staticMetaObject); }).left(38),
              QStringLiteral("Enumeration must start at ordinal 0 wi"));
}

TEST(ObjectEditorModel, EditorClassMustBeAPropertyEditor)
{
    TProperty p;
    EXPECT_EQ(exceptionMessage([&] { p.SetEditorClass(&TNotAnEditor::staticMetaObject); }),
              QStringLiteral("Invalid Value parameter in TAttribute.SetEditorClass"));
    // Null is accepted and means that no editor class is set.
    p.SetEditorClass(nullptr);
    EXPECT_EQ(p.EditorClass(), nullptr);
}

TEST(ObjectEditorModel, FirstRegisteredViewModelOfTheExactClassIsUsed)
{
    // Both classes describe TEdited, so the order of these two calls decides the result: the later
    // one does not replace the earlier.
    RegisterObjectViewModel(&TFirstViewModel::staticMetaObject);
    RegisterObjectViewModel(&TSecondViewModel::staticMetaObject);
    EXPECT_EQ(FindObjectViewModelClass(&TEdited::staticMetaObject), &TFirstViewModel::staticMetaObject);
    // The search does not climb to the base class. The factory below then falls back to a plain
    // TObjectViewModel for the derived class.
    EXPECT_EQ(FindObjectViewModelClass(&TEditedDerived::staticMetaObject), nullptr);

    EXPECT_EQ(TObjectEditor::CreateViewModel(&TEdited::staticMetaObject)->metaObject(), &TFirstViewModel::staticMetaObject);
    EXPECT_EQ(TObjectEditor::CreateViewModel(&TEditedDerived::staticMetaObject)->metaObject(),
              &TObjectViewModel::staticMetaObject);

    // A context's own view model goes first; an unrelated class falls back to the registry.
    auto context = std::make_shared<TInputQueryContext>();
    context->Caption = QStringLiteral("Rename");
    context->Prompt = QStringLiteral("New name");
    // The context's caption becomes the title and its prompt becomes the label of the single
    // property.
    std::unique_ptr<TObjectViewModel> query = TObjectEditor::CreateViewModel(&TInputQuery::staticMetaObject, context);
    EXPECT_EQ(query->Title, QStringLiteral("Rename"));
    EXPECT_FALSE(query->ShowApplyButton);
    ASSERT_EQ(query->Properties().Count(), 1);
    // Compares the whole text, so the order of the settings counts too. "New name" needs no
    // quotes, since only a blank lies inside.
    EXPECT_EQ(query->Properties().Items(0)->PropertiesText(),
              QStringLiteral("Syntax=Text,AlignToClient=False,Label=New name,ShowGutter=False,Multiline=False,EnterAccepts=True"));
    // The same context is passed with a class it does not describe, and the registered view model
    // is used.
    EXPECT_EQ(TObjectEditor::CreateViewModel(&TEdited::staticMetaObject, context)->metaObject(),
              &TFirstViewModel::staticMetaObject);
}

TEST(ObjectEditorModel, KindsAreRegisteredInTheirOrder)
{
    // Fixes the content as well as the order, so a kind that is added, removed or moved must be
    // changed here too.
    const QList<const QMetaObject *> expected = {
        &TProperty::staticMetaObject,         &TStringProperty::staticMetaObject,
        &TFileNameProperty::staticMetaObject, &TBaseListProperty::staticMetaObject,
        &TPickListProperty::staticMetaObject, &TCheckListProperty::staticMetaObject,
        &TDirectoryNameProperty::staticMetaObject, &TFieldListProperty::staticMetaObject};
    EXPECT_EQ(TObjectEditor::PropertyKinds(), expected);
}

TEST(ObjectEditorModel, ContextIsValidOnlyWithoutMessages)
{
    struct TStrict : TObjectEditorContext
    {
        void Validate(QObject *, QStringList &errors) override
        {
            // Starts from an empty list so that the result depends on this check alone. IsValid
            // goes by whether a message is left in it.
            errors.clear();
            if (fail)
                errors.append(QStringLiteral("Name is required"));
        }
        bool fail = true;
    };
    TStrict context;
    QObject obj;
    EXPECT_FALSE(context.IsValid(&obj));
    context.fail = false;
    EXPECT_TRUE(context.IsValid(&obj));
}

#include "ObjectEditorModelTest.moc"

TEST(ObjectEditorModel, ColumnAttributesComeFromTheDescriptions)
{
    TVmxObjectList<TColumnItem> items;
    auto *item = new TColumnItem;
    item->m_name = QStringLiteral("orders");
    item->m_size = 12;
    items.Add(item);

    // Gives what is expected of one field: its name, its label and whether it is shown.
    struct Column
    {
        const char *field;
        const char *label;
        bool visible;
    };
    // A null context means that the class is described automatically. RecNo is no property of
    // TColumnItem but a column of the dataset itself, and it stays hidden in both cases.
    struct Case
    {
        TObjectEditorContextPtr context;
        std::vector<Column> columns;
    } cases[] = {
        // Described columns take their title and visibility; whatever is not described hides.
        {std::make_shared<TColumnContext>(),
         {{"RecNo", "RecNo", false}, {"Name", "Table name", true}, {"Size", "Size", false}, {"Note", "Note", false}}},
        // A class described automatically shows every property under its own name.
        {nullptr, {{"RecNo", "RecNo", false}, {"Name", "Name", true}, {"Size", "Size", true}, {"Note", "Note", true}}},
    };
    for (const Case &c : cases) {
        // A new dataset for each case, since the columns can be laid out only before it is opened.
        // The items are set first, then the column attributes, and Open comes last.
        TDLObjectDataSet<TColumnItem> dataSet;
        dataSet.SetItems(&items);
        ApplyColumnAttributes(dataSet, c.context);
        dataSet.Open();
        // Four fields are expected: RecNo and the three properties. Hidden columns count as well.
        ASSERT_EQ(dataSet.FieldCount(), int(c.columns.size()));
        for (const Column &column : c.columns) {
            const TField *field = dataSet.FindField(QString::fromLatin1(column.field));
            // Stops the test before the null pointer would be used.
            ASSERT_NE(field, nullptr) << column.field;
            EXPECT_EQ(field->DisplayLabel(), QString::fromLatin1(column.label)) << column.field;
            EXPECT_EQ(field->Visible(), column.visible) << column.field;
        }
        // The fields made for the columns still carry the objects' values.
        EXPECT_EQ(dataSet.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("orders"));
        // In the first case Size is hidden and still reads 12: visibility affects the display, not
        // the value.
        EXPECT_EQ(dataSet.FieldByName(QStringLiteral("Size"))->AsInteger(), 12);
        // The columns are laid out only while the dataset is closed.
        EXPECT_FALSE(exceptionMessage([&] { ApplyColumnAttributes(dataSet, c.context); }).isEmpty());
    }
}
