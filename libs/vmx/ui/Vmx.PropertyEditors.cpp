/*
 * Builds the controls that edit single properties of an object and keeps each bound control and
 * its value in step. An editor class judges by property type and description whether it fits,
 * creates the widgets in the panel it is given, and creates a helper whose parent is the
 * TObjectEditorHelper. The helper's HookSource sets up bindings in both directions and
 * UnhookSource removes them. Where a control cannot hold the value in its own form, the helper
 * stands between as a property of its own, with OnChange as the signal to write back. The
 * initialize function registers the editor classes.
 */
#include "Vmx.PropertyEditors.h"
#include "Vmx.PropertyEditors.ObjectList.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Assert.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Dialogs.h"
#include "Vmx.Edit.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.Memo.h"
#include "Vmx.Panel.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SynSQLSyn.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.SyntaxHighlighterList.h"
#include "Vmx.UISettings.h"

#include <QCoreApplication>
#include <QFontDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QMetaEnum>

namespace vmx {

namespace {

const QString kReadOnly = QStringLiteral("ReadOnly");

// The description is used without a null test, so callers must have one.
bool readOnly(const TProperty *description)
{
    return description->IsTrue(kReadOnly);
}

QWidget *panelOf(QObject *panel)
{
    // The cast gives null for a null panel as well as for an object that is no widget, so the
    // assertion below covers both.
    auto *widget = qobject_cast<QWidget *>(panel);
    Assert(widget != nullptr, QStringLiteral("A property panel must be a windowed control"));
    return widget;
}

// Compares for the exact type. TIdentString, TFileName and TDirectoryName therefore do not count
// as QString, and an editor that accepts several types has to test each of them.
bool isType(const QMetaProperty &property, QMetaType type)
{
    return property.metaType() == type;
}

// Enumerations edited by index need one item per value, from ordinal 0, at most 32 of them.
void checkEnumeration(const QMetaProperty &property, TProperty *description)
{
    // The item index in the control is later used as the enumeration's ordinal. A pick list with
    // fewer or more items than there are values would break that match, so the mismatch stops
    // here, before any control is bound.
    const QStringList values = EnumerationItems(property);
    Assert(values.size() <= 32, QStringLiteral("Too many values to edit: ") + QString::fromLatin1(property.name()));
    auto *list = qobject_cast<TBaseListProperty *>(description);
    Assert(list != nullptr && list->Items().size() == values.size(),
           QStringLiteral("The enumeration %1 needs a pick list with one item per value").arg(QString::fromLatin1(property.name())));
}

// A helper that stands between the copy and its controls publishes the value as Own and
// announces the controls' changes through its OnChange.
void bindThroughHelper(TPropertyEditorHelper *helper, const QString &own)
{
    // The first binding carries the source's value into the helper. The second carries it back,
    // and the event name tells the binding when the helper has something new.
    PropertyBinding()->Add(helper->Source(), helper->PropertyName(), helper, own);
    PropertyBinding()->Add(helper, own, helper->Source(), helper->PropertyName(), QStringLiteral("OnChange"));
}

void unbindHelper(QObject *helper)
{
    // The binding service is tested for null here though not when hooking: a helper released when
    // there is no service has nothing to remove.
    if (TPropertyBinding *binding = PropertyBinding())
        binding->RemoveBindingsForObject(helper);
}

// Centres a square button as high as a text box in the height the panel's units give. With a text
// box of 21, a spacing of 7 and one unit, client is 28, top is 7 / 2 = 3 and the bottom margin is
// 28 - 3 - 21 = 4. Two units give client 49 and margins of 14 and 14. A panel without the
// vmxHeightUnits property reads as 0 and is counted as one unit.
void sizeBrowseButton(QObject *target)
{
    auto *button = static_cast<QWidget *>(target);
    QWidget *panel = button->parentWidget();
    IUxGuide &g = *GetUxGuide();
    const int textBox = g.GetTextBoxHeight();
    const int client = textBox * std::max(1, panel->property("vmxHeightUnits").toInt()) + g.GetSpacingRelatedControlsVert();
    const int top = std::max(0, (client - textBox) / 2);
    button->setFixedSize(textBox, textBox);
    SetMargins(button, 0, top, 0, std::max(0, client - top - textBox));
}

// Like the other sizing functions here, this is handed to RegisterForMetrics and casts its target
// unchecked, so it may be registered for widgets only.
void sizeCommandRow(QObject *target)
{
    static_cast<QWidget *>(target)->setFixedHeight(GetUxGuide()->GetCommandButtonHeight());
}

void sizeCommandButton(QObject *target)
{
    static_cast<QWidget *>(target)->setFixedWidth(GetUxGuide()->GetCommandButtonWidth());
}

void sizeItemControl(QObject *target)
{
    static_cast<QWidget *>(target)->setFixedHeight(GetUxGuide()->GetTextBoxHeight());
}

// A row one command button high with a right-aligned "Modify" button.
TVmxButton *addModifyRow(TObjectEditorHelper *helper, QWidget *panel, TProperty *description, QWidget **row)
{
    // The row and the button are separate registrations because one depends on the command
    // button's height and the other on its width.
    auto *top = new TVmxPanel(panel);
    top->setObjectName(QStringLiteral("pnlModify"));
    SetAlign(top, TAlign::alTop);
    RegisterForMetrics(helper, top, sizeCommandRow);
    auto *button = new TVmxButton(top);
    button->setObjectName(QStringLiteral("btnModify"));
    button->SetCaption(Localize(QStringLiteral("Modify")));
    SetAlign(button, TAlign::alRight);
    RegisterForMetrics(helper, button, sizeCommandButton);
    // A read-only property keeps its row, and with it the space and any label the caller puts
    // there, but offers no button.
    button->setVisible(!readOnly(description));
    // The row is handed out only on request, for callers that place more controls beside the
    // button.
    if (row)
        *row = top;
    return button;
}

} // namespace

// ---- TVmxColorBox --------------------------------------------------------------------------------

TVmxColorBox::TVmxColorBox(QWidget *parent) : QComboBox(parent)
{
    static const struct
    {
        const char *name;
        int r, g, b;
    } kColors[] = {{"Black", 0, 0, 0},         {"Maroon", 128, 0, 0},   {"Green", 0, 128, 0},
                   {"Olive", 128, 128, 0},     {"Navy", 0, 0, 128},     {"Purple", 128, 0, 128},
                   {"Teal", 0, 128, 128},      {"Gray", 128, 128, 128}, {"Silver", 192, 192, 192},
                   {"Red", 255, 0, 0},         {"Lime", 0, 255, 0},     {"Yellow", 255, 255, 0},
                   {"Blue", 0, 0, 255},        {"Fuchsia", 255, 0, 255}, {"Aqua", 0, 255, 255},
                   {"White", 255, 255, 255}};
    for (const auto &c : kColors) {
        QPixmap swatch(12, 12);
        swatch.fill(QColor(c.r, c.g, c.b));
        // The colour is stored as a plain int, the same form that SetSelected searches for and
        // Selected reads back.
        addItem(QIcon(swatch), QString::fromLatin1(c.name), QVariant::fromValue(int(TColor::FromRgb(c.r, c.g, c.b))));
    }
    // Connected after the list is filled, because adding the first item to an empty combo box
    // makes it current and would already announce a change.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { GuardedCall([this] { m_onChange.Invoke(this); }); });
}

// With no current item the data is an invalid variant, which reads as 0, so the result is then
// TColor(0).
TColor TVmxColorBox::Selected() const
{
    return TColor(currentData().toInt());
}

// Selects by exact value and extends the list when the colour is not in it. The added item stays,
// so the same colour is found at the next call instead of being listed twice.
void TVmxColorBox::SetSelected(TColor value)
{
    int index = findData(int(value));
    if (index < 0) {
        // A colour that is not a basic one is listed by its hexadecimal value.
        QPixmap swatch(12, 12);
        swatch.fill(QColor(value.Red(), value.Green(), value.Blue()));
        // Eight hexadecimal digits padded with zeros: a raw value of 0xff8040 is listed as
        // $00FF8040.
        addItem(QIcon(swatch), QStringLiteral("$%1").arg(uint(value.Value), 8, 16, QChar(u'0')).toUpper(),
                QVariant::fromValue(int(value)));
        index = count() - 1;
    }
    // A change of index made here raises OnChange just as a choice by the user does; setting the
    // colour that is already current raises nothing.
    setCurrentIndex(index);
}

// ---- Per-property helpers ------------------------------------------------------------------------

TControlPropertyHelper::TControlPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, QObject *control,
                                               QString controlProperty, QString changeEvent)
    : TPropertyEditorHelper(owner), m_control(control), m_controlProperty(std::move(controlProperty)),
      m_changeEvent(std::move(changeEvent))
{
    SetPropertyName(propertyName);
    // The filter is what lets eventFilter see the control lose the focus.
    if (control)
        control->installEventFilter(this);
}

