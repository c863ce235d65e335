#pragma once
// The user-interface settings as the UI framework reads and stores them, without knowing the
// settings class that implements them. Reached through the service registry.
#include "Vmx.Guid.h"
#include "Vmx.ServiceFactory.h"

#include <QObject>
#include <QString>

#include <memory>

class QFont;

// Published enumerations of the settings, in a namespace of their own because the
// meta-object of namespace vmx belongs to the field types; declared into vmx one
// by one (a using-directive would also bring in the second meta-object).
namespace vmx::uisettings {

Q_NAMESPACE

enum TShowResults { srGrid, srText };
Q_ENUM_NS(TShowResults)

// Alignment of grid cells; the last value of each leaves it to the column's data type.
enum TVmxHorzAlignment { taLeftJustify, taRightJustify, taCenter, taDefault };
Q_ENUM_NS(TVmxHorzAlignment)
enum TVmxVertAlignment { taTopJustify, taBottomJustify, taVCenter, taVDefault };
Q_ENUM_NS(TVmxVertAlignment)

} // namespace vmx::uisettings

namespace vmx {

class TVmxSyntaxHighlighterList;

using uisettings::TShowResults;
using uisettings::srGrid;
using uisettings::srText;
using uisettings::TVmxHorzAlignment;
using uisettings::taLeftJustify;
using uisettings::taRightJustify;
using uisettings::taCenter;
using uisettings::taDefault;
using uisettings::TVmxVertAlignment;
using uisettings::taTopJustify;
using uisettings::taBottomJustify;
using uisettings::taVCenter;
using uisettings::taVDefault;

// An object whose values can be put back to their defaults (the Reset button of a generated
// property dialog offers it).
class IResetable
{
public:
    static constexpr Guid IID{"{A3B19CCC-6324-4066-AD69-2586659AECA8}"};
    virtual ~IResetable() = default;
    virtual void Reset() = 0;
};

class IUISettings
{
public:
    static constexpr Guid IID{"{F263D053-1D41-4F9A-9A7F-8C962A04B33C}"};
    virtual ~IUISettings() = default;
    virtual void SetApplicationFont(const QFont &Value) = 0;
    virtual void SetMenuFont(const QFont &Value) = 0;
    virtual void SetEditorFont(const QFont &Value) = 0;
    virtual QFont GetApplicationFont() const = 0;
    virtual QFont GetMenuFont() const = 0;
    virtual QFont GetEditorFont() const = 0;
    virtual bool GetShowFilter() const = 0;
    virtual void SetShowFilter(bool Value) = 0;
    virtual bool GetCellSelect() const = 0;
    virtual void SetCellSelect(bool Value) = 0;
    virtual bool GetShowCellHints() const = 0;
    virtual void SetShowCellHints(bool Value) = 0;
    virtual bool GetCellAutoHeight() const = 0;
    virtual void SetCellAutoHeight(bool Value) = 0;
    virtual bool GetShowImages() const = 0;
    virtual void SetShowImages(bool Value) = 0;
    virtual bool GetShowNullValues() const = 0;
    virtual void SetShowNullValues(bool Value) = 0;
    virtual bool GetShowHyperlinks() const = 0;
    virtual void SetShowHyperlinks(bool Value) = 0;
    virtual bool GetThumbTracking() const = 0;
    virtual void SetThumbTracking(bool Value) = 0;
    virtual int GetMaxTextSize() const = 0;
    virtual TShowResults GetShowResults() const = 0;
    virtual void SetMaxTextSize(int Value) = 0;
    virtual void SetShowResults(TShowResults Value) = 0;
    virtual bool GetWordWrap() const = 0;
    virtual void SetWordWrap(bool Value) = 0;
    virtual int GetTabWidth() const = 0;
    virtual void SetTabWidth(int Value) = 0;
    virtual bool GetAutoSaveFiles() const = 0;
    virtual void SetAutoSaveFiles(bool Value) = 0;
    virtual bool GetShowEditButtons() const = 0;
    virtual void SetShowEditButtons(bool Value) = 0;
    virtual bool GetHighlightSuspiciousValues() const = 0;
    virtual void SetHighlightSuspiciousValues(bool Value) = 0;
    virtual bool GetLargeToolbarIcons() const = 0;
    virtual void SetLargeToolbarIcons(bool Value) = 0;
    virtual bool GetSmartTabs() const = 0;
    virtual void SetSmartTabs(bool Value) = 0;
    // The settings keep the list; Set copies Value into it.
    virtual TVmxSyntaxHighlighterList *GetHighlighters() const = 0;
    virtual void SetHighlighters(TVmxSyntaxHighlighterList *Value) = 0;
    virtual bool GetImmediateEditor() const = 0;
    virtual void SetImmediateEditor(bool Value) = 0;
    virtual bool GetAlignmentFixed() const = 0;
    virtual void SetAlignmentFixed(bool Value) = 0;
};

// Required: raises the registry's "Service factory not found for " error when none is registered.
inline std::shared_ptr<IUISettings> GetVmxUISettings()
{
    return GetService<IUISettings>();
}

} // namespace vmx
