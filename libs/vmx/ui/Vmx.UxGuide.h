#pragma once
// Layout metrics: control sizes and spacings in dialog units of the main window's font, so that
// forms built in code follow the user's font and screen. A horizontal unit is a quarter of the
// average character width, a vertical unit an eighth of the character height.
#include "Vmx.Guid.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ServiceFactory.h"

#include <QFont>
#include <QPointer>

#include <memory>
#include <vector>

class QTimer;
class QWidget;

namespace vmx {

// Every metric as a pure function of the base units H and V (pixels).
struct TUxMetrics
{
    int H = 0;
    int V = 0;

    int CommandButtonWidth() const;
    int CommandButtonHeight() const;
    int CheckBoxHeight() const;
    int ComboBoxHeight() const;
    int OptionButtonHeight() const;
    int TextBoxHeight() const;
    int TextLabelHeight() const;
    int ScreenTextHeight() const;
    int ProgressBarHeight() const;
    int RadioButtonHeight() const;
    int SliderHeight() const;
    int SpacingDialogBoxMarginVert() const;
    int SpacingDialogBoxMarginHorz() const;
    int SpacingTextParagraphVert() const;
    int SpacingTextLabelVert() const;
    int SpacingTextLabelHorz() const;
    int SpacingRelatedControlsHorz() const;
    int SpacingRelatedControlsVert() const;
    int SpacingUnrelatedControlsHorz() const;
    int SpacingUnrelatedControlsVert() const;
    int SpacingFirstControlInGroupBoxVert() const;
    int SpacingFirstControlInGroupBoxHorz() const;
    int SpacingBetweenControlsInGroupBoxVert() const;
    int SpacingLastControlInGroupBoxVert() const;
    int SpacingBetweenButtonsVert() const;
    int SpacingBetweenButtonsHorz() const;
    int SpacingFromLeftEdgeOfGroupBoxHorz() const;
    int SpacingSmallestSpaceBetweenControlsHorz() const;
    int SpacingSmallestSpaceBetweenControlsVert() const;
    int SpacingTextLabelBesideControlVert() const;
    int SpacingCheckBoxBesideButtonVert() const;
    int DefaultMemoHeight() const;
    int DefaultGridHeight() const;
    int DefaultSplitterWidth() const;
    int DefaultSplitterHeight() const;
};

// The base units of a font: H from the average width of the 52 Latin letters, V its height.
TUxMetrics MeasureBaseUnits(const QFont &font);

class IUxGuide
{
public:
    static constexpr Guid IID{"{C066A258-30C6-4D25-93F7-FDF19DA35D73}"};
    virtual ~IUxGuide() = default;

