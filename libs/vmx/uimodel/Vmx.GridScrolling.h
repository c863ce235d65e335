#pragma once
// Whether the data grids scroll while their scroll box is dragged (thumb tracking) or only once
// it is let go. One switch serves the whole process: the options reach it through the main view
// model, and every grid follows it as it changes, the grids made later included.
#include <functional>

class QObject;

namespace vmx {

bool GridThumbTracking();
// Tells the followers only when the value changes.
void SetGridThumbTracking(bool value);
// Calls onChange with the new value after every change while context lives.
void FollowGridThumbTracking(QObject *context, std::function<void(bool)> onChange);

} // namespace vmx
