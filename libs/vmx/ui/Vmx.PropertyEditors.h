#pragma once
// The property editors of the object editor. Each decides whether it can edit a described
// property and creates its controls in the panel the builder made. Controls are never bound to
// the edited object directly: each editor makes a per-property helper, owned by the editor
// helper, that binds the controls to one property of the current working copy.
#include "Vmx.ObjectEditor.Vcl.h"
#include "Vmx.Events.h"
#include "Vmx.ValueTypes.h"

#include <QComboBox>
#include <QPointer>

#include <functional>

class QLabel;
class QPlainTextEdit;

namespace vmx {

class TVmxButton;
class TVmxCheckBox;
class TVmxComboBox;
class TVmxEdit;
class TVmxRadioButton;

// A colour choice: the basic colours plus whatever value is set.
class TVmxColorBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(vmx::TColor Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    Q_INVOKABLE explicit TVmxColorBox(QWidget *parent = nullptr);
    TColor Selected() const;
    void SetSelected(TColor value);

private:
    TNotifyEvent m_onChange;
};

// Binds one property of the working copy both ways to one property of a control, the control
// reporting its changes through an event property.
class TControlPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
public:
    TControlPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, QObject *control,
                           QString controlProperty, QString changeEvent);
    ~TControlPropertyHelper() override;
    QObject *Control() const { return m_control; }

protected:
    void HookSource() override;
    void UnhookSource() override;
    // Leaving the control judges its value.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QObject> m_control;
    QString m_controlProperty;
    QString m_changeEvent;
};

// A memo between the working copy and a text property. The memo shows every line break as a
// line feed; the text it was given reads back exactly as given for as long as the memo shows it
// unedited, so that merely showing a text stored with CR LF line ends does not change it.
class TMemoPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    TMemoPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, QPlainTextEdit *memo);
    ~TMemoPropertyHelper() override;

    QString Text() const;
    void SetText(const QString &value);

protected:
    void HookSource() override;
    void UnhookSource() override;

private:
    QString shownText() const;

    QPointer<QPlainTextEdit> m_memo;
    QString m_given;   // the text as the copy holds it
    QString m_shownAs; // what the memo showed of it once given
    bool m_setting = false;
    TNotifyEvent m_onChange;
};

// The items of a list description are refilled through its OnGetItems before they are shown.
class TComboPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
public:
    TComboPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, TVmxComboBox *combo,
                         bool enumeration);
    ~TComboPropertyHelper() override;

    QString Text() const;
    // A fixed list first refills its items and selects the value (or nothing); an editable one
    // only takes the text.
    void SetText(const QString &value);
    TGetItemsEvent OnGetItems;
    Q_INVOKABLE void DropDown(QObject *Sender);

protected:
    void HookSource() override;
    void UnhookSource() override;

private:
    void refill();

    QPointer<TVmxComboBox> m_combo;
    bool m_enumeration;
};

// One check box per element of a set; Value holds bit i for check box i.
class TCheckListPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    TCheckListPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName);
    ~TCheckListPropertyHelper() override;

    QList<TVmxCheckBox *> CheckBoxes;
    int Value() const;
    void SetValue(int value);
    void Changed() { m_onChange.Invoke(this); }

protected:
    void HookSource() override;
    void UnhookSource() override;

private:
    TNotifyEvent m_onChange;
};

// One radio button per item. Index: the checked button, -1 for none; Value: its item text.
class TRadioPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(int Index READ Index WRITE SetIndex)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    // Buttons are made in ButtonPanel, which stands in the property panel PropertyPanel.
    TRadioPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, QWidget *propertyPanel,
                         QWidget *buttonPanel, bool enumeration);
    ~TRadioPropertyHelper() override;

    QList<TVmxRadioButton *> Buttons;
    // A button for Item, captioned Caption, after the others.
    TVmxRadioButton *AddButton(const QString &item, const QString &caption);
    int Index() const;
    // Clamped into the items, so an unknown value checks the first button.
    void SetIndex(int value);
    QString Value() const;
    // Selects the item of that text ignoring case; an unknown text checks the first button. The
    // empty text stands for the first choice without being it: it reads empty until a button
    // is clicked, so a source that holds it is shown so and left as it is.
    void SetValue(const QString &value);
    void Changed() { m_onChange.Invoke(this); }
    // Asks OnChooseItem for another choice; a choice taken is checked, after a button of its own
    // when no item has its text.
    Q_INVOKABLE void ChooseItem(QObject *Sender);
    TChooseItemEvent OnChooseItem;

