#include "Vmx.DBControls.h"

#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Fields.h"
#include "Vmx.Data.Value.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Memo.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.SQLDataSet.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>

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
    // The user changed the value since it was last shown. Only then is it written: the text an
    // editor shows is not always the stored value (a text or a real in an INTEGER column, an
    // integer past a double's digits), and written back unchanged it would replace it.
    bool edited = false;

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
        edited = false;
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
        if (TField *f = field(); f && write && edited)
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
    if (editing) {
        m_link->edited = true;
        m_link->Modified();
    }
    else
        m_link->refresh(); // a record that cannot be edited shows its value again
}

void TDataBinding::SetHandlers(std::function<void(TField *)> show, std::function<void(TField *)> write)
{
    m_link->show = std::move(show);
    m_link->write = std::move(write);
}

void TNullableValue::SetNull(bool null)
{
    m_null = null;
    // The toolkit shows this text in place of the minimum value; a blank reads as empty.
    m_control->setSpecialValueText(null ? QStringLiteral(" ") : QString());
}

bool TNullableValue::ClearsAll(const QKeyEvent *event) const
{
    if (event->key() != Qt::Key_Delete && event->key() != Qt::Key_Backspace)
        return false;
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    const QString text = m_control->text();
    return m_null || text.isEmpty() || m_control->findChild<QLineEdit *>()->selectedText() == text;
}

namespace {

// What the value editors share: NULL shown as the blank over the minimum value, a change by
// the user ending NULL and putting the record into edit state, and the keys that make the
// value NULL. Read and write move the value between the field and the editor.
void bindValueEditor(QAbstractSpinBox *editor, TDataBinding &binding, TNullableValue &null,
                     std::function<void()> showMinimum, std::function<void(TField *)> read,
                     std::function<void(TField *)> write)
{
    binding.SetHandlers(
        [editor, &null, showMinimum, read](TField *field) {
            // Showing the record is no change by the user.
            const QSignalBlocker blocker(editor);
            null.SetNull(!field || field->IsNull());
            if (null.IsNull())
                showMinimum();
            else
                read(field);
            editor->setReadOnly(field && field->ReadOnly());
        },
        [&null, write](TField *field) {
            if (null.IsNull())
                field->Clear();
            else
                write(field);
        });
}

// Called from the editor's change signal and from its keys.
void valueEdited(TDataBinding &binding, TNullableValue &null)
{
    if (null.IsNull())
        null.SetNull(false);
    binding.Modified();
}

// Handles the key when it changes the NULL state: emptying makes the value NULL; a character
// typed into an empty editor starts from the given value. False when the key is left to the
// editor.
bool nullKey(QAbstractSpinBox *editor, QKeyEvent *event, TDataBinding &binding, TNullableValue &null,
             const std::function<void()> &showMinimum, const std::function<void()> &startValue)
{
    if (editor->isReadOnly())
        return false;
    if (null.ClearsAll(event)) {
        event->accept();
        if (null.IsNull())
            return true;
        {
            const QSignalBlocker blocker(editor);
            null.SetNull(true);
            showMinimum();
        }
        GuardedCall([&binding] { binding.Modified(); });
        return true;
    }
    if (null.IsNull() && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        // Typing into an empty editor starts from a value; the key then edits it.
        {
            const QSignalBlocker blocker(editor);
            null.SetNull(false);
            startValue();
        }
        GuardedCall([&binding] { binding.Modified(); });
    }
    return false;
}

// The field's text as the grid shows it: of a SQLite dataset the value as stored, whatever the
// column's declared type (the field's own text converts it to that type).
QString shownText(TField *field)
{
    if (!field || field->IsNull())
        return QString();
    if (auto *sql = dynamic_cast<TDLSQLDataSet *>(field->DataSet()))
        return sql->GetActualDisplayValue(field);
    return field->AsString();
}

} // namespace

TVmxDBTextEdit::TVmxDBTextEdit(QWidget *parent) : QLineEdit(parent), m_binding(this)
{
    m_binding.SetHandlers(
        [this](TField *field) {
            setText(shownText(field));
            setReadOnly(field && field->ReadOnly());
        },
        [this](TField *field) { field->SetAsString(text()); });
    connect(this, &QLineEdit::textEdited, this, [this] { GuardedCall([this] { m_binding.Modified(); }); });
}

TVmxDBTextEdit::~TVmxDBTextEdit() = default;

TVmxDBDateEdit::TVmxDBDateEdit(QWidget *parent) : QDateTimeEdit(parent), m_binding(this), m_null(this)
{
    setCalendarPopup(true);
    SetKind(ckDate);
    bindValueEditor(
        this, m_binding, m_null, [this] { setDateTime(minimumDateTime()); },
        [this](TField *field) { setDateTime(DaysToQDateTime(field->AsDateTime())); },
        [this](TField *field) {
            const QDateTime value = m_kind == ckDate ? QDateTime(date(), QTime(0, 0)) : dateTime();
            field->SetAsDateTime(QDateTimeToDays(value));
        });
    connect(this, &QDateTimeEdit::dateTimeChanged, this,
            [this] { GuardedCall([this] { valueEdited(m_binding, m_null); }); });
}

TVmxDBDateEdit::~TVmxDBDateEdit() = default;

