/*
 * Fits the base design view model to SQLite tables: typed setters pass table infos to the base as
 * plain objects, and the EditorSet overrides cast objects back for the table editor.
 */
#include "Taviro.TableDesignViewModel.h"

#include "Vmx.SQLite3.Editor.Table.h"

namespace taviro {

TTaviroTableDesignViewModel::TTaviroTableDesignViewModel(QObject *parent)
    : TTaviroBaseDesignViewModel(std::make_unique<vmx::TSQLiteTableEditor>(), parent)
{
    // Virtual calls reach this class's overrides only from here on, not while the base constructor
    // runs.
    BindEditor();
}

const QMetaObject *TTaviroTableDesignViewModel::SourceClass() const
{
    return &vmx::TSQLiteTableInfo::staticMetaObject;
}

vmx::TSQLiteTableInfo *TTaviroTableDesignViewModel::Source() const
{
    return qobject_cast<vmx::TSQLiteTableInfo *>(SourceObject());
}

void TTaviroTableDesignViewModel::SetSource(vmx::TSQLiteTableInfo *value)
{
    SetSourceObject(value);
}

vmx::TSQLiteTableInfo *TTaviroTableDesignViewModel::Target() const
{
    return qobject_cast<vmx::TSQLiteTableInfo *>(TargetObject());
}

vmx::TSQLiteTableEditor &TTaviroTableDesignViewModel::TableEditor() const
{
    // Unchecked cast: it relies on the constructor having given the base a TSQLiteTableEditor.
    return static_cast<vmx::TSQLiteTableEditor &>(Editor());
}

void TTaviroTableDesignViewModel::SetTarget(vmx::TSQLiteTableInfo *value)
{
    SetTargetObject(value);
}

void TTaviroTableDesignViewModel::EditorSetSource(QObject *value)
{
    // An object of another class reaches the editor as null, just as null itself does.
    TableEditor().SetSourceTableInfo(qobject_cast<vmx::TSQLiteTableInfo *>(value));
}

void TTaviroTableDesignViewModel::EditorSetTarget(QObject *value)
{
    TableEditor().SetDestTableInfo(qobject_cast<vmx::TSQLiteTableInfo *>(value));
}

} // namespace taviro
