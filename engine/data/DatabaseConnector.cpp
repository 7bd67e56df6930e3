#include "DatabaseConnector.h"

#include "PostgresAddress.h"
#include "SqlValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>

namespace taviro {

namespace {

std::atomic<quint64> connectionCounter{0};

QString nextConnectionName()
{
    return QStringLiteral("taviro-%1").arg(++connectionCounter);
}

// SQLite's primary result codes that mean something to the operator.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteNotADatabase = 26;

// PostgreSQL reports a five-character SQLSTATE instead, which never reads as
// a plain number here.
int sqliteCode(const QSqlError& e)
{
    bool numeric = false;
    const int code = e.nativeErrorCode().toInt(&numeric);
    return numeric && e.nativeErrorCode().size() != 5 ? code & 0xff : 0;
}

// What the PostgreSQL client library says when it cannot get in, in the words
// an installer needs.
QString describeConnectFailure(const QString& text)
{
    if (text.contains(QLatin1String("password authentication failed"))
        || text.contains(QLatin1String("no password supplied")))
        return QStringLiteral("gebruikersnaam of wachtwoord onjuist");
    // Of a replicated pair only the standby answers: the primary is gone and
    // the standby has not been promoted (yet).
    if (text.contains(QLatin1String("session is read-only"))
        || text.contains(QLatin1String("server is in hot standby mode")))
        return QStringLiteral("alleen een standby-server (alleen-lezen) is bereikbaar; de primaire server "
                              "ontbreekt of de standby is nog niet gepromoveerd");
    if (text.contains(QLatin1String("does not exist")))
        return QStringLiteral("de database of de gebruiker bestaat niet op de server");
    if (text.contains(QLatin1String("Connection refused")) || text.contains(QLatin1String("timeout expired"))
        || text.contains(QLatin1String("could not translate host name"))
        || text.contains(QLatin1String("No route to host")))
        return QStringLiteral("de databaseserver is niet bereikbaar");
    return text.trimmed();
}

QString passwordless(const QString& url)
{
    return DatabaseSettings::fromText(url).displayText();
}

// Who runs this program, for a message that tells the installer whom to let in.
QString runningUser()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

// What the installer must do so that every operator and the station can use
// the file: the group of its folder (the control room's group in an
// installation), read and write for that group.
QString accessAdvice(const QFileInfo& file)
{
    const QString group = QFileInfo(file.absolutePath()).group();
    const QString path = file.absoluteFilePath();
    return QStringLiteral("Geef het bestand en zijn map aan de groep %1, met lezen en schrijven voor die groep "
                          "(chgrp %1 %2 && chmod 660 %2; de map: chmod 2770 %3), en neem gebruiker %4 op in die groep.")
        .arg(group.isEmpty() ? QStringLiteral("taviro") : group, path, file.absolutePath(), runningUser());
}

// libpq reads the password for a URL without one from PGPASSFILE or
// ~/.pgpass, and ignores a file others can read with no more than a warning
// in English; the installer needs to know why the password was not used.
QString passwordFileProblem()
{
    QString path = qEnvironmentVariable("PGPASSFILE");
    if (path.isEmpty())
        path = QDir::homePath() + QStringLiteral("/.pgpass");
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("Het wachtwoordbestand %1 is geen gewoon bestand; PostgreSQL gebruikt het niet.").arg(path);
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("Het wachtwoordbestand %1 is leesbaar voor anderen (rechten %2); PostgreSQL gebruikt "
                              "het dan niet. Maak het alleen voor de eigenaar leesbaar: chmod 600 %1")
            .arg(path)
            .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    return {};
}

// None of our statements takes long; one that waits this long is stuck
// behind a lock of a hung client, and the alarm road must go on.
constexpr int kStatementTimeoutMs = 20000;

Status setSessionDefaults(const DatabaseConnector& conn)
{
    // "already exists, skipping" and the like are no news for an event log.
    if (Status s = conn.exec(QStringLiteral("SET client_min_messages = warning")); !s)
        return s;
    return conn.exec(QStringLiteral("SET statement_timeout = %1").arg(kStatementTimeoutMs));
}

void bindAll(QSqlQuery& q, const QVariantList& binds)
{
    for (const QVariant& v : binds)
        q.addBindValue(v);
}

} // namespace

bool isConnectionLost(const QSqlError& error)
{
    // SQLSTATE class 08 (connection exception) and the server shutting down
    // (57P01..57P03); a connection that died without a word has no state.
    const QString state = error.nativeErrorCode();
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P0")))
        return true;
    const QString text = error.databaseText() + error.driverText();
    return text.contains(QLatin1String("server closed the connection"))
           || text.contains(QLatin1String("no connection to the server"))
           || text.contains(QLatin1String("could not send data to server"))
           || text.contains(QLatin1String("could not receive data from server"))
           || text.contains(QLatin1String("terminating connection"));
}

bool isBusyError(const QSqlError& error)
{
    const int code = sqliteCode(error);
    return code == kSqliteBusy || code == kSqliteLocked
           || error.databaseText().contains(QLatin1String("database is locked"));
}

QString describeSqlError(const QSqlError& error)
{
    if (isBusyError(error))
        return QStringLiteral("de database is bezet door een ander programma (%1)")
            .arg(error.databaseText());
    switch (sqliteCode(error)) {
    case kSqliteReadOnly:
        return QStringLiteral("de database is alleen-lezen (%1)").arg(error.databaseText());
    case kSqliteNotADatabase:
        return QStringLiteral("het bestand is geen database (%1)").arg(error.databaseText());
    default:
        break;
    }
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return QStringLiteral("databasefout: %1").arg(text);
}

DatabaseConnector::DatabaseConnector(DatabaseSettings settings, QString connectionName)
    : m_settings(std::move(settings)), m_connectionName(std::move(connectionName))
{
}

DatabaseConnector::~DatabaseConnector()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

Result<ConnectorPtr> DatabaseConnector::open(const DatabaseSettings& settings, OpenMode mode)
{
    using R = Result<ConnectorPtr>;
    const QString name = nextConnectionName();

    if (settings.dialect == Dialect::PostgreSQL) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return R::failure(QStringLiteral("Het PostgreSQL-stuurprogramma (QPSQL) ontbreekt."));
        const auto address = PostgresAddress::parse(settings.location);
        if (!address)
            return R::failure(
                QStringLiteral("Ongeldig database-adres: %1 (%2). Verwacht postgresql://gebruiker:wachtwoord@server:poort/database, "
                               "bij een paar servers postgresql://gebruiker:wachtwoord@server1:poort,server2:poort/database.")
                    .arg(passwordless(settings.location), address.error()));
        if (address->password.isEmpty())
            if (const QString problem = passwordFileProblem(); !problem.isEmpty())
                return R::failure(problem);
        ConnectorPtr c(new DatabaseConnector(settings, name));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        // The driver quotes host, database, user and password itself; the
        // ports go with the other settings, one per host.
        db.setHostName(address->hostList());
        db.setDatabaseName(address->database);
        db.setUserName(address->user);
        db.setPassword(address->password);
        db.setConnectOptions(address->connectOptions());
        if (!db.open())
            return R::failure(QStringLiteral("Kan geen verbinding maken met de database %1: %2")
                                  .arg(passwordless(settings.location),
                                       describeConnectFailure(db.lastError().text())));
        if (Status s = c->preparePostgres(mode); !s)
            return R::failure(s.error());
        return R(std::move(c));
    }

