/*
 * Checks that a property binding copies a value from a source object's property to a target's,
 * converting between types on the way, and keeps it up to date afterwards. A TModel source
 * announces its changes itself, while a TControl source is followed through a notify event named
 * in the call. Add makes the first copy at once; later copies come with a change notice, and
 * Remove or the death of an object ends them. Persist uses the same event hook to keep a property
 * as a name=value line in a store, played here by a fake. The fixture supplies the binding object,
 * and the fake's static state is reset after each test.
 */
#include "BindingTestClasses.h"
#include "TestSupport.h"

#include "Vmx.Binding.Converters.h"
#include "Vmx.Binding.Exceptions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.PersistedProperties.h"
#include "Vmx.Rtti.h"
#include "Vmx.ServiceFactory.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vmx;
using namespace bindingtest;
using testing_support::exceptionMessage;

namespace {

// The settings' store of persisted properties. Absent while `available` is false.
class FakePersisted : public IPersistedProperties
{
public:
    using Interfaces = InterfaceList<IPersistedProperties>;
    // Static, like the two fields below, because the service object is made by a factory and the
    // tests never hold it: they prepare and inspect the store through the class.
    static inline bool available = false;
    static inline QStringList stored;
    static inline int writes = 0;

    QStringList GetStoredProperties() override { return stored; }
    void SetStoredProperties(const QStringList &value) override
    {
        stored = value;
        // Counts calls, not changed lines, so a test can tell a skipped write from one that stores
        // the same text again.
        ++writes;
    }

    static void install(bool on, QStringList lines = {})
    {
        // Must be set before the FindService call below, because the factory hands out an object
        // only while this is true. Once a factory is registered, a later install(true) therefore
        // finds the service and does not register a second one.
        available = on;
        stored = std::move(lines);
        writes = 0;
        if (!FindService(IPersistedProperties::IID) && on)
            RegisterServiceFactory<Factory>();
    }

private:
    class Factory : public TServiceFactoryOf<FakePersisted>
    {
    protected:
        std::shared_ptr<FakePersisted> CreateObject() const override
        {
            // A null object lets a factory that stays registered look like a missing service, so
            // tests can switch the store off again without unregistering anything.
            return available ? std::make_shared<FakePersisted>() : nullptr;
        }
    };
};

class PropertyBindingTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterTypeKind(QMetaType::fromType<ThingRef>(), TTypeKind::tkInterface); }
    // Empties the static store and switches it off, so that lines left by one test are not
    // restored into a control of the next.
    void TearDown() override { FakePersisted::install(false); }

    // As a fixture member it outlives the objects local to a test body. Bindings a test leaves in
    // place therefore see their sources and targets destroyed first.
    TPropertyBinding binding;
};

} // namespace

TEST_F(PropertyBindingTest, MisuseRaisesItsMessageBeforeAnythingIsHooked)
{
    TModel model;
    TControl control;
    TControl foreign;
    TOtherHandler other;
    // Gives the event an owner other than the binding, for the two rows that try to hook and
    // unhook it.
    foreign.m_onChange = TNotifyEvent(&other, "Changed");

    const struct
    {
        const char *what;
        std::function<void()> call;
        QString message;
    } cases[] = {
        {"source property", [&] { binding.Add(&model, "Missing", &control, "Caption"); },
         "Property Missing does not exist in class TModel"},
        {"target property", [&] { binding.Add(&model, "Text", &control, "Nope"); },
         "Property Nope does not exist in class TControl"},
        {"change event missing", [&] { binding.Add(&control, "Caption", &model, "Text", "OnNothing"); },
         "TControl.OnNothing is not published"},
        {"change event of another type", [&] { binding.Add(&control, "Caption", &model, "Text", "OnCloseQuery"); },
         "TControl.OnCloseQuery is not TNotifyEvent"},
        {"change event is a plain property", [&] { binding.Add(&control, "Caption", &model, "Text", "Height"); },
         "TControl.Height is not TNotifyEvent"},
        {"foreign handler", [&] { binding.Add(&foreign, "Caption", &model, "Text", "OnChange"); },
         "Change event handler already assigned"},
        {"unhook of an empty event", [&] { binding.Remove(&control, "Caption", &model, "Text", "OnChange"); },
         "Change event handler unassigned"},
        {"unhook of a foreign handler", [&] { binding.Remove(&foreign, "Caption", &model, "Text", "OnChange"); },
         "Change event handler assigned to a different object"},
        {"persist of a missing property", [&] { binding.Persist(&control, "Width", "k", "OnResize"); },
         "Property Width does not exist in class TControl"},
    };
    for (const auto &c : cases) {
        // The call runs here and again on the next line for its message. A failed call must leave
        // nothing behind, or the second run could fail with a different message.
        EXPECT_TRUE(raises<EBindingException>(c.call)) << c.what;
        EXPECT_EQ(exceptionMessage(c.call), c.message) << c.what;
    }
    // Looks at what all the rows left together: no binding, no observer on the model and no hooked
    // event, even where only the last argument was wrong.
    EXPECT_EQ(binding.BindingCount(), 0);
    EXPECT_EQ(model.ObserverCount(), 0);
    EXPECT_FALSE(control.m_onChange.Assigned());
    EXPECT_FALSE(control.m_onResize.Assigned());
    EXPECT_EQ(foreign.m_onChange, TNotifyEvent(&other, "Changed")); // never replaced
}

