#pragma once

#include <QString>

namespace jov::session {

// What the deployment supplies: the stored defaults of the two connections, their one
// database user and password, and the web host of the help pages and the model workbook.
// Read once at start from an INI file (see README); the password lives only there.
struct Settings {
    QString server;  // stored default server of conJov
    int port = 5432; // its port
    QString database = QStringLiteral("jov1");
    QString directoryHost; // host of the company directory (conJovMob)
    int directoryPort = 5432;
    QString directoryDatabase = QStringLiteral("jov_mob");
    QString user = QStringLiteral("jov");
    QString password; // the same for both connections
    QString webHost;  // host[:port] of the help pages, without a scheme
    // TLS of each connection, in libpq's words (disable, prefer, require, verify-ca,
    // verify-full), and the certificate authority that checks the server (verify-*). The
    // directory never goes below require.
    QString sslMode = QStringLiteral("prefer");
    QString sslRootCert;
    QString directorySslMode = QStringLiteral("require");
    QString directorySslRootCert;

    // The file named by JOV_B2B_SETTINGS, else "jovb2b.ini" in the common application-data
    // folder. Missing keys keep the defaults above; an unreadable file is an error.
    static QString defaultPath();
    static Settings load(const QString& path);
    // Writes every key (used by the demo and tests only). The file is the owner's alone from
    // its first byte and replaces the old one whole; a failure leaves the old one as it was.
    void save(const QString& path) const;
};

// One of libpq's TLS modes that a setting may name.
bool isSslMode(const QString& mode);

} // namespace jov::session
