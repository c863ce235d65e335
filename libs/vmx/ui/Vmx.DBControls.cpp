#include "Vmx.DBControls.h"

#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Exceptions.h"

#include <functional>

namespace vmx {

// The link between one editor and its field: shows the field when the record changes, and
// writes the editor's value when the dataset asks for the record's data.
class TFieldDataLinkBase : public TDataLink
{
public:
    std::function<void(TField *)> show;   // null field: nothing to show
    std::function<void(TField *)> write;
    QString fieldName;
    bool showing = false;
    // While the editor's own change puts the record into edit state, the record's re-read
    // must not overwrite what was just typed.
    bool modifying = false;

    TField *field() const
    {
        TDataSet *dataSet = DataSet();
        return dataSet && Active() && !fieldName.isEmpty() ? dataSet->FindField(fieldName) : nullptr;
    }

    void refresh()
    {
        if (modifying || !show)
            return;
        showing = true;
        GuardedCall([this] { show(field()); });
        showing = false;
    }

protected:
    void ActiveChanged() override { refresh(); }
    void RecordChanged(TField *changed) override
    {
        if (!changed || changed == field())
            refresh();
    }
    void UpdateData() override
    {
        if (TField *f = field(); f && write)
            write(f);
    }
};

TDataBinding::TDataBinding(QWidget *) : m_link(std::make_unique<TFieldDataLinkBase>())
{
}

TDataBinding::~TDataBinding() = default;

TDataSource *TDataBinding::DataSource() const
{
    return m_link->DataSource();
}

void TDataBinding::SetDataSource(TDataSource *source)
{
    m_link->SetDataSource(source);
    m_link->refresh();
}

QString TDataBinding::DataField() const
{
    return m_link->fieldName;
}

void TDataBinding::SetDataField(const QString &name)
{
    m_link->fieldName = name;
    m_link->refresh();
}

TField *TDataBinding::Field() const
{
    return m_link->field();
}

void TDataBinding::Modified()
{
    if (m_link->showing || !Field())
        return;
    m_link->modifying = true;
    const bool editing = m_link->Edit();
    m_link->modifying = false;
    if (editing)
        m_link->Modified();
    else
        m_link->refresh(); // a record that cannot be edited shows its value again
}

void TDataBinding::SetHandlers(std::function<void(TField *)> show, std::function<void(TField *)> write)
{
    m_link->show = std::move(show);
    m_link->write = std::move(write);
}

TVmxDBTextEdit::TVmxDBTextEdit(QWidget *parent) : QLineEdit(parent), m_binding(this)
{
    m_binding.SetHandlers(
        [this](TField *field) {
            setText(field ? field->AsString() : QString());
            setReadOnly(field && field->ReadOnly());
        },
        [this](TField *field) { field->SetAsString(text()); });
    connect(this, &QLineEdit::textEdited, this, [this] { GuardedCall([this] { m_binding.Modified(); }); });
}

TVmxDBTextEdit::~TVmxDBTextEdit() = default;

TVmxDBRichEdit::TVmxDBRichEdit(QWidget *parent) : QPlainTextEdit(parent), m_binding(this)
{
    m_binding.SetHandlers([this](TField *field) { setPlainText(field ? field->AsString() : QString()); },
                          [this](TField *field) { field->SetAsString(toPlainText()); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { GuardedCall([this] { m_binding.Modified(); }); });
}

TVmxDBRichEdit::~TVmxDBRichEdit() = default;

TVmxDBCheckBox::TVmxDBCheckBox(QWidget *parent) : QCheckBox(parent), m_binding(this)
{
    setTristate(true);
    m_binding.SetHandlers(
        [this](TField *field) {
            setCheckState(!field || field->IsNull() ? Qt::PartiallyChecked
                          : field->AsBoolean()      ? Qt::Checked
                                                    : Qt::Unchecked);
        },
        [this](TField *field) {
            if (checkState() == Qt::PartiallyChecked)
                field->Clear();
            else
                field->SetAsBoolean(checkState() == Qt::Checked);
        });
    connect(this, &QCheckBox::clicked, this, [this] { GuardedCall([this] { m_binding.Modified(); }); });
}

TVmxDBCheckBox::~TVmxDBCheckBox() = default;

void TVmxDBCheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

} // namespace vmx
