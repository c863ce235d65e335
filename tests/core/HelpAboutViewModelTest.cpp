// The about view model and the application's event dispatchers, bound through the real binders.
#include "CoreTestSupport.h"
#include "MainViewModelTestSupport.h"
#include "ScopedService.h"
#include "Taviro.ActionHandlers.h"
#include "Taviro.HelpAboutViewModel.h"
#include "Taviro.MainViewModel.h"
#include "Taviro.SplashScreen.Intf.h"
#include "TestSupport.h"
#include "Vmx.Rtti.h"
#include "Vmx.System.Version.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSysInfo>

#include <gtest/gtest.h>

using taviro::TTaviroHelpAboutViewModel;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Publishes the two event types, as views publish their drop and copy events.
class TEventSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(taviro::TFileEvent OnDropFile MEMBER onDropFile)
    Q_PROPERTY(taviro::TCopyObjectsEvent OnCopyObjects MEMBER onCopyObjects)
public:
    taviro::TFileEvent onDropFile;
    taviro::TCopyObjectsEvent onCopyObjects;
    QList<QObject *> selection;
};

class TEventTarget : public QObject
{
    Q_OBJECT
public:
    TEventTarget(QStringList &calls, QString name) : m_calls(calls), m_name(std::move(name)) {}
    Q_INVOKABLE void Show(QObject *Sender) { m_calls << m_name + QStringLiteral(":shown by ") + vmx::ClassName(Sender); }
    Q_INVOKABLE void DropFile(QObject *Sender, const QString &FileName) { m_calls << m_name + u':' + FileName; }
    Q_INVOKABLE void CopyObjects(QObject *Sender, const QList<QObject *> &Selection, QObject *Source, QObject *Target)
    {
        m_calls << m_name + u':' + QString::number(Selection.size()) + u':' + Source->objectName() + u':'
                       + Target->objectName();
        // The first target empties the list the caller passed, as a tree clearing its
        // selection would.
        if (auto *source = qobject_cast<TEventSource *>(Sender))
            source->selection.clear();
    }

private:
    QStringList &m_calls;
    QString m_name;
};

TEST(HelpAboutViewModel, TitleAndVersionLineWithoutAVersionResource)
{
    ASSERT_TRUE(vmx::GetCachedFileVersion(QCoreApplication::applicationFilePath())->FileVersion().isEmpty());
    TTaviroHelpAboutViewModel model;
    EXPECT_TRUE(model.IsSplashScreen());
    EXPECT_EQ(model.Title(), q("Taviro"));
    const QString architecture = u'(' + QSysInfo::buildCpuArchitecture() + u')';
    // This test program is a debug build.
    EXPECT_EQ(model.Version(), q("Version: 5.3 (debug) ") + architecture);
    EXPECT_EQ(TTaviroHelpAboutViewModel::VersionLine(q("1.4.0.112"), false), q("Version: 1.4.0.112 ") + architecture);
    EXPECT_EQ(TTaviroHelpAboutViewModel::VersionLine(q("1.4.0.112"), true), q("Version: 1.4.0.112 (debug) ") + architecture);
    EXPECT_EQ(TTaviroHelpAboutViewModel::VersionLine(QString(), false), q("Version: 5.3 ") + architecture);
    // Its own title, not the tab title of the base.
    EXPECT_TRUE(model.vmx::TViewModel::Title().isEmpty());
    EXPECT_EQ(model.property("Title").toString(), q("Taviro"));

    NoticeRecorder notices(model);
    model.SetTitle(q("Taviro"));
    model.SetVersion(q("Version: 2"));
    model.SetVersion(q("Version: 2"));
    EXPECT_EQ(notices.names, QStringList{q("Version")});
}

TEST(HelpAboutViewModel, ExecuteAsksTheViewAndViewCloseFreesTheModel)
{
    QStringList calls;
    TEventTarget view(calls, q("view"));
    auto *model = new TTaviroHelpAboutViewModel;
    QPointer<TTaviroHelpAboutViewModel> alive(model);
    vmx::ActionBinding()->Add(model, q("OnExecute"), &view, q("Show"));
    model->Execute();
    EXPECT_EQ(calls, QStringList{q("view:shown by TTaviroHelpAboutViewModel")});

    // The view is still inside its close handling when it reports: the model goes after it.
    model->ViewClose(&view);
    EXPECT_TRUE(alive);
    testing_support::processPendingEvents();
    EXPECT_TRUE(alive.isNull());
}

