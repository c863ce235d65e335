#pragma once
// The Data tab: the rows of the table, view or virtual table selected in the schema tree, in
// one table dataset that the grid edits. It opens the table with the columns the user chose,
// refreshes in place keeping the current row, and, with the setting AutoRefreshData, refreshes
// by itself when the database changes underneath, never while the user edits a cell.
#include "Vmx.SQLite3.DataTypes.Storage.h"
#include "Vmx.ViewModels.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace vmx {
class IAsync;
class TDataSet;
class TDLTable;
} // namespace vmx

namespace taviro {

class TTaviroDataViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.Data.DataSetBase.h")
    Q_PROPERTY(vmx::TDataSet *DataSet READ DataSetObject)
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool ShowRecordNumbers READ ShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(bool ShowRecordCount READ ShowRecordCount WRITE SetShowRecordCount)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(vmx::storage::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(QString ReadStoppedText READ ReadStoppedText)
public:
    // Runs the tab's reads of the rows (opening the object, a refresh) as work the user can
    // stop; answers false when Stop ended it.
    using TWorkRunner = std::function<bool(const QString &Caption, const std::function<void()> &Work)>;

    Q_INVOKABLE explicit TTaviroDataViewModel(QObject *parent = nullptr);
    ~TTaviroDataViewModel() override;

    vmx::TDLTable &DataSet() const { return *m_dataSet; }
    vmx::TDataSet *DataSetObject() const;
    // The name the column choice of the shown table is remembered under.
    const QString &ColumnsCacheTableName() const { return m_cacheTableName; }

    // A pending edit of the shown rows is posted before another object is shown; when that
    // fails the tab keeps the rows and the edit, and the error reaches the caller.
    QObject *CurrentObject() const { return m_currentObject.data(); }
    void SetCurrentObject(QObject *value);
    bool ShowImages() const { return m_showImages; }
    void SetShowImages(bool value);
    bool ShowRecordNumbers() const { return m_showRecordNumbers; }
    void SetShowRecordNumbers(bool value);
    bool ShowRecordCount() const;
    void SetShowRecordCount(bool value);
    int MaxBlobSize() const { return m_maxBlobSize; }
    void SetMaxBlobSize(int value);
    vmx::TNumTimeType NumTimeType() const { return m_numTimeType; }
    void SetNumTimeType(vmx::TNumTimeType value);

    // The refresh button: reads the rows again now, standing on the same row afterwards.
    Q_INVOKABLE void Refresh(QObject *Sender);
    // The open-database list's OnChange: a database changed.
    Q_INVOKABLE void MetadataChange(QObject *Sender);
    Q_INVOKABLE void TypeMappingsChanged(QObject *Sender);

    // Whether the program's main window is the one the user works in; a refresh waits while
    // another window (a dialog) is. By default: no modal window is open.
    void SetMainFormActiveCheck(std::function<bool()> check) { m_mainFormActive = std::move(check); }
    // Whether the user is typing in a cell of the grid; the view answers. By default: no.
    void SetCellEditorCheck(std::function<bool()> check) { m_cellEditing = std::move(check); }

    // The view's road for reading the rows: the grid's work, which keeps the window answering
    // and offers Stop. By default the reads run at once.
    void SetWorkRunner(TWorkRunner runner) { m_runWork = std::move(runner); }
    // Empty, or what the tab says after Stop ended its last read of the rows.
    const QString &ReadStoppedText() const { return m_readStoppedText; }

    // A refresh is queued and has not run yet.
    bool RefreshPending() const { return m_refreshPending; }

private:
    void openCurrentObject();
    void openTable();
    void refreshData();
    bool checkAutoRefresh();
    void scheduleRefresh();
    // The dataset is open, browsing, and the setting AutoRefreshData is on.
    bool mayRefreshByItself() const;
    // A setting that changes how rows read: shown again with it, and announced.
    void settingChanged(const QString &propertyName);
    void noteVersions(QString &schema, QString &data, int &changes) const;

    std::unique_ptr<vmx::TDLTable> m_dataSet;
    QPointer<QObject> m_currentObject;
    QString m_cacheTableName;
    bool m_showImages = false;
    bool m_refreshPending = false;
    bool m_showRecordNumbers = false;
    QString m_lastSchemaVersion;
    QString m_lastDataVersion;
    int m_lastChanges = 0;
    int m_maxBlobSize = 0;
    vmx::TNumTimeType m_numTimeType = vmx::ntJulianDay;
    bool m_typeMappingsChanged = false;
    bool m_showRecordNumbersChanged = false;
    std::shared_ptr<vmx::IAsync> m_async;
    std::function<bool()> m_mainFormActive;
    std::function<bool()> m_cellEditing;
    TWorkRunner m_runWork;
    // A read of the rows runs; the window's events are served meanwhile.
    bool m_reading = false;
    // A refresh asked for during that read, done after it.
    bool m_refreshAfterRead = false;
    // A refresh that came while a row was in edit, done once it is not.
    bool m_refreshWhenBrowsing = false;
    // The user was told that the row in edit could not be written for another object.
    bool m_refusalTold = false;
    // The tree let go of its object while that row waits: it takes one again next.
    bool m_treeReadAgain = false;
    QString m_readStoppedText;
    void setReadStoppedText(const QString &text);
};

} // namespace taviro
