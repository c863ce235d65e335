#pragma once
// What the value editors' tests of large and slow files share: named pipes that give or take
// bytes slowly, as a share over the network does, and SQLite's own answer whether the stored
// value is what a file held.
#include "PingingUser.h"
#include "ValueEditorTestSupport.h"
#include "Vmx.SQLite3.Database.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace valueeditortest {

// A named pipe whose other end a thread of its own works at 64 KiB every 10 ms (up to limit
// bytes, or until the test ends) once the program opens it.
class SlowPipe
{
public:
    ~SlowPipe()
    {
        m_done = true;
        m_worker.join();
    }
    // Bytes given or taken so far.
    qint64 moved() const { return m_moved; }

protected:
    // Move transfers one piece (at most 64 KiB) through the descriptor: what it answers, as
    // read(2) or write(2) does.
    SlowPipe(const QString &path, qint64 limit, int openFlags, std::function<ssize_t(int, char *, size_t)> move)
        : m_path(QFile::encodeName(path))
    {
        EXPECT_EQ(::mkfifo(m_path.constData(), 0600), 0);
        m_worker = std::thread([this, limit, openFlags, move = std::move(move)] { work(limit, openFlags, move); });
    }

private:
    void work(qint64 limit, int openFlags, const std::function<ssize_t(int, char *, size_t)> &move)
    {
        // A program that went away makes a write fail, not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = -1;
        // Until the program opens it, a pipe cannot be opened for writing without waiting; one
        // opened for reading without waiting reads its end when nobody writes yet.
        while (!m_done && (fd = ::open(m_path.constData(), openFlags | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QByteArray piece(64 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < piece.size(); ++i)
            piece[i] = char(i * 7 + 3);
        while (fd >= 0 && !m_done && m_moved < limit) {
            const ssize_t n = move(fd, piece.data(), size_t(piece.size()));
            if (n < 0 && errno != EAGAIN)
                break;
            if (n > 0)
                m_moved += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd >= 0)
            ::close(fd);
    }

    QByteArray m_path;
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_moved{0};
    std::thread m_worker;
};

// A file that gives its bytes slowly.
class SlowSource : public SlowPipe
{
public:
    SlowSource(const QString &path, qint64 limit)
        : SlowPipe(path, limit, O_WRONLY, [](int fd, char *piece, size_t size) { return ::write(fd, piece, size); })
    {
    }
    qint64 written() const { return moved(); }
};

// A file that takes bytes slowly. Its reading end is opened at once, so that the program's
// opening for writing does not wait.
class SlowSink : public SlowPipe
{
public:
    SlowSink(const QString &path, qint64 limit)
        : SlowPipe(path, limit, O_RDONLY, [](int fd, char *piece, size_t size) { return ::read(fd, piece, size); })
    {
    }
    qint64 read() const { return moved(); }
};

// SQLite's own answer whether the stored value of t.c in row 1 is the given blob or text:
// "length|type|equal".
inline QString StoredAgainst(const OpenDatabase &db, const std::function<void(vmx::TSQLite3Driver &, sqlite3_stmt *)> &bind)
{
    vmx::TSQLite3Driver &driver = *db.db->SQLite3Driver();
    sqlite3_stmt *stmt = nullptr;
    const char *sql = "select length(c) || '|' || typeof(c) || '|' || (c = ?1) from t where id = 1";
    if (driver.sqlite3_prepare_v2(db.db->Handle(), sql, -1, &stmt, nullptr) != SQLITE_OK)
        return QStringLiteral("error");
    bind(driver, stmt);
    QString answer;
    if (driver.sqlite3_step(stmt) == SQLITE_ROW)
        answer = QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0)));
    driver.sqlite3_finalize(stmt);
    return answer;
}

inline QString StoredAgainst(const OpenDatabase &db, const QByteArray &bytes)
{
    return StoredAgainst(db, [&bytes](vmx::TSQLite3Driver &driver, sqlite3_stmt *stmt) {
        driver.sqlite3_bind_blob(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    });
}

inline QString StoredAgainst(const OpenDatabase &db, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return StoredAgainst(db, [&utf8](vmx::TSQLite3Driver &driver, sqlite3_stmt *stmt) {
        driver.sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    });
}

// Clicks button as a user who pings the window meanwhile and notes every caption the served
// work's bar shows, pressing no Stop: the captions, in the order shown. The window must answer
// each ping within 500 ms.
inline QStringList CaptionsWhileClicking(QAbstractButton &button)
{
    QStringList captions;
    testsupport::TPingingUser user([&captions]() -> QWidget * {
        QWidget *stop = testsupport::TPingingUser::servedWorkStop();
        if (stop)
            if (auto *caption = stop->parentWidget()->findChild<QLabel *>(QStringLiteral("BusyCaption")))
                captions << caption->text();
        return stop;
    });
    user.pressStop = false;
    user.during([&] { button.click(); });
    EXPECT_LT(user.worstMs, 500.0) << user.actionMs << " ms";
    EXPECT_FALSE(captions.isEmpty()) << "no bar";
    return captions;
}

// The captions a load's bar showed: "Loading file…" alone until the worker knows the file's size
// (it may show so before the first piece is read, on a loaded machine), then with how far the
// load is, never back to no figure and never past 100%.
inline void ExpectLoadProgress(const QStringList &captions)
{
    const QRegularExpression progress(QStringLiteral("^Loading file\u2026(?: (\\d+)%)?$"));
    bool figured = false;
    for (const QString &caption : captions) {
        const QRegularExpressionMatch m = progress.match(caption);
        ASSERT_TRUE(m.hasMatch()) << caption.toStdString();
        if (m.captured(1).isEmpty()) {
            EXPECT_FALSE(figured) << "the figure went from the bar";
            continue;
        }
        figured = true;
        EXPECT_LE(m.captured(1).toInt(), 100);
    }
    EXPECT_TRUE(figured) << "the bar never said how far the load was";
}

} // namespace valueeditortest
