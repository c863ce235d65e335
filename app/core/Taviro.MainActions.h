#pragma once
// The commands of the main window as one table: every menu, toolbar and popup names one of
// these actions, and the enabling rule reads and writes them by name. The table is data so that
// the list can be rebuilt (after a language change) and checked without a window.
#include "Vmx.ValueTypes.h"

#include <span>

class QObject;

namespace vmx {
class TVmxActionList;
}

namespace taviro {

// Key codes of the shortcuts, as the action list stores them (a virtual-key code and the
// modifier bits of TShortCut).
namespace keys {
constexpr quint16 Delete = 0x2E;
constexpr quint16 F3 = 0x72;
constexpr quint16 F5 = 0x74;
constexpr quint16 NumAdd = 0x6B;
constexpr quint16 NumSubtract = 0x6D;
constexpr quint16 Slash = 0xBF; // the key that carries "/" on a US keyboard
constexpr quint16 Shift = vmx::TShortCut::scShift;
constexpr quint16 Ctrl = vmx::TShortCut::scCtrl;
} // namespace keys

struct TMainActionInfo
{
    const char *Name;
    const char *Caption; // English; translated when the list is built
    const char *ImageName; // "" for none
    quint16 Shortcut; // 0 for none
    // The main view model's Q_INVOKABLE method (Sender) that runs the command; nullptr for the
    // commands that the database-properties view executes itself.
    const char *Handler;
};

// The actions in list order.
std::span<const TMainActionInfo> MainActionTable();

// Clears the list and adds every action of the table in order, inside one update, captions
// translated now, handlers bound to the methods of that name on Handlers. Fails the assertion
// when Handlers lacks one of the methods, so a renamed handler cannot go unnoticed.
void FillMainActions(vmx::TVmxActionList &Actions, QObject *Handlers);

} // namespace taviro
