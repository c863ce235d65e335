#pragma once
// Another program that takes a database file in an exclusive transaction, writes in it and lets
// go after HoldSeconds: a real sqlite3 shell. Before, when given, it commits on its own first.
// Begin may open the transaction otherwise: a plain "begin" before a read holds a read lock.
#include <QByteArray>
#include <QProcess>
#include <QString>

namespace testsupport {

class TLockingShell
{
public:
    TLockingShell(const QString &file, double holdSeconds,
                  const QString &inside = QStringLiteral("insert into t(v) values('outside')"),
                  const QString &before = QString(), const QString &begin = QStringLiteral("begin exclusive"))
    {
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(QStringLiteral("sqlite3"), {file});
        // Bail on: a lock it could not take stops it before it says it holds one.
        shell.write(QStringLiteral(".bail on\n%1%2;\n%3;\nselect 'holding';\n.shell sleep %4\ncommit;\n.quit\n")
                        .arg(before.isEmpty() ? QString() : before + QStringLiteral(";\n"), begin, inside)
                        .arg(holdSeconds)
                        .toUtf8());
        shell.closeWriteChannel();
        while (!output.contains("holding") && shell.waitForReadyRead(5000))
            output += shell.readAll();
    }
    ~TLockingShell() { shell.waitForFinished(10000); }
    bool locked() const { return output.contains("holding"); }
    bool finished() const { return shell.state() == QProcess::NotRunning; }

    QProcess shell;
    QByteArray output;
};

} // namespace testsupport
