#pragma once

#include "Result.h"

#include <QList>
#include <QString>

#include <utility>

namespace taviro {

// A postgresql:// URL taken apart for the client library. A replicated pair
// (or more servers) is named in one URL, host after host:
//   postgresql://user:password@db1:5432,db2:5433/taviro?target_session_attrs=read-write
// The client tries the hosts in order and keeps the first that accepts; with
// several hosts it only accepts a server that takes writes, so after a
// failover every station lands on the new primary by itself.
struct PostgresAddress
{
    struct Host
    {
        QString name; // host name or address; IPv6 without its brackets
        int port = 5432;
        bool operator==(const Host&) const = default;
    };

    QString user;
    QString password;
    QString database;
    QList<Host> hosts;
    // Further client settings from the query part, in the order given.
    QList<std::pair<QString, QString>> options;

    static Result<PostgresAddress> parse(const QString& url);

    // "db1,db2" and "5432,5433": the client takes one entry per host.
    QString hostList() const;
    QString portList() const;
    // The client's connection settings besides host, database, user and
    // password: the ports, the session the station needs and every option.
    QString connectOptions() const;
    QString option(const QString& key) const;

    // The same URL with another database in its path (to reach the server's
    // maintenance database, or a database made next to it).
    static QString withDatabase(const QString& url, const QString& database);
};

} // namespace taviro
