#pragma once
// A field is no object of its own but part of its dataset: published properties hold it as an
// opaque pointer, declared once here for every header that publishes one.
#include <QMetaType>

namespace vmx {
class TField;
} // namespace vmx

Q_DECLARE_OPAQUE_POINTER(vmx::TField *)
