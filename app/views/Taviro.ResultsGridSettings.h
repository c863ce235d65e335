#pragma once
// The display settings that the SQL and Data tabs publish for their result grid. The settings
// object is bound to the tab, not to the grid inside it, so each tab passes them on to its grid
// and reads them back from there: the grid holds the only copy.
#include "Vmx.UISettings.h"

namespace taviro {

class TMetadataList;
class TSQLiteDBGrid;

class TResultsGridSettings
{
public:
    bool ShowFilter() const;
    void SetShowFilter(bool Value);
    bool CellSelect() const;
    void SetCellSelect(bool Value);
    bool ShowCellHints() const;
    void SetShowCellHints(bool Value);
    bool CellAutoHeight() const;
    void SetCellAutoHeight(bool Value);
    bool ImmediateEditor() const;
    void SetImmediateEditor(bool Value);
    bool ShowImages() const;
    void SetShowImages(bool Value);
    bool ShowNullValues() const;
    void SetShowNullValues(bool Value);
    bool ShowHyperlinks() const;
    void SetShowHyperlinks(bool Value);
    bool HighlightSuspiciousValues() const;
    void SetHighlightSuspiciousValues(bool Value);
    bool ShowEditButtons() const;
    void SetShowEditButtons(bool Value);
    vmx::TVmxHorzAlignment HorzAlignment() const;
    void SetHorzAlignment(vmx::TVmxHorzAlignment Value);
    vmx::TVmxVertAlignment VertAlignment() const;
    void SetVertAlignment(vmx::TVmxVertAlignment Value);
    // The open databases whose schema gives the grid its foreign-key columns.
    TMetadataList *MetadataList() const;
    void SetMetadataList(TMetadataList *Value);

    // The grid the settings go to; it lives as long as the tab.
    virtual TSQLiteDBGrid *Grid() const = 0;

protected:
    ~TResultsGridSettings() = default;
};

} // namespace taviro
