#include "DatabaseSettings.h"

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
        QTest::newRow("nothing set")
            << QString() << QByteArray() << QStringLiteral("DEFAULT") << false;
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
};

QTEST_GUILESS_MAIN(TstDatabaseSettings)
#include "tst_databasesettings.moc"
