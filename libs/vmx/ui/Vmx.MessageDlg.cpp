/*
 * Lays out message boxes by hand from font metrics and runs them modally, and opens help files
 * through the desktop. A request passes from the message service to CreateMessageDialog, which
 * picks the default button, then to buildForm, which measures text and buttons before placing
 * them, and last to DoMessageDlgPosHelp, which sets help data and position and returns the modal
 * result. The button table drives measuring, creation and order alike. Measured button widths are
 * kept for the whole process and shared by later dialogs.
 */
#include "Vmx.MessageDlg.h"

#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.Clipboard.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Labels.h"
#include "Vmx.Localizer.h"
#include "Vmx.Panel.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UI.Scaling.h"
#include "Vmx.UxGuide.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include <array>

namespace vmx {

namespace {

// One row of the button table: the flag that asks for it, the object name, the caption before
// localization and the modal result.
struct ButtonKind
{
    TMsgDlgBtn button;
    const char *name;
    const char *caption;
    int result;
};

// The order here is the order from left to right on the dialog. The width cache below is indexed
// by the same positions, so both arrays must keep the same length. Help has result 0 because it
// gives no answer.
const std::array<ButtonKind, 12> kButtons{{
    {mbYes, "Yes", "&Yes", mrYes},
    {mbNo, "No", "&No", mrNo},
    {mbOK, "OK", "OK", mrOk},
    {mbCancel, "Cancel", "Cancel", mrCancel},
    {mbAbort, "Abort", "&Abort", mrAbort},
    {mbRetry, "Retry", "&Retry", mrRetry},
    {mbIgnore, "Ignore", "&Ignore", mrIgnore},
    {mbAll, "All", "&All", mrAll},
    {mbNoToAll, "NoToAll", "N&o to All", mrNoToAll},
    {mbYesToAll, "YesToAll", "Yes to &All", mrYesToAll},
    {mbHelp, "Help", "&Help", 0},
    {mbClose, "Close", "&Close", mrClose},
}};

// Per button kind, the width of its caption on the first dialog that showed it, plus 8.
std::array<int, 12> g_buttonWidths{};

QString typeCaption(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return Localize(QStringLiteral("Warning"));
    case TMsgDlgType::mtError: return Localize(QStringLiteral("Error"));
    case TMsgDlgType::mtInformation: return Localize(QStringLiteral("Information"));
    case TMsgDlgType::mtConfirmation: return Localize(QStringLiteral("Confirm"));
    case TMsgDlgType::mtCustom: break;
    }
    // Custom messages have no title of their own and show the program's name.
    return QCoreApplication::applicationName();
}

QStyle::StandardPixmap typeIcon(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError: return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation: return QStyle::SP_MessageBoxInformation;
    // Confirmation lands here. Custom would too, but buildForm asks for no icon in that case.
    default: return QStyle::SP_MessageBoxQuestion;
    }
}

