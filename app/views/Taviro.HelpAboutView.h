#pragma once
// The about box: a white box with a one-pixel black frame holding the header picture, the
// logo, the program's title and version, the maker's notice and one descriptive line picked
// at random, sized for the screen density. It has no window frame and keeps its own colours
// whatever palette the program wears, so it also serves as the start-up splash.
#include "Vmx.Events.h"
#include "Vmx.Forms.h"

#include <functional>

class QLabel;

namespace vmx {
class TVmxPanel;
} // namespace vmx

namespace taviro {

class TTaviroHelpAboutView : public vmx::TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(vmx::TNotifyEvent OnClose MEMBER FOnClose)
public:
    // One step of the density table.
    struct TScale
    {
        int Percent;
        double PictureFactor;
        const char *Header;
        const char *Logo;
    };
    // 0 up to 96 pixels per inch, 1 up to 120, then one step per further 24, 8 above 264.
    static int DensityIndex(int pixelsPerInch);
    static const TScale &Scale(int densityIndex);
    // The descriptive lines the box picks from.
    static const QStringList &Descriptions();

    // Owner is the container form; the density follows the screen.
    Q_INVOKABLE explicit TTaviroHelpAboutView(QWidget *owner = nullptr);
    // At a given density; Random(n) answers 0..n-1 (nullptr: the process's generator).
    TTaviroHelpAboutView(QWidget *owner, int pixelsPerInch, std::function<int(int)> Random = nullptr);

    QString Title() const;
    void SetTitle(const QString &value);
    QString Version() const;
    void SetVersion(const QString &value);

    Q_INVOKABLE void ViewShow(QObject *Sender);
    Q_INVOKABLE void ViewClose(QObject *Sender, vmx::TCloseAction &Action);

    vmx::TVmxPanel *FOuterPanel = nullptr;
    vmx::TVmxPanel *FInnerPanel = nullptr;
    vmx::TVmxPanel *FCenterPanel = nullptr;
    vmx::TVmxPanel *FRightPanel = nullptr;
    QLabel *FAboutLogo = nullptr;
    QLabel *FAboutHeader = nullptr;
    QLabel *FTitleLabel = nullptr;
    QLabel *FVersionLabel = nullptr;
    QLabel *FNoticeLabel = nullptr;
    QLabel *FDescriptionLabel = nullptr;
    int ClickCount() const { return FClickCount; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void pickDescription();
    void closeForm();

    int FDensityIndex;
    std::function<int(int)> FRandom;
    vmx::TNotifyEvent FOnClose;
    int FClickCount = 0;
};

} // namespace taviro
