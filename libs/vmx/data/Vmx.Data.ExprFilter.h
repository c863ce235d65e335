#pragma once
// The filter language as datasets use it: binds the expression's identifiers to the current
// record's fields and its LIKE to the dataset's own hook. Registered as the datasets' filter
// expression factory when the data library starts.
namespace vmx {

void RegisterFilterExpressionLanguage();

} // namespace vmx
