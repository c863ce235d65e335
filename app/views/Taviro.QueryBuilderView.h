#pragma once
// The SQL builder tab: the visual query builder over the current database, its layout kept in
// step with the tab's view model, the SQL it writes handed on, and the builder's popup extended
// with "Build SQL", "Build and Execute SQL" and "Rearrange layout".
#include "Taviro.SettingsIntf.h"
#include "Vmx.Events.h"
#include "Vmx.Forms.h"

#include <QPointer>

#include <memory>

namespace vmx {
class IAsync;
class IUxGuideNotify;
class TDLSQLiteMetadata;
class TThreadTimer;
class TVmxAction;
class TVmxPanel;
class TVmxSynMemo;
class TVmxSynSQLiteSyn;
class TVmxQueryBuilder;
class TVmxSQLiteMetadataProvider;
class TVmxSQLiteSyntaxProvider;
} // namespace vmx

namespace taviro {

class TTaviroQueryBuilderView : public vmx::TViewPanel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.Actions.h")
    Q_MOC_INCLUDE("Vmx.QueryBuilder.h")
    Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")
    Q_PROPERTY(vmx::TVmxQueryBuilder *QueryBuilder READ QueryBuilder)
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(taviro::TQuoteChars QuoteChars READ QuoteChars WRITE SetQuoteChars)
    Q_PROPERTY(taviro::TCapitalization Capitalization READ Capitalization WRITE SetCapitalization)
    Q_PROPERTY(vmx::TNotifyEvent OnSQLChange MEMBER FOnSQLChange)
    Q_PROPERTY(vmx::TNotifyEvent OnLayoutChange MEMBER FOnLayoutChange)
    Q_PROPERTY(vmx::TVmxAction *QueryBuilderBuildSQL MEMBER FQueryBuilderBuildSQL)
    Q_PROPERTY(vmx::TVmxAction *QueryBuilderBuildAndExecuteSQL MEMBER FQueryBuilderBuildAndExecuteSQL)
public:
    static constexpr int LayoutPollMs = 50;

    // Owner: the tab sheet.
    Q_INVOKABLE explicit TTaviroQueryBuilderView(QWidget *owner = nullptr);
    ~TTaviroQueryBuilderView() override;

    vmx::TVmxQueryBuilder *QueryBuilder() const { return FQueryBuilder; }
    vmx::TDLSQLiteMetadata *CurrentMetadata() const;
    // A new database is loaded into the builder once the current event is through.
    void SetCurrentMetadata(vmx::TDLSQLiteMetadata *value);
    QString SQL() const { return FSQL; }
    void SetSQL(const QString &value);
    // A layout that differs from the builder's own is loaded into it later; one read from the
    // builder is only passed on.
    QString Layout() const { return FLayout; }
    void SetLayout(const QString &value);
    TQuoteChars QuoteChars() const { return FQuoteChars; }
    void SetQuoteChars(TQuoteChars value);
    TCapitalization Capitalization() const { return FCapitalization; }
    void SetCapitalization(TCapitalization value);
    bool LayoutPending() const { return FLayoutPending; }
    // The SQL as handed on, shown read only under the builder.
    vmx::TVmxSynMemo *SQLPreview() const { return FSQLPreview; }

    // Loads a SELECT into the builder; names between backquotes are read as bracketed ones.
    Q_INVOKABLE void LoadIntoSQLBuilder(QObject *Sender, const QString &SQL);
    // A refresh that changed the current database's schema reloads the builder.
    Q_INVOKABLE void MetadataAfterRefresh(QObject *Sender);
    // The editor theme again, for the SQL under the builder.
    Q_INVOKABLE void HighlightersChange(QObject *Sender);
    // What "Rearrange layout" does: the query read back from its own SQL, laid out anew.
    void RearrangeLayout();

    // The text with every backquoted name bracketed, every token followed by one blank; text
    // without a backquote unchanged.
    static QString BackquotesToBrackets(const QString &SQL);

    vmx::TVmxAction *FQueryBuilderBuildAndExecuteSQL = nullptr;
    vmx::TVmxAction *FQueryBuilderBuildSQL = nullptr;

private:
    static void applyLayout(QObject *target);
    void pollLayout();
    void scheduleReload();
    void reload();
    void refreshMetadata();
    Q_INVOKABLE void builderSQLUpdated(QObject *Sender);
    Q_INVOKABLE void builderPopupMenuCompleted(QObject *Sender);
    Q_INVOKABLE void buildSQLClick(QObject *Sender);
    Q_INVOKABLE void buildAndExecuteSQLClick(QObject *Sender);
    Q_INVOKABLE void rearrangeLayoutClick(QObject *Sender);

    vmx::TVmxQueryBuilder *FQueryBuilder = nullptr;
    vmx::TVmxSQLiteMetadataProvider *FSQLiteMetadataProvider = nullptr;
    vmx::TVmxSQLiteSyntaxProvider *FSQLiteSyntaxProvider = nullptr;
    TQuoteChars FQuoteChars = qcBrackets;
    std::unique_ptr<vmx::TThreadTimer> FLayoutTimer;
    QPointer<QObject> FCurrentMetadata;
    QString FSQL;
    vmx::TNotifyEvent FOnSQLChange;
    TCapitalization FCapitalization = cpUpperCase;
    int FCurrentIndex = 0;
    QString FLayout;
    vmx::TNotifyEvent FOnLayoutChange;
    std::shared_ptr<vmx::IAsync> FAsync;
    bool FLayoutPending = false;
    std::shared_ptr<vmx::IUxGuideNotify> FGuideNotify;
    vmx::TVmxPanel *FSQLPreviewPanel = nullptr;
    vmx::TVmxSynMemo *FSQLPreview = nullptr;
    vmx::TVmxSynSQLiteSyn *FHighlighter = nullptr;
};

} // namespace taviro
