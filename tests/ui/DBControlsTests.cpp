/*
 * Connects data-aware editors, a navigator and splitters to real objects and checks that each side
 * follows the other. For the data tests an in-memory dataset feeds a data source, and the controls
 * bind to that source and a field name: moving in the dataset changes what they show, and typing
 * puts the record into edit state until Post stores it. The navigator tests add a handler that can
 * stop a button's action, and follow when the buttons catch up with the dataset's state. The
 * splitter test needs no data and works on an align layout alone.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.DBControls.h"
#include "Vmx.DBNavigator.h"
#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Value.h"
#include "Vmx.MemDataSet.h"
#include "Vmx.Splitter.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vmx;
using namespace testing_support;

namespace {

// Fields are defined before the dataset opens. Of the three records only "beta" has its flag set,
// because the test is on the first letter. The dataset is left on "alpha", and the tests count on
// starting there.
void fill(TDLMemDataSet &ds)
{
    ds.FieldDefs().Add(QStringLiteral("name"), ftWideString, 40);
    ds.FieldDefs().Add(QStringLiteral("done"), ftBoolean);
    ds.Open();
    for (const char *name : {"alpha", "beta", "gamma"}) {
        ds.Append();
        ds.FieldByName(QStringLiteral("name"))->SetAsString(QString::fromLatin1(name));
        ds.FieldByName(QStringLiteral("done"))->SetAsBoolean(name[0] == 'b');
        ds.Post();
    }
    ds.First();
}


TEST(DBControlsTest, EditorsFollowTheRecordAndWriteBackOnPost)
{
    TDLMemDataSet ds;
    fill(ds);
    TDataSource source;
    source.SetDataSet(&ds);
    TVmxDBTextEdit edit;
    edit.DataBinding().SetDataSource(&source);
    edit.DataBinding().SetDataField(QStringLiteral("name"));
    TVmxDBCheckBox check;
    check.DataBinding().SetDataSource(&source);
    check.DataBinding().SetDataField(QStringLiteral("done"));
    EXPECT_EQ(edit.text(), QStringLiteral("alpha"));
    EXPECT_EQ(check.checkState(), Qt::Unchecked);

    ds.Next();
    EXPECT_EQ(edit.text(), QStringLiteral("beta"));
    EXPECT_EQ(check.checkState(), Qt::Checked);

    // Typing puts the record into edit state without losing what was typed.
    edit.setCursorPosition(4);
    typeText(&edit, QStringLiteral("!"));
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(edit.text(), QStringLiteral("beta!"));
    // The record is already in edit state, so this becomes part of the same edit, and the single
    // Post below stores both values.
    check.click();
    EXPECT_EQ(check.checkState(), Qt::Unchecked);
    ds.Post();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("beta!"));
    EXPECT_FALSE(ds.FieldByName(QStringLiteral("done"))->AsBoolean());

    // A NULL Boolean shows partly checked; a missing field shows nothing.
    ds.Edit();
    ds.FieldByName(QStringLiteral("done"))->Clear();
    ds.Post();
    EXPECT_EQ(check.checkState(), Qt::PartiallyChecked);
    // Binding to a name the dataset does not have is allowed: the editor goes empty instead of
    // keeping "beta!" or raising an error.
    edit.DataBinding().SetDataField(QStringLiteral("missing"));
    EXPECT_EQ(edit.text(), QString());
    ds.Close();
    // The binding must let go of its field when the dataset closes, since the field may not
    // outlive it.
    EXPECT_EQ(edit.DataBinding().Field(), nullptr);
}

// Hands the press straight to the widget and returns once it has been handled, so neither focus
// nor the event loop is needed. The text is what an editor inserts; keys such as Delete leave it
// empty.
void sendKey(QWidget *w, int key, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

TEST(DBControlsTest, DateTimeAndCurrencyEditorsShowNullEmptyAndWriteTheirValues)
{
    TDLMemDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("day"), ftDate);
    ds.FieldDefs().Add(QStringLiteral("stamp"), ftDateTime);
    ds.FieldDefs().Add(QStringLiteral("at"), ftTime);
    ds.FieldDefs().Add(QStringLiteral("price"), ftCurrency);
    ds.Open();
    ds.Append();
    const QDateTime stamp(QDate(2024, 2, 29), QTime(13, 45, 10));
    ds.FieldByName(QStringLiteral("day"))->SetAsDateTime(QDateTimeToDays(QDateTime(QDate(2024, 2, 29), QTime(0, 0))));
    ds.FieldByName(QStringLiteral("stamp"))->SetAsDateTime(QDateTimeToDays(stamp));
    // Midnight is chosen because its text is all zeros, the value most easily mistaken for no
    // value at all.
    ds.FieldByName(QStringLiteral("at"))->SetAsDateTime(QDateTimeToDays(QDateTime(QDate(1899, 12, 30), QTime(0, 0))));
    ds.FieldByName(QStringLiteral("price"))->SetAsFloat(12.5);
    ds.Post();
    // Posted without setting a field, this second record gives each editor a NULL to show.
    ds.Append(); // every value NULL
    ds.Post();
    ds.First();

    TDataSource source;
    source.SetDataSet(&ds);
    TVmxDBDateEdit day;
    TVmxDBDateEdit when;
    // The same editor class serves both fields; the kind decides whether the time of day is shown
    // with the date.
    when.SetKind(TVmxDBDateEdit::ckDateTime);
    TVmxDBTimeEdit at;
    TVmxDBCurrencyEdit price;
    // Set outright so that the test does not depend on the number of decimals of the machine's
    // locale.
    price.SetDecimalPlaces(2);
    const std::pair<QWidget *, TDataBinding *> editors[] = {
        {&day, &day.DataBinding()}, {&when, &when.DataBinding()}, {&at, &at.DataBinding()}, {&price, &price.DataBinding()}};
    const char *fields[] = {"day", "stamp", "at", "price"};
    // The two tables run in parallel: editor i is bound to field name i, so their order has to
    // match.
    for (int i = 0; i < 4; ++i) {
        editors[i].second->SetDataSource(&source);
        editors[i].second->SetDataField(QString::fromLatin1(fields[i]));
    }

    EXPECT_EQ(day.text(), QStringLiteral("2024-02-29"));
    EXPECT_EQ(when.text(), QStringLiteral("2024-02-29 13:45:10"));
    EXPECT_EQ(at.text(), QStringLiteral("00:00:00")); // midnight is a value, not NULL
    EXPECT_FALSE(at.IsNull());
    EXPECT_EQ(price.value(), 12.5);

    // NULL shows empty in each.
    ds.Next();
    // The editors share QAbstractSpinBox as a base, which gives one way to read their text. It is
    // trimmed because blanks count as empty here.
    for (auto *editor : {static_cast<QAbstractSpinBox *>(&day), static_cast<QAbstractSpinBox *>(&when),
                         static_cast<QAbstractSpinBox *>(&at), static_cast<QAbstractSpinBox *>(&price)})
        EXPECT_EQ(editor->text().trimmed(), QString());
    EXPECT_TRUE(day.IsNull() && when.IsNull() && at.IsNull() && price.IsNull());
    // Filling the editors from the record must not look like typing, or just moving through the
    // data would start an edit.
    EXPECT_EQ(ds.State(), dsBrowse); // showing a record changes nothing

    // Typing into an empty editor gives a value; the record goes into edit state.
    sendKey(&price, Qt::Key_7, QStringLiteral("7"));
    EXPECT_FALSE(price.IsNull());
    EXPECT_EQ(ds.State(), dsEdit);
    // One day after 29 February 2024 is 1 March, with the time of day kept at 13:45:10.
    when.setDateTime(stamp.addDays(1));
    EXPECT_FALSE(when.IsNull());
    at.setTime(QTime(8, 30, 0));
    ds.Post();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("price"))->AsFloat(), 7.0);
    EXPECT_EQ(DaysToQDateTime(ds.FieldByName(QStringLiteral("stamp"))->AsDateTime()), stamp.addDays(1));
    EXPECT_EQ(DaysToQDateTime(ds.FieldByName(QStringLiteral("at"))->AsDateTime()).time(), QTime(8, 30, 0));
    // Posting must write back only what was changed; an editor that stored its own default date
    // would fail here.
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("day"))->IsNull()); // untouched, still NULL

    // Emptying the whole text makes the field NULL again.
    ds.First();
    day.selectAll();
    // With everything selected, one Delete takes out the whole text, which counts as NULL rather
    // than as an unfinished date.
    sendKey(&day, Qt::Key_Delete);
    EXPECT_TRUE(day.IsNull());
    EXPECT_EQ(day.text().trimmed(), QString());
    ds.Post();
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("day"))->IsNull());
    // The other date editor is bound to the same record and must not have disturbed its own field.
    EXPECT_EQ(DaysToQDateTime(ds.FieldByName(QStringLiteral("stamp"))->AsDateTime()), stamp);
}

TEST(DBControlsTest, CurrencyDecimalsFollowTheLocale)
{
    EXPECT_EQ(TVmxDBCurrencyEdit::LocaleCurrencyDecimals(QLocale(QLocale::English, QLocale::UnitedStates)), 2);
    // The yen has no minor unit, so the count must come from the currency and not from a fixed
    // two.
    EXPECT_EQ(TVmxDBCurrencyEdit::LocaleCurrencyDecimals(QLocale(QLocale::Japanese, QLocale::Japan)), 0);
    EXPECT_EQ(TVmxDBCurrencyEdit::LocaleCurrencyDecimals(QLocale(QLocale::German, QLocale::Germany)), 2);
}

// Stands in for a form that refuses deletions. It notes each button before deciding, and sets the
// flag to false for the delete button alone; for others it leaves the flag as it came. The handler
// is bound by the string "ButtonClick", so the method name must match it.
class DeleteGuard : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void ButtonClick(QObject *, int index, bool &carryOn)
    {
        pressed.push_back(index);
        if (index == TVmxDBNavigator::nbDelete)
            carryOn = false;
    }
    std::vector<int> pressed;
};

TEST(DBNavigatorTest, HandlerRunsFirstAndCanKeepTheRecord)
{
    TDLMemDataSet ds;
    fill(ds);
    TDataSource source;
    source.SetDataSet(&ds);
    TVmxDBNavigator navigator;
    navigator.SetDataSource(&source);
    // The count includes buttons that are hidden, such as the bookmark button checked below.
    EXPECT_EQ(navigator.ButtonCount(), 14);
    EXPECT_FALSE(navigator.Button(TVmxDBNavigator::nbAppend)->isHidden());
    EXPECT_TRUE(navigator.Button(TVmxDBNavigator::nbSaveBookmark)->isHidden());
    EXPECT_FALSE(navigator.Button(TVmxDBNavigator::nbFirst)->isEnabled()); // at the first row

    DeleteGuard guard;
    // The handler is set through the property by name, wrapped in a QVariant.
    navigator.setProperty("OnButtonClick", QVariant::fromValue(TNavigatorButtonClickEvent(&guard, "ButtonClick")));
    navigator.Button(TVmxDBNavigator::nbNext)->click();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("beta"));
    navigator.Button(TVmxDBNavigator::nbDelete)->click();
    // The handler was called and refused, so all three records remain.
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(guard.pressed, (std::vector<int>{TVmxDBNavigator::nbNext, TVmxDBNavigator::nbDelete}));

    // An empty event takes the handler away. The same press now deletes "beta" and leaves two
    // records.
    navigator.setProperty("OnButtonClick", QVariant::fromValue(TNavigatorButtonClickEvent()));
    navigator.Button(TVmxDBNavigator::nbDelete)->click();
    EXPECT_EQ(ds.RecordCount(), 2);
    navigator.Button(TVmxDBNavigator::nbLast)->click();
    // On the last record there is nothing to move on to, so the button has to be off.
    EXPECT_FALSE(navigator.Button(TVmxDBNavigator::nbNext)->isEnabled());
}

// Counts how often a widget's enabled state really changed.
class EnabledChanges : public QObject
{
public:
    // Installs itself as an event filter on the widget and does not own it. Counting starts here,
    // so earlier changes are not included.
    explicit EnabledChanges(QWidget *watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 or 0. Returning false lets the event go on to the widget, which
        // behaves as if nobody were watching.
        count += event->type() == QEvent::EnabledChange;
        return false;
    }
};

// The buttons follow the state an edit ends in when the event loop turns; whoever asks for a
// button, or presses one, before that meets the state as it now is.
TEST(DBNavigatorTest, ButtonsFollowTheStateAnEditEndsInAndArePressableAtOnce)
{
    TDLMemDataSet ds;
    fill(ds);
    TDataSource source;
    source.SetDataSet(&ds);
    TVmxDBNavigator navigator;
    navigator.SetDataSource(&source);
    navigator.show();
    // Lets the buttons settle first, so that nothing left over from showing the navigator is
    // counted later.
    QApplication::processEvents();
    TField *name = ds.FieldByName(QStringLiteral("name"));
    // The buttons are looked up as child widgets because asking the navigator through Button()
    // brings them up to date, which would hide the delay this test is about.
    auto *post = navigator.findChild<QToolButton *>(QStringLiteral("nbPost"));
    auto *edit = navigator.findChild<QToolButton *>(QStringLiteral("nbEdit"));
    ASSERT_TRUE(post && edit);
    ASSERT_FALSE(post->isEnabled());

    // An edit and its post within one turn leave the buttons as they were, untouched.
    EnabledChanges postChanges(post), editChanges(edit);
    ds.Edit();
    name->SetAsString(QStringLiteral("alef"));
    ds.Post();
    QApplication::processEvents();
    // Without waiting for the loop, each button would change twice here, once for the edit and
    // once for the post.
    EXPECT_EQ(postChanges.count, 0);
    EXPECT_EQ(editChanges.count, 0);
    EXPECT_FALSE(post->isEnabled());
    EXPECT_TRUE(edit->isEnabled());

    // An edit left open shows once the loop turns; asked for sooner, the button is already right.
    ds.Edit();
    // No events have run since the edit began, so it is the call to Button() that must bring the
    // state up to date.
    EXPECT_TRUE(navigator.Button(TVmxDBNavigator::nbPost)->isEnabled());
    EXPECT_FALSE(navigator.Button(TVmxDBNavigator::nbEdit)->isEnabled());
    ds.Cancel();
    QApplication::processEvents();
    EXPECT_FALSE(post->isEnabled());

    // A press sent straight to the button before the loop turns posts the edit.
    ds.Edit();
    name->SetAsString(QStringLiteral("aleph"));
    // The button has not yet been refreshed for this edit when the press arrives. The press has to
    // bring it up to date first, since a disabled button would ignore it and leave the record in
    // edit state.
    clickWidget(post);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(name->AsString(), QStringLiteral("aleph"));
    QApplication::processEvents();
    EXPECT_FALSE(post->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
}

TEST(SplitterTest, HandleResizesTheControlBesideIt)
{
    QWidget parent;
    auto *left = new QWidget(&parent);
    // Minimum and maximum width are both 100 now, so moving the handle has to change these limits
    // and not just the geometry.
    left->setFixedWidth(100);
    SetAlign(left, TAlign::alLeft);
    auto *splitter = new TVmxSplitter(&parent);
    // Aligned to the same side and added after the left widget, so it stands directly beside it
    // and takes it as its control.
    splitter->SetAlign(TAlign::alLeft);
    auto *client = new QWidget(&parent);
    SetAlign(client, TAlign::alClient);
    auto *bottom = new QWidget(&parent);
    bottom->setFixedHeight(50);
    SetAlign(bottom, TAlign::alBottom);
    auto *bottomSplitter = new TVmxSplitter(&parent);
    bottomSplitter->SetAlign(TAlign::alBottom);
    // Laying out by hand gives the widgets their positions without showing the window, and moving
    // a handle needs these sizes.
    TVmxAlignLayout::of(&parent)->setGeometry(QRect(0, 0, 400, 300));

    EXPECT_EQ(splitter->Control(), left);
    EXPECT_EQ(splitter->geometry().left(), 100);
    EXPECT_EQ(splitter->width(), GetUxGuide()->GetDefaultSplitterWidth());
    // The distance is added to the control's width: 100 + 30 = 130.
    splitter->MoveBy(30);
    EXPECT_EQ(left->width(), 130);
    // 130 - 500 would be negative, so the width stops at the lower limit of 30.
    splitter->MoveBy(-500);
    EXPECT_EQ(left->width(), 30); // never below its minimum

    // A bottom handle grows its control when dragged up.
    EXPECT_EQ(bottomSplitter->Control(), bottom);
    // The direction is reversed on this side: moving by -20 gives 50 + 20 = 70.
    bottomSplitter->MoveBy(-20);
    EXPECT_EQ(bottom->height(), 70);

    splitter->SetAlign(TAlign::alClient); // not a side: ignored
    EXPECT_EQ(splitter->Align(), TAlign::alLeft);
    splitter->SetResizeStyle(TVmxSplitter::rsLine);
    // The line style is accepted without an error but reads back as rsNone.
    EXPECT_EQ(splitter->ResizeStyle(), TVmxSplitter::rsNone);
}

} // namespace

#include "DBControlsTests.moc"