    virtual int GetCommandButtonWidth() = 0;
    virtual int GetCommandButtonHeight() = 0;
    virtual int GetCheckBoxHeight() = 0;
    virtual int GetComboBoxHeight() = 0;
    virtual int GetOptionButtonHeight() = 0;
    virtual int GetTextBoxHeight() = 0;
    virtual int GetTextLabelHeight() = 0;
    virtual int GetScreenTextHeight() = 0;
    virtual int GetProgressBarHeight() = 0;
    virtual int GetRadioButtonHeight() = 0;
    virtual int GetSliderHeight() = 0;
    virtual int GetSpacingDialogBoxMarginVert() = 0;
    virtual int GetSpacingDialogBoxMarginHorz() = 0;
    virtual int GetSpacingTextParagraphVert() = 0;
    virtual int GetSpacingTextLabelVert() = 0;
    virtual int GetSpacingTextLabelHorz() = 0;
    virtual int GetSpacingRelatedControlsHorz() = 0;
    virtual int GetSpacingRelatedControlsVert() = 0;
    virtual int GetSpacingUnrelatedControlsHorz() = 0;
    virtual int GetSpacingUnrelatedControlsVert() = 0;
    virtual int GetSpacingFirstControlInGroupBoxVert() = 0;
    virtual int GetSpacingBetweenControlsInGroupBoxVert() = 0;
    virtual int GetSpacingLastControlInGroupBoxVert() = 0;
    virtual int GetSpacingBetweenButtonsVert() = 0;
    virtual int GetSpacingBetweenButtonsHorz() = 0;
    virtual int GetSpacingFromLeftEdgeOfGroupBoxHorz() = 0;
    virtual int GetSpacingSmallestSpaceBetweenControlsHorz() = 0;
    virtual int GetSpacingSmallestSpaceBetweenControlsVert() = 0;
    virtual int GetSpacingTextLabelBesideControlVert() = 0;
    virtual int GetSpacingCheckBoxBesideButtonVert() = 0;
    virtual int GetDefaultMemoHeight() = 0;
    virtual int GetDefaultGridHeight() = 0;
    virtual int GetDefaultSplitterWidth() = 0;
    virtual int GetDefaultSplitterHeight() = 0;
    virtual int GetHorzBaseUnits() = 0;
    virtual int GetVertBaseUnits() = 0;
    virtual QFont GetMainFont() = 0;
    virtual QWidget *GetMainForm() = 0;
    virtual void SetMainForm(QWidget *form) = 0;
    virtual void CheckModified() = 0;
};

// The service: measures the main form's font at creation, on every 100 ms tick of its timer
// and from the base-unit getters until a main form was measured, and announces "BaseUnits"
// (sender: the guide) when the units change.
class TUxGuide : public QObject, public IUxGuide, public INotifyPropertyChanged
{
    Q_OBJECT
public:
    using Interfaces = InterfaceList<IUxGuide, INotifyPropertyChanged>;

    explicit TUxGuide(QObject *parent = nullptr);
    ~TUxGuide() override;

    int GetCommandButtonWidth() override { return metrics().CommandButtonWidth(); }
    int GetCommandButtonHeight() override { return metrics().CommandButtonHeight(); }
    int GetCheckBoxHeight() override { return metrics().CheckBoxHeight(); }
    int GetComboBoxHeight() override { return metrics().ComboBoxHeight(); }
    int GetOptionButtonHeight() override { return metrics().OptionButtonHeight(); }
    int GetTextBoxHeight() override { return metrics().TextBoxHeight(); }
    int GetTextLabelHeight() override { return metrics().TextLabelHeight(); }
    int GetScreenTextHeight() override { return metrics().ScreenTextHeight(); }
    int GetProgressBarHeight() override { return metrics().ProgressBarHeight(); }
    int GetRadioButtonHeight() override { return metrics().RadioButtonHeight(); }
    int GetSliderHeight() override { return metrics().SliderHeight(); }
    int GetSpacingDialogBoxMarginVert() override { return metrics().SpacingDialogBoxMarginVert(); }
    int GetSpacingDialogBoxMarginHorz() override { return metrics().SpacingDialogBoxMarginHorz(); }
    int GetSpacingTextParagraphVert() override { return metrics().SpacingTextParagraphVert(); }
    int GetSpacingTextLabelVert() override { return metrics().SpacingTextLabelVert(); }
    int GetSpacingTextLabelHorz() override { return metrics().SpacingTextLabelHorz(); }
    int GetSpacingRelatedControlsHorz() override { return metrics().SpacingRelatedControlsHorz(); }
    int GetSpacingRelatedControlsVert() override { return metrics().SpacingRelatedControlsVert(); }
    int GetSpacingUnrelatedControlsHorz() override { return metrics().SpacingUnrelatedControlsHorz(); }
    int GetSpacingUnrelatedControlsVert() override { return metrics().SpacingUnrelatedControlsVert(); }
    int GetSpacingFirstControlInGroupBoxVert() override { return metrics().SpacingFirstControlInGroupBoxVert(); }
    int GetSpacingFirstControlInGroupBoxHorz() { return metrics().SpacingFirstControlInGroupBoxHorz(); }
    int GetSpacingBetweenControlsInGroupBoxVert() override { return metrics().SpacingBetweenControlsInGroupBoxVert(); }
    int GetSpacingLastControlInGroupBoxVert() override { return metrics().SpacingLastControlInGroupBoxVert(); }
    int GetSpacingBetweenButtonsVert() override { return metrics().SpacingBetweenButtonsVert(); }
    int GetSpacingBetweenButtonsHorz() override { return metrics().SpacingBetweenButtonsHorz(); }
    int GetSpacingFromLeftEdgeOfGroupBoxHorz() override { return metrics().SpacingFromLeftEdgeOfGroupBoxHorz(); }
    int GetSpacingSmallestSpaceBetweenControlsHorz() override { return metrics().SpacingSmallestSpaceBetweenControlsHorz(); }
    int GetSpacingSmallestSpaceBetweenControlsVert() override { return metrics().SpacingSmallestSpaceBetweenControlsVert(); }
    int GetSpacingTextLabelBesideControlVert() override { return metrics().SpacingTextLabelBesideControlVert(); }
    int GetSpacingCheckBoxBesideButtonVert() override { return metrics().SpacingCheckBoxBesideButtonVert(); }
    int GetDefaultMemoHeight() override { return metrics().DefaultMemoHeight(); }
    int GetDefaultGridHeight() override { return metrics().DefaultGridHeight(); }
    int GetDefaultSplitterWidth() override { return metrics().DefaultSplitterWidth(); }
    int GetDefaultSplitterHeight() override { return metrics().DefaultSplitterHeight(); }
    int GetHorzBaseUnits() override;
    int GetVertBaseUnits() override;
    // The main form's font; without one the application's font.
    QFont GetMainFont() override;
    QWidget *GetMainForm() override { return m_mainForm; }
    void SetMainForm(QWidget *form) override;
    void CheckModified() override;

