#pragma once
// The column captions of a grid over a list of objects: a description of the item class with
// one row per shown property, titled by its caption. Columns without a row stay hidden.
#include "Vmx.ObjectEditor.h"

#include <initializer_list>
#include <utility>

namespace taviro {

inline void DescribeColumns(vmx::TObjectViewModel &ViewModel,
                            std::initializer_list<std::pair<const char *, const char *>> Columns)
{
    for (const auto &[property, title] : Columns)
        ViewModel.Add<vmx::TProperty>(QLatin1String(property), QLatin1String("ColumnTitle=") + QLatin1String(title));
}

} // namespace taviro
