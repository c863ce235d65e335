/*
 * Builds the data view for a view model and ties the two together by property and method names.
 * BindViewModelToView creates the view in the given container, then sets up three groups of links:
 * state shared by view model and view, settings copied to whichever side uses them, and events
 * that call view model methods. Parts that depend on the main view model are added only when it is
 * there. Last, the view model receives two callbacks that reach the grid, so it can ask about an
 * open editor and run its reading without knowing the view. initialize registers the factory and
 * has to run before a view for this view model class can be made through it.
 */
#include "Taviro.DataViewFactory.h"

#include "Taviro.DBGrid.h"
#include "Taviro.DataView.h"
#include "Taviro.DataViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.MetadataList.h"
#include "Taviro.Settings.h"
#include "Taviro.SettingsService.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Binding.Actions.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Button.h"
#include "Vmx.SQLite3.Table.h"

#include <QLayout>
#include <QPointer>

namespace taviro {

const QMetaObject *TTaviroDataViewFactory::ViewModelClass() const
{
    return &TTaviroDataViewModel::staticMetaObject;
}

// Bindings find properties and methods by the strings given here, so renaming a published member
// means changing its string too; the compiler won't notice a mismatch.
void TTaviroDataViewFactory::BindViewModelToView(vmx::TViewModel *ViewModel, vmx::TViewModel *MainViewModel,
                                                 QObject *View) const
{
    auto *dataViewModel = qobject_cast<TTaviroDataViewModel *>(ViewModel);
    auto *mainViewModel = qobject_cast<TTaviroMainViewModel *>(MainViewModel);
    auto *sheet = qobject_cast<QWidget *>(View);
    vmx::TPropertyBinding *properties = vmx::PropertyBinding();
    // A container without a caption of its own (a plain widget) takes its title elsewhere.
    if (View->metaObject()->indexOfProperty("Caption") >= 0)
        properties->Add(ViewModel, QStringLiteral("Title"), View, QStringLiteral("Caption"));
    auto *view = new TTaviroDataView(sheet);
    // A container with an ordinary Qt layout gets the view as a layout item. One with no layout,
    // or with the align layout, gets it as the client-aligned child that fills the remaining
    // space.
    if (QLayout *layout = sheet ? sheet->layout() : nullptr; layout && !qobject_cast<vmx::TVmxAlignLayout *>(layout))
        layout->addWidget(view);
    else if (sheet)
        vmx::SetAlign(view, vmx::TAlign::alClient);
    // Selected is bound in both directions: this link carries the view's changes to the view model
    // when OnSelectedChange fires, the next one carries the view model's changes back.
    properties->Add(view, QStringLiteral("Selected"), ViewModel, QStringLiteral("Selected"),
                    QStringLiteral("OnSelectedChange"));
    properties->Add(ViewModel, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    properties->Add(ViewModel, QStringLiteral("DataSet"), view, QStringLiteral("DataSet"));
    properties->Add(ViewModel, QStringLiteral("ReadStoppedText"), view, QStringLiteral("ReadStoppedText"));
    // Stays null when the main view model is absent or of another class; the links to the metadata
    // list, here and among the actions below, are then left out.
    TMetadataList *metadataList = mainViewModel ? mainViewModel->MetadataList() : nullptr;
    if (metadataList) {
        properties->Add(metadataList, QStringLiteral("CurrentObject"), ViewModel, QStringLiteral("CurrentObject"));
        properties->Add(MainViewModel, QStringLiteral("MetadataList"), view, QStringLiteral("MetadataList"));
    }
    QObject *settings = &GetSettings();
    // This setting goes straight to the dataset, and the two spellings differ in their last
    // letter: ShowRowid in the settings, ShowRowID in the dataset.
    properties->Add(settings, QStringLiteral("ShowRowid"), &dataViewModel->DataSet(), QStringLiteral("ShowRowID"));
    for (const char *name : {"ShowFilter", "CellSelect", "CellAutoHeight", "ImmediateEditor", "ShowCellHints"})
        properties->Add(settings, QLatin1String(name), view, QLatin1String(name));
    // ShowImages is needed on both sides, so it is bound twice, once to the view model and once to
    // the view.
    properties->Add(settings, QStringLiteral("ShowImages"), ViewModel, QStringLiteral("ShowImages"));
    properties->Add(settings, QStringLiteral("ShowImages"), view, QStringLiteral("ShowImages"));
    properties->Add(settings, QStringLiteral("NumTimeType"), ViewModel, QStringLiteral("NumTimeType"));
    properties->Add(settings, QStringLiteral("MaxBlobSize"), ViewModel, QStringLiteral("MaxBlobSize"));
    properties->Add(settings, QStringLiteral("ShowEditButtons"), view, QStringLiteral("ShowEditButtons"));
    properties->Add(settings, QStringLiteral("ShowRecordNumbers"), ViewModel, QStringLiteral("ShowRecordNumbers"));
    // The names differ here as well: plural in the settings, singular in the view model.
    properties->Add(settings, QStringLiteral("ShowRecordCounts"), ViewModel, QStringLiteral("ShowRecordCount"));
    for (const char *name : {"ShowNullValues", "ShowHyperlinks", "ShowResults", "MaxTextSize", "EditorFont",
                             "HighlightSuspiciousValues", "HorzAlignment", "VertAlignment"})
        properties->Add(settings, QLatin1String(name), view, QLatin1String(name));

    vmx::TActionBinding *actions = vmx::ActionBinding();
    if (metadataList)
        actions->Add(metadataList, QStringLiteral("OnChange"), ViewModel, QStringLiteral("MetadataChange"));
    // Tests the pointer as passed in and not the cast one, so a main view model of another class
    // is still connected.
    if (MainViewModel) {
        actions->Add(MainViewModel, QStringLiteral("OnTypeMappingsChanged"), ViewModel,
                     QStringLiteral("TypeMappingsChanged"));
        // The main view model answers double-clicks on grid cells once it has a handler for them.
        if (vmx::HasPublishedMethod(MainViewModel, QStringLiteral("GridDblClick")))
            actions->Add(view, QStringLiteral("OnGridDblClick"), MainViewModel, QStringLiteral("GridDblClick"));
    }
    actions->Add(view->RefreshButton(), QStringLiteral("OnClick"), ViewModel, QStringLiteral("Refresh"));
    // Rows read again under an open cell editor would put another record at its place.
    if (dataViewModel) {
        // The callback is kept by the view model, which doesn't own the grid. QPointer turns null
        // when the grid is destroyed, and the answer is then that no editor is open.
        dataViewModel->SetCellEditorCheck([grid = QPointer<TSQLiteDBGrid>(view->Grid())] {
            return grid && grid->CellEditorOpen();
        });
        // The rows are read as the grid's own work: the window keeps answering and offers Stop.
        dataViewModel->SetWorkRunner([grid = QPointer<TSQLiteDBGrid>(view->Grid())](
                                         const QString &caption, const std::function<void()> &work) {
            // With the grid gone the work still has to be done, so it runs directly and counts as
            // completed. Otherwise the result of RunBusy is handed back to the view model.
            if (!grid) {
                work();
                return true;
            }
            return grid->RunBusy(caption, work);
        });
    }
}

namespace data_view_factory {

void initialize()
{
    vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TTaviroDataViewFactory>());
}

} // namespace data_view_factory

} // namespace taviro
