#pragma once
// Copying a dataset's rows to the clipboard and pasting them back, as a service: the grid
// knows the widgets, data exchange knows the formats, and neither links the other. Data
// exchange registers the service when it starts.
#include "Vmx.GridSelection.h"
#include "Vmx.Guid.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vmx {

class TDataSet;

class IDataSetClipboard
{
public:
    static constexpr Guid IID{"{5E0B7C2A-91D4-4F3B-A8E6-2C7D40F1B935}"};
    virtual ~IDataSetClipboard() = default;
    // Puts the rows at Bookmarks (every row of the dataset when empty) and the fields named
    // (the visible data fields when none) on the clipboard in every form data exchange knows,
    // plus MarkerFormat (a MIME type, empty for none) holding one zero byte.
    virtual void CopyDataSetToClipboard(TDataSet *dataSet, const QList<QByteArray> &bookmarks,
                                        const QStringList &fieldNames, const QString &markerFormat) = 0;
    // Inserts the rows of the richest form the clipboard holds into the dataset, inside one
    // savepoint of its connection: every row lands or none does. Gives the number of rows
    // inserted (0 when nothing was pasted).
    virtual qint64 PasteDataSetFromClipboard(TDataSet *dataSet, const QString &markerFormat, bool mapFields,
                                           const TMapFieldsEvent &onMapFields) = 0;
};

} // namespace vmx
