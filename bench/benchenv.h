#pragma once

#include "common/db/pgconnection.h"

#include <QByteArray>

namespace bench {

// The benchmark server as scripts/bench exports it: libpq's usual environment variables.
inline void connectFromEnvironment(jov::db::PgConnection& c) {
    c.setServer(qEnvironmentVariable("PGHOST"));
    c.setPort(qEnvironmentVariableIntValue("PGPORT"));
    c.setUserName(qEnvironmentVariable("PGUSER"));
    c.setPassword(qEnvironmentVariable("PGPASSWORD"));
    c.setDatabase(qEnvironmentVariable("PGDATABASE"));
    const QByteArray ssl = qgetenv("PGSSLMODE");
    c.setSslMode(ssl == "require"   ? jov::db::PgConnection::SslMode::Require
                 : ssl == "disable" ? jov::db::PgConnection::SslMode::Disable
                                    : jov::db::PgConnection::SslMode::Prefer);
}

} // namespace bench