    const QFileInfo file(settings.location);
    if (mode == OpenMode::Server)
        return R::failure(QStringLiteral("%1 is geen postgresql://-adres.").arg(settings.location));
    if (mode == OpenMode::CreateNew) {
        if (file.exists())
            return R::failure(QStringLiteral("Het bestand %1 bestaat al; Taviro overschrijft geen bestaande database.")
                                  .arg(settings.location));
        if (!QFileInfo(file.absolutePath()).isDir())
            return R::failure(QStringLiteral("De map %1 bestaat niet.").arg(file.absolutePath()));
    } else {
        if (!file.exists())
            return R::failure(QStringLiteral("Het databasebestand %1 bestaat niet.").arg(settings.location));
        if (!file.isFile())
            return R::failure(QStringLiteral("%1 is geen databasebestand.").arg(settings.location));
        if (!file.isReadable())
            return R::failure(QStringLiteral("De database %1 is niet leesbaar voor gebruiker %2. %3")
                                  .arg(settings.location, runningUser(), accessAdvice(file)));
        if (mode == OpenMode::Existing
            && (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable()))
            return R::failure(QStringLiteral("De database %1 is alleen-lezen voor gebruiker %2; Taviro moet erin "
                                             "kunnen schrijven. %3")
                                  .arg(settings.location, runningUser(), accessAdvice(file)));
    }

    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return R::failure(QStringLiteral("Het SQLite-stuurprogramma (QSQLITE) ontbreekt."));
    ConnectorPtr c(new DatabaseConnector(settings, name));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(settings.location);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
    if (mode == OpenMode::ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open())
        return R::failure(QStringLiteral("Kan de database %1 niet openen: %2")
                              .arg(settings.location, describeSqlError(db.lastError())));
    // Every operator and the station write the database, whoever made it:
    // read and write for the group of the folder (a setgid folder gives the
    // control room's group), nothing for others. SQLite makes its -wal and
    // -shm files with the mode of this file, so this one mode covers them.
    if (mode == OpenMode::CreateNew
        && ::chmod(QFile::encodeName(settings.location).constData(), S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) != 0)
        return R::failure(QStringLiteral("Kan de rechten van de nieuwe database %1 niet zetten: %2")
                              .arg(settings.location, QString::fromLocal8Bit(std::strerror(errno))));
    if (Status s = c->prepareSqlite(mode); !s)
        return R::failure(QStringLiteral("Kan de database %1 niet openen: %2").arg(settings.location, s.error()));
    return R(std::move(c));
}

