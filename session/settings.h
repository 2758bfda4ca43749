#pragma once

#include "common/db/connectionparams.h"

#include <QString>

namespace jov::session {

// What the deployment supplies: the stored defaults of the two connections (their one
// database user and password in both), and the web host of the help pages and the model
// workbook. Read once at start from an INI file (see README); the password lives only there.
struct Settings {
    // conJov: the stored default ERP database (the login re-points host, port and database).
    jov::db::ConnectionParams erp = defaults(QStringLiteral("jov1"), jov::db::SslMode::Prefer);
    // conJovMob: the company directory, whose TLS never goes below require.
    jov::db::ConnectionParams directory =
        defaults(QStringLiteral("jov_mob"), jov::db::SslMode::Require);
    QString webHost; // host[:port] of the help pages, without a scheme

    // The file named by JOV_B2B_SETTINGS, else "jovb2b.ini" in the common application-data
    // folder. Missing keys keep the defaults above; an unreadable file, or a TLS mode libpq
    // does not know, is an error.
    static QString defaultPath();
    static Settings load(const QString& path);
    // Writes every key (used by the demo and tests only); the one user and password are
    // erp's. The file is the owner's alone from its first byte and replaces the old one whole;
    // a failure leaves the old one as it was.
    void save(const QString& path) const;

private:
    static jov::db::ConnectionParams defaults(const QString& database, jov::db::SslMode ssl) {
        jov::db::ConnectionParams p;
        p.database = database;
        p.user = QStringLiteral("jov");
        p.sslMode = ssl;
        return p;
    }
};

} // namespace jov::session
