// Starts the real console program the way an operator or a start-up script
// does, and checks what it does to the database and what it says.
#include "ChildProcess.h"
#include "DatabaseConnector.h"
#include "LegacyDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace taviro;

namespace {

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

QStringList backupsOf(const QString& path)
{
    QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".2*")}, QDir::Files);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QStringList env(const QString& database) const
    {
        return {QStringLiteral("TAVIRO_DATABASE=") + database, QStringLiteral("TAVIRO_NONINTERACTIVE=1"),
                QStringLiteral("TAVIRO_INSTANCE_LOCK=") + m_dir.filePath(QStringLiteral("locks/taviro.lock"))};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("locks")));
        // The read-only case runs as an ordinary user, who must reach these.
        QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("locks")), QFileDevice::Permissions(0x7777));
    }

    void olderDatabaseIsUpgradedOnceAtStart()
    {
        const QString path = m_dir.filePath(QStringLiteral("old.db"));
        QVERIFY(test::createLegacyDatabase(path, 0).ok());
        {
            auto c = DatabaseConnector::open(DatabaseSettings::fromText(path));
            QVERIFY((*c)->exec(QStringLiteral("INSERT INTO gebruikers (naam, loginnaam, wachtwoord) VALUES "
                                              "('Operator Een', 'op1', 'geheim')")).ok());
        }
        for (int start = 0; start < 2; ++start) {
            QProcess console;
            test::startProgram(console, QStringLiteral("taviro"),
                               {QStringLiteral("op1"), QStringLiteral("geheim"), QStringLiteral("bemand")}, env(path));
            QVERIFY2(test::waitForStderr(console, QStringLiteral("Taviro gestart")), qPrintable(test::stderrSeen(console)));
            QVERIFY2(!test::stderrSeen(console).contains(QStringLiteral("MELDING")), qPrintable(test::stderrSeen(console)));
            test::stopProgram(console, 5000);
            QCOMPARE(backupsOf(path).size(), 1); // the second start makes no second backup
            auto c = DatabaseConnector::open(DatabaseSettings::fromText(path), DatabaseConnector::OpenMode::ReadOnly);
            QCOMPARE((*c)->scalar(QStringLiteral("SELECT DatabaseVersion FROM settings"))->toInt(), 29);
            QCOMPARE((*c)->scalar(QStringLiteral("SELECT OnbemandeMeldingEmail FROM settings"))->toString(),
                     QStringLiteral("wacht@example.nl"));
            QCOMPARE((*c)->scalar(QStringLiteral("SELECT alias FROM ontvangers WHERE UseSMS <> 0"))->toString(),
                     QStringLiteral("SMS"));
            // The old program kept the password as typed; the upgrade keeps its hash.
            const QString stored = (*c)->scalar(QStringLiteral("SELECT wachtwoord FROM gebruikers WHERE loginnaam = 'op1'"))
                                       ->toString();
            QVERIFY2(stored.startsWith(QLatin1String("$y$")), qPrintable(stored));
        }
    }

    // Every local user can read a process's command line for as long as it
    // runs: the login's password must be gone from it once the console is up.
    void passwordLeavesTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        const QString secret = QStringLiteral("Geheim-4711");
        QTest::newRow("three words") << QStringList{QStringLiteral("op1"), secret, QStringLiteral("bemand")};
        QTest::newRow("one string from a launcher") << QStringList{QStringLiteral("op1 ") + secret + QStringLiteral("\tonbemand")};
    }
    void passwordLeavesTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        const QString path = m_dir.filePath(QStringLiteral("cmdline.db"));
        if (!QFile::exists(path)) {
            QVERIFY(test::createLegacyDatabase(path, 29).ok());
            auto c = DatabaseConnector::open(DatabaseSettings::fromText(path));
            QVERIFY((*c)->exec(QStringLiteral("INSERT INTO gebruikers (naam, loginnaam, wachtwoord) VALUES "
                                              "('Operator Een', 'op1', 'Geheim-4711')")).ok());
        }
        QProcess console;
        test::startProgram(console, QStringLiteral("taviro"), arguments, env(path));
        QVERIFY2(test::waitForStderr(console, QStringLiteral("Taviro gestart")), qPrintable(test::stderrSeen(console)));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(console.processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray shown = cmdline.readAll();
        test::stopProgram(console, 5000);
        QVERIFY2(!shown.contains("Geheim-4711"), shown.constData());
        QVERIFY2(shown.contains("op1"), shown.constData());
        QVERIFY2(shown.contains("xxxxxxxxxxx"), shown.constData());
        // The login itself still had the password: its first success replaced
        // the password kept as typed by its hash.
        auto c = DatabaseConnector::open(DatabaseSettings::fromText(path), DatabaseConnector::OpenMode::ReadOnly);
        QVERIFY((*c)->scalar(QStringLiteral("SELECT wachtwoord FROM gebruikers WHERE loginnaam = 'op1'"))
                    ->toString()
                    .startsWith(QLatin1String("$y$")));
    }

    void secondInstanceIsRefused()
    {
        const QString path = m_dir.filePath(QStringLiteral("een.db"));
        QVERIFY(test::createLegacyDatabase(path, 29).ok());
        QProcess first;
        test::startProgram(first, QStringLiteral("taviro"), {}, env(path));
        QVERIFY(test::waitForStderr(first, QStringLiteral("Taviro gestart")));

        QProcess second;
        test::startProgram(second, QStringLiteral("taviro"), {}, env(path));
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("Taviro is al opgestart.")));
        QCOMPARE(first.state(), QProcess::Running);
        test::stopProgram(first, 5000);

        // Once the first has gone, a new start is welcome again.
        QProcess third;
        test::startProgram(third, QStringLiteral("taviro"), {}, env(path));
        QVERIFY(test::waitForStderr(third, QStringLiteral("Taviro gestart")));
        test::stopProgram(third, 5000);
    }

    // database.conf is readable for every operator: a password in it is
    // refused, with the file named and where the password belongs instead.
    void passwordInDatabaseConfIsRefused()
    {
        const QString folder = m_dir.filePath(QStringLiteral("conf"));
        QVERIFY(QDir().mkpath(folder));
        QFile conf(folder + QStringLiteral("/database.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("# gedeelde database\npostgresql://taviro:Zeer-Geheim@127.0.0.1:9/taviro\n");
        conf.close();
        QProcess console;
        test::startProgram(console, QStringLiteral("taviro"), {},
                           {QStringLiteral("TAVIRO_CONFIG_DIR=") + folder, QStringLiteral("TAVIRO_NONINTERACTIVE=1"),
                            QStringLiteral("TAVIRO_LOGGER_DIR=") + folder + QStringLiteral("/log/"),
                            QStringLiteral("TAVIRO_INSTANCE_LOCK=") + m_dir.filePath(QStringLiteral("locks/conf.lock"))});
        QVERIFY(console.waitForFinished(30000));
        const QString said = QString::fromUtf8(console.readAllStandardError());
        QCOMPARE(console.exitCode(), 3);
        QVERIFY2(said.contains(folder + QStringLiteral("/database.conf bevat een wachtwoord")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral(".pgpass")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("Zeer-Geheim")), qPrintable(said));
    }

    void wrongArgumentCountShowsTheSyntax()
    {
        const QString path = m_dir.filePath(QStringLiteral("syntax.db"));
        QVERIFY(test::createLegacyDatabase(path, 29).ok());
        QProcess console;
        test::startProgram(console, QStringLiteral("taviro"), {QStringLiteral("op1"), QStringLiteral("geheim")}, env(path));
        QVERIFY(test::waitForStderr(console, QStringLiteral("Taviro gestart")));
        QVERIFY(test::stderrSeen(console).contains(QStringLiteral("Syntax: TAVIRO gebruikersnaam password bemand")));
        test::stopProgram(console, 5000);
    }

    void unusableDatabaseIsRefusedUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("missing") << QStringLiteral("missing") << 3 << QStringLiteral("bestaat niet");
        QTest::newRow("not a database") << QStringLiteral("text") << 3 << QStringLiteral("geen database");
        QTest::newRow("read-only") << QStringLiteral("readonly") << 3 << QStringLiteral("alleen-lezen");
        // Made by another tool for its owner alone: the message names the
        // file and what to do about it.
        QTest::newRow("another tool's mode 0600") << QStringLiteral("owneronly") << 3 << QStringLiteral("chmod 660");
        QTest::newRow("locked by another program") << QStringLiteral("locked") << 3 << QStringLiteral("bezet");
        QTest::newRow("upgrade impossible") << QStringLiteral("broken") << 4
                                            << QStringLiteral("Kan de database niet converteren.");
    }
    void unusableDatabaseIsRefusedUntouched()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, messagePart);
        const QString path = m_dir.filePath(kind + QStringLiteral(".db"));
        QStringList wrapper;
        QProcess locker;
        if (kind == QLatin1String("text")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("geen database\n").repeated(500));
        } else if (kind != QLatin1String("missing")) {
            QVERIFY(test::createLegacyDatabase(path, kind == QLatin1String("readonly") || kind == QLatin1String("owneronly")
                                                         ? 29
                                                         : 0)
                        .ok());
        }
        if (kind == QLatin1String("broken")) {
            auto c = DatabaseConnector::open(DatabaseSettings::fromText(path));
            QVERIFY((*c)->exec(QStringLiteral("ALTER TABLE ontvangers DROP COLUMN methode1")).ok());
        }
        if (kind == QLatin1String("owneronly")) {
            if (::geteuid() != 0)
                QSKIP("needs root, to run the console as another user than the file's owner");
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            wrapper = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
        }
        if (kind == QLatin1String("readonly")) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            if (::geteuid() == 0) // root writes anywhere; an ordinary user meets the file's permissions
                wrapper = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
        }
        if (kind == QLatin1String("locked")) {
            // Another program in the middle of a long write.
            locker.start(QStringLiteral("python3"),
                         {QStringLiteral("-c"),
                          QStringLiteral("import sqlite3,sys,time\n"
                                         "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                         "c.execute('BEGIN EXCLUSIVE')\nprint('locked',flush=True)\ntime.sleep(40)\n"),
                          path});
            QVERIFY(locker.waitForReadyRead(10000));
        }
        const QByteArray before = hashOf(path);

        QProcess console;
        if (wrapper.isEmpty()) {
            test::startProgram(console, QStringLiteral("taviro"), {}, env(path));
        } else {
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            const QStringList vars = env(path) << QStringLiteral("QT_QPA_PLATFORM=offscreen");
            for (const QString& kv : vars)
                e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
            e.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
            console.setProcessEnvironment(e);
            console.start(QStringLiteral("setpriv"), wrapper << test::binDir() + QStringLiteral("/taviro"));
        }
        QVERIFY(console.waitForFinished(60000));
        const QString said = QString::fromUtf8(console.readAllStandardError());
        QVERIFY2(said.contains(messagePart), qPrintable(said));
        QCOMPARE(console.exitCode(), exitCode);
        if (locker.state() == QProcess::Running) {
            locker.kill();
            locker.waitForFinished();
        }
        QCOMPARE(hashOf(path), before); // never damaged
        QCOMPARE(QFile::exists(path), kind != QLatin1String("missing"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