Status DatabaseConnector::preparePostgres(OpenMode mode)
{
    if (Status s = setSessionDefaults(*this); !s)
        return s;
    if (mode == OpenMode::Server)
        return {};
    // The settings row is the first thing every program reads: a database
    // without it was never made by taviro-db, one with it must not be made again.
    auto found = scalar(QStringLiteral("SELECT to_regclass('settings') IS NOT NULL"));
    if (!found)
        return Status::failure(QStringLiteral("Kan de database %1 niet lezen: %2").arg(databasePath(), found.error()));
    const bool hasSchema = sql::toBool(*found);
    if (mode == OpenMode::CreateNew && hasSchema)
        return Status::failure(QStringLiteral("De database %1 bestaat al en bevat Taviro-tabellen; Taviro "
                                              "overschrijft geen bestaande database.")
                                   .arg(databasePath()));
    if (mode != OpenMode::CreateNew && !hasSchema)
        return Status::failure(QStringLiteral("De database %1 bevat geen Taviro-tabellen; maak ze met "
                                              "\"taviro-db create\".")
                                   .arg(databasePath()));
    return {};
}

Status DatabaseConnector::prepareSqlite(OpenMode mode)
{
    // Reading the schema version proves the file is a database we may use.
    if (auto r = scalar(QStringLiteral("PRAGMA schema_version")); !r)
        return Status::failure(r.error());
    struct stat opened = {};
    if (::stat(QFile::encodeName(m_settings.location).constData(), &opened) == 0) {
        m_fileDevice = quint64(opened.st_dev);
        m_fileInode = quint64(opened.st_ino);
    }
    if (mode == OpenMode::ReadOnly)
        return {};
    // WAL lets receivers write while the console reads; FULL makes a stored
    // report survive a power cut once its transaction has committed.
    if (auto r = scalar(QStringLiteral("PRAGMA journal_mode=WAL")); !r)
        return Status::failure(r.error());
    if (Status s = exec(QStringLiteral("PRAGMA synchronous=FULL")); !s)
        return s;
    return {};
}