TControlPropertyHelper::~TControlPropertyHelper()
{
    // Release is called in each helper's own destructor, while virtual calls still reach that
    // class's UnhookSource. In the base destructor the override would already be out of reach.
    Release();
}

// Ties the named property of the control directly to the source, without a value of the helper's
// own in between. A helper that has no control binds nothing.
void TControlPropertyHelper::HookSource()
{
    if (!m_control)
        return;
    PropertyBinding()->Add(Source(), PropertyName(), m_control, m_controlProperty);
    // The way back names the control's event, which differs between controls: a check box reports
    // through OnClick, an edit through OnChange.
    PropertyBinding()->Add(m_control, m_controlProperty, Source(), PropertyName(), m_changeEvent);
}

void TControlPropertyHelper::UnhookSource()
{
    if (TPropertyBinding *binding = PropertyBinding()) {
        if (m_control)
            binding->RemoveBindingsForObject(m_control);
        // This removal names the pair of properties and runs even when the control is already
        // gone; the one above needs the control to search by.
        binding->Remove(Source(), PropertyName(), m_control, m_controlProperty);
    }
}

// The validator is looked up among the direct children of this helper's parent at the moment the
// focus leaves, so one created after this helper is found too, and without one nothing is judged.
// The event is not consumed here: the base class's answer is returned in every case.
bool TControlPropertyHelper::eventFilter(QObject *watched, QEvent *event)
{
    // The value is whole once the user is done with the field: judged then, not at every key.
    // The verdict goes to the dialog's validation display, which takes neither the focus nor
    // a key, so that leaving the field stays leaving it.
    if (watched == m_control && event->type() == QEvent::FocusOut)
        if (auto *validator = parent() ? parent()->findChild<TValidator *>(QString(), Qt::FindDirectChildrenOnly) : nullptr)
            GuardedCall([&] { validator->Judge(PropertyName()); });
    return TPropertyEditorHelper::eventFilter(watched, event);
}

TMemoPropertyHelper::TMemoPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, QPlainTextEdit *memo)
    : TPropertyEditorHelper(owner), m_memo(memo)
{
    SetPropertyName(propertyName);
    // QPlainTextEdit emits textChanged for text set by code too. The m_setting flag tells the two
    // apart, so that showing a value is not reported as an edit of it.
    connect(memo, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_setting)
            GuardedCall([this] { m_onChange.Invoke(this); });
    });
}

TMemoPropertyHelper::~TMemoPropertyHelper()
{
    Release();
}

// Reads through the Text property by name, the same one SetText writes, so both sides compare the
// memo's own form of the text.
QString TMemoPropertyHelper::shownText() const
{
    return m_memo ? m_memo->property("Text").toString() : QString();
}

// Gives back the original text as long as the memo still shows what it made of it. If the given
// text ends its lines with CR LF and the memo reads back LF alone, the source still gets its CR LF
// until the user really changes something. Typing a letter and deleting it again also restores the
// original.
QString TMemoPropertyHelper::Text() const
{
    const QString shown = shownText();
    return shown == m_shownAs ? m_given : shown;
}

void TMemoPropertyHelper::SetText(const QString &value)
{
    // Stored before the memo is tested, so the value is kept even without a control.
    m_given = value;
    if (!m_memo)
        return;
    m_setting = true;
    m_memo->setProperty("Text", value);
    m_setting = false;
    // Reads the text back rather than storing the value, since the memo may have altered it; the
    // comparison in Text depends on that. Until this line has run, Text would compare with the
    // form of the previous value.
    m_shownAs = shownText();
}

void TMemoPropertyHelper::HookSource()
{
    bindThroughHelper(this, QStringLiteral("Text"));
}

void TMemoPropertyHelper::UnhookSource()
{
    unbindHelper(this);
}

TComboPropertyHelper::TComboPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, TVmxComboBox *combo,
                                           bool enumeration)
    : TPropertyEditorHelper(owner), m_combo(combo), m_enumeration(enumeration)
{
    SetPropertyName(propertyName);
    // The event refers to the slot by its name, so renaming DropDown means changing the string as
    // well. It lets the items be fetched anew each time the list opens.
    combo->setProperty("OnDropDown", QVariant::fromValue(TNotifyEvent(this, "DropDown")));
}

TComboPropertyHelper::~TComboPropertyHelper()
{
    Release();
}

QString TComboPropertyHelper::Text() const
{
    return m_combo ? m_combo->currentText() : QString();
}

