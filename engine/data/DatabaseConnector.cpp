#include "DatabaseConnector.h"

#include "SqlValues.h"

#include <QFileInfo>
#include <QSqlError>
#include <QUrl>

#include <atomic>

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

int sqliteCode(const QSqlError& e)
{
    return e.nativeErrorCode().toInt() & 0xff;
}

QString passwordless(const QString& url)
{
    QUrl u(url);
    if (!u.password().isEmpty())
        u.setPassword(QStringLiteral("***"));
    return u.toString();
}

} // namespace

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
        const QUrl url(settings.location);
        if (!url.isValid() || url.host().isEmpty() || url.path().size() < 2)
            return R::failure(
                QStringLiteral("Ongeldig database-adres: %1. Verwacht postgresql://gebruiker:wachtwoord@server:poort/database.")
                    .arg(passwordless(settings.location)));
        ConnectorPtr c(new DatabaseConnector(settings, name));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setDatabaseName(url.path().mid(1));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        if (!db.open())
            return R::failure(QStringLiteral("Kan geen verbinding maken met de database %1: %2")
                                  .arg(passwordless(settings.location), db.lastError().text()));
        return R(std::move(c));
    }

    const QFileInfo file(settings.location);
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
        if (mode == OpenMode::Existing
            && (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable()))
            return R::failure(QStringLiteral("De database %1 is alleen-lezen; Taviro moet erin kunnen schrijven.")
                                  .arg(settings.location));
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
    if (Status s = c->prepareSqlite(mode); !s)
        return R::failure(QStringLiteral("Kan de database %1 niet openen: %2").arg(settings.location, s.error()));
    return R(std::move(c));
}

Status DatabaseConnector::prepareSqlite(OpenMode mode)
{
    // Reading the schema version proves the file is a database we may use.
    if (auto r = scalar(QStringLiteral("PRAGMA schema_version")); !r)
        return Status::failure(r.error());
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
    if (!q.prepare(sql))
        return Result<QSqlQuery>::failure(describeSqlError(q.lastError()));
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return Result<QSqlQuery>::failure(describeSqlError(q.lastError()));
    return q;
}

Status DatabaseConnector::exec(const QString& sql, const QVariantList& binds) const
{
    return Status::from(query(sql, binds));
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
