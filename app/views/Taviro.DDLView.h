#pragma once
// The DDL tab: the highlighted, read-only SQL of the current schema object with a "Format SQL"
// switch under it that is remembered across runs.
#include "Vmx.Events.h"
#include "Vmx.Forms.h"

#include <memory>

Q_MOC_INCLUDE("Vmx.SynMemo.h")

namespace vmx {
class IUxGuideNotify;
class TVmxCheckBox;
class TVmxPanel;
class TVmxSynMemo;
class TVmxSynSQLiteSyn;
} // namespace vmx

namespace taviro {

class TTaviroDDLView : public vmx::TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(vmx::TVmxSynMemo *SynMemo READ SynMemo)
    Q_PROPERTY(bool ShowFormatted READ ShowFormatted WRITE SetShowFormatted)
    Q_PROPERTY(vmx::TNotifyEvent OnFormatSQLChange MEMBER FOnFormatSQLChange)
    Q_PROPERTY(bool Shown READ Shown)
    Q_PROPERTY(vmx::TNotifyEvent OnShownChange MEMBER FOnShownChange)
public:
    // Owner is the tab sheet, which stays selectable while the main window is busy.
    Q_INVOKABLE explicit TTaviroDDLView(QWidget *owner = nullptr);
    ~TTaviroDDLView() override;

    QString Text() const;
    void SetText(const QString &value);
    vmx::TVmxSynMemo *SynMemo() const { return FSynMemo; }
    bool ShowFormatted() const;
    void SetShowFormatted(bool value);
    // Whether the text is on screen: its tab is the current one in a shown window.
    bool Shown() const { return FShown; }

    // The editor theme or the saved colour sets changed.
    Q_INVOKABLE void HighlightersChange(QObject *Sender);

    vmx::TVmxPanel *FSynMemoPanel = nullptr;
    vmx::TVmxSynMemo *FSynMemo = nullptr;
    vmx::TVmxPanel *FBottomPanel = nullptr;
    vmx::TVmxCheckBox *FFormatSQL = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static void applyLayout(QObject *target);
    void setShown(bool value);
    void formatSQLClick();

    vmx::TVmxSynSQLiteSyn *FHighlighter = nullptr;
    vmx::TNotifyEvent FOnFormatSQLChange;
    vmx::TNotifyEvent FOnShownChange;
    bool FShown = false;
    std::shared_ptr<vmx::IUxGuideNotify> FGuideNotify;
};

// The key-value setting the DDL tab keeps its "Format SQL" state under.
inline constexpr const char *FormatSQLKey = "FormatSQL";

} // namespace taviro