// Asks OnGetItems for the current items and puts them into the combo without losing the shown
// text. Without a handler the fixed items from the description stay.
void TComboPropertyHelper::refill()
{
    if (!m_combo || !OnGetItems.Assigned())
        return;
    QStringList items;
    OnGetItems.Invoke(this, Source(), items);
    const QString text = m_combo->currentText();
    // Replacing the items passes through states with no or another current item. Unblocked, those
    // would be announced as changes and could be written to the source.
    const QSignalBlocker block(m_combo);
    m_combo->SetItems(items);
    // A drop-down list can show only what it holds, so text missing from the new items leaves
    // index -1, nothing chosen. The editable style takes the text back whether it is listed or
    // not.
    if (m_combo->Style() == TVmxComboBox::csDropDownList)
        m_combo->setCurrentIndex(int(items.indexOf(text)));
    else
        m_combo->SetText(text);
}

// Receives the source's value for a combo that is not an enumeration. A drop-down list is refilled
// first, because the value may be one that only the handler supplies. With items a and b, the
// value b selects index 1 and the value c gives -1, an empty selection.
void TComboPropertyHelper::SetText(const QString &value)
{
    if (!m_combo)
        return;
    if (m_combo->Style() == TVmxComboBox::csDropDownList) {
        refill();
        m_combo->setCurrentIndex(m_combo->findText(value));
    } else {
        m_combo->SetText(value);
    }
}

void TComboPropertyHelper::DropDown(QObject *)
{
    refill();
}

void TComboPropertyHelper::HookSource()
{
    if (!m_combo)
        return;
    TPropertyBinding *binding = PropertyBinding();
    // An enumeration is bound by index directly on the combo, where index and ordinal are the same
    // number. Other values come in through this helper's Text, so that SetText can refill the list
    // first, and go out directly from the combo's Text.
    if (m_enumeration) {
        binding->Add(Source(), PropertyName(), m_combo, QStringLiteral("ItemIndex"));
        binding->Add(m_combo, QStringLiteral("ItemIndex"), Source(), PropertyName(), QStringLiteral("OnChange"));
    } else {
        binding->Add(Source(), PropertyName(), this, QStringLiteral("Text"));
        binding->Add(m_combo, QStringLiteral("Text"), Source(), PropertyName(), QStringLiteral("OnChange"));
    }
}

void TComboPropertyHelper::UnhookSource()
{
    // The two ways of hooking leave bindings on the combo, on this helper or on both, so the
    // removal covers both objects without asking which way was used.
    if (TPropertyBinding *binding = PropertyBinding()) {
        if (m_combo)
            binding->RemoveBindingsForObject(m_combo);
        binding->RemoveBindingsForObject(this);
    }
}

TCheckListPropertyHelper::TCheckListPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName)
    : TPropertyEditorHelper(owner)
{
    SetPropertyName(propertyName);
}

TCheckListPropertyHelper::~TCheckListPropertyHelper()
{
    Release();
}

// Box i stands for bit i: with boxes 0 and 2 checked the value is 1 + 4 = 5. The shift is done
// unsigned so that box 31 can use the top bit, and the loop stops at 32 because an int has no
// further bits.
int TCheckListPropertyHelper::Value() const
{
    int value = 0;
    for (int i = 0; i < CheckBoxes.size() && i < 32; ++i)
        if (CheckBoxes[i]->isChecked())
            value |= int(1u << i);
    return value;
}

// The reverse of Value: 5 checks boxes 0 and 2 and clears the others. The test for 32 comes before
// the shift, since shifting a 32-bit number by 32 or more is undefined.
void TCheckListPropertyHelper::SetValue(int value)
{
    for (int i = 0; i < CheckBoxes.size(); ++i) {
        const QSignalBlocker block(CheckBoxes[i]);
        CheckBoxes[i]->setChecked(i < 32 && (uint(value) & (1u << i)) != 0);
    }
}

void TCheckListPropertyHelper::HookSource()
{
    bindThroughHelper(this, QStringLiteral("Value"));
}

void TCheckListPropertyHelper::UnhookSource()
{
    unbindHelper(this);
}

TRadioPropertyHelper::TRadioPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName,
                                           QWidget *propertyPanel, QWidget *buttonPanel, bool enumeration)
    : TPropertyEditorHelper(owner), m_propertyPanel(propertyPanel), m_buttonPanel(buttonPanel),
      m_enumeration(enumeration)
{
    SetPropertyName(propertyName);
}

// Adds a button at the end of the group. Buttons and m_items run in parallel, so both must grow
// together: the position in one is the index into the other. It serves while the group is built
// and again when ChooseItem brings a value not yet listed.
TVmxRadioButton *TRadioPropertyHelper::AddButton(const QString &item, const QString &caption)
{
    auto *radio = new TVmxRadioButton(m_buttonPanel);
    radio->setText(caption);
    SetAlign(radio, TAlign::alTop);
    // The cast relies on the parent being the owner that was passed to the constructor.
    RegisterForMetrics(static_cast<TObjectEditorHelper *>(parent()), radio, sizeItemControl);
    // The clicked signal comes from the user alone, not from setChecked, so SetIndex causes no
    // report. It also comes when the button is already checked, which lets a click on the first
    // button turn a shown empty value into a real choice.
    QObject::connect(radio, &QRadioButton::clicked, this, [this] {
        GuardedCall([this] {
            m_emptyShown = false;
            Changed();
        });
    });
    Buttons.append(radio);
    m_items.append(item);
    return radio;
}

TRadioPropertyHelper::~TRadioPropertyHelper()
{
    Release();
}

// Gives -1 when no button is checked; Value then finds no item and returns an empty string.
int TRadioPropertyHelper::Index() const
{
    int index = -1;
    for (int i = 0; i < Buttons.size(); ++i)
        if (Buttons[i]->isChecked())
            index = i;
    return index;
}

void TRadioPropertyHelper::SetIndex(int value)
{
    // Cleared on each call, so SetValue has to set the flag after calling this method, not before.
    m_emptyShown = false;
    if (Buttons.isEmpty()) {
        for (TVmxRadioButton *button : Buttons)
            button->setChecked(false);
        return;
    }
    // A value out of range goes to the nearest end: with three buttons -1 becomes 0 and 7 becomes
    // 2. There must be a button by now, since clamp requires a lower bound that is not above the
    // upper one.
    const int index = std::clamp(value, 0, int(Buttons.size()) - 1);
    const QSignalBlocker block(Buttons[index]);
    Buttons[index]->setChecked(true);
}

// While an empty value is only represented by the checked first button, the value reported is
// still empty.
QString TRadioPropertyHelper::Value() const
{
    return m_emptyShown ? QString() : m_items.value(Index());
}

