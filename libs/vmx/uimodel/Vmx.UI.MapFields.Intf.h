#pragma once
// Asking which column of pasted rows feeds which field of the target, as a service: data
// exchange and the view models ask, the widget layer answers with its dialog.
#include "Vmx.GridSelection.h"
#include "Vmx.Guid.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vmx {

class TDataSet;

class IMapFields
{
public:
    static constexpr Guid IID{"{93EE93E7-4874-41FA-9D6C-2FC0BF14BE38}"};
    virtual ~IMapFields() = default;
    // True when the user confirmed: SourceFields[i] then feeds DestFields[i], for the rows
    // given a source, in row order, and Options (when given) holds the choices made. False
    // (both lists emptied) otherwise.
    virtual bool DataMapFields(TDataSet *sourceDataSet, TDataSet *destDataSet, const QString &prompt,
                               QStringList &destFields, QStringList &sourceFields,
                               TPasteOptions *options = nullptr) = 0;
};

// Raises "Service factory not found for ..." when no dialog is registered.
std::shared_ptr<IMapFields> GetMapFields();

} // namespace vmx
