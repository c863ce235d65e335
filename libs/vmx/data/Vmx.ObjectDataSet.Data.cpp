/*
 * Names the thirteen field types this store declares as supported; memos are the only blobs.
 */
#include "Vmx.ObjectDataSet.Data.h"

namespace vmx {

TFieldTypes TDLObjectDataSetData::SupportedTypes() const
{
    return {ftString,   ftInteger, ftBoolean, ftFloat,    ftCurrency,  ftDate,    ftTime,
            ftDateTime, ftMemo,    ftWideString, ftLargeint, ftGuid, ftWideMemo};
}

} // namespace vmx
