#pragma once
// The input query: one text value asked for through the object editor, which gives it the
// editor's OK and Cancel logic, a remembered window placement and, for several lines, the
// syntax memo.
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectEditor.h"

namespace vmx {

class TInputQuery : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
public:
    Q_INVOKABLE explicit TInputQuery(QObject *parent = nullptr) : TNotifyPropertyChanged(parent) {}

    const QString &Value() const { return m_value; }
    void SetValue(const QString &value);

private:
    QString m_value;
};

class TInputQueryViewModel : public TObjectViewModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TInputQueryViewModel(QObject *parent = nullptr) : TObjectViewModel(parent) {}
    const QMetaObject *SourceClassType() const override { return &TInputQuery::staticMetaObject; }
};

class TInputQueryContext : public TObjectEditorContext
{
public:
    // Describes the query's one property; for any other class, nothing.
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *sourceClass) override;
    // The dialog opens showing DefaultValue.
    void SetDefault(QObject *source) override;

    QString DefaultValue;
    QString Caption;
    QString Prompt;
    bool ShowGutter = false;
    bool Multiline = false;
};

// True when the user pressed OK; Value then holds the text entered, otherwise it is unchanged.
// The dialog opens with DefaultValue; OK is enabled only once the text differs from Value,
// unless AcceptSameValue.
bool InputQuery(const QString &caption, const QString &prompt, QString &value, const QString &defaultValue,
                bool acceptSameValue, bool showGutter, bool multiline);
// Value starts as DefaultValue, so OK waits for a change.
bool InputQuery(const QString &caption, const QString &prompt, const QString &defaultValue, bool showGutter,
                bool multiline, QString &value);

namespace input_query {
// Registers the query's view model.
void initialize();
} // namespace input_query

} // namespace vmx