// Letter case is ignored, so a source value of ABC selects the item abc. Reading it back through
// Value then gives the item's spelling.
int TRadioPropertyHelper::indexOf(const QString &value) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].compare(value, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Shows a value by checking its button, or the first one when the value is not listed. With items
// a and b, an empty value checks a while Value still returns empty, so the source is not changed
// by being shown. An unlisted x also checks a, but Value then returns a.
void TRadioPropertyHelper::SetValue(const QString &value)
{
    const int index = indexOf(value);
    SetIndex(index);
    m_emptyShown = index < 0 && value.isEmpty() && !Buttons.isEmpty();
}

// Lets the OnChooseItem handler ask for a further value, starting from the present one. The
// handler answers through the value, the caption and the chosen flag; unless it sets the flag,
// nothing changes.
void TRadioPropertyHelper::ChooseItem(QObject *)
{
    QString value = Value();
    QString caption;
    bool chosen = false;
    OnChooseItem.Invoke(this, Source(), value, caption, chosen);
    // The question is modal: the dialog may have gone while it was open.
    if (!chosen || !m_buttonPanel)
        return;
    // A value that is already listed, in whatever letter case, selects its button instead of
    // getting a second one.
    int index = indexOf(value);
    if (index < 0) {
        AddButton(value, caption.isEmpty() ? value : caption);
        index = int(Buttons.size()) - 1;
        // The panel grows by one unit because the group takes one unit for each item, as
        // GetHeightUnits counts it; a group of three with a fourth button needs one more.
        if (m_propertyPanel)
            SetHeightUnits(m_propertyPanel, m_propertyPanel->property("vmxHeightUnits").toInt() + 1);
    }
    SetIndex(index);
    // SetIndex does not report, so the new choice has to be announced here.
    Changed();
}

void TRadioPropertyHelper::HookSource()
{
    // An enumeration is exchanged as its ordinal, anything else as the item's text.
    bindThroughHelper(this, m_enumeration ? QStringLiteral("Index") : QStringLiteral("Value"));
}

void TRadioPropertyHelper::UnhookSource()
{
    unbindHelper(this);
}

TFieldListPropertyHelper::TFieldListPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName,
                                                   TVmxEdit *edit, TProperty *description)
    : TPropertyEditorHelper(owner), m_edit(edit), m_label(description->GetValue(QStringLiteral("Label"))),
      m_onGetItems(description->OnGetItems())
{
    SetPropertyName(propertyName);
}

TFieldListPropertyHelper::~TFieldListPropertyHelper()
{
    Release();
}

// The one place where the list changes, whether it comes from the binding, the field dialog or
// typed text. An equal list returns early, so writing a value back and forth ends instead of
// raising OnChange again.
void TFieldListPropertyHelper::SetList(const QStringList &value)
{
    if (value == m_list)
        return;
    m_list = value;
    if (m_edit)
        m_edit->setText(Value());
    m_onChange.Invoke(this);
}

// The text form of the list, for the edit and for text input. Each name goes through
// QuoteIdentifiers before the names are joined, so that SetValue can split the text again.
QString TFieldListPropertyHelper::Value() const
{
    QStringList quoted = m_list;
    QuoteIdentifiers(quoted);
    return quoted.join(QStringLiteral(", "));
}

void TFieldListPropertyHelper::SetValue(const QString &value)
{
    // Text equal to the present list's own form is skipped without parsing it.
    if (value == Value())
        return;
    QStringList list;
    SplitIdentifierList(value, list, u',');
    // Blanks are trimmed before the quotes come off. In the other order, blanks that belong to a
    // quoted name would be cut away as well.
    for (QString &item : list)
        item = item.trimmed();
    UnquoteIdentifiers(list);
    SetList(list);
}

// With an OnGetItems handler the user picks from the names it supplies; when it supplies none, no
// dialog opens. Without a handler the list is edited as one line of text. Cancelling either dialog
// leaves the list as it was.
void TFieldListPropertyHelper::Browse(QObject *)
{
    if (m_onGetItems.Assigned()) {
        QStringList names;
        m_onGetItems.Invoke(this, Source(), names);
        if (names.isEmpty())
            return;
        // The dialog works on a copy, so m_list is still the old list when SetList compares the
        // two.
        QStringList selection = m_list;
        if (SelectFields(names, names, selection, Localize(QStringLiteral("Select ")) + m_label))
            SetList(selection);
        return;
    }
    QString text = Value();
    if (GenericTextInput(m_label, m_label, nullptr, text))
        SetValue(text);
}

void TFieldListPropertyHelper::HookSource()
{
    // The binding exchanges the list itself; the quoted text is for display and input only.
    bindThroughHelper(this, QStringLiteral("List"));
}

void TFieldListPropertyHelper::UnhookSource()
{
    unbindHelper(this);
}

TFontPropertyHelper::TFontPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, QLabel *description,
                                         QLabel *sample)
    : TPropertyEditorHelper(owner), m_description(description), m_sample(sample)
{
    SetPropertyName(propertyName);
}

TFontPropertyHelper::~TFontPropertyHelper()
{
    Release();
}

// Stores the font, then updates the sample and the description, and reports last so that a reader
// of Font gets the new value. Setting an equal font does nothing.
void TFontPropertyHelper::SetFont(const TFont &value)
{
    if (value == m_font)
        return;
    m_font = value;
    if (m_sample) {
        QFont font(m_font.Name());
        // QFont accepts only point sizes above 0. With any other size the sample keeps the size
        // QFont starts with.
        if (m_font.Size() > 0)
            font.setPointSize(m_font.Size());
        font.setBold(m_font.Style().testFlag(TFont::fsBold));
        font.setItalic(m_font.Style().testFlag(TFont::fsItalic));
        font.setUnderline(m_font.Style().testFlag(TFont::fsUnderline));
        font.setStrikeOut(m_font.Style().testFlag(TFont::fsStrikeOut));
        m_sample->setFont(font);
    }
    // Shown as name and size, for example Serif, 10.
    if (m_description)
        m_description->setText(QStringLiteral("%1, %2").arg(m_font.Name()).arg(m_font.Size()));
    m_onChange.Invoke(this);
}

void TFontPropertyHelper::Modify(QObject *)
{
    QFont current(m_font.Name());
    if (m_font.Size() > 0)
        current.setPointSize(m_font.Size());
    current.setBold(m_font.Style().testFlag(TFont::fsBold));
    current.setItalic(m_font.Style().testFlag(TFont::fsItalic));
    bool ok = false;
    // The sample's window becomes the dialog's parent, so the font dialog stands over the form;
    // without a sample it has none.
    const QFont chosen = QFontDialog::getFont(&ok, current, m_sample ? m_sample->window() : nullptr);
    if (!ok)
        return;
    // Built up from nothing, so a style the user has switched off is not carried over from the old
    // font.
    TFont::TFontStyles style;
    if (chosen.bold())
        style |= TFont::fsBold;
    if (chosen.italic())
        style |= TFont::fsItalic;
    if (chosen.underline())
        style |= TFont::fsUnderline;
    if (chosen.strikeOut())
        style |= TFont::fsStrikeOut;
    // QFont has no colour, so the old one is passed on; otherwise choosing a font would reset it.
    // Accepting the dialog without a change ends in SetFont's early return.
    SetFont(TFont(chosen.family(), chosen.pointSize(), style, m_font.Color()));
}