Status DatabaseConnector::fileStillThere() const
{
    if (m_settings.dialect != Dialect::SQLite || m_fileInode == 0)
        return {};
    struct stat now = {};
    if (::stat(QFile::encodeName(m_settings.location).constData(), &now) != 0)
        return Status::failure(QStringLiteral("Het databasebestand %1 is verdwenen.").arg(databasePath()));
    if (quint64(now.st_dev) != m_fileDevice || quint64(now.st_ino) != m_fileInode)
        return Status::failure(QStringLiteral("Het databasebestand %1 is vervangen door een ander bestand.").arg(databasePath()));
    return {};
}

QSqlDatabase DatabaseConnector::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QString DatabaseConnector::databasePath() const
{
    if (m_settings.dialect == Dialect::PostgreSQL)
        return passwordless(m_settings.location);
    return QFileInfo(m_settings.location).absoluteFilePath();
}

QString DatabaseConnector::id(const QString& column) const
{
    return sql::ident(column, dialect());
}

Result<QSqlQuery> DatabaseConnector::query(const QString& sql, const QVariantList& binds) const
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    // Without values the statement runs as it is: PostgreSQL cannot prepare
    // everything (CREATE DATABASE, for one).
    if (m_lost)
        return Result<QSqlQuery>::failure(QStringLiteral("de verbinding met de database is verbroken"));
    if (binds.isEmpty()) {
        if (!q.exec(sql)) {
            noteFailure(q.lastError());
            return Result<QSqlQuery>::failure(describeSqlError(q.lastError()));
        }
        return q;
    }
    if (!q.prepare(sql) || (bindAll(q, binds), !q.exec())) {
        noteFailure(q.lastError());
        return Result<QSqlQuery>::failure(describeSqlError(q.lastError()));
    }
    return q;
}

Status DatabaseConnector::exec(const QString& sql, const QVariantList& binds) const
{
    return Status::from(query(sql, binds));
}

void DatabaseConnector::noteFailure(const QSqlError& error) const
{
    if (m_settings.dialect != Dialect::PostgreSQL || m_lost)
        return;
    if (isConnectionLost(error)) {
        m_lost = true;
        return;
    }
    // A connection that broke in the middle of a statement can fail it with
    // neither a state nor a text. Unnoticed, the station would keep using the
    // dead connection and never reconnect, so ask the server once.
    if (!error.nativeErrorCode().isEmpty())
        return;
    QSqlQuery probe(database());
    if (!probe.exec(QStringLiteral("SELECT 1")) &&
        (isConnectionLost(probe.lastError()) || probe.lastError().nativeErrorCode().isEmpty()))
        m_lost = true;
}

Status DatabaseConnector::restore() const
{
    if (!m_lost)
        return {};
    QSqlDatabase db = database();
    db.close();
    if (!db.open())
        return Status::failure(QStringLiteral("Kan de verbinding met de database %1 niet herstellen: %2")
                                   .arg(databasePath(), describeConnectFailure(db.lastError().text())));
    m_lost = false;
    ++m_generation;
    (void)setSessionDefaults(*this);
    return {};
}

Result<qint64> DatabaseConnector::insert(const QString& sql, const QVariantList& binds) const
{
    // RETURNING works in SQLite (3.35 and later) and PostgreSQL alike, so the
    // key comes from the insert itself and never from a second query.
    auto r = query(sql + QStringLiteral(" RETURNING id"), binds);
    if (!r)
        return Result<qint64>::failure(r.error());
    if (!r->next())
        return Result<qint64>::failure(QStringLiteral("databasefout: geen sleutel teruggekregen"));
    const qint64 key = sql::toLong(r->value(0));
    r->finish();
    return key;
}

Result<QVariant> DatabaseConnector::scalar(const QString& sql, const QVariantList& binds) const
{
    auto r = query(sql, binds);
    if (!r)
        return Result<QVariant>::failure(r.error());
    QVariant v;
    if (r->next())
        v = r->value(0);
    r->finish();
    return v;
}

} // namespace taviro