void TVmxDBDateEdit::SetKind(TDateEditKind kind)
{
    m_kind = kind;
    // The storage layout, whatever the locale: the grid and the SQL show dates the same way.
    setDisplayFormat(kind == ckDate ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TDateSectionKeys::KeyPress(QDateTimeEdit &edit, QKeyEvent *event, const std::function<void()> &Inherited)
{
    const QString text = event->text();
    const bool printable = text.size() == 1 && text.at(0).isPrint();
    if (printable && !text.at(0).isDigit() && m_advanced) {
        m_advanced = false;
        event->accept();
        return;
    }
    const int before = edit.currentSectionIndex();
    Inherited();
    m_advanced = printable && text.at(0).isDigit() && edit.currentSectionIndex() != before;
}

void TVmxDBDateEdit::keyPressEvent(QKeyEvent *event)
{
    if (!nullKey(this, event, m_binding, m_null, [this] { setDateTime(minimumDateTime()); },
                 [this] { setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0))); }))
        m_sectionKeys.KeyPress(*this, event, [&] { QDateTimeEdit::keyPressEvent(event); });
}

TVmxDBTimeEdit::TVmxDBTimeEdit(QWidget *parent) : QTimeEdit(parent), m_binding(this), m_null(this)
{
    setDisplayFormat(QStringLiteral("HH:mm:ss"));
    bindValueEditor(
        this, m_binding, m_null, [this] { setTime(minimumTime()); },
        [this](TField *field) { setTime(DaysToQDateTime(field->AsDateTime()).time()); },
        [this](TField *field) { field->SetAsDateTime(QDateTimeToDays(QDateTime(QDate(1899, 12, 30), time()))); });
    connect(this, &QTimeEdit::timeChanged, this, [this] { GuardedCall([this] { valueEdited(m_binding, m_null); }); });
}

TVmxDBTimeEdit::~TVmxDBTimeEdit() = default;

void TVmxDBTimeEdit::keyPressEvent(QKeyEvent *event)
{
    if (!nullKey(this, event, m_binding, m_null, [this] { setTime(minimumTime()); },
                 [this] { setTime(QTime(0, 0)); }))
        QTimeEdit::keyPressEvent(event);
}

TVmxDBCurrencyEdit::TVmxDBCurrencyEdit(QWidget *parent) : QDoubleSpinBox(parent), m_binding(this), m_null(this)
{
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetDecimalPlaces(LocaleCurrencyDecimals(locale()));
    bindValueEditor(
        this, m_binding, m_null, [this] { setValue(minimum()); }, [this](TField *field) { setValue(field->AsFloat()); },
        [this](TField *field) { field->SetAsFloat(value()); });
    connect(this, &QDoubleSpinBox::valueChanged, this,
            [this] { GuardedCall([this] { valueEdited(m_binding, m_null); }); });
}

TVmxDBCurrencyEdit::~TVmxDBCurrencyEdit() = default;

void TVmxDBCurrencyEdit::SetDecimalPlaces(int places)
{
    const QSignalBlocker blocker(this);
    setDecimals(places);
    // The range of a 64-bit amount with four decimals.
    setRange(-922337203685477.5807, 922337203685477.5807);
}

int TVmxDBCurrencyEdit::LocaleCurrencyDecimals(const QLocale &locale)
{
    return vmx::LocaleCurrencyDecimals(locale);
}

void TVmxDBCurrencyEdit::keyPressEvent(QKeyEvent *event)
{
    if (!nullKey(this, event, m_binding, m_null, [this] { setValue(minimum()); },
                 [this] {
                     setValue(0);
                     selectAll();
                 }))
        QDoubleSpinBox::keyPressEvent(event);
}

TVmxDBRichEdit::TVmxDBRichEdit(QWidget *parent) : QPlainTextEdit(parent), m_binding(this)
{
    m_binding.SetHandlers([this](TField *field) { showField(field); },
                          [this](TField *field) {
                              // The start stands for a value it is not: it is never written.
                              if (!m_startOnly)
                                  field->SetAsString(toPlainText());
                          });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        GuardedCall([this] {
            if (!m_startOnly)
                m_binding.Modified();
        });
    });
}

TVmxDBRichEdit::~TVmxDBRichEdit() = default;

void TVmxDBRichEdit::showField(TField *field)
{
    // The characters of a long value's start: what a grid cell is given of a value the page
    // left out.
    constexpr qsizetype StartChars = 4096;
    auto *sql = field && !field->IsNull() ? dynamic_cast<TDLSQLDataSet *>(field->DataSet()) : nullptr;
    const TDLRecData *record = sql ? sql->GetActiveRecData() : nullptr;
    bool startOnly = false;
    QString text;
    if (record && record->GetHasData(field) && !record->GetFullData(field)) {
        // Left out of the page and not read whole (its row cannot be read again): only the
        // start is known.
        startOnly = true;
        text = sql->GetDisplayValueStart(field, StartChars);
    } else {
        text = shownText(field);
        if (text.size() > std::max<qsizetype>(MaxBlobSize, StartChars)) {
            startOnly = true;
            text = sql ? sql->GetDisplayValueStart(field, StartChars) : text.left(StartChars) + QChar(0x2026);
        }
    }
    m_startOnly = startOnly;
    setReadOnly(startOnly || (field && field->ReadOnly()));
    setToolTip(startOnly ? QStringLiteral("The value is too long to edit here: double-click to open it in its editor.")
                         : QString());
    setPlainText(text);
}

void TVmxDBRichEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    TField *field = m_binding.Field();
    if (m_startOnly && field && OnEditWhole) {
        event->accept();
        GuardedCall([&] { OnEditWhole(field); });
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

bool TVmxDBRichEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return IsPastableMimeData(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void TVmxDBRichEdit::insertFromMimeData(const QMimeData *source)
{
    if (IsPastableMimeData(source))
        QPlainTextEdit::insertFromMimeData(source);
}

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