void TFontPropertyHelper::HookSource()
{
    bindThroughHelper(this, QStringLiteral("Font"));
}

void TFontPropertyHelper::UnhookSource()
{
    unbindHelper(this);
}

// ---- Boolean -------------------------------------------------------------------------------------

bool TVclBooleanPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *) const
{
    return isType(property, QMetaType::fromType<bool>());
}

// Typical of the simple editors: create the control in the panel, then a helper that binds it by
// property and event name. The helper is not kept in a variable because its parent is the
// TObjectEditorHelper it is given.
void TVclBooleanPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                                  TObjectEditorHelper *helper, QObject *panel, TProperty *description) const
{
    QWidget *host = panelOf(panel);
    auto *check = new TVmxCheckBox(host);
    check->setObjectName(QStringLiteral("chk") + propertyName);
    check->setText(description->GetValue(QStringLiteral("Caption")));
    check->setEnabled(!readOnly(description));
    SetAlign(check, TAlign::alClient);
    new TControlPropertyHelper(helper, propertyName, check, QStringLiteral("Checked"), QStringLiteral("OnClick"));
}

// ---- Check list ----------------------------------------------------------------------------------

bool TVclCheckListPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *) const
{
    return property.isFlagType();
}

// One unit of height for each check box, and one in all when the description has no items.
int TVclCheckListPropertyEditor::GetHeightUnits(TProperty *description) const
{
    auto *list = qobject_cast<TBaseListProperty *>(description);
    return list ? int(list->Items().size()) : 1;
}

void TVclCheckListPropertyEditor::AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName,
                                                    TObjectEditorHelper *helper, QObject *panel,
                                                    TProperty *description) const
{
    QWidget *host = panelOf(panel);
    const QMetaProperty property = FindProperty(sourceClass, propertyName);
    // The elements are needed only for their number: box i edits bit i, so the description must
    // list exactly one caption per element, in the same order.
    const QStringList elements = EnumerationItems(property);
    Assert(elements.size() <= 32, QStringLiteral("Too many set elements to edit: ") + propertyName);
    auto *list = qobject_cast<TCheckListProperty *>(description);
    Assert(list != nullptr && list->Items().size() == elements.size(),
           QStringLiteral("The set %1 needs a check list with one item per element").arg(propertyName));
    auto *boxes = new TVmxPanel(host);
    boxes->setObjectName(QStringLiteral("pnlCheckList"));
    SetAlign(boxes, TAlign::alClient);
    auto *propertyHelper = new TCheckListPropertyHelper(helper, propertyName);
    for (const QString &item : list->Items()) {
        auto *check = new TVmxCheckBox(boxes);
        check->setText(item);
        SetAlign(check, TAlign::alTop);
        RegisterForMetrics(helper, check, sizeItemControl);
        // Only a click by the user is reported. SetValue uses setChecked, which does not emit
        // clicked, so showing a value does not write it back.
        QObject::connect(check, &QCheckBox::clicked, propertyHelper,
                         [propertyHelper] { GuardedCall([propertyHelper] { propertyHelper->Changed(); }); });
        // The order of appending fixes which bit a box stands for.
        propertyHelper->CheckBoxes.append(check);
    }
}

// ---- Integer -------------------------------------------------------------------------------------

bool TVclIntegerPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *) const
{
    const TTypeKind kind = PropertyKind(property);
    return kind == TTypeKind::tkInteger || kind == TTypeKind::tkInt64;
}

void TVclIntegerPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                                  TObjectEditorHelper *helper, QObject *panel, TProperty *description) const
{
    auto *spin = new TVmxSpinEdit(panelOf(panel));
    spin->setObjectName(QStringLiteral("spn") + propertyName);
    // Opens the full int range first, so that without Min or Max no value is cut. The limits below
    // narrow it only when they parse as numbers: a Min of 1 with no Max gives 1 up to the largest
    // int. This has to precede the helper, or the control could clip the first value shown.
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spin->setReadOnly(readOnly(description));
    bool ok = false;
    const int minimum = description->GetValue(QStringLiteral("Min")).toInt(&ok, 10);
    if (ok)
        spin->setMinimum(minimum);
    const int maximum = description->GetValue(QStringLiteral("Max")).toInt(&ok, 10);
    if (ok)
        spin->setMaximum(maximum);
    CenterSingleLineControl(helper, spin);
    new TControlPropertyHelper(helper, propertyName, spin, QStringLiteral("Value"), QStringLiteral("OnChange"));
}

// ---- Colour --------------------------------------------------------------------------------------

bool TVclColorPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *) const
{
    return isType(property, QMetaType::fromType<TColor>());
}

void TVclColorPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                                TObjectEditorHelper *helper, QObject *panel, TProperty *description) const
{
    auto *box = new TVmxColorBox(panelOf(panel));
    box->setObjectName(QStringLiteral("clr") + propertyName);
    box->setEnabled(!readOnly(description));
    CenterSingleLineControl(helper, box);
    new TControlPropertyHelper(helper, propertyName, box, QStringLiteral("Selected"), QStringLiteral("OnChange"));
}

// ---- String and its browsing descendants ---------------------------------------------------------

bool TVclStringPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *description) const
{
    // Takes one-line text only. A string described as multi-line is refused here and accepted by
    // the memo editor.
    if (!isType(property, QMetaType::fromType<QString>()) && !isType(property, QMetaType::fromType<TIdentString>()))
        return false;
    auto *string = qobject_cast<TStringProperty *>(description);
    return !(string && string->GetMultiLine());
}

// Creates the edit without binding it, because the descendants bind differently: to the edit's own
// text, or through a field list helper.
TVmxEdit *TVclStringPropertyEditor::AddEdit(const QString &propertyName, TObjectEditorHelper *helper, QWidget *panel,
                                            TProperty *description) const
{
    auto *edit = new TVmxEdit(panel);
    edit->setObjectName(QStringLiteral("edt") + propertyName);
    edit->setReadOnly(readOnly(description));
    CenterSingleLineControl(helper, edit);
    return edit;
}