    void NotifyPropertyChanged(QObject *sender, const QString &propertyName) override;
    void AddObserver(const TPropertyChangedEvent &observer) override;
    void RemoveObserver(const TPropertyChangedEvent &observer) override;

private:
    TUxMetrics metrics();

    QPointer<QWidget> m_mainForm;
    bool m_mainFormCreated = false;
    TUxMetrics m_units;
    TNotifyPropertyChanged m_notifier;
    QTimer *m_timer;
};

// The one guide of the process (created on first request, on the calling thread, which must be
// the user-interface thread). Raises the registry's error when the service is missing.
std::shared_ptr<IUxGuide> GetUxGuide();

using TControlAlignProc = void (*)(QObject *target);

class IUxGuideNotify
{
public:
    static constexpr Guid IID{"{78A4720C-424A-4BB8-A778-4F6A05120F57}"};
    virtual ~IUxGuideNotify() = default;
    // Runs Proc(Target) at once and again on every later notice of the guide.
    virtual void Add(QObject *target, TControlAlignProc proc) = 0;
    // Forgets every registration of that target with that procedure.
    virtual void Remove(QObject *target, TControlAlignProc proc) = 0;
};

class TUxGuideNotify : public QObject, public IUxGuideNotify
{
    Q_OBJECT
public:
    using Interfaces = InterfaceList<IUxGuideNotify>;

    // Observes the given guide (the process's guide when null).
    explicit TUxGuideNotify(std::shared_ptr<IUxGuide> guide = nullptr);
    ~TUxGuideNotify() override;

    void Add(QObject *target, TControlAlignProc proc) override;
    void Remove(QObject *target, TControlAlignProc proc) override;

private:
    void guideChanged(QObject *sender, const QString &propertyName);

    struct Item
    {
        QPointer<QObject> target;
        QObject *key;
        TControlAlignProc proc;
    };
    std::shared_ptr<IUxGuide> m_guide;
    std::vector<Item> m_items;
};

namespace uxguide {
// Registers the guide's and the notifier's factories.
void initialize();
void finalize();
} // namespace uxguide

} // namespace vmx
