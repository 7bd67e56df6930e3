// taviro-db as an installer uses it: the first operator's password never
// comes from the command line, which every local user can read.
#include "ChildProcess.h"
#include "DatabaseConnector.h"
#include "PasswordHash.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace taviro;

class TestTaviroDb : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void passwordNeverFromTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        const QString file = m_dir.filePath(QStringLiteral("wachtwoord.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("uit-een-bestand\r\nvolgende regel\n");
        f.close();
        QTest::newRow("standard input") << QStringList{QStringLiteral("--password-file"), QStringLiteral("-")}
                                        << QByteArray("Geheim 4711\n") << 0 << QStringLiteral("Geheim 4711");
        QTest::newRow("a file") << QStringList{QStringLiteral("--password-file"), file} << QByteArray() << 0
                                << QStringLiteral("uit-een-bestand");
        QTest::newRow("on the command line, refused")
            << QStringList{QStringLiteral("--password"), QStringLiteral("Geheim")} << QByteArray() << 2
            << QStringLiteral("--password wordt niet meer aangenomen");
        QTest::newRow("no terminal to ask at") << QStringList{} << QByteArray() << 2
                                               << QStringLiteral("Geen wachtwoord");
        QTest::newRow("empty") << QStringList{QStringLiteral("--password-file"), QStringLiteral("-")} << QByteArray("\n")
                               << 2 << QStringLiteral("Het wachtwoord is leeg");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--wachtwoord=x")} << QByteArray() << 2
                                        << QStringLiteral("Gebruik:");
    }
    void passwordNeverFromTheCommandLine()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                                            + QStringLiteral(".db"));
        QProcess db;
        test::startProgram(db, QStringLiteral("taviro-db"),
                           QStringList{QStringLiteral("create"), path, QStringLiteral("--login"), QStringLiteral("beheer")}
                               + options);
        QVERIFY(db.waitForStarted());
        db.write(input);
        db.closeWriteChannel();
        QVERIFY(db.waitForFinished(30000));
        const QString out = QString::fromUtf8(db.readAllStandardOutput() + db.readAllStandardError());
        QCOMPARE(db.exitCode(), exitCode);
        if (exitCode != 0) {
            QVERIFY2(out.contains(said), qPrintable(out));
            QVERIFY(!QFile::exists(path)); // nothing made half-way
            return;
        }
        QVERIFY2(!out.contains(said), qPrintable(out)); // not even echoed back
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0660));
        auto c = DatabaseConnector::open(DatabaseSettings::fromText(path), DatabaseConnector::OpenMode::ReadOnly);
        QVERIFY(c.ok());
        const QString stored = (*c)->scalar(QStringLiteral("SELECT wachtwoord FROM gebruikers WHERE loginnaam = 'beheer'"))
                                   ->toString();
        QVERIFY(password::isHash(stored));
        QVERIFY(password::matches(said, stored));
    }

    // A password written in a URL anyway is gone from the process's command
    // line while it still waits for the server.
    void urlPasswordLeavesTheCommandLine()
    {
        QTcpServer silent; // accepts, never answers: the client waits
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("postgresql://taviro:Ge@heim-4711@127.0.0.1:%1/taviro").arg(silent.serverPort());
        QProcess db;
        test::startProgram(db, QStringLiteral("taviro-db"), {QStringLiteral("version"), url});
        QVERIFY(db.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return silent.hasPendingConnections() || silent.waitForNewConnection(50); }, 10000));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(db.processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray shown = cmdline.readAll();
        db.kill();
        db.waitForFinished();
        QVERIFY2(!shown.contains("heim-4711"), shown.constData());
        QVERIFY2(shown.contains("postgresql://taviro:xxxxxxxxxxxx@127.0.0.1"), shown.constData());
    }
};

QTEST_GUILESS_MAIN(TestTaviroDb)
#include "tst_taviro_db.moc"
