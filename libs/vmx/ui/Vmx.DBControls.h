#pragma once
// Data-aware editors: each shows one field of the current record of a data source and writes
// what the user typed back into it. DataBinding names the source and the field.
#include "Vmx.Events.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vmx {

class TDataSource;
class TField;
class TFieldDataLinkBase;

// Where an editor takes its value from: a data source and a field name.
class TDataBinding
{
public:
    explicit TDataBinding(QWidget *control);
    ~TDataBinding();

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    QString DataField() const;
    void SetDataField(const QString &name);
    // The bound field of the current record, null while the source is closed or lacks it.
    TField *Field() const;

    // Called by the editor: the user changed its value; the record goes into edit state.
    void Modified();

    // How the editor shows a field (null: nothing to show) and writes its value into one.
    void SetHandlers(std::function<void(TField *)> show, std::function<void(TField *)> write);

private:
    std::unique_ptr<TFieldDataLinkBase> m_link;
};

// The empty state of an editor whose toolkit control always holds a value: while NULL the
// control shows a blank in place of its value, and any change by the user ends it.
class TNullableValue
{
public:
    explicit TNullableValue(QAbstractSpinBox *control) : m_control(control) {}
    bool IsNull() const { return m_null; }
    // The caller sets the control's value after this; a NULL one shows the blank.
    void SetNull(bool null);
    // A key that empties the whole text; the control then shows the blank.
    bool ClearsAll(const QKeyEvent *event) const;

private:
    QAbstractSpinBox *m_control;
    bool m_null = false;
};

// One-line text, or text with a button: the field's text.
class TVmxDBTextEdit : public QLineEdit
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxDBTextEdit(QWidget *parent = nullptr);
    ~TVmxDBTextEdit() override;
    TDataBinding &DataBinding() { return m_binding; }

private:
    TDataBinding m_binding;
};

using TVmxDBButtonEdit = TVmxDBTextEdit;

// Keys typed into a sectioned date editor as the value is shown (2025-06-15): a section the
// user filled moves the editor on to the next by itself, and the separator typed after it then
// only confirms that move; the editor would otherwise move on once more and put what follows
// into the section after.
class TDateSectionKeys
{
public:
    // Handles a key press of the editor; Inherited is the editor's own handling.
    void KeyPress(QDateTimeEdit &edit, QKeyEvent *event, const std::function<void()> &Inherited);

private:
    bool m_advanced = false;
};

// A date, or a date and a time, picked from a calendar or typed. A NULL field shows empty;
// emptying the whole text (Delete or Backspace over all of it) makes the field NULL.
class TVmxDBDateEdit : public QDateTimeEdit
{
    Q_OBJECT
    Q_PROPERTY(TDateEditKind Kind READ Kind WRITE SetKind)
public:
    enum TDateEditKind { ckDate, ckDateTime };
    Q_ENUM(TDateEditKind)

    Q_INVOKABLE explicit TVmxDBDateEdit(QWidget *parent = nullptr);
    ~TVmxDBDateEdit() override;
    TDataBinding &DataBinding() { return m_binding; }

    TDateEditKind Kind() const { return m_kind; }
    void SetKind(TDateEditKind kind);
    bool IsNull() const { return m_null.IsNull(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TDataBinding m_binding;
    TNullableValue m_null;
    TDateEditKind m_kind = ckDate;
    TDateSectionKeys m_sectionKeys;
};

// A time of day to the second; NULL as in the date editor.
class TVmxDBTimeEdit : public QTimeEdit
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxDBTimeEdit(QWidget *parent = nullptr);
    ~TVmxDBTimeEdit() override;
    TDataBinding &DataBinding() { return m_binding; }
    bool IsNull() const { return m_null.IsNull(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TDataBinding m_binding;
    TNullableValue m_null;
};

// An amount of money with a fixed number of decimals (the locale's currency decimals until
// DecimalPlaces is set); NULL as in the date editor.
class TVmxDBCurrencyEdit : public QDoubleSpinBox
{
    Q_OBJECT
    Q_PROPERTY(int DecimalPlaces READ decimals WRITE SetDecimalPlaces)
public:
    Q_INVOKABLE explicit TVmxDBCurrencyEdit(QWidget *parent = nullptr);
    ~TVmxDBCurrencyEdit() override;
    TDataBinding &DataBinding() { return m_binding; }
    void SetDecimalPlaces(int places);
    bool IsNull() const { return m_null.IsNull(); }

    // The locale's number of decimals in an amount of money.
    static int LocaleCurrencyDecimals(const QLocale &locale);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TDataBinding m_binding;
    TNullableValue m_null;
};

// Multi-line text of a field.
class TVmxDBRichEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxDBRichEdit(QWidget *parent = nullptr);
    ~TVmxDBRichEdit() override;
    TDataBinding &DataBinding() { return m_binding; }

    // A value whose text is longer than the blob limit shows only its start, read only, as a
    // grid cell does: laying out hundreds of thousands of characters in a box of a form takes
    // minutes, and the start is all the box can show. Such a value is edited whole in its own
    // editor, which a double click opens through this hook.
    bool ShowsStartOnly() const { return m_startOnly; }
    std::function<void(TField *)> OnEditWhole;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void showField(TField *field);

    TDataBinding m_binding;
    bool m_startOnly = false;
};

// A Boolean field; NULL shows as partly checked.
class TVmxDBCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxDBCheckBox(QWidget *parent = nullptr);
    ~TVmxDBCheckBox() override;
    TDataBinding &DataBinding() { return m_binding; }

protected:
    // The user toggles between checked and unchecked; only the field's NULL shows partly.
    void nextCheckState() override;

private:
    TDataBinding m_binding;
};

} // namespace vmx
