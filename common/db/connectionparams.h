#pragma once

#include <QString>
#include <optional>

namespace jov::db {

// libpq's TLS modes. VerifyCa: the server's certificate must be signed by the root
// certificate (ConnectionParams::sslRootCert); VerifyFull: and name the host connected to.
// Require: a server that offers no TLS is a connection error.
enum class SslMode { Disable, Prefer, Require, VerifyCa, VerifyFull };

// A mode as libpq names it ("disable", "prefer", "require", "verify-ca", "verify-full"),
// exactly; nullopt for anything else.
std::optional<SslMode> parseSslMode(const QString& name);
const char* sslModeName(SslMode mode);

// Everything a connection needs to be opened, as one value: read from the settings file,
// re-pointed by the login, handed to libpq as keywords. Text is always UTF-8 and the user is
// never prompted, so neither is a setting.
struct ConnectionParams {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    SslMode sslMode = SslMode::Prefer;
    QString sslRootCert;     // the certificate authority for VerifyCa/VerifyFull
    int connectTimeout = 15; // seconds

    bool operator==(const ConnectionParams&) const = default;
};

} // namespace jov::db