TEST_F(PropertyBindingTest, ConverterTable)
{
    // Declared outside the loop, as is the item below, so both outlive the controls that are given
    // them.
    auto thing = std::make_shared<IThing>();
    QObject item;
    // Each row sets a source property, binds it and reads the target. Sets convert by their bits:
    // opRead with opShare gives 5, and 6 gives opWrite with opShare. Text is read leniently: " 17"
    // becomes 17 despite its blank. "x\r\ny\n" becomes two lines, since the final line break does
    // not start a third.
    const struct
    {
        const char *source;
        const char *target;
        std::function<void(TModel &)> set;
        // Returns a QVariant so that one comparison serves every type; the enum and set rows cast
        // to int first to match the int they expect.
        std::function<QVariant(TControl &)> read;
        QVariant expected;
    } cases[] = {
        {"Flag", "Value", [](TModel &m) { m.SetFlag(true); }, [](TControl &c) { return QVariant(c.Value()); }, 1},
        {"Flag", "Checked", [](TModel &m) { m.SetFlag(true); }, [](TControl &c) { return QVariant(c.Checked()); }, true},
        {"Mode", "Value", [](TModel &m) { m.SetMode(TModel::mdSafe); }, [](TControl &c) { return QVariant(c.Value()); }, 2},
        {"Number", "Mode", [](TModel &m) { m.SetNumber(1); },
         [](TControl &c) { return QVariant(int(c.Mode())); }, int(TModel::mdFast)},
        {"Options", "Value", [](TModel &m) { m.SetOptions(TModel::opRead | TModel::opShare); },
         [](TControl &c) { return QVariant(c.Value()); }, 5},
        {"Number", "Options", [](TModel &m) { m.SetNumber(6); },
         [](TControl &c) { return QVariant(int(c.Options())); }, int(TModel::opWrite | TModel::opShare)},
        {"Mode", "Caption", [](TModel &m) { m.SetMode(TModel::mdSafe); },
         [](TControl &c) { return QVariant(c.Caption()); }, "mdSafe"},
        {"Options", "Caption", [](TModel &m) { m.SetOptions(TModel::opRead | TModel::opWrite); },
         [](TControl &c) { return QVariant(c.Caption()); }, "opRead,opWrite"},
        {"Flag", "Caption", [](TModel &m) { m.SetFlag(true); }, [](TControl &c) { return QVariant(c.Caption()); }, "True"},
        {"Number", "Caption", [](TModel &m) { m.SetNumber(42); }, [](TControl &c) { return QVariant(c.Caption()); }, "42"},
        {"Text", "Height", [](TModel &m) { m.SetText(" 17"); }, [](TControl &c) { return QVariant(c.Height()); }, 17},
        {"Ident", "Caption", [](TModel &m) { m.SetIdent(TIdentString("Main")); },
         [](TControl &c) { return QVariant(c.Caption()); }, "Main"},
        {"Lines", "Lines", [](TModel &m) { m.SetLines({"a", "b"}); },
         [](TControl &c) { return QVariant(c.Lines()); }, QStringList{"a", "b"}},
        {"Lines", "Caption", [](TModel &m) { m.SetLines({"a", "b"}); },
         [](TControl &c) { return QVariant(c.Caption()); }, "a\nb"},
        {"Text", "Lines", [](TModel &m) { m.SetText("x\r\ny\n"); },
         [](TControl &c) { return QVariant(c.Lines()); }, QStringList{"x", "y"}},
        {"Item", "Item", [&](TModel &m) { m.SetItem(&item); },
         [](TControl &c) { return QVariant::fromValue(c.Item()); }, QVariant::fromValue(static_cast<QObject *>(&item))},
        {"Thing", "Thing", [&](TModel &m) { m.SetThing(thing); },
         [](TControl &c) { return QVariant::fromValue(c.Thing()); }, QVariant::fromValue(thing)},
    };
    for (const auto &c : cases) {
        TModel model;
        TControl control;
        // The source is set before it is bound, so the value read below can only come from the
        // copy Add makes, not from a change notice.
        c.set(model);
        binding.Add(&model, c.source, &control, c.target);
        EXPECT_EQ(c.read(control), c.expected) << c.source << " -> " << c.target;
        // Ends the row's binding while both objects still exist; the binding object itself is
        // shared by all rows.
        binding.RemoveBindingsForObject(&model);
    }
}

