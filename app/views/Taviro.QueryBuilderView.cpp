/*
 * Keeps a query builder control and the view's stored metadata, layout and SQL in step. New
 * metadata or a foreign layout sets a pending flag and queues a reload, which clears the builder,
 * reconnects its metadata and then applies the stored layout. In the other direction a timer polls
 * the builder's layout, and an event from the builder delivers its SQL, which is shown in the
 * preview and announced to listeners. The pending flag ties both directions together: polling
 * rests until the reload has ended, so the builder's old layout cannot replace the requested one.
 */
#include "Taviro.QueryBuilderView.h"

#include "Taviro.ViewTools.h"
#include "Vmx.Actions.h"
#include "Vmx.AlignLayout.h"
#include "Vmx.Async.h"
#include "Vmx.Exceptions.h"
#include "Vmx.QueryBuilder.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.DatabaseExt.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.SQLiteParser.h"
#include "Vmx.SynMemo.h"
#include "Vmx.SynSQLSyn.h"
#include "Vmx.SyntaxHighlighterList.h"
#include "Vmx.ThreadTimer.h"
#include "Vmx.Tokenizer.h"
#include "Vmx.UI.Tools.h"
#include "Vmx.UxGuide.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QScopeGuard>

namespace taviro {

using namespace vmx;

namespace {

// Brackets, unless the name holds a closing bracket, which no bracketed name can hold: then
// double quotes.
QString bracketed(const QString &name)
{
    // Quotes are doubled in the second form alone: x"y gives [x"y], while x"] gives "x""]".
    if (!name.contains(u']'))
        return u'[' + name + u']';
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace

TTaviroQueryBuilderView::TTaviroQueryBuilderView(QWidget *owner)
    : TViewPanel(owner), FLayoutTimer(std::make_unique<TThreadTimer>()), FAsync(CreateAsync())
{
    PlaceTabView(this, owner, false);
    setFrameShape(QFrame::NoFrame);

    // The SQL under the builder, so that what the diagram means is always in sight.
    FSQLPreview = NewReadOnlyEditor(this, FSQLPreviewPanel, 3);
    SetAlign(FSQLPreviewPanel, TAlign::alBottom);
    FSQLPreviewPanel->setFixedHeight(8 * QFontMetrics(FSQLPreview->font()).lineSpacing());
    FHighlighter = new TVmxSynSQLiteSyn(this);
    ApplyEditorTheme(*FHighlighter);
    FSQLPreview->SetHighlighter(FHighlighter);

    FQueryBuilder = new TVmxQueryBuilder(this);
    FQueryBuilder->setObjectName(QStringLiteral("QueryBuilder"));
    SetAlign(FQueryBuilder, TAlign::alClient);
    // The handler is bound by its name as a string, so renaming the method or dropping its
    // Q_INVOKABLE is not caught when compiling. The same holds for OnSQLUpdated and the popup
    // clicks.
    FQueryBuilder->setProperty("OnPopupMenuCompleted",
                               QVariant::fromValue(TNotifyEvent(this, "builderPopupMenuCompleted")));

    FSQLiteMetadataProvider = new TVmxSQLiteMetadataProvider(this);
    FSQLiteSyntaxProvider = new TVmxSQLiteSyntaxProvider(this);
    FQueryBuilder->SetMetadataProvider(FSQLiteMetadataProvider);
    FQueryBuilder->SetSyntaxProvider(FSQLiteSyntaxProvider);
    // Counts up from the zero set in refreshMetadata. The total is summed anew on each call: 3
    // tables, 1 view and no virtual table make 4, and without metadata it stays 0.
    FQueryBuilder->SetOnMetadataObjectAdded([this](const TQBMetadataObject &) {
        ++FCurrentIndex;
        int total = 0;
        if (TDLSQLiteMetadata *metadata = CurrentMetadata())
            total = metadata->Tables().Count() + metadata->Views().Count() + metadata->VirtualTables().Count();
        GetProgress()->DoProgress(QStringLiteral("Query builder loading metadata object"), FCurrentIndex, total);
    });
    FQueryBuilder->setProperty("OnSQLUpdated", QVariant::fromValue(TNotifyEvent(this, "builderSQLUpdated")));

    FLayoutTimer->SetInterval(LayoutPollMs);
    FLayoutTimer->SetOnTimer([this] { pollLayout(); });
    FLayoutTimer->SetEnabled(true);

    FGuideNotify = FindService<IUxGuideNotify>();
    if (FGuideNotify)
        FGuideNotify->Add(this, &TTaviroQueryBuilderView::applyLayout);
    else
        applyLayout(this);
}

TTaviroQueryBuilderView::~TTaviroQueryBuilderView()
{
    // The registration holds a bare pointer to this view, so it has to be taken back with the same
    // pair that was given to Add.
    if (FGuideNotify)
        FGuideNotify->Remove(this, &TTaviroQueryBuilderView::applyLayout);
    // No deferred reload and no poll may reach a builder on its way out.
    FAsync.reset();
    FLayoutTimer.reset();
}

void TTaviroQueryBuilderView::applyLayout(QObject *target)
{
    // The cast relies on the constructor having registered the view itself as the target.
    auto *view = static_cast<TTaviroQueryBuilderView *>(target);
    if (!view->parentWidget())
        return;
    auto g = GetUxGuide();
    const int h = g->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = g->GetSpacingSmallestSpaceBetweenControlsVert();
    SetMargins(view, h, v, h, v);
}

TDLSQLiteMetadata *TTaviroQueryBuilderView::CurrentMetadata() const
{
    // The guarded pointer turns null when the metadata object is destroyed, so callers have to
    // test the result. The cast holds because SetCurrentMetadata is the one place that fills it.
    return static_cast<TDLSQLiteMetadata *>(FCurrentMetadata.data());
}

void TTaviroQueryBuilderView::SetCurrentMetadata(TDLSQLiteMetadata *value)
{
    if (FCurrentMetadata == value)
        return;
    FCurrentMetadata = value;
    scheduleReload();
}

void TTaviroQueryBuilderView::SetSQL(const QString &value)
{
    if (FSQL == value)
        return;
    // Stored and shown before the event, so a listener reading SQL gets the new text, and one
    // writing the same text back stops at the check above.
    FSQL = value;
    FSQLPreview->SetText(value);
    FOnSQLChange.Invoke(this);
}

void TTaviroQueryBuilderView::SetLayout(const QString &value)
{
    if (FLayout == value)
        return;
    FLayout = value;
    FOnLayoutChange.Invoke(this);
    // Tells the two sources apart. A value from the poll equals the builder's layout and ends
    // here; a value B set from outside while the builder holds A queues a reload.
    if (FLayout != FQueryBuilder->Layout())
        scheduleReload();
}

void TTaviroQueryBuilderView::SetQuoteChars(TQuoteChars value)
{
    FQuoteChars = value;
    // Any value other than qcBrackets selects double quotes.
    if (value == qcBrackets)
        FSQLiteSyntaxProvider->SetQuotes(QStringLiteral("["), QStringLiteral("]"));
    else
        FSQLiteSyntaxProvider->SetQuotes(QStringLiteral("\""), QStringLiteral("\""));
}

void TTaviroQueryBuilderView::SetCapitalization(TCapitalization value)
{
    FCapitalization = value;
    FQueryBuilder->SetKeywordCase(value == cpLowerCase ? TQBKeywordCase::Lower : TQBKeywordCase::Upper);
}

void TTaviroQueryBuilderView::pollLayout()
{
    // With B requested and the builder still at A, a poll now would set FLayout back to A, and the
    // reload would then load A.
    if (!FLayoutPending)
        SetLayout(FQueryBuilder->Layout());
}

void TTaviroQueryBuilderView::scheduleReload()
{
    // Set before queueing, so the poll is held off from this moment. The reload reads metadata and
    // layout when it runs, so one run can serve several changes.
    FLayoutPending = true;
    FAsync->DoLater(this, &TTaviroQueryBuilderView::reload, toIfNotQueued);
}

void TTaviroQueryBuilderView::reload()
{
    FQueryBuilder->setUpdatesEnabled(false);
    // A layout the builder rejects still ends the reload: the poll then follows the builder
    // again instead of stopping for good.
    const auto done = qScopeGuard([this] {
        FLayoutPending = false;
        FQueryBuilder->setUpdatesEnabled(true);
        FQueryBuilder->update();
    });
    // The layout comes last, since it has to land in an emptied builder that already knows the
    // current metadata.
    FQueryBuilder->Clear();
    refreshMetadata();
    FQueryBuilder->SetLayout(FLayout);
}

void TTaviroQueryBuilderView::refreshMetadata()
{
    const std::shared_ptr<IProgress> progress = GetProgress();
    progress->DoProgress(QStringLiteral("Refreshing query builder metadata"), 0, 0);
    FCurrentIndex = 0;
    TDLSQLiteMetadata *metadata = CurrentMetadata();
    TDLSQLiteDatabaseExt *connection = metadata ? metadata->Database() : nullptr;
    if (connection && connection->Connected()) {
        FSQLiteMetadataProvider->SetMetadata(metadata);
        FSQLiteMetadataProvider->SetConnection(connection);
    } else {
        // Both are cleared together, so that the provider does not go on serving the previous
        // database.
        FSQLiteMetadataProvider->SetMetadata(nullptr);
        FSQLiteMetadataProvider->SetConnection(nullptr);
    }
    FQueryBuilder->RefreshMetadata();
    progress->DoProgress(QStringLiteral("Finished refreshing query builder metadata"), 0, 0);
}

void TTaviroQueryBuilderView::MetadataAfterRefresh(QObject *Sender)
{
    TDLSQLiteMetadata *metadata = CurrentMetadata();
    // Notices from metadata other than the current one are ignored, as are refreshes that report
    // no modification.
    if (metadata && Sender == metadata && metadata->Modified())
        scheduleReload();
}

// The raw text first, then as the parser writes it; a builder without objects has no SQL.
void TTaviroQueryBuilderView::builderSQLUpdated(QObject *)
{
    const QString raw = FQueryBuilder->AddedObjects().empty() ? QString() : FQueryBuilder->SQL();
    SetSQL(raw);
    // Blank text is not given to the parser. When the parser's form differs from the raw text,
    // listeners hear two changes, the last carrying the parser's form; when it is equal, SetSQL
    // drops the second.
    if (!raw.trimmed().isEmpty())
        SetSQL(TSQLiteParser::GetParser(raw)->PostProcessBuilderOutput());
}

QString TTaviroQueryBuilderView::BackquotesToBrackets(const QString &SQL)
{
    if (!SQL.contains(u'`'))
        return SQL;
    TTokenizer tokenizer;
    tokenizer.SetText(SQL);
    QString text;
    for (int i = 0; i < tokenizer.TokenCount(); ++i) {
        const QString token = tokenizer.GetTokens(i)->FValue;
        // The length test keeps a lone backquote from counting as both opening and closing mark.
        // `a b` becomes [a b], but `a]b` becomes "a]b" because of its bracket.
        if (token.size() >= 2 && token.startsWith(u'`') && token.endsWith(u'`'))
            text += bracketed(UnquoteIdentifier(token));
        else
            text += token;
        text += u' ';
    }
    return text;
}

void TTaviroQueryBuilderView::LoadIntoSQLBuilder(QObject *, const QString &SQL)
{
    FQueryBuilder->SetSQL(BackquotesToBrackets(SQL));
}

void TTaviroQueryBuilderView::builderPopupMenuCompleted(QObject *)
{
    if (!CurrentMetadata())
        return;
    const auto item = [this](const QString &caption, TVmxAction *action, const char *click) {
        // The enabled state is read while the menu is being filled. An entry without an action is
        // enabled, and one without a click name gets an empty event.
        FQueryBuilder->PopupMenuAddItem(nullptr, caption, nullptr, !action || action->Enabled(), false, false,
                                        click ? TNotifyEvent(this, click) : TNotifyEvent());
    };
    item(QStringLiteral("-"), nullptr, nullptr);
    item(QStringLiteral("-"), nullptr, nullptr);
    if (FQueryBuilderBuildSQL)
        item(QStringLiteral("Build SQL"), FQueryBuilderBuildSQL, "buildSQLClick");
    if (FQueryBuilderBuildAndExecuteSQL)
        item(QStringLiteral("Build and Execute SQL"), FQueryBuilderBuildAndExecuteSQL, "buildAndExecuteSQLClick");
    item(QStringLiteral("-"), nullptr, nullptr);
    item(QStringLiteral("Rearrange layout"), nullptr, "rearrangeLayoutClick");
}

void TTaviroQueryBuilderView::buildSQLClick(QObject *)
{
    // Tested again, because the action is a public field that can change between filling the menu
    // and the click.
    if (FQueryBuilderBuildSQL)
        FQueryBuilderBuildSQL->Execute();
}

void TTaviroQueryBuilderView::buildAndExecuteSQLClick(QObject *)
{
    if (FQueryBuilderBuildAndExecuteSQL)
        FQueryBuilderBuildAndExecuteSQL->Execute();
}

void TTaviroQueryBuilderView::HighlightersChange(QObject *)
{
    ApplyEditorTheme(*FHighlighter);
    FHighlighter->rehighlight();
}

void TTaviroQueryBuilderView::rearrangeLayoutClick(QObject *)
{
    RearrangeLayout();
}

void TTaviroQueryBuilderView::RearrangeLayout()
{
    if (FQueryBuilder->AddedObjects().empty())
        return;
    // Read before the builder is emptied, as the query is restored from this copy.
    const QString sql = FQueryBuilder->SQL();
    FQueryBuilder->SetSQL(QString());
    // Delivers what emptying the builder has posted to it before the query returns, so that those
    // events do not reach the refilled builder. Events posted to its child widgets are not
    // covered.
    QCoreApplication::sendPostedEvents(FQueryBuilder);
    FQueryBuilder->SetSQL(sql);
}

} // namespace taviro