TEST(ActionHandlers, FileAndCopyEventsReachEveryBoundMethodInOrder)
{
    QStringList calls;
    TEventSource source;
    TEventTarget first(calls, q("first")), second(calls, q("second"));
    for (TEventTarget *target : {&first, &second}) {
        vmx::ActionBinding()->Add(&source, q("OnDropFile"), target, q("DropFile"));
        vmx::ActionBinding()->Add(&source, q("OnCopyObjects"), target, q("CopyObjects"));
    }
    EXPECT_TRUE(source.onDropFile.Invoke(&source, q("/tmp/a b.sql")));
    EXPECT_EQ(calls, (QStringList{q("first:/tmp/a b.sql"), q("second:/tmp/a b.sql")}));

    calls.clear();
    QObject from, to, a, b;
    from.setObjectName(q("from"));
    to.setObjectName(q("to"));
    source.selection = {&a, &b};
    // The first target empties the caller's list; the second still gets both objects.
    EXPECT_TRUE(source.onCopyObjects.Invoke(&source, source.selection, &from, &to));
    EXPECT_EQ(calls, (QStringList{q("first:2:from:to"), q("second:2:from:to")}));
    EXPECT_TRUE(source.selection.isEmpty());

    // A method of another signature is refused when it is bound.
    EXPECT_NE(testing_support::exceptionMessage(
                  [&] { vmx::ActionBinding()->Add(&source, q("OnDropFile"), &first, q("Show")); }),
              q("<no exception>"));
    vmx::ActionBinding()->RemoveBindingsForObject(&source);
}

// Stands in for the views: the about box's container records being asked to show.
class TRecordingContainer : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void Execute(QObject *Sender) { shownBy << Sender; }
    QList<QObject *> shownBy;
};

namespace {

QPointer<TRecordingContainer> g_lastContainer;

class TRecordingAboutFactory : public vmx::TViewFactory
{
public:
    const QMetaObject *ViewModelClass() const override { return &TTaviroHelpAboutViewModel::staticMetaObject; }
    QObject *CreateViewContainer(vmx::TViewModel *) const override
    {
        g_lastContainer = new TRecordingContainer;
        return g_lastContainer;
    }
    void BindViewModelToView(vmx::TViewModel *viewModel, vmx::TViewModel *, QObject *view) const override
    {
        vmx::ActionBinding()->Add(viewModel, QStringLiteral("OnExecute"), view, QStringLiteral("Execute"));
    }
};

class FakeSplash : public taviro::ISplashScreen
{
public:
    void ShowSplash() override { ++shown; }
    void CloseSplash(const QString &Caller) override { closedBy << Caller; }
    int shown = 0;
    QStringList closedBy;
};

} // namespace

TEST(HelpAboutViewModel, TheMainModelShowsTheSplashAndOpensTheAboutBox)
{
    testing_support::TempDir programDir;
    ProgramSetup program{programDir.path()};
    auto splash = std::make_shared<FakeSplash>();
    ScopedService<taviro::ISplashScreen> splashService(splash);
    taviro::TTaviroMainViewModel main;
    main.StartSilentUpdateCheck = [] {};
    // The copy that goes on shows the splash; closing it is left to whoever ends start-up.
    EXPECT_EQ(splash->shown, 1);
    EXPECT_TRUE(splash->closedBy.isEmpty());

    if (!vmx::TViewFactory::GetViewFactoryClass(&TTaviroHelpAboutViewModel::staticMetaObject))
        vmx::TViewFactory::RegisterViewFactoryClass(std::make_unique<TRecordingAboutFactory>());
    main.acHelpAboutExecute(nullptr);
    ASSERT_TRUE(g_lastContainer);
    ASSERT_EQ(g_lastContainer->shownBy.size(), 1);
    auto *about = qobject_cast<TTaviroHelpAboutViewModel *>(g_lastContainer->shownBy[0]);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->Title(), q("Taviro"));
    // The box closing frees its model.
    QPointer<TTaviroHelpAboutViewModel> alive(about);
    about->ViewClose(g_lastContainer);
    delete g_lastContainer.data();
    testing_support::processPendingEvents();
    EXPECT_TRUE(alive.isNull());
}

#include "HelpAboutViewModelTest.moc"