protected:
    void HookSource() override;
    void UnhookSource() override;

private:
    int indexOf(const QString &value) const;

    QStringList m_items;
    QPointer<QWidget> m_propertyPanel;
    QPointer<QWidget> m_buttonPanel;
    bool m_enumeration;
    bool m_emptyShown = false;
    TNotifyEvent m_onChange;
};

// A list of names shown joined as quoted identifiers.
class TFieldListPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(QStringList List READ List WRITE SetList)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    TFieldListPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, TVmxEdit *edit,
                             TProperty *description);
    ~TFieldListPropertyHelper() override;

    const QStringList &List() const { return m_list; }
    void SetList(const QStringList &value);
    QString Value() const;
    void SetValue(const QString &value);
    Q_INVOKABLE void Browse(QObject *Sender);

protected:
    void HookSource() override;
    void UnhookSource() override;

private:
    QPointer<TVmxEdit> m_edit;
    QStringList m_list;
    QString m_label;
    TGetItemsEvent m_onGetItems;
    TNotifyEvent m_onChange;
};

class TFontPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
    Q_PROPERTY(vmx::TFont Font READ Font WRITE SetFont)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
public:
    TFontPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, QLabel *description, QLabel *sample);
    ~TFontPropertyHelper() override;

    const TFont &Font() const { return m_font; }
    // Shows the sample in the font, describes it as "<name>, <size>" and announces the change.
    void SetFont(const TFont &value);
    Q_INVOKABLE void Modify(QObject *Sender);

protected:
    void HookSource() override;
    void UnhookSource() override;

private:
    QPointer<QLabel> m_description;
    QPointer<QLabel> m_sample;
    TFont m_font;
    TNotifyEvent m_onChange;
};

// ---- the editors, in registration order -------------------------------------------------------

class TVclBooleanPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclBooleanPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
};

class TVclCheckListPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclCheckListPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
    bool RequiresSeparators() const override { return true; }
    int GetHeightUnits(TProperty *description) const override;
};

class TVclIntegerPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclIntegerPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
};

class TVclColorPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclColorPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
};

class TVclStringPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclStringPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;

protected:
    // The edit, bound to the property, for the descendants that add a browse button.
    TVmxEdit *AddEdit(const QString &propertyName, TObjectEditorHelper *helper, QWidget *panel,
                      TProperty *description) const;
    // A "..." button at the right of the edit.
    TVmxButton *AddBrowseButton(TObjectEditorHelper *helper, QWidget *panel, TVmxEdit *edit) const;
    // The edit bound to the property with a "..." button: Browse is handed the edit's text and
    // answers whether it chose another one.
    void AddBrowsingEdit(const QString &propertyName, TObjectEditorHelper *helper, QObject *panel,
                         TProperty *description, std::function<bool(QString &)> browse) const;
};

class TVclComboPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclComboPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
};

class TVclDirectoryNamePropertyEditor : public TVclStringPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclDirectoryNamePropertyEditor(QObject *parent = nullptr) : TVclStringPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
};

class TVclMemoPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclMemoPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
    int GetHeightUnits(TProperty *) const override { return 10; }
};

class TVclFieldListPropertyEditor : public TVclStringPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclFieldListPropertyEditor(QObject *parent = nullptr) : TVclStringPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
};

class TVclFileNamePropertyEditor : public TVclStringPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclFileNamePropertyEditor(QObject *parent = nullptr) : TVclStringPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
};

class TVclRadioPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclRadioPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
    bool RequiresSeparators() const override { return true; }
    int GetHeightUnits(TProperty *description) const override;
};

class TVclFontPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclFontPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
    int GetHeightUnits(TProperty *) const override { return 4; }
};

class TVclHighlighterListPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclHighlighterListPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
    int GetHeightUnits(TProperty *) const override { return 10; }
};

namespace property_editors {
// Registers the editors above in their fixed order.
void initialize();
} // namespace property_editors

} // namespace vmx