TEST_F(PropertyBindingTest, ConverterRefusesPairsItDoesNotHandle)
{
    TModel model;
    TControl control;
    const QMetaProperty number = FindProperty(model.metaObject(), "Number");
    const QMetaProperty height = FindProperty(control.metaObject(), "Height");
    // Calls the converter directly with two int properties, a pair that needs no strings
    // conversion, to show that it raises instead of copying quietly.
    EXPECT_EQ(exceptionMessage([&] { TPropertyConverterStrings().UpdateProperty(&model, number, &control, height); }),
              "Unhandled conversion from int to int");
    // A string list is not an object to share: it goes through the strings converters.
    EXPECT_EQ(exceptionMessage([&] { binding.Add(&model, "Lines", &control, "Item"); }), "Assertion failure");
}

TEST_F(PropertyBindingTest, TargetsAreWrittenOnlyWhenTheValueDiffers)
{
    TModel model;
    TControl control;
    model.SetLines({"a", "b"});
    control.SetCaption("a\nb");
    // Differs from the model's lines only by trailing blanks and a closing empty line, which must
    // count as equal and cause no write.
    control.SetLines({"a", "b  ", ""});
    control.SetValue(0);
    // Restarts the count after the preparation above, so that only writes made by the binding are
    // seen.
    control.writes = 0;
    binding.Add(&model, "Lines", &control, "Caption");
    binding.Add(&model, "Lines", &control, "Lines");
    binding.Add(&model, "Flag", &control, "Value");
    EXPECT_EQ(control.writes, 0);

    model.SetLines({"a", "c"});
    EXPECT_EQ(control.Caption(), "a\nc");
    EXPECT_EQ(control.Lines(), (QStringList{"a", "c"}));
    // One write for Caption and one for Lines; the Flag binding has nothing new to copy.
    EXPECT_EQ(control.writes, 2);
}

TEST_F(PropertyBindingTest, NoticesUpdateNewestFirstAndOnlyTheNamedProperty)
{
    QStringList log;
    // A static pointer to a local list: it has to be cleared before the test returns, or controls
    // of later tests would log into a dead object.
    TControl::writeLog = &log;
    TModel model;
    TControl first, second, other;
    first.setObjectName("first");
    second.setObjectName("second");
    other.setObjectName("other");
    binding.Add(&model, "Text", &first, "Caption");
    // The lower-case name must still match the notice for Text, so property names are compared
    // without regard to case.
    binding.Add(&model, "text", &second, "Caption");
    binding.Add(&model, "Number", &other, "Value");
    log.clear();

    model.SetText("x");
    EXPECT_EQ(log, (QStringList{"second", "first"}));

    // An announcement without a name reaches every binding of the source.
    log.clear();
    model.SetNumber(3);
    model.SetText("y");
    log.clear();
    // Makes two of the three targets out of date while second still holds "y". The notice then
    // visits other, second and first in that order, but second already matches and is not written,
    // which leaves other and first in the log.
    first.SetCaption("stale");
    other.SetValue(0);
    log.clear();
    model.NotifyPropertyChanged(QString());
    EXPECT_EQ(log, (QStringList{"other", "first"}));
    TControl::writeLog = nullptr;
}

