#pragma once
// The record store of object datasets: a memory store limited to the field types that object
// properties map onto.
#include "Vmx.MemDataSet.Data.h"

namespace vmx {

class TDLObjectDataSetData : public TDLMemDataSetData
{
public:
    using TDLMemDataSetData::TDLMemDataSetData;
    TFieldTypes SupportedTypes() const override;
};

} // namespace vmx