TVmxButton *TVclStringPropertyEditor::AddBrowseButton(TObjectEditorHelper *helper, QWidget *panel, TVmxEdit *edit) const
{
    auto *button = new TVmxButton(panel);
    button->setObjectName(QStringLiteral("btnBrowse"));
    button->SetCaption(QStringLiteral("..."));
    SetAlign(button, TAlign::alRight);
    RegisterForMetrics(helper, button, sizeBrowseButton);
    // The edit gives up its right margin so that the button adjoins it; the other margins stay.
    // The edit must therefore have been placed in this panel before the button is added, as
    // AddEdit does.
    const QMargins m = TVmxAlignLayout::of(panel)->itemMargins(edit);
    SetMargins(edit, m.left(), m.top(), 0, m.bottom());
    return button;
}

// Shared by the editors whose button opens a dialog. The browse function gets the present text,
// may change it, and returns false on cancel, in which case the edit is left alone.
void TVclStringPropertyEditor::AddBrowsingEdit(const QString &propertyName, TObjectEditorHelper *helper,
                                               QObject *panel, TProperty *description,
                                               std::function<bool(QString &)> browse) const
{
    QWidget *host = panelOf(panel);
    TVmxEdit *edit = AddEdit(propertyName, helper, host, description);
    TVmxButton *button = AddBrowseButton(helper, host, edit);
    // The dialog is modal: the form, and the edit with it, may be gone when it returns.
    QPointer<TVmxEdit> target = edit;
    // The edit is the connection's context object, so the connection ends with the edit. The
    // function is moved into the lambda because it is called long after this method has returned.
    QObject::connect(button, &QPushButton::clicked, edit, [target, browse = std::move(browse)] {
        GuardedCall([&target, &browse] {
            QString text = target->text();
            // The pointer is tested again after the call, since only then can the dialog have
            // taken the edit with it.
            if (browse(text) && target)
                target->setText(text);
        });
    });
    // Browsed text needs no path of its own: it is put into the edit, whose Text is what this
    // helper binds.
    new TControlPropertyHelper(helper, propertyName, edit, QStringLiteral("Text"), QStringLiteral("OnChange"));
}

void TVclStringPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                                 TObjectEditorHelper *helper, QObject *panel, TProperty *description) const
{
    TVmxEdit *edit = AddEdit(propertyName, helper, panelOf(panel), description);
    new TControlPropertyHelper(helper, propertyName, edit, QStringLiteral("Text"), QStringLiteral("OnChange"));
}

bool TVclDirectoryNamePropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *) const
{
    return isType(property, QMetaType::fromType<TDirectoryName>());
}

void TVclDirectoryNamePropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                                        TObjectEditorHelper *helper, QObject *panel,
                                                        TProperty *description) const
{
    auto *directory = qobject_cast<TDirectoryNameProperty *>(description);
    // The title is optional and is copied into the lambda below, so a later click does not need
    // the description.
    const QString title = directory ? directory->Title : QString();
    AddBrowsingEdit(propertyName, helper, panel, description,
                    [title](QString &folder) { return BrowseForFolder(title, folder); });
}

bool TVclFileNamePropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *) const
{
    return isType(property, QMetaType::fromType<TFileName>());
}

void TVclFileNamePropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                                   TObjectEditorHelper *helper, QObject *panel,
                                                   TProperty *description) const
{
    // One dialog object serves all clicks on this button. The lambda below shares its ownership
    // and keeps it alive, so its settings are made once, here.
    std::shared_ptr<IOpenDialog> dialog = GetService<IOpenDialog>();
    // A file name described automatically has no dialog settings; it still gets a dialog.
    if (auto *file = qobject_cast<TFileNameProperty *>(description)) {
        dialog->SetDefaultExt(file->DefaultExt);
        dialog->SetFilter(file->Filter);
        dialog->SetInitialDir(file->InitialDir);
        dialog->SetOptions(file->Options);
        dialog->SetOptionsEx(file->OptionsEx);
        dialog->SetTitle(file->Title);
    }
    AddBrowsingEdit(propertyName, helper, panel, description, [dialog](QString &fileName) {
        // Starts the dialog at the name now in the edit instead of the one chosen last time.
        dialog->SetFileName(fileName);
        if (!dialog->Execute())
            return false;
        fileName = dialog->GetFileName();
        return true;
    });
}

bool TVclFieldListPropertyEditor::HandlesProperty(const QMetaProperty &, TProperty *description) const
{
    // Goes by the description alone; the type of the property is not looked at.
    return qobject_cast<TFieldListProperty *>(description) != nullptr;
}

void TVclFieldListPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                                    TObjectEditorHelper *helper, QObject *panel,
                                                    TProperty *description) const
{
    QWidget *host = panelOf(panel);
    TVmxEdit *edit = AddEdit(propertyName, helper, host, description);
    // The text is only a display of the list. Nothing reads the edit back, so typing into it would
    // have no effect on the value.
    edit->setReadOnly(true);
    TVmxButton *button = AddBrowseButton(helper, host, edit);
    button->setVisible(!readOnly(description));
    auto *propertyHelper = new TFieldListPropertyHelper(helper, propertyName, edit, description);
    button->setProperty("OnClick", QVariant::fromValue(TNotifyEvent(propertyHelper, "Browse")));
}

// ---- Combo ---------------------------------------------------------------------------------------

bool TVclComboPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *description) const
{
    // An enumeration is taken whatever its description. Flags are left to the check list, as they
    // can hold several values at once.
    if (property.isEnumType() && !property.isFlagType())
        return true;
    auto *pick = qobject_cast<TPickListProperty *>(description);
    return pick && (pick->EditorType == plDropDown || pick->EditorType == plDropDownList);
}

void TVclComboPropertyEditor::AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName,
                                                TObjectEditorHelper *helper, QObject *panel, TProperty *description) const
{
    QWidget *host = panelOf(panel);
    const QMetaProperty property = FindProperty(sourceClass, propertyName);
    const bool enumeration = property.isEnumType() && !property.isFlagType();
    // Must pass before the combo is bound by index, where the item's position is written as the
    // ordinal.
    if (enumeration)
        checkEnumeration(property, description);
    auto *combo = new TVmxComboBox(host);
    combo->setObjectName(QStringLiteral("cmb") + propertyName);
    combo->setMaxVisibleItems(20);
    combo->SetAutoComplete(true);
    auto *pick = qobject_cast<TPickListProperty *>(description);
    // An enumeration cannot hold freely typed text, so it gets the closed list even when the
    // description does not ask for one.
    if (enumeration || (pick && pick->EditorType == plDropDownList))
        combo->SetStyle(TVmxComboBox::csDropDownList);
    else
        combo->SetStyle(TVmxComboBox::csDropDown);
    if (auto *list = qobject_cast<TBaseListProperty *>(description))
        combo->SetItems(list->Items());
    combo->setEnabled(!readOnly(description));
    CenterSingleLineControl(helper, combo);
    auto *propertyHelper = new TComboPropertyHelper(helper, propertyName, combo, enumeration);
    // The items set above are the starting list; a handler taken over here replaces them when the
    // list opens, and for the closed style also when a value is shown.
    if (qobject_cast<TBaseListProperty *>(description))
        propertyHelper->OnGetItems = description->OnGetItems();
}