TEST_F(PropertyBindingTest, ChangeEventIsSharedAndFreedWithItsLastBinding)
{
    TControl control;
    TModel model;
    control.SetCaption("c");
    control.SetHeight(4);
    binding.Add(&control, "Caption", &model, "Text", "OnChange");
    binding.Add(&control, "Height", &model, "Number", "onchange"); // same event, same binder
    EXPECT_TRUE(control.m_onChange.Assigned());

    control.SetCaption("d");
    control.SetHeight(5);
    // A single Change carries both new values, since the two bindings hang on the same event.
    control.Change();
    EXPECT_EQ(model.Text(), "d");
    EXPECT_EQ(model.Number(), 5);

    binding.Remove(&control, "Caption", &model, "Text", "OnChange");
    EXPECT_TRUE(control.m_onChange.Assigned()); // the Height binding still needs it
    control.SetHeight(6);
    control.Change();
    EXPECT_EQ(model.Number(), 6);

    binding.Remove(&control, "Height", &model, "Number", "OnChange");
    EXPECT_FALSE(control.m_onChange.Assigned());
    EXPECT_EQ(binding.BindingCount(), 0);
}

TEST_F(PropertyBindingTest, RemovingOneBindingKeepsTheSourcesOthers)
{
    TModel model;
    TControl a, b;
    binding.Add(&model, "Text", &a, "Caption");
    binding.Add(&model, "Number", &b, "Value");
    binding.Remove(&model, "Text", &a, "Caption");
    // Changes both properties after only the Text binding was removed: a keeps its empty caption,
    // while b must still receive 9 through the observer that remains.
    model.SetText("gone");
    model.SetNumber(9);
    EXPECT_EQ(a.Caption(), "");
    EXPECT_EQ(b.Value(), 9);
    EXPECT_EQ(model.ObserverCount(), 1);

    binding.Remove(&model, "Number", &b, "Value");
    EXPECT_EQ(model.ObserverCount(), 0);
}

TEST_F(PropertyBindingTest, DestroyedSourceTargetOrShownObject)
{
    auto model = std::make_unique<TModel>();
    auto target = std::make_unique<TControl>();
    TControl survivor;
    binding.Add(model.get(), "Text", target.get(), "Caption");
    binding.Add(model.get(), "Text", &survivor, "Caption");
    // Takes only its own binding with it; the one from the same source to survivor stays, hence a
    // count of 1.
    target.reset();
    EXPECT_EQ(binding.BindingCount(), 1);
    model->SetText("after the target went"); // must not reach freed memory
    EXPECT_EQ(survivor.Caption(), "after the target went");

    // The object a target shows dies: the target shows nothing, the binding stays.
    auto shown = std::make_unique<QObject>();
    binding.Add(model.get(), "Item", &survivor, "Item");
    model->SetItem(shown.get());
    // Stops the test here if the object was never shown, because the null check after its
    // destruction would otherwise prove nothing.
    ASSERT_EQ(survivor.Item(), shown.get());
    shown.reset();
    EXPECT_EQ(survivor.Item(), nullptr);
    EXPECT_EQ(binding.BindingCount(), 2);

    // The source's death drops both remaining bindings, Text and Item, although their target is
    // still alive.
    model.reset();
    EXPECT_EQ(binding.BindingCount(), 0);
}

