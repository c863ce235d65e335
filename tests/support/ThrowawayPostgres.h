#pragma once
// External data sources for the tests and benchmarks of data exchange: a private ODBC
// configuration that names the system's drivers by absolute path, and a PostgreSQL cluster of
// its own in a temporary folder, on a free loopback port, stopped again by its owner. Nothing
// depends on a server or a data-source list the machine happens to have. Header-only, so that
// the benchmarks use the same code without the test support.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace testing_support::odbc {

// The driver library of that file name in the places Debian and other systems install ODBC
// drivers; empty when none has it.
inline QString findDriver(const QString &fileName)
{
    const QStringList folders = {
        QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc"), QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc"),
        QStringLiteral("/usr/lib/i386-linux-gnu/odbc"),   QStringLiteral("/usr/lib/odbc"),
        QStringLiteral("/usr/lib64"),                     QStringLiteral("/usr/local/lib"),
        QStringLiteral("/usr/lib")};
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(fileName);
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

inline const char *kPostgresDriver = "PostgreSQL Unicode";
inline const char *kSQLiteDriver = "SQLite3";

// Points the driver manager at a configuration of our own in Folder: the PostgreSQL and
// SQLite drivers by absolute path, and no data sources. False when a driver is missing.
inline bool installPrivateConfiguration(const QString &folder, QString *error = nullptr)
{
    const QString postgres = findDriver(QStringLiteral("psqlodbcw.so"));
    const QString sqlite = findDriver(QStringLiteral("libsqlite3odbc.so"));
    if (postgres.isEmpty() || sqlite.isEmpty()) {
        if (error)
            *error = QStringLiteral("ODBC drivers not found (odbc-postgresql, libsqliteodbc)");
        return false;
    }
    QFile inst(QDir(folder).filePath(QStringLiteral("odbcinst.ini")));
    if (!inst.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Drivers stay loaded once used, so that what they keep is seen under their own names.
    inst.write(QStringLiteral("[%1]\nDescription=PostgreSQL\nDriver=%2\nDontDLClose=1\n\n[%3]\nDescription=SQLite 3\nDriver=%4\nDontDLClose=1\n")
                   .arg(QLatin1String(kPostgresDriver), postgres, QLatin1String(kSQLiteDriver), sqlite)
                   .toUtf8());
    inst.close();
    QFile(QDir(folder).filePath(QStringLiteral("odbc.ini"))).open(QIODevice::WriteOnly | QIODevice::Truncate);
    QFile(QDir(folder).filePath(QStringLiteral("user-odbc.ini"))).open(QIODevice::WriteOnly | QIODevice::Truncate);
    setenv("ODBCSYSINI", QFile::encodeName(folder).constData(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", QFile::encodeName(QDir(folder).filePath(QStringLiteral("user-odbc.ini"))).constData(), 1);
    return true;
}

// A loopback port nobody listens on at the moment of asking.
inline int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

class ThrowawayPostgres
{
public:
    static constexpr const char *User = "taviro";
    static constexpr const char *Password = "Secret-pw1";

    ThrowawayPostgres() = default;
    ~ThrowawayPostgres() { stop(); }
    ThrowawayPostgres(const ThrowawayPostgres &) = delete;
    ThrowawayPostgres &operator=(const ThrowawayPostgres &) = delete;

    bool running() const { return m_running; }
    int port() const { return m_port; }
    const QString &error() const { return m_error; }

    // initdb and pg_ctl start; as root, both run as the unprivileged user "nobody", which the
    // server requires.
    bool start()
    {
        if (m_running)
            return true;
        m_bin = binFolder();
        if (m_bin.isEmpty())
            return fail(QStringLiteral("PostgreSQL server programs not found (postgresql)"));
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString base = m_dir->path();
        m_data = QDir(base).filePath(QStringLiteral("data"));
        QDir().mkpath(m_data);
        const QString pwfile = QDir(base).filePath(QStringLiteral("pw"));
        QFile pw(pwfile);
        pw.open(QIODevice::WriteOnly);
        pw.write(Password);
        pw.close();
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            if (!nobody)
                return fail(QStringLiteral("no user nobody to run the server as"));
            ::chmod(QFile::encodeName(base).constData(), 0755);
            for (const QString &path : {m_data, pwfile})
                if (::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                    return fail(QStringLiteral("cannot hand the cluster folder over to nobody"));
            m_asNobody = true;
        }
        ::chmod(QFile::encodeName(m_data).constData(), 0700);
        if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), m_data, QStringLiteral("-U"), QLatin1String(User),
                                            QStringLiteral("--pwfile=") + pwfile, QStringLiteral("-E"),
                                            QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                                            QStringLiteral("--auth-host=scram-sha-256"),
                                            QStringLiteral("--auth-local=trust"), QStringLiteral("-N")}))
            return false;
        for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
            m_port = freeLoopbackPort();
            const QString options = QStringLiteral("-p %1 -k %2 -h 127.0.0.1 -F").arg(m_port).arg(m_data);
            m_running = run(QStringLiteral("pg_ctl"),
                            {QStringLiteral("-D"), m_data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                             QDir(m_data).filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                             QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
        }
        return m_running;
    }

    void stop()
    {
        if (!m_running)
            return;
        m_running = false;
        run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"),
                                       QStringLiteral("-w"), QStringLiteral("stop")});
    }

    // An ODBC connection string to the database; another password may be given.
    QString connectionString(const QString &database = QStringLiteral("postgres"),
                             const QString &password = QLatin1String(Password)) const
    {
        // Booleans as bits, so that they arrive as numbers and not as the texts of a bool.
        return QStringLiteral("DRIVER={%1};Servername=127.0.0.1;Port=%2;Database=%3;Username=%4;Password=%5;"
                              "BoolsAsChar=0")
            .arg(QLatin1String(kPostgresDriver))
            .arg(m_port)
            .arg(database, QLatin1String(User), password);
    }

    // Runs SQL with psql over the local socket; false with the error kept when it fails.
    bool psql(const QString &sql, const QString &database = QStringLiteral("postgres"))
    {
        return run(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_data,
                                            QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                                            QLatin1String(User), QStringLiteral("-d"), database, QStringLiteral("-c"),
                                            sql});
    }

private:
    static QString binFolder()
    {
        QDir root(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &version : versions) {
            const QString bin = root.filePath(version + QStringLiteral("/bin"));
            if (QFile::exists(bin + QStringLiteral("/initdb")))
                return bin;
        }
        const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
        return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
    }

    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QString path = QDir(m_bin).filePath(program);
        if (m_asNobody)
            process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                                                 QStringLiteral("--"), path}
                                                         + arguments);
        else
            process.start(path, arguments);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return fail(program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()));
        return true;
    }

    bool fail(const QString &message)
    {
        m_error = message;
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    QString m_data;
    QString m_error;
    int m_port = 0;
    bool m_running = false;
    bool m_asNobody = false;
};

} // namespace testing_support::odbc