// Measures first and creates controls afterwards, because the width of the form depends on the
// text, the icon and the widest button together. Child controls belong to the panel and the panel
// to the form, so the returned pointer owns everything.
std::unique_ptr<TMessageForm> buildForm(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons,
                                        TMsgDlgBtn defaultButton)
{
    auto form = std::make_unique<TMessageForm>();
    form->MessageText = msg;
    // The font must be set before the metrics are taken below. Without a guide the form keeps its
    // default font.
    if (auto guide = FindService<IUxGuide>())
        form->setFont(guide->GetMainFont());
    form->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto *panel = new TVmxPanel(form.get());
    SetAlign(panel, TAlign::alClient);

    const QFontMetrics fm(form->font());
    // The sample holds 52 letters, hence the division for the average width. Margins and sizes are
    // given in quarters of that width and eighths of the height: with cx 6 and cy 16 the side
    // margin is 8 * 6 / 4 = 12, the least button width 75 and the button height 28.
    const QSize average = fm.size(0, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int cx = average.width() / 52;
    const int cy = average.height();
    const int horzMargin = MulDiv(8, cx, 4);
    const int vertMargin = MulDiv(8, cy, 8);
    const int horzSpacing = MulDiv(10, cx, 4);
    const int vertSpacing = MulDiv(10, cy, 8);
    int buttonWidth = MulDiv(50, cx, 4);
    const int buttonHeight = MulDiv(14, cy, 8);
    const int buttonSpacing = MulDiv(4, cx, 4);

    int buttonCount = 0;
    for (size_t i = 0; i < kButtons.size(); ++i) {
        if (!buttons.testFlag(kButtons[i].button))
            continue;
        ++buttonCount;
        // Zero means not measured yet.
        if (g_buttonWidths[i] == 0)
            g_buttonWidths[i] = fm.horizontalAdvance(
                                    TVmxButton::MeasuredCaption(Localize(QString::fromLatin1(kButtons[i].caption))))
                                + 8;
        // All buttons share the widest width: if the minimum is 75 and one caption needs 98, each
        // button gets 98.
        buttonWidth = std::max(buttonWidth, g_buttonWidths[i]);
    }

    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
    // Text wraps at half the screen width, 512 pixels on a screen 1024 wide. The height of 0 is
    // only a start; the returned rectangle has the height the wrapped text needs.
    const QRect textRect = fm.boundingRect(QRect(0, 0, screenSize.width() / 2, 0),
                                           Qt::TextWordWrap | Qt::TextExpandTabs, msg);
    int iconTextWidth = textRect.width();
    int iconTextHeight = textRect.height();

    if (type != TMsgDlgType::mtCustom) {
        const int iconSize = form->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, form.get());
        auto *image = new TVmxLabel(panel);
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(form->style()->standardIcon(typeIcon(type), nullptr, form.get()).pixmap(iconSize, iconSize));
        image->setGeometry(horzMargin, vertMargin, iconSize, iconSize);
        // From here on the width covers icon, gap and text, while the height is that of the taller
        // one, so a short text still leaves room for the icon.
        iconTextWidth += iconSize + horzSpacing;
        iconTextHeight = std::max(iconTextHeight, iconSize);
    }

    // There is one gap fewer than buttons: two buttons of 75 with a gap of 6 take 156. The zero
    // case keeps a negative gap out of the sum.
    const int buttonGroupWidth = buttonCount == 0 ? 0 : buttonWidth * buttonCount + buttonSpacing * (buttonCount - 1);
    const int clientHeight = iconTextHeight + vertSpacing + buttonHeight + 2 * vertMargin;
    // The form is at least twice as wide as high. With a height of 112, content 300 wide and side
    // margins of 12 the width is max(224, 324) = 324.
    const int clientWidth = std::max(2 * clientHeight, std::max(iconTextWidth, buttonGroupWidth) + 2 * horzMargin);
    form->setFixedSize(clientWidth, clientHeight);
    form->move(screenSize.width() / 2 - clientWidth / 2, screenSize.height() / 2 - clientHeight / 2);
    form->SetPosition(TVmxForm::poDesigned);
    form->SetCaption(typeCaption(type));

    auto *label = new TVmxLabel(panel);
    label->setObjectName(QStringLiteral("Message"));
    label->setWordWrap(true);
    label->setText(msg);
    label->setTextFormat(Qt::PlainText);
    label->SetAlignment(TVmxLabel::taCenter);
    // The difference is what the icon added: an icon of 32, a gap of 15 and a margin of 12 put the
    // text at 59. Without an icon only the margin remains.
    int left = iconTextWidth - textRect.width() + horzMargin;
    if (form->layoutDirection() == Qt::RightToLeft)
        left = clientWidth - left - textRect.width();
    label->setGeometry(left, vertMargin, textRect.width(), textRect.height());
    form->Message = label;

    // The cancel role goes to Cancel, else No, else OK. If the chosen one is not on the dialog, no
    // button gets the role.
    const TMsgDlgBtn cancelButton = buttons.testFlag(mbCancel) ? mbCancel
                                    : buttons.testFlag(mbNo)   ? mbNo
                                                               : mbOK;
    // Centres the row: with a form width of 324 and a row of 156 the first button starts at 84 and
    // the second at 84 + 75 + 6 = 165.
    int x = (clientWidth - buttonGroupWidth) / 2;
    for (const ButtonKind &kind : kButtons) {
        if (!buttons.testFlag(kind.button))
            continue;
        auto *button = new TVmxButton(panel);
        button->setObjectName(QString::fromLatin1(kind.name));
        button->SetCaption(Localize(QString::fromLatin1(kind.caption)));
        button->SetModalResult(kind.result);
        if (kind.button == defaultButton) {
            button->setDefault(true);
            button->setFocus();
        }
        if (kind.button == mbHelp) {
            // Help shows a topic and leaves the question open.
            QObject::connect(button, &QPushButton::clicked, form.get(), [f = form.get()] {
                GuardedCall([f] { ShowHelpContext(f->HelpContext(), f->HelpFile()); });
            });
        }
        if (kind.button == cancelButton)
            button->SetCancel(true);
        button->setGeometry(x, iconTextHeight + vertMargin + vertSpacing, buttonWidth, buttonHeight);
        x += buttonWidth + buttonSpacing;
    }
    return form;
}

