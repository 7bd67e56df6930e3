#include "DatabaseConnector.h"
#include "DatabaseSettings.h"
#include "PostgresAddress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace taviro;

// Where a program finds its database: the environment first, then the
// workstation's settings file, then the SQLite file beside the program.
class TstDatabaseSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void environmentThenFileThenDefault_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QByteArray>("file");  // empty: no file
        QTest::addColumn<QString>("expected"); // "DEFAULT": the SQLite file
        QTest::addColumn<bool>("postgres");
        const QString url = QStringLiteral("postgresql://taviro:geheim@db1:5432/taviro");
        QTest::newRow("nothing set") << QString() << QByteArray() << QStringLiteral("DEFAULT") << false;
        QTest::newRow("file with comments and blanks")
            << QString() << QByteArray("# gedeelde server\n\n   " + url.toUtf8() + "  \n") << url
            << true;
        QTest::newRow("environment wins over file")
            << QStringLiteral("/data/alarm.db") << QByteArray(url.toUtf8())
            << QStringLiteral("/data/alarm.db") << false;
        QTest::newRow("file of only comments") << QString() << QByteArray("# nog niet ingevuld\n")
                                               << QStringLiteral("DEFAULT") << false;
    }
    void environmentThenFileThenDefault()
    {
        QFETCH(QString, environment);
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QFETCH(bool, postgres);
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Database")));
        if (!file.isEmpty()) {
            QFile f(root.filePath(QStringLiteral("Database/database.conf")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        const QByteArray saved = qgetenv("TAVIRO_DATABASE");
        qputenv("TAVIRO_DATABASE", environment.toUtf8());
        const DatabaseSettings s = DatabaseSettings::fromEnvironment(bin);
        qputenv("TAVIRO_DATABASE", saved);
        QCOMPARE(s.location, expected == QLatin1String("DEFAULT")
                                 ? root.filePath(QStringLiteral("Database/taviro.db"))
                                 : expected);
        QCOMPARE(s.dialect == Dialect::PostgreSQL, postgres);
    }

    // What the log and the screen show of a database: never its password.
    void displayTextHidesThePassword_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file") << QStringLiteral("/var/lib/taviro/taviro.db") << QStringLiteral("/var/lib/taviro/taviro.db");
        QTest::newRow("user and password")
            << QStringLiteral("postgresql://taviro:Geheim!@db1:5432/taviro") << QStringLiteral("postgresql://taviro:***@db1:5432/taviro");
        QTest::newRow("password with an escaped @")
            << QStringLiteral("postgres://taviro:a%40b@db1/taviro") << QStringLiteral("postgres://taviro:***@db1/taviro");
        QTest::newRow("user only") << QStringLiteral("postgresql://taviro@db1/taviro") << QStringLiteral("postgresql://taviro@db1/taviro");
        QTest::newRow("password holding a slash and an @")
            << QStringLiteral("postgresql://taviro:a/b@c@db1:5432,db2/taviro")
            << QStringLiteral("postgresql://taviro:***@db1:5432,db2/taviro");
        QTest::newRow("pair of servers, user only")
            << QStringLiteral("postgresql://taviro@[::1]:5432,db2:5433/taviro")
            << QStringLiteral("postgresql://taviro@[::1]:5432,db2:5433/taviro");
        QTest::newRow("password as a parameter")
            << QStringLiteral("postgresql://db1/taviro?user=taviro&password=Geheim&sslmode=require")
            << QStringLiteral("postgresql://db1/taviro?user=taviro&password=***&sslmode=require");
    }
    void displayTextHidesThePassword()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(DatabaseSettings::fromText(text).displayText(), shown);
    }

    // A replicated pair is one address: the client gets the hosts and their
    // ports as parallel lists, and asks for the writable server.
    void postgresAddressesAreTakenApart_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("session"); // target_session_attrs given to the client
        QTest::newRow("one host")
            << QStringLiteral("postgresql://taviro:geheim@db1:6543/taviro") << QStringLiteral("db1")
            << QStringLiteral("6543") << QStringLiteral("taviro") << QStringLiteral("geheim")
            << QStringLiteral("taviro") << QString();
        QTest::newRow("one host, default port, short scheme")
            << QStringLiteral("postgres://taviro@db1/meldkamer") << QStringLiteral("db1")
            << QStringLiteral("5432") << QStringLiteral("taviro") << QString()
            << QStringLiteral("meldkamer") << QString();
        QTest::newRow("pair with ports per host")
            << QStringLiteral("postgresql://u:p@h1:5432,h2:5433/taviro?target_session_attrs=read-write")
            << QStringLiteral("h1,h2") << QStringLiteral("5432,5433") << QStringLiteral("u")
            << QStringLiteral("p") << QStringLiteral("taviro") << QStringLiteral("read-write");
        QTest::newRow("pair, one port missing, writable server implied")
            << QStringLiteral("postgresql://u:p@10.0.0.5,10.0.0.6:5433/taviro")
            << QStringLiteral("10.0.0.5,10.0.0.6") << QStringLiteral("5432,5433")
            << QStringLiteral("u") << QStringLiteral("p") << QStringLiteral("taviro")
            << QStringLiteral("read-write");
        QTest::newRow("IPv6 in brackets, with and without port")
            << QStringLiteral("postgresql://u@[::1]:5440,[fe80::2],db3/taviro")
            << QStringLiteral("::1,fe80::2,db3") << QStringLiteral("5440,5432,5432")
            << QStringLiteral("u") << QString() << QStringLiteral("taviro")
            << QStringLiteral("read-write");
        QTest::newRow("escaped password, user and password as parameters")
            << QStringLiteral("postgresql://db1/taviro?user=beheer&password=a%26b%40c&target_session_attrs=any")
            << QStringLiteral("db1") << QStringLiteral("5432") << QStringLiteral("beheer")
            << QStringLiteral("a&b@c") << QStringLiteral("taviro") << QStringLiteral("any");
        QTest::newRow("password with a raw slash and @")
            << QStringLiteral("postgresql://u:x/y@z@db1:5432,db2:5432/taviro") << QStringLiteral("db1,db2")
            << QStringLiteral("5432,5432") << QStringLiteral("u") << QStringLiteral("x/y@z")
            << QStringLiteral("taviro") << QStringLiteral("read-write");
    }
    void postgresAddressesAreTakenApart()
    {
        QFETCH(QString, url);
        QFETCH(QString, hosts);
        QFETCH(QString, ports);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(QString, session);
        const auto a = PostgresAddress::parse(url);
        QVERIFY2(a.ok(), qPrintable(a.error()));
        QCOMPARE(a->hostList(), hosts);
        QCOMPARE(a->portList(), ports);
        QCOMPARE(a->user, user);
        QCOMPARE(a->password, password);
        QCOMPARE(a->database, database);
        QCOMPARE(a->option(QStringLiteral("target_session_attrs")), session);
        const QString options = a->connectOptions();
        QVERIFY2(options.startsWith(QStringLiteral("port=") + ports + QLatin1Char(';')), qPrintable(options));
        QVERIFY(options.contains(QStringLiteral("connect_timeout=")));
        // The password goes to the driver on its own, quoted by it.
        QVERIFY(!options.contains(QStringLiteral("password")));
    }

    void badPostgresAddressesAreRefusedInDutch_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no database") << QStringLiteral("postgresql://u:geheim@db1:5432")
                                     << QStringLiteral("de database ontbreekt");
        QTest::newRow("no host") << QStringLiteral("postgresql://u:geheim@/taviro")
                                 << QStringLiteral("de server ontbreekt");
        QTest::newRow("empty host in a list") << QStringLiteral("postgresql://u:geheim@db1,,db2/taviro")
                                              << QStringLiteral("een server ontbreekt");
        QTest::newRow("port not a number") << QStringLiteral("postgresql://u:geheim@db1:54x2/taviro")
                                           << QStringLiteral("54x2 is geen poortnummer");
        QTest::newRow("port out of range") << QStringLiteral("postgresql://u:geheim@db1:5432,db2:70000/taviro")
                                           << QStringLiteral("70000 is geen poortnummer");
        QTest::newRow("IPv6 without brackets") << QStringLiteral("postgresql://u:geheim@fe80::1/taviro")
                                               << QStringLiteral("tussen [ en ]");
        QTest::newRow("IPv6 bracket not closed") << QStringLiteral("postgresql://u:geheim@[::1:5432/taviro")
                                                 << QStringLiteral("mist zijn ']'");
        QTest::newRow("text after IPv6") << QStringLiteral("postgresql://u:geheim@[::1]x/taviro")
                                         << QStringLiteral("alleen :poort");
        QTest::newRow("unknown session kind")
            << QStringLiteral("postgresql://u:geheim@db1,db2/taviro?target_session_attrs=schrijven")
            << QStringLiteral("target_session_attrs=schrijven bestaat niet");
        QTest::newRow("unknown setting") << QStringLiteral("postgresql://u:geheim@db1/taviro?hostaddr=10.0.0.1")
                                         << QStringLiteral("onbekende instelling hostaddr");
        QTest::newRow("setting with a semicolon")
            << QStringLiteral("postgresql://u:geheim@db1/taviro?application_name=a;sslmode=disable")
            << QStringLiteral("application_name heeft geen bruikbare waarde");
        QTest::newRow("wrong scheme") << QStringLiteral("mysql://u:geheim@db1/taviro")
                                      << QStringLiteral("begint niet met postgresql://");
    }
    void badPostgresAddressesAreRefusedInDutch()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        const auto a = PostgresAddress::parse(url);
        QVERIFY(!a.ok());
        QVERIFY2(a.error().contains(reason), qPrintable(a.error()));
        if (!url.startsWith(QLatin1String("postgresql://")))
            return;
        // What the operator sees when a station is pointed at it.
        auto c = DatabaseConnector::open(DatabaseSettings::fromText(url));
        QVERIFY(!c.ok());
        QVERIFY2(c.error().contains(QStringLiteral("Ongeldig database-adres")), qPrintable(c.error()));
        QVERIFY2(c.error().contains(reason), qPrintable(c.error()));
        QVERIFY(!c.error().contains(QStringLiteral("geheim")));
    }

    void anotherDatabaseOnTheSameServers_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pair with settings")
            << QStringLiteral("postgresql://u:p@h1:5432,h2:5433/postgres?target_session_attrs=read-write")
            << QStringLiteral("postgresql://u:p@h1:5432,h2:5433/test_1?target_session_attrs=read-write");
        QTest::newRow("no path, slash in password")
            << QStringLiteral("postgresql://u:a/b@h1") << QStringLiteral("postgresql://u:a/b@h1/test_1");
        QTest::newRow("no user") << QStringLiteral("postgres://[::1]:5432/x")
                                 << QStringLiteral("postgres://[::1]:5432/test_1");
    }
    void anotherDatabaseOnTheSameServers()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(PostgresAddress::withDatabase(url, QStringLiteral("test_1")), expected);
    }
};

QTEST_GUILESS_MAIN(TstDatabaseSettings)
#include "tst_databasesettings.moc"
