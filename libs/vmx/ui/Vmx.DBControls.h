#pragma once
// Data-aware editors: each shows one field of the current record of a data source and writes
// what the user typed back into it. DataBinding names the source and the field.
#include "Vmx.Events.h"

#include <QCheckBox>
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

// One-line text, a date, a time, a currency amount, or text with a button: the field's text.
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

using TVmxDBDateEdit = TVmxDBTextEdit;
using TVmxDBTimeEdit = TVmxDBTextEdit;
using TVmxDBCurrencyEdit = TVmxDBTextEdit;
using TVmxDBButtonEdit = TVmxDBTextEdit;

// Multi-line text of a field.
class TVmxDBRichEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxDBRichEdit(QWidget *parent = nullptr);
    ~TVmxDBRichEdit() override;
    TDataBinding &DataBinding() { return m_binding; }

private:
    TDataBinding m_binding;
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