// ---- Memo ----------------------------------------------------------------------------------------

bool TVclMemoPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *description) const
{
    // A string list always gets a memo, whereas a plain string needs a description that says it
    // has several lines.
    if (isType(property, QMetaType::fromType<QStringList>()))
        return true;
    auto *string = qobject_cast<TStringProperty *>(description);
    return isType(property, QMetaType::fromType<QString>()) && string && string->GetMultiLine();
}

namespace {

// A highlighted memo's colours come from the editor theme, which the registered highlighter list
// holds; while a working copy is shown, every change of that list paints the memo anew.
class TSyntaxMemoPropertyHelper : public TMemoPropertyHelper
{
public:
    TSyntaxMemoPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, TVmxSynMemo *memo)
        : TMemoPropertyHelper(owner, propertyName, memo), m_memo(memo)
    {
    }
    // Released here as well as in the base class: by the time the base destructor runs, this
    // class's UnhookSource can no longer be called, and the highlighter list would keep its
    // observer.
    ~TSyntaxMemoPropertyHelper() override { Release(); }

protected:
    void HookSource() override
    {
        TMemoPropertyHelper::HookSource();
        SyntaxHighlighters().AddObserver(TVmxCollectionNotifyEvent(this, &TSyntaxMemoPropertyHelper::listChanged));
    }
    void UnhookSource() override
    {
        // Names the same receiver and method as HookSource did, and undoes the steps in reverse
        // order.
        SyntaxHighlighters().RemoveObserver(TVmxCollectionNotifyEvent(this, &TSyntaxMemoPropertyHelper::listChanged));
        TMemoPropertyHelper::UnhookSource();
    }

private:
    void listChanged(QObject *, QObject *, TVmxCollectionNotification action)
    {
        // A replaced list announces its items one by one inside an update; paint once at its end.
        if (SyntaxHighlighters().UpdateLock() > 0 || action == TVmxCollectionNotification::vnBeginUpdate)
            return;
        // The memo may be gone, or may have no highlighter, which it gets only for SQL.
        if (m_memo && m_memo->Highlighter())
            ApplyEditorTheme(*m_memo->Highlighter());
    }

    // Held with its own type, because painting needs Highlighter, which a plain QPlainTextEdit
    // lacks. The guarded pointer turns null when the memo is deleted first.
    QPointer<TVmxSynMemo> m_memo;
};

// Enter in a memo that stands for one value presses the dialog's default button, as Enter
// does in a one-line field; Ctrl+Enter or Shift+Enter types the line break instead.
class TEnterAcceptsFilter : public QObject
{
public:
    explicit TEnterAcceptsFilter(QPlainTextEdit *edit) : QObject(edit), m_edit(edit) {}

protected:
    // Returning true keeps the key from the memo; false lets it through as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_edit || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // Enter on the numeric keypad carries KeypadModifier. Unless that is masked out, it would
        // count as Enter with a modifier and not accept the dialog.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier) {
            // In a read-only memo the key keeps its normal handling.
            if (m_edit->isReadOnly() || !m_edit->window())
                return false;
            // A new event goes straight to the window, past the memo. sendEvent delivers it before
            // returning, so it can live on the stack. The handling may close the dialog, which is
            // why nothing here touches the edit afterwards.
            QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers());
            QCoreApplication::sendEvent(m_edit->window(), &press);
            return true;
        }
        // The comparison is exact: Ctrl and Shift held together match neither case and the key
        // goes on to the memo.
        if ((modifiers == Qt::ControlModifier || modifiers == Qt::ShiftModifier) && !m_edit->isReadOnly()) {
            m_edit->insertPlainText(QStringLiteral("\n"));
            return true;
        }
        return false;
    }

private:
    // A plain pointer is enough, since the edit is this object's parent and deletes it.
    QPlainTextEdit *m_edit;
};

} // namespace

void TVclMemoPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                               TObjectEditorHelper *helper, QObject *panel, TProperty *description) const
{
    QWidget *host = panelOf(panel);
    auto *frame = new TVmxPanel(host);
    frame->setObjectName(QStringLiteral("pnlMemo"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    SetAlign(frame, TAlign::alClient);
    const QString syntax = description->GetValue(QStringLiteral("Syntax"));
    QPlainTextEdit *edit = nullptr;
    if (syntax.isEmpty()) {
        auto *memo = new TVmxMemo(frame);
        // The settings service is optional; without it the memo keeps its own defaults.
        if (auto settings = FindService<IUISettings>()) {
            memo->SetTabWidth(settings->GetTabWidth());
            memo->SetSmartTabs(settings->GetSmartTabs());
            memo->SetWordWrap(settings->GetWordWrap());
        }
        new TMemoPropertyHelper(helper, propertyName, memo);
        edit = memo;
    } else {
        auto *memo = new TVmxSynMemo(frame);
        // SQL is the one syntax that gets a highlighter. Another name still gets the syntax memo
        // with its gutter, but no colouring.
        if (syntax.compare(QLatin1String("SQL"), Qt::CaseInsensitive) == 0) {
            // The highlighter lives as long as the dialog the memo stands in.
            QObject *owner = helper->parent() ? helper->parent() : frame;
            auto *highlighter = new TVmxSynSQLiteSyn(owner);
            memo->SetHighlighter(highlighter);
        }
        // The gutter is shown unless the description switches it off explicitly, so leaving the
        // setting out means yes.
        memo->SetShowGutter(!description->IsFalse(QStringLiteral("ShowGutter")));
        // As wide as the read-only SQL tabs' gutters, so a script does not shift as it grows.
        memo->SetGutterDigitCount(10);
        if (auto settings = FindService<IUISettings>()) {
            memo->SetTabWidth(settings->GetTabWidth());
            memo->SetSmartTabs(settings->GetSmartTabs());
            memo->SetWordWrap(settings->GetWordWrap());
        }
        memo->UpdateTheme();
        new TSyntaxMemoPropertyHelper(helper, propertyName, memo);
        edit = memo;
    }
    edit->setObjectName(QStringLiteral("mmo") + propertyName);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setReadOnly(readOnly(description));
    // The edit becomes the filter's parent, so the filter lasts exactly as long as it is needed.
    if (description->IsTrue(QStringLiteral("EnterAccepts")))
        edit->installEventFilter(new TEnterAcceptsFilter(edit));
    if (auto settings = FindService<IUISettings>())
        edit->setFont(settings->GetEditorFont());
    SetAlign(edit, TAlign::alClient);
}

// ---- Radio group ---------------------------------------------------------------------------------

bool TVclRadioPropertyEditor::HandlesProperty(const QMetaProperty &, TProperty *description) const
{
    auto *pick = qobject_cast<TPickListProperty *>(description);
    return pick && pick->EditorType == plRadioGroup;
}

namespace {

// Whether the radio group offers a further choice through a button under its items.
bool choosesMore(TProperty *description)
{
    auto *pick = qobject_cast<TPickListProperty *>(description);
    return pick && pick->OnChooseItem().Assigned() && !readOnly(description);
}

void sizeChooseButton(QObject *target)
{
    auto *button = static_cast<TVmxButton *>(target);
    // At least as wide as a command button, wider when the caption needs it: with a standard width
    // of 75, a hint of 110 gives 110 and a hint of 60 gives 75.
    button->setFixedWidth(std::max(GetUxGuide()->GetCommandButtonWidth(), button->sizeHint().width()));
}

} // namespace

// One unit for each item and one more for the button under them: three items with a further choice
// take four units.
int TVclRadioPropertyEditor::GetHeightUnits(TProperty *description) const
{
    auto *list = qobject_cast<TBaseListProperty *>(description);
    return (list ? int(list->Items().size()) : 1) + (choosesMore(description) ? 1 : 0);
}

void TVclRadioPropertyEditor::AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName,
                                                TObjectEditorHelper *helper, QObject *panel, TProperty *description) const
{
    QWidget *host = panelOf(panel);
    const QMetaProperty property = FindProperty(sourceClass, propertyName);
    const bool enumeration = property.isEnumType() && !property.isFlagType();
    if (enumeration)
        checkEnumeration(property, description);
    // The unchecked cast relies on HandlesProperty, which accepts only pick list descriptions.
    auto *pick = static_cast<TPickListProperty *>(description);
    // An enumeration has a fixed set of values, so a further item would have no ordinal to stand
    // for.
    if (!enumeration && choosesMore(description)) {
        auto *row = new TVmxPanel(host);
        row->setObjectName(QStringLiteral("pnlChooseItem"));
        SetAlign(row, TAlign::alBottom);
        RegisterForMetrics(helper, row, sizeItemControl);
        auto *choose = new TVmxButton(row);
        choose->setObjectName(QStringLiteral("btnChooseItem"));
        choose->SetCaption(pick->ChooseItemCaption);
        SetAlign(choose, TAlign::alLeft);
        RegisterForMetrics(helper, choose, sizeChooseButton);
    }
    auto *buttons = new TVmxPanel(host);
    buttons->setObjectName(QStringLiteral("pnlRadio"));
    SetAlign(buttons, TAlign::alClient);
    auto *propertyHelper = new TRadioPropertyHelper(helper, propertyName, host, buttons, enumeration);
    // The item is the value written to the source and the display value is what the user reads, so
    // the two may differ.
    for (int i = 0; i < pick->Items().size(); ++i)
        propertyHelper->AddButton(pick->Items()[i], pick->GetDisplayValue(i))->setEnabled(!readOnly(description));
    // A group with nothing checked reads as empty, and the binding writes only what differs: a
    // source holding the empty value would find nothing to change and show no choice at all.
    propertyHelper->SetIndex(0);
    // Found by its object name, which exists only if the row above was created; the name must stay
    // the same in both places. The handler is wired here because the button is made before the
    // helper.
    if (auto *choose = host->findChild<TVmxButton *>(QStringLiteral("btnChooseItem"))) {
        propertyHelper->OnChooseItem = pick->OnChooseItem();
        choose->setProperty("OnClick", QVariant::fromValue(TNotifyEvent(propertyHelper, "ChooseItem")));
    }
}

// ---- Font ----------------------------------------------------------------------------------------

bool TVclFontPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *) const
{
    return isType(property, QMetaType::fromType<TFont>());
}

void TVclFontPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &propertyName,
                                               TObjectEditorHelper *helper, QObject *panel, TProperty *description) const
{
    QWidget *host = panelOf(panel);
    QWidget *row = nullptr;
    TVmxButton *modify = addModifyRow(helper, host, description, &row);
    // The name label shares the row with the button, which is why the row was asked for; the
    // sample gets the rest of the panel.
    auto *name = new TVmxLabel(row);
    name->setObjectName(QStringLiteral("lblFontName"));
    name->SetLayout(TVmxLabel::tlCenter);
    SetAlign(name, TAlign::alClient);
    auto *sample = new TVmxLabel(host);
    sample->setObjectName(QStringLiteral("lblSample"));
    sample->setText(QStringLiteral("AaBbYyZz"));
    sample->SetAlignment(TVmxLabel::taCenter);
    sample->SetLayout(TVmxLabel::tlCenter);
    SetAlign(sample, TAlign::alClient);
    auto *propertyHelper = new TFontPropertyHelper(helper, propertyName, name, sample);
    // The click is tied to the helper's method by name, so Modify has to remain callable under
    // that name.
    modify->setProperty("OnClick", QVariant::fromValue(TNotifyEvent(propertyHelper, "Modify")));
}

// ---- Highlighter list ----------------------------------------------------------------------------

bool TVclHighlighterListPropertyEditor::HandlesProperty(const QMetaProperty &property, TProperty *) const
{
    // The exact pointer type is required; a property declared with a class derived from the list
    // does not match.
    return isType(property, QMetaType::fromType<TVmxSyntaxHighlighterList *>());
}

void TVclHighlighterListPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &,
                                                          TObjectEditorHelper *helper, QObject *panel,
                                                          TProperty *description) const
{
    addModifyRow(helper, panelOf(panel), description, nullptr);
}

namespace property_editors {
void initialize()
{
    // Conditions can overlap: a plain string described with a pick list satisfies the string
    // editor as well as the combo or radio editor. The position in this list may therefore decide
    // between them, so keep it in mind when adding or moving an entry.
    for (const QMetaObject *editor :
         {&TVclBooleanPropertyEditor::staticMetaObject, &TVclCheckListPropertyEditor::staticMetaObject,
          &TVclIntegerPropertyEditor::staticMetaObject, &TVclColorPropertyEditor::staticMetaObject,
          &TVclStringPropertyEditor::staticMetaObject, &TVclComboPropertyEditor::staticMetaObject,
          &TVclDirectoryNamePropertyEditor::staticMetaObject, &TVclMemoPropertyEditor::staticMetaObject,
          &TVclFieldListPropertyEditor::staticMetaObject, &TVclFileNamePropertyEditor::staticMetaObject,
          &TVclObjectListPropertyEditor::staticMetaObject, &TVclRadioPropertyEditor::staticMetaObject, &TVclFontPropertyEditor::staticMetaObject,
          &TVclHighlighterListPropertyEditor::staticMetaObject})
        TObjectEditor::RegisterPropertyEditor(editor);
}
} // namespace property_editors

} // namespace vmx
