#include "DatabaseConnector.h"
#include "Repositories.h"
#include "TestDatabase.h"
#include "Transaction.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace taviro;

namespace {

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestConnector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unusableDatabasesAreRefusedUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("bestaat niet");
        QTest::newRow("text file") << QStringLiteral("text") << QStringLiteral("geen database");
        QTest::newRow("zero-filled file") << QStringLiteral("zeros") << QStringLiteral("geen database");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("geen databasebestand");
    }
    void unusableDatabasesAreRefusedUntouched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, messagePart);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("alarm.db"));
        if (kind == QLatin1String("text"))
            writeFile(path, QByteArray("Dit is een notitie, geen database.\n").repeated(200));
        else if (kind == QLatin1String("zeros"))
            writeFile(path, QByteArray(8192, '\x01'));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("alarm.db")));
        const QByteArray before = hashOf(path);

        auto c = DatabaseConnector::open(DatabaseSettings::fromText(path));
        QVERIFY(!c.ok());
        QVERIFY2(c.error().contains(messagePart), qPrintable(c.error()));
        QCOMPARE(hashOf(path), before);
        QCOMPARE(QFile::exists(path), kind != QLatin1String("missing"));
    }

    void createNewRefusesAnExistingFile()
    {
        test::TestDatabase db;
        const QByteArray before = hashOf(db.path());
        auto c = DatabaseConnector::open(db.settings(), DatabaseConnector::OpenMode::CreateNew);
        QVERIFY(!c.ok());
        QVERIFY(c.error().contains(QStringLiteral("bestaat al")));
        QCOMPARE(hashOf(db.path()), before);
    }

    void badPostgresUrlsGetAClearMessage_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("no database") << QStringLiteral("postgresql://taviro:geheim@localhost:5432");
        QTest::newRow("no host") << QStringLiteral("postgresql:///taviro");
    }
    void badPostgresUrlsGetAClearMessage()
    {
        QFETCH(QString, url);
        auto c = DatabaseConnector::open(DatabaseSettings::fromText(url));
        QVERIFY(!c.ok());
        QVERIFY2(c.error().contains(QStringLiteral("Ongeldig database-adres")), qPrintable(c.error()));
        QVERIFY(!c.error().contains(QStringLiteral("geheim"))); // never echo the password
    }

    void postgresProblemsGetADutchMessage_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("server not answering") << QStringLiteral("-") << QStringLiteral("niet bereikbaar");
        QTest::newRow("no such database") << QStringLiteral("bestaat_niet") << QStringLiteral("bestaat niet");
        QTest::newRow("database without tables") << QStringLiteral("postgres")
                                                 << QStringLiteral("geen Taviro-tabellen");
    }
    void postgresProblemsGetADutchMessage()
    {
        QFETCH(QString, database);
        QFETCH(QString, messagePart);
        QUrl url(test::TestDatabase::serverUrl());
        if (database == QLatin1String("-"))
            url = QUrl(QStringLiteral("postgresql://taviro:geheim@127.0.0.1:1/taviro"));
        else if (url.isEmpty())
            QSKIP("needs TAVIRO_TEST_DATABASE");
        else
            url.setPath(QLatin1Char('/') + database);
        auto c = DatabaseConnector::open(DatabaseSettings::fromText(url.toString()));
        QVERIFY(!c.ok());
        QVERIFY2(c.error().contains(messagePart), qPrintable(c.error()));
        QVERIFY(!c.error().contains(QStringLiteral("geheim")));
    }

    // A URL without a password leaves it to the password file; one that
    // others can read is ignored by the client library, and the installer
    // hears why instead of "password authentication failed".
    void passwordFileModeIsChecked_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("readable by the group") << 0640 << QStringLiteral("chmod 600");
        QTest::newRow("readable by everyone") << 0644 << QStringLiteral("leesbaar voor anderen (rechten 0644)");
        QTest::newRow("owner only") << 0600 << QStringLiteral("niet bereikbaar");
    }
    void passwordFileModeIsChecked()
    {
        QFETCH(int, mode);
        QFETCH(QString, messagePart);
        QTemporaryDir dir;
        const QString passFile = dir.filePath(QStringLiteral("pgpass"));
        writeFile(passFile, "127.0.0.1:1:taviro:taviro:geheim\n");
        QVERIFY(QFile::setPermissions(passFile, QFileDevice::Permissions()));
        QVERIFY(::chmod(QFile::encodeName(passFile).constData(), mode_t(mode)) == 0);
        qputenv("PGPASSFILE", QFile::encodeName(passFile));
        auto c = DatabaseConnector::open(DatabaseSettings::fromText(QStringLiteral("postgresql://taviro@127.0.0.1:1/taviro")));
        qunsetenv("PGPASSFILE");
        QVERIFY(!c.ok());
        QVERIFY2(c.error().contains(messagePart), qPrintable(c.error()));
        if (mode != 0600)
            QVERIFY2(c.error().contains(passFile), qPrintable(c.error()));
    }

    // Every operator and the station write the database, whoever made it.
    void newDatabaseIsForTheGroup()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("nieuw.db"));
        const mode_t before = ::umask(022);
        auto c = DatabaseConnector::open(DatabaseSettings::fromText(path), DatabaseConnector::OpenMode::CreateNew);
        ::umask(before);
        QVERIFY2(c.ok(), qPrintable(c.error()));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0660));
    }

    void uncommittedTransactionLeavesNothing()
    {
        test::TestDatabase db;
        auto conn = db.connect();
        {
            Transaction tx(*conn);
            QVERIFY(tx.begin().ok());
            Melder m;
            m.alias = QStringLiteral("HALF");
            QVERIFY(MelderRepository(*conn).insert(m).ok());
        } // no commit: as if the process stopped half-way
        QVERIFY(!MelderRepository(*db.connect()).findByAlias(QStringLiteral("HALF"))->has_value());
    }

    void newKeysComeFromTheInsertItself()
    {
        test::TestDatabase db;
        auto a = db.connect();
        auto b = db.connect();
        Uitmeld u;
        const qint64 first = *UitmeldRepository(*a).insert(u);
        const qint64 second = *UitmeldRepository(*b).insert(u);
        const qint64 third = *UitmeldRepository(*a).insert(u);
        QVERIFY(first < second && second < third);
    }
};

QTEST_GUILESS_MAIN(TestConnector)
#include "tst_connector.moc"