TEST_F(PropertyBindingTest, PersistRestoresAndRewritesItsLine)
{
    FakePersisted::install(true, {"Grid.Height=120", "Other=x"});
    TControl control;
    // The key matches the stored "Grid.Height" despite the different case, and restoring 120 must
    // not itself write to the store.
    binding.Persist(&control, "Height", "grid.height", "OnResize");
    EXPECT_EQ(control.Height(), 120);
    EXPECT_EQ(FakePersisted::writes, 0);

    control.SetHeight(80);
    control.m_onResize.Invoke(&control);
    // The line is replaced in its old place under the key's spelling from the Persist call, and
    // the unrelated line is kept.
    EXPECT_EQ(FakePersisted::stored, (QStringList{"grid.height=80", "Other=x"}));
    EXPECT_EQ(FakePersisted::writes, 1);
    control.m_onResize.Invoke(&control); // the same value: nothing rewritten
    EXPECT_EQ(FakePersisted::writes, 1);

    // A line that no longer fits the property is left alone instead of stopping the view.
    FakePersisted::install(true, {"Split=wide"});
    // A separate binding object, as the fixture's one still follows the first control's height.
    TPropertyBinding fresh;
    TControl other;
    other.SetHeight(3);
    EXPECT_NO_THROW(fresh.Persist(&other, "Height", "Split"));
    EXPECT_EQ(other.Height(), 3);
}

TEST_F(PropertyBindingTest, PersistWithoutTheServiceStoresNothingAndWatchesItsSource)
{
    FakePersisted::install(false);
    auto control = std::make_unique<TControl>();
    control->SetHeight(7);
    binding.Persist(control.get(), "Height", "h", "OnResize");
    EXPECT_EQ(control->Height(), 7);
    control->m_onResize.Invoke(control.get());
    EXPECT_EQ(FakePersisted::writes, 0);
    // The line is built from the live height of 7, so it can be asked for even though there is no
    // store to hold it.
    EXPECT_EQ(binding.PersistedProperties(), (QStringList{"h=7"}));

    control.reset();
    EXPECT_EQ(binding.BindingCount(), 0);
}

TEST_F(PropertyBindingTest, TargetThatChangesItsSourceLeavesEveryTargetWithTheFinalValue)
{
    // The newest target upper-cases what it receives back into the source while the notice
    // runs; the older target, updated after it, must show the final text, not the first one.
    TModel model;
    TControl older;
    TEchoControl newer;
    newer.model = &model;
    binding.Add(&model, "Text", &older, "Caption");
    binding.Add(&model, "Text", &newer, "Caption");
    // The notice with "abc" reaches newer first, which sets the model to "ABC" in the middle of
    // it. When older's turn comes, it must get the source's present text rather than the "abc"
    // that started the notice. Upper-casing "ABC" changes nothing, so the exchange can settle.
    model.SetText("abc");
    EXPECT_EQ(model.Text(), "ABC");
    EXPECT_EQ(newer.Caption(), "ABC");
    EXPECT_EQ(older.Caption(), "ABC");
}

TEST_F(PropertyBindingTest, ABindingWhoseFirstCopyFailsIsNotKept)
{
    TModel model;
    model.SetNumber(1);
    // Held by pointer so that the target can be destroyed before the sources that tried to bind to
    // it.
    auto control = std::make_unique<TControl>();
    EXPECT_EQ(exceptionMessage([&] { binding.Add(&model, "Number", control.get(), "Fixed"); }),
              "Property Fixed of class TControl cannot be written");
    EXPECT_EQ(binding.BindingCount(), 0);
    EXPECT_EQ(model.ObserverCount(), 0);
    // A binding kept after the failed copy would try to write Fixed again on this change and raise
    // once more.
    EXPECT_EQ(exceptionMessage([&] { model.SetNumber(2); }), "<no exception>");

    // The change event hooked for it is given back too.
    TControl source;
    EXPECT_TRUE(raises<Exception>([&] { binding.Add(&source, "Value", control.get(), "Fixed", "OnChange"); }));
    EXPECT_FALSE(source.m_onChange.Assigned());
    control.reset(); // a record left behind would now write to freed memory
    // Both sources announce a change after the target is gone, to cover the model's own notice as
    // well as the hooked event.
    model.SetNumber(3);
    source.Change();
    EXPECT_EQ(binding.BindingCount(), 0);
}
