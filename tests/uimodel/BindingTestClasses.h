/*
 * Provides both ends of a binding as small Qt objects with properties of many types. The model's
 * setters compare first and raise a notice only for a real change, while the control's setters
 * store and count even an equal value, so a needless update shows up in the count. The control
 * stays silent when written and fires its event only through Change(). The echo control writes
 * back into the model during an update, and the model's comparison is what brings that loop to an
 * end.
 */
#pragma once
// Small sources and targets for the binder tests: a view model that announces its properties,
// and a control with a change event whose setters count their writes.
#include "Vmx.Events.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ValueTypes.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace bindingtest {

// Whether Call raises an exception of class E.
template <class E, class Fn>
bool raises(Fn &&call)
{
    // Catching by const reference also accepts classes derived from E. A different exception is
    // swallowed and gives false, just as a call that raises nothing does, so false alone does not
    // tell the two apart.
    try {
        call();
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

// Has nothing but a virtual destructor; it is there so that a shared pointer to an interface can
// travel through a property.
class IThing
{
public:
    virtual ~IThing() = default;
};
using ThingRef = std::shared_ptr<IThing>;

class TModel : public vmx::TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int Number READ Number WRITE SetNumber)
    Q_PROPERTY(bool Flag READ Flag WRITE SetFlag)
    Q_PROPERTY(TMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(QObject *Item READ Item WRITE SetItem)
    Q_PROPERTY(vmx::TIdentString Ident READ Ident WRITE SetIdent)
    Q_PROPERTY(bindingtest::ThingRef Thing READ Thing WRITE SetThing)

public:
    enum TMode { mdNone, mdFast, mdSafe };
    Q_ENUM(TMode)
    enum TOption { opRead = 0x1, opWrite = 0x2, opShare = 0x4 };
    // The options are single bits and can be combined: opRead with opShare is 0x5.
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    using TNotifyPropertyChanged::TNotifyPropertyChanged;

    QString Text() const { return m_text; }
    void SetText(const QString &v) { set(m_text, v, "Text"); }
    int Number() const { return m_number; }
    void SetNumber(int v) { set(m_number, v, "Number"); }
    bool Flag() const { return m_flag; }
    void SetFlag(bool v) { set(m_flag, v, "Flag"); }
    TMode Mode() const { return m_mode; }
    void SetMode(TMode v) { set(m_mode, v, "Mode"); }
    TOptions Options() const { return m_options; }
    void SetOptions(TOptions v) { set(m_options, v, "Options"); }
    QStringList Lines() const { return m_lines; }
    void SetLines(const QStringList &v) { set(m_lines, v, "Lines"); }
    QObject *Item() const { return m_item; }
    void SetItem(QObject *v) { set(m_item, v, "Item"); }
    vmx::TIdentString Ident() const { return m_ident; }
    void SetIdent(const vmx::TIdentString &v) { set(m_ident, v, "Ident"); }
    ThingRef Thing() const { return m_thing; }
    void SetThing(const ThingRef &v) { set(m_thing, v, "Thing"); }

private:
    // All setters of the model go through here. On a new model SetNumber(0) does nothing,
    // SetNumber(5) stores and raises "Number", and a second SetNumber(5) does nothing again.
    template <class T>
    void set(T &field, const T &value, const char *name)
    {
        // Item and Thing compare as pointers, so a change inside the same object raises no notice.
        if (field == value)
            return;
        // The value is stored before the notice goes out, so an observer that reads the property
        // sees the new value, and one that writes the same value back stops at the comparison
        // above.
        field = value;
        // The name must be spelled exactly as in the Q_PROPERTY line; the compiler does not check
        // the two against each other.
        NotifyPropertyChanged(QString::fromLatin1(name));
    }

    QString m_text;
    int m_number = 0;
    bool m_flag = false;
    TMode m_mode = mdNone;
    TOptions m_options;
    QStringList m_lines;
    // A plain pointer that the model does not own, whereas m_thing shares ownership and keeps its
    // object alive.
    QObject *m_item = nullptr;
    vmx::TIdentString m_ident;
    ThingRef m_thing;
};

// A control: no notices of its own, a change event, and setters that count every write.
class TControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(bindingtest::TModel::TMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(bindingtest::TModel::TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(QObject *Item READ Item WRITE SetItem)
    Q_PROPERTY(bindingtest::ThingRef Thing READ Thing WRITE SetThing)
    Q_PROPERTY(int Fixed READ Fixed)
    Q_PROPERTY(vmx::TNotifyEvent OnChange MEMBER m_onChange)
    Q_PROPERTY(vmx::TNotifyEvent OnResize MEMBER m_onResize)
    Q_PROPERTY(vmx::TCloseQueryEvent OnCloseQuery MEMBER m_onCloseQuery)

public:
    using QObject::QObject;

    QString Caption() const { return m_caption; }
    // No comparison with the old value, here or in the other setters: writing the same caption
    // twice raises the count by two.
    void SetCaption(const QString &v) { written(); m_caption = v; }
    int Height() const { return m_height; }
    void SetHeight(int v) { written(); m_height = v; }
    int Value() const { return m_value; }
    void SetValue(int v) { written(); m_value = v; }
    bool Checked() const { return m_checked; }
    void SetChecked(bool v) { written(); m_checked = v; }
    TModel::TMode Mode() const { return m_mode; }
    void SetMode(TModel::TMode v) { written(); m_mode = v; }
    TModel::TOptions Options() const { return m_options; }
    void SetOptions(TModel::TOptions v) { written(); m_options = v; }
    QStringList Lines() const { return m_lines; }
    void SetLines(const QStringList &v) { written(); m_lines = v; }
    QObject *Item() const { return m_item; }
    void SetItem(QObject *v) { written(); m_item = v; }
    ThingRef Thing() const { return m_thing; }
    void SetThing(const ThingRef &v) { written(); m_thing = v; }
    // Has no setter, which makes it a property that can be read but not written.
    int Fixed() const { return 7; }

    // The user changes the control: the change event fires.
    void Change() { m_onChange.Invoke(this); }

    int writes = 0;
    // Every control written appends its name here, so tests see the order of updates.
    static inline QStringList *writeLog = nullptr;

    // The events are public members and also properties declared with MEMBER, so they can be
    // reached directly or by a name such as "OnChange".
    vmx::TNotifyEvent m_onChange;
    vmx::TNotifyEvent m_onResize;
    vmx::TCloseQueryEvent m_onCloseQuery;

private:
    void written()
    {
        ++writes;
        // The log is shared by all controls and is off while the pointer is null. A test that sets
        // it must keep the list alive and reset the pointer afterwards. A control without an
        // object name adds an empty entry.
        if (writeLog)
            writeLog->append(objectName());
    }

    QString m_caption;
    int m_height = 0;
    int m_value = 0;
    bool m_checked = false;
    TModel::TMode m_mode = TModel::mdNone;
    TModel::TOptions m_options;
    QStringList m_lines;
    QObject *m_item = nullptr;
    ThingRef m_thing;
};

// A control that writes what it is given back into a model, in upper case.
class TEchoControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
    using QObject::QObject;
    // While this is null the control merely stores its caption.
    TModel *model = nullptr;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &v)
    {
        // Must come before the write to the model. With the caption bound to Text, "abc" is
        // stored, SetText("ABC") raises a notice, and the nested call stores "ABC" and finds the
        // model unchanged. Storing last would put "abc" back over it.
        m_caption = v;
        if (model)
            model->SetText(v.toUpper());
    }

private:
    QString m_caption;
};

// Something else's handler, to be found already sitting in an event.
class TOtherHandler : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Takes the parameter of a notify event and does nothing; only its presence in an event
    // matters.
    Q_INVOKABLE void Changed(QObject *Sender) {}
};

} // namespace bindingtest

// Lets two options joined with | give a TOptions instead of an int. The metatype declaration below
// has to stand outside the namespace.
Q_DECLARE_OPERATORS_FOR_FLAGS(bindingtest::TModel::TOptions)
Q_DECLARE_METATYPE(bindingtest::ThingRef)