class TMessageDialogVcl : public IMessageDialog
{
public:
    using Interfaces = InterfaceList<IMessageDialog>;

    // Ownership of the new form moves into the call, which destroys it once the answer is known.
    int MessageDlgPosHelp(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx,
                          int x, int y, const QString &helpFileName) override
    {
        return DoMessageDlgPosHelp(CreateMessageDialog(msg, type, buttons), helpCtx, x, y, helpFileName);
    }
};

// Help files are documents the desktop opens with the viewer the user chose; a topic within
// one cannot be addressed from outside, so the file opens at its start.
class TDesktopHelpSystem : public IHelpSystem
{
public:
    using Interfaces = InterfaceList<IHelpSystem>;

    // The topic number is ignored. Returns false when there is no file name or it does not name an
    // existing file, a folder included; otherwise the result tells whether the desktop accepted
    // the request.
    bool ShowHelpContext(int, const QString &helpFile) override
    {
        const QString file = helpFile.isEmpty() ? DefaultHelpFile() : helpFile;
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return false;
        // The path is made absolute because a relative one would give a relative URL.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    }

    // The program's own help: its name with ".html" in the program's folder.
    static QString DefaultHelpFile()
    {
        // Without a name the path would end in a bare ".html", so an empty string reports that
        // there is no default.
        if (QCoreApplication::applicationName().isEmpty())
            return QString();
        return QCoreApplication::applicationDirPath() + u'/' + QCoreApplication::applicationName()
               + QStringLiteral(".html");
    }
};

} // namespace

TMessageForm::TMessageForm(QWidget *owner) : TViewForm(owner)
{
}

// Gives the whole dialog as text: title, message and button captions between lines of 27 dashes.
// It relies on the panel made by buildForm and dereferences it without a test.
QString TMessageForm::DialogText() const
{
    const QString crlf = QStringLiteral("\r\n");
    const QString divider = QString(27, u'-') + crlf;
    QString buttons;
    // Creation order is the order of the buttons.
    for (const QObject *child : findChild<TVmxPanel *>()->children())
        if (auto *button = qobject_cast<const TVmxButton *>(child))
            buttons += button->Caption() + QStringLiteral("   ");
    // Removes the accelerator marks, so "&Yes" is copied as "Yes".
    buttons.remove(u'&');
    return divider + windowTitle() + crlf + divider + MessageText + crlf + divider + buttons + crlf + divider;
}

void TMessageForm::keyPressEvent(QKeyEvent *event)
{
    // The modifiers must be exactly Ctrl; Ctrl+Shift+C goes on to the base class like other keys.
    if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
        event->accept();
        GuardedCall([this] {
            QApplication::beep();
            GetClipboard()->SetText(DialogText());
        });
        return;
    }
    TViewForm::keyPressEvent(event);
}

std::unique_ptr<TMessageForm> CreateMessageDialog(const QString &msg, TMsgDlgType type,
                                                  TMsgDlgButtons buttons)
{
    // The default is OK, else Yes, else Retry, so Abort, Retry and Ignore together start on Retry.
    // If none of the three is present, buildForm matches no button and sets no default.
    const TMsgDlgBtn defaultButton = buttons.testFlag(mbOK)    ? mbOK
                                     : buttons.testFlag(mbYes) ? mbYes
                                                               : mbRetry;
    return buildForm(msg, type, buttons, defaultButton);
}

// Takes over the form and blocks until it is closed. A negative coordinate means not given: with x
// 100 and y -1 only the column changes and the row stays where buildForm put it.
int DoMessageDlgPosHelp(std::unique_ptr<TMessageForm> form, int helpCtx, int x, int y,
                        const QString &helpFileName)
{
    form->SetHelpContext(helpCtx);
    form->SetHelpFile(helpFileName);
    if (x >= 0)
        form->move(x, form->y());
    if (y >= 0)
        form->move(form->x(), y);
    if (x < 0 && y < 0) {
        // With neither coordinate given the form is centred on the primary screen, the screen's
        // own origin included.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            form->move(screen->geometry().center() - QPoint(form->width() / 2, form->height() / 2));
    }
    return form->exec();
}

namespace messagedlg {
// Registers the message and help services as two separate factories, so each can be looked up by
// its own interface.
void initialize()
{
    RegisterServiceFactory<TNewObjectServiceFactory<TMessageDialogVcl>>();
    RegisterServiceFactory<TNewObjectServiceFactory<TDesktopHelpSystem>>();
}
} // namespace messagedlg

} // namespace vmx
