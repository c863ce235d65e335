#include "Vmx.MemDataSet.h"

#include "Vmx.MemDataSet.Data.h"

namespace vmx {

TDLMemDataSet::~TDLMemDataSet() = default;

void TDLMemDataSet::CreateDataSet()
{
    for (const auto &f : Fields()) {
        if (f->FieldKind() != fkData || FieldDefs().IndexOf(f->FieldName()) >= 0)
            continue;
        FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    }
}

void TDLMemDataSet::InternalInitFieldDefs()
{
    if (FieldDefs().Count() == 0)
        CreateDataSet();
}

std::unique_ptr<TDLDataSetData> TDLMemDataSet::CreateRecordStore()
{
    return std::make_unique<TDLMemDataSetData>(this);
}

} // namespace vmx
