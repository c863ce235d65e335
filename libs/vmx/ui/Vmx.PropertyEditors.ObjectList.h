#pragma once
// A published object list edited in place: a grid with one row per item and one column per
// described property of the item class, and a column of buttons beside it. Items are added,
// inserted and modified through the object editor itself (each in its own modal dialog),
// deleted after a question, reordered, and copied and pasted between lists in their JSON form.
#include "Vmx.DBGrid.DX.h"
#include "Vmx.PropertyEditors.h"

#include <QPointer>

#include <functional>
#include <memory>

class QTimer;

namespace vmx {

class TDataSource;
class TDLObjectListDataSet;
class TField;
class TObjectViewModel;
class TVmxButton;

// The data grid of an object list: check boxes for Boolean columns, drop-down lists for the
// properties the item's view model describes with a pick list, read-only cells where the
// description says so.
class TVmxListGrid : public TVmxDBGridDX
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVmxListGrid(QWidget *parent = nullptr);
    ~TVmxListGrid() override;

    // The item class's view model; the grid owns it and frees the one it replaces.
    TObjectViewModel *ViewModel() const { return m_viewModel.get(); }
    void SetViewModel(std::unique_ptr<TObjectViewModel> viewModel);

    // A click on a check box posts the record at once; errors while posting are ignored.
    void ToggleCheck(int row, int column);

    // The window's Delete command asks the list's owner, which names what goes, when it is set.
    std::function<void()> OnPromptDelete;
    void PromptDeleteSelectedRows() override;

protected:
    void InitColumn(int column) override;

private:
    std::unique_ptr<TObjectViewModel> m_viewModel;
};

// Binds the grid and its buttons to the list property of the current working copy.
class TListPropertyHelper : public TPropertyEditorHelper
{
    Q_OBJECT
public:
    TListPropertyHelper(TObjectEditorHelper *owner, const QString &propertyName, QWidget *panel,
                        TProperty *description);
    ~TListPropertyHelper() override;

    TVmxListGrid *Grid() const { return m_grid; }
    TDLObjectListDataSet *ObjectDataSet() const { return m_dataSet.get(); }
    TDataSource *DataSource() const { return m_dataSource.get(); }

    TVmxButton *AddButton = nullptr;
    TVmxButton *InsertButton = nullptr;
    TVmxButton *DeleteButton = nullptr;
    TVmxButton *ModifyButton = nullptr;
    TVmxButton *MoveUpButton = nullptr;
    TVmxButton *MoveDownButton = nullptr;
    TVmxButton *CopyButton = nullptr;
    TVmxButton *PasteButton = nullptr;
    QWidget *ButtonPanel = nullptr;
    // The clipboard format every object list shares; empty when copy and paste are off.
    QString ClipboardFormat;

    // The 0-based rows the grid has selected, in its order; the current row alone when none is
    // selected and the list has items.
    QList<int> SelectedRows() const;

    // Append or insert an item, edit it in its own dialog, and take it out again when that
    // dialog is cancelled.
    Q_INVOKABLE void Add(QObject *Sender = nullptr);
    Q_INVOKABLE void Insert(QObject *Sender = nullptr);
    Q_INVOKABLE void Modify(QObject *Sender = nullptr);
    // Asks first, naming what goes when the description gives ItemCaption (the kind of item,
    // ItemCaptions its plural, ItemName the property that holds an item's name): 'Delete column
    // "x"?', "Delete the 2 selected columns?"; otherwise "Delete record?" or "Delete the %d
    // selected records?".
    Q_INVOKABLE void Delete(QObject *Sender = nullptr);
    Q_INVOKABLE void MoveUp(QObject *Sender = nullptr);
    Q_INVOKABLE void MoveDown(QObject *Sender = nullptr);
    Q_INVOKABLE void Copy(QObject *Sender = nullptr);
    Q_INVOKABLE void Paste(QObject *Sender = nullptr);
    void UpdateButtons();

protected:
    void HookSource() override;
    void UnhookSource() override;

private:
    void keyDown(QObject *sender, int &key, Qt::KeyboardModifiers modifiers);
    void fieldChanged(TField *field);
    // Appends (or inserts) a record, which puts a new item into the list, and edits the item.
    void addItem(bool append);
    // Runs a change of several records with the grid held still, then tells the dialog.
    void withControlsDisabled(const std::function<void()> &change);
    void selectRows(const QList<int> &rows);
    // The working copy's list changed in a way its own notices do not tell the dialog.
    void listChanged();
    void queueButtonUpdate();
    QString deleteQuestion(const QList<int> &rows) const;

    TObjectEditorHelper *m_owner;
    TObjectEditorContextPtr m_context;
    std::unique_ptr<TDataSource> m_dataSource;
    std::unique_ptr<TDLObjectListDataSet> m_dataSet;
    QPointer<TVmxListGrid> m_grid;
    QTimer *m_buttonsTimer = nullptr;
    QString m_itemCaption;
    QString m_itemCaptions;
    QString m_itemNameProperty;
    bool m_pasting = false;
    bool m_updateQueued = false;
};

class TVclObjectListPropertyEditor : public TVclPropertyEditor
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TVclObjectListPropertyEditor(QObject *parent = nullptr) : TVclPropertyEditor(parent) {}
    // Object properties whose class is an object list.
    bool HandlesProperty(const QMetaProperty &property, TProperty *description) const override;
    void AddPropertyEditor(const QMetaObject *sourceClass, const QString &propertyName, TObjectEditorHelper *helper,
                           QObject *panel, TProperty *description) const override;
    bool RequiresSeparators() const override { return true; }
    int GetHeightUnits(TProperty *) const override { return 11; }
};

} // namespace vmx
