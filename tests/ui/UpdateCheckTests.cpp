/*
 * Tests version comparison, fetching over HTTP, the version check and the update form against a
 * small HTTP server on the loopback. The server lives in the test's own thread and answers only
 * while an event loop runs there: waitForCheck runs one for the version check, and the form's
 * button click lasts until its download has ended. Fakes record message boxes, update offers and
 * opened addresses, and their lists grow over a whole test. WebUpdateTest redirects the temporary
 * folder and the opener of finished packages, and puts both back.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "Vmx.Button.h"
#include "Vmx.Dialogs.h"
#include "Vmx.System.MD5.h"
#include "Vmx.System.Version.h"
#include "Vmx.VersionCheck.h"
#include "Vmx.WebUpdate.Tools.h"
#include "Vmx.WebUpdate.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace vmx;

namespace {

// A small HTTP/1.0 server on the loopback: each path answers a status, a body, and a
// Content-Length unless told otherwise. AfterFirstBlock runs once the first half of a body is
// out, with the rest held back until Release.
class LocalHttpServer : public QObject
{
public:
    struct Route
    {
        int status = 200;
        QByteArray body;
        bool withLength = true;
        bool holdBack = false;
    };

    LocalHttpServer()
    {
        // No port is given, so the system picks a free one and url() reads it back; tests running
        // side by side do not collide.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    std::map<QString, Route> routes;
    std::function<void()> afterFirstBlock;
    int requests = 0;

private:
    void serve(QTcpSocket *socket)
    {
        // A request can arrive in pieces, so it is gathered up to the blank line that ends its
        // header. All connections share this buffer, so requests have to come one after the other.
        m_request += socket->readAll();
        if (!m_request.contains("\r\n\r\n"))
            return;
        ++requests;
        // The path is the second word of the request line: "GET /v HTTP/1.0" gives /v.
        const QString path = QString::fromLatin1(m_request.split(' ').value(1));
        m_request.clear();
        const auto it = routes.find(path);
        const Route route = it == routes.end() ? Route{404, "not found"} : it->second;
        QByteArray head = "HTTP/1.0 " + QByteArray::number(route.status) + " X\r\n";
        // This is the size of the whole body even when only half is sent below, so the client
        // knows that more is due.
        if (route.withLength)
            head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (!route.holdBack) {
            socket->write(head + route.body);
            // Closes once the pending bytes are out. Without a Content-Length this close is the
            // only mark of the body's end.
            socket->disconnectFromHost();
            return;
        }
        // Sends half and leaves the connection open. Nothing here sends the other half, so the
        // client has to end the transfer. The 50 ms give the first half time to arrive before the
        // callback runs.
        socket->write(head + route.body.left(route.body.size() / 2));
        socket->flush();
        if (afterFirstBlock)
            QTimer::singleShot(50, this, afterFirstBlock);
    }

    QTcpServer m_server;
    QByteArray m_request;
};

class RecordingMessages : public IMessageDialog
{
public:
    int MessageDlgPosHelp(const QString &msg, TMsgDlgType type, TMsgDlgButtons, int, int, int, const QString &) override
    {
        shown.emplace_back(type, msg);
        return mrOk;
    }
    std::vector<std::pair<TMsgDlgType, QString>> shown;
};

class RecordingUpdateDialog : public IWebUpdateDialog
{
public:
    void ShowUpdateDialog(const QString &installed, const QString &web, const TUpdateInfo &) override
    {
        offers.emplace_back(installed, web);
    }
    std::vector<std::pair<QString, QString>> offers;
};

// Call this right after starting a check: a Finished sent before the connection is made would go
// unnoticed, and the wait would last the full 20 seconds.
void waitForCheck()
{
    QEventLoop loop;
    QObject::connect(VersionCheckNotifier(), &TVersionCheckNotifier::Finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit); // a hung check fails below, not forever
    loop.exec();
}

TEST(VersionTest, ComparisonReadsFourPartsWithMissingAndBadPartsAsZero)
{
    struct Case
    {
        const char *a, *b;
        int sign;
    };
    // Parts compare as numbers, so 10 is above 1 and 5.10 above 5.9, where comparing text would
    // put 5.9 higher. V5 is not a number and counts as 0, which makes V5.5 equal to 0.5. Outer
    // blanks and a fifth part make no difference.
    const Case cases[] = {
        {"5.5.0.1", "5.5.0.10", -1}, {"5.5", "5.5.0.0", 0}, {"5.10.0.0", "5.9.9.9", 1},
        {"V5.5", "0.5", 0},          {" 2.0.0.0 ", "2", 0}, {"1.2.3.4", "1.2.3.4.9", 0},
    };
    for (const Case &c : cases) {
        const int result = CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Only the sign of the result matters, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(VersionTest, TheRunningProgramKnowsItsVersionOtherFilesHaveNone)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("3.2.1.0"));
    TVersion own(QCoreApplication::applicationFilePath());
    EXPECT_EQ(own.FileVersion(), QStringLiteral("3.2.1.0"));
    EXPECT_EQ(own.ProductName(), QCoreApplication::applicationName());
    TVersion other(QStringLiteral("/bin/sh"));
    EXPECT_TRUE(other.FileVersion().isEmpty());
    EXPECT_EQ(GetCachedFileVersion(QStringLiteral("/bin/sh")), GetCachedFileVersion(QStringLiteral("/bin/../bin/sh")));
    // The version belongs to the whole application, so it is cleared again for the tests that
    // follow.
    QCoreApplication::setApplicationVersion(QString());
}

TEST(WebToolsTest, OnlyA2xxAnswerWithALengthCounts)
{
    LocalHttpServer server;
    server.routes[QStringLiteral("/v")] = {200, "5.6.0.0\n"};
    server.routes[QStringLiteral("/nolength")] = {200, "5.6.0.0", false};
    server.routes[QStringLiteral("/moved")] = {301, "elsewhere"};
    QString text;
    EXPECT_TRUE(GetWebText(server.url(QStringLiteral("/v")), text));
    EXPECT_EQ(text, QStringLiteral("5.6.0.0\n"));
    // On the first pass text still holds the good answer, so finding it empty shows that a failed
    // fetch clears it. The path /missing has no route and gets the 404.
    for (const char *path : {"/nolength", "/moved", "/missing"}) {
        EXPECT_FALSE(GetWebText(server.url(QString::fromLatin1(path)), text)) << path;
        EXPECT_TRUE(text.isEmpty()) << path;
    }
    const int requests = server.requests;
    EXPECT_FALSE(GetWebText(QString(), text)); // no address: nothing is fetched
    EXPECT_EQ(server.requests, requests);

    // A local file is copied through the same interface.
    testing_support::TempDir dir;
    const QString file = dir.file(QStringLiteral("pkg.bin"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(2500000, 'p'));
    out.close();
    QString copied = dir.file(QStringLiteral("copy.bin"));
    std::vector<qint64> progress;
    const TDownloadResult result =
        DownloadToFile(file, true, copied, [&](qint64, qint64 received) { progress.push_back(received); });
    EXPECT_TRUE(result.Ok);
    // Progress comes after each full million bytes and once more after the shorter last block of
    // 500000.
    EXPECT_EQ(progress, (std::vector<qint64>{1000000, 2000000, 2500000}));
    EXPECT_EQ(QFileInfo(copied).size(), 2500000);
}

TEST(VersionCheckTest, AnswersFollowTheFetchedVersion)
{
    LocalHttpServer server;
    server.routes[QStringLiteral("/version.txt")] = {200, "5.5.0.10\r\n"};
    auto messages = std::make_shared<RecordingMessages>();
    auto updates = std::make_shared<RecordingUpdateDialog>();
    ScopedService<IMessageDialog> fakeMessages(messages);
    ScopedService<IWebUpdateDialog> fakeUpdates(updates);
    TUpdateInfo info;
    info.ProductName = QStringLiteral("Taviro");
    info.UrlHomePage = QStringLiteral("https://taviro.example");
    info.UrlVersion = server.url(QStringLiteral("/version.txt"));

    struct Case
    {
        const char *installed;
        bool silent;
        const char *url; // path on the server; null: a closed port
        // Totals since the start of the test, not per row: the second row expects the offer made
        // in the first and one message of its own.
        size_t offers, messages;
    };
    const Case cases[] = {
        {"5.5.0.1", true, "/version.txt", 1, 0},    // newer: offered even when silent
        {"5.5.0.10", false, "/version.txt", 1, 1},  // equal
        {"6.0", false, "/version.txt", 1, 2},       // older counts as current
        {"6.0", true, "/version.txt", 1, 2},        // silent and current: nothing
        {"5.0", false, "/missing", 1, 3},           // 404: could not connect
        {"5.0", false, nullptr, 1, 4},              // unreachable
        {"5.0", true, nullptr, 1, 4},               // silent and unreachable: nothing
    };
    // Listening and closing again yields a port number on which nobody listens any more.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 closedPort = closed.serverPort();
    closed.close();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.installed) + (c.url ? c.url : " closed"));
        info.UrlVersion = c.url ? server.url(QString::fromLatin1(c.url))
                                : QStringLiteral("http://127.0.0.1:%1/version.txt").arg(closedPort);
        const QDateTime before = QDateTime::currentDateTime();
        ASSERT_TRUE(StartVersionCheck(QString::fromLatin1(c.installed), info, c.silent));
        EXPECT_FALSE(StartVersionCheck(QString::fromLatin1(c.installed), info, c.silent)); // one at a time
        waitForCheck();
        EXPECT_FALSE(VersionCheckRunning());
        // Holds for the failing rows too: the time is stored whether or not the server could be
        // reached.
        EXPECT_GE(LastUpdateCheck(), before);
        EXPECT_EQ(updates->offers.size(), c.offers);
        EXPECT_EQ(messages->shown.size(), c.messages);
    }
    EXPECT_EQ(updates->offers[0], std::make_pair(QStringLiteral("5.5.0.1"), QStringLiteral("5.5.0.10")));
    EXPECT_EQ(messages->shown[0],
              std::make_pair(TMsgDlgType::mtInformation,
                             QStringLiteral("You are running the most recent version of Taviro: 5.5.0.10.")));
    // The third message comes from the 404 row, after those for the equal and the older version.
    // Its text names the home page, not the address that was fetched.
    EXPECT_EQ(messages->shown[2].first, TMsgDlgType::mtWarning);
    EXPECT_EQ(messages->shown[2].second,
              QStringLiteral("Could not connect to https://taviro.example. Please check your Internet connection."));
}

class WebUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test downloads into a temporary folder of its own, as tests run side by side.
        m_oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_temp.path().toLocal8Bit());
        m_opener = TfrmWebUpdate::UrlOpener();
        // UrlOpener() gives access to the function itself, so it can be replaced. This one only
        // records the URL. It captures the fixture, so TearDown has to restore the old one before
        // the fixture is gone.
        TfrmWebUpdate::UrlOpener() = [this](const QUrl &url) {
            opened.push_back(url);
            return true;
        };
        package = QByteArray(300000, 'x');
        server.routes[QStringLiteral("/taviro-setup.deb")] = {200, package};
    }
    void TearDown() override
    {
        TfrmWebUpdate::UrlOpener() = m_opener;
        // Null means that TMPDIR was not set at all, which is not the same as set but empty.
        if (m_oldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTemp);
    }

    TUpdateInfo info(const QString &md5Path)
    {
        TUpdateInfo i;
        i.ProductName = QStringLiteral("Taviro");
        i.UrlInstaller = server.url(QStringLiteral("/taviro-setup.deb"));
        i.UrlMD5 = server.url(md5Path);
        return i;
    }

    // FileMD5 takes a path, so the package is written to a file first; close() puts the buffered
    // bytes on disk before they are read.
    QByteArray digestOfPackage()
    {
        testing_support::TempDir dir;
        QFile f(dir.file(QStringLiteral("p")));
        f.open(QIODevice::WriteOnly);
        f.write(package);
        f.close();
        return FileMD5(f.fileName()).toLatin1();
    }

    LocalHttpServer server;
    QByteArray package;
    std::vector<QUrl> opened;

private:
    testing_support::TempDir m_temp;
    QByteArray m_oldTemp;
    std::function<bool(const QUrl &)> m_opener;
};

TEST_F(WebUpdateTest, AVerifiedPackageGoesToTheDesktopAMismatchDoesNot)
{
    const QByteArray digest = digestOfPackage();
    server.routes[QStringLiteral("/good.md5")] = {200, digest.toLower() + "  taviro-setup.deb\n"};
    server.routes[QStringLiteral("/bad.md5")] = {200, QByteArray(32, '0') + " taviro-setup.deb\n"};
    server.routes[QStringLiteral("/bare.md5")] = {200, digest};
    auto messages = std::make_shared<RecordingMessages>();
    ScopedService<IMessageDialog> fakeMessages(messages);

    struct Case
    {
        const char *md5Path;
        TfrmWebUpdate::TOutcome outcome;
    };
    // The good row has to come last: opened is never cleared, and the failing rows require it to
    // be empty.
    const Case cases[] = {
        {"/bad.md5", TfrmWebUpdate::uoMD5Failed},
        {"/bare.md5", TfrmWebUpdate::uoMD5Failed}, // a digest with no blank after it
        {"/missing.md5", TfrmWebUpdate::uoMD5Failed},
        {"/good.md5", TfrmWebUpdate::uoOk}, // the digest compares without regard to case
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.md5Path);
        TfrmWebUpdate form;
        form.SetInfo(QStringLiteral("1.0"), QStringLiteral("1.1"), info(QString::fromLatin1(c.md5Path)));
        // The package is stored in the temporary folder under the last part of the installer's
        // address.
        EXPECT_EQ(QFileInfo(form.FileName()).dir(), QDir(QDir::tempPath()));
        EXPECT_EQ(QFileInfo(form.FileName()).fileName(), QStringLiteral("taviro-setup.deb"));
        // Returns only when download and MD5 check are over, so the outcome can be tested right
        // away.
        form.UpdateButton()->click();
        EXPECT_FALSE(form.Downloading());
        EXPECT_EQ(form.UpdateButton()->Caption(), QStringLiteral("Download and Install"));
        if (c.outcome == TfrmWebUpdate::uoOk) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl::fromLocalFile(form.FileName()));
            QFile downloaded(form.FileName());
            ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
            EXPECT_EQ(downloaded.readAll(), package);
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(form.StatusLabel()->text(), QStringLiteral("Setup file failed MD5 check!"));
            EXPECT_FALSE(form.ManualDownloadLink()->isHidden());
        }
    }
    EXPECT_TRUE(messages->shown.empty());
}

TEST_F(WebUpdateTest, AMissingPackageIsAnErrorAndEscapeAbortsADownload)
{
    auto messages = std::make_shared<RecordingMessages>();
    ScopedService<IMessageDialog> fakeMessages(messages);
    {
        TfrmWebUpdate form;
        TUpdateInfo i = info(QStringLiteral("/x.md5"));
        i.UrlInstaller = server.url(QStringLiteral("/gone.deb"));
        form.SetInfo(QStringLiteral("1.0"), QStringLiteral("1.1"), i);
        form.UpdateButton()->click();
        ASSERT_EQ(messages->shown.size(), 1u);
        EXPECT_EQ(messages->shown[0], std::make_pair(TMsgDlgType::mtError, QStringLiteral("Cannot download data!")));
    }

    // From here on the package stops at 150000 of its 300000 bytes, so the download stays open
    // until it is aborted.
    server.routes[QStringLiteral("/taviro-setup.deb")].holdBack = true;
    TfrmWebUpdate form;
    form.SetInfo(QStringLiteral("1.0"), QStringLiteral("1.1"), info(QStringLiteral("/x.md5")));
    bool closedWhileRunning = true;
    // Has to be set before the click, because it runs while click() is still waiting for the rest
    // of the package.
    server.afterFirstBlock = [&] {
        EXPECT_TRUE(form.Downloading());
        EXPECT_EQ(form.UpdateButton()->Caption(), QStringLiteral("Cancel"));
        form.close(); // refused while the download runs
        // True here means that the form was still visible or still downloading after close().
        closedWhileRunning = form.isVisible() || form.Downloading();
        pressKey(&form, Qt::Key_Escape);
    };
    form.show();
    form.UpdateButton()->click();
    EXPECT_TRUE(closedWhileRunning);
    EXPECT_FALSE(form.Downloading());
    EXPECT_EQ(form.StatusLabel()->text(), QStringLiteral("Download aborted."));
    EXPECT_FALSE(form.ManualDownloadLink()->isHidden());
    EXPECT_TRUE(form.isVisible()); // Escape stopped the download, not the dialog
    // This is still the message about the missing package: aborting shows no message box.
    EXPECT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(opened.empty());
    // With no download left to stop, the same key now closes the form.
    pressKey(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
