#pragma once

#include "common/error.h"

#include <QString>
#include <QStringList>

namespace jov::db {

// A message of the server or of libpq as the user reads it: libpq breaks its messages into
// lines indented by a tab ("...failed: Connection refused\n\tIs the server running ...?").
// Tabs become blanks; a line break stays only before a line that starts a new sentence (a
// capital letter), otherwise the lines join with a blank; blanks around lines go.
// Header-only, like DbError itself: code that only raises or catches it needs no library.
inline QString readableMessage(const QString& message) {
    if (!message.contains(QLatin1Char('\n')) && !message.contains(QLatin1Char('\t')) &&
        !message.contains(QLatin1Char('\r')))
        return message; // the usual case: one line, as the server wrote it
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.replace(QLatin1Char('\t'), QLatin1Char(' '));
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (!out.isEmpty())
            out += line.front().isUpper() ? QLatin1Char('\n') : QLatin1Char(' ');
        out += line;
    }
    return out;
}

// SQLSTATE codes the client tells apart (PostgreSQL's error codes, appendix A of its manual).
namespace sqlstate {
inline constexpr char kQueryCanceled[] = "57014";
inline constexpr char kUniqueViolation[] = "23505";
inline constexpr char kForeignKeyViolation[] = "23503";
inline constexpr char kNotNullViolation[] = "23502";
inline constexpr char kCheckViolation[] = "23514";
inline constexpr char kRaiseException[] = "P0001";
inline constexpr char kInsufficientPrivilege[] = "42501";
inline constexpr char kSyntaxError[] = "42601";
// Classes: the first two characters.
inline constexpr char kClassConnection[] = "08";
inline constexpr char kClassIntegrity[] = "23";
// Operator intervention that ends the session (admin shutdown, crash, not yet accepting).
inline constexpr char kClassOperatorEnd[] = "57P";
} // namespace sqlstate

// A database failure. message() is the server's primary message exactly as the user must
// read it (no "ERROR:" prefix, no SQL), libpq's made readable; sqlState() is the
// five-character SQLSTATE, empty for failures raised on the client side (missing field, ...).
// The kinds a caller acts on are subclasses; raise() throws the one a SQLSTATE names.
class DbError : public jov::Error {
public:
    DbError(const QString& message, const QString& sqlState = {})
        : jov::Error(readableMessage(message)), sqlState_(sqlState) {}
    const QString& sqlState() const noexcept { return sqlState_; }

    // Throws the subclass a server's SQLSTATE names (DbError itself when none fits; an empty
    // one is the client's own failure).
    [[noreturn]] static void raise(const QString& message, const QString& sqlState);

private:
    QString sqlState_;
};

// No connection: it could not be opened, or it broke (network, server ended the session).
// The next use of the connection opens a new one. The SQLSTATE is empty (libpq's own
// message) or the server's, of class 08 or an operator's end of the session (57P0x).
// PgConnection raises it whenever the connection is found broken after a failure.
class ConnectionLost : public DbError {
public:
    using DbError::DbError;
};

// An integrity constraint refused a row (class 23: unique, foreign key, not null, check).
class ConstraintViolation : public DbError {
public:
    using DbError::DbError;
};

// The server cancelled the statement (57014): a time-out, an administrator, or the user.
class QueryCancelled : public DbError {
public:
    using DbError::DbError;
};

// The user stopped the statement (PgConnection::stop): what it was reading stays as it was.
class QueryStopped : public QueryCancelled {
public:
    explicit QueryStopped(const QString& message)
        : QueryCancelled(message, QString::fromLatin1(sqlstate::kQueryCanceled)) {}
};

// The connection is running another statement (one at a time).
class ConnectionBusy : public DbError {
public:
    using DbError::DbError;
};

// The database user lacks the right (42501).
class AccessDenied : public DbError {
public:
    using DbError::DbError;
};

inline void DbError::raise(const QString& message, const QString& sqlState) {
    if (sqlState.startsWith(QLatin1String(sqlstate::kClassConnection)) ||
        sqlState.startsWith(QLatin1String(sqlstate::kClassOperatorEnd)))
        throw ConnectionLost(message, sqlState);
    if (sqlState.startsWith(QLatin1String(sqlstate::kClassIntegrity)))
        throw ConstraintViolation(message, sqlState);
    if (sqlState == QLatin1String(sqlstate::kQueryCanceled))
        throw QueryCancelled(message, sqlState);
    if (sqlState == QLatin1String(sqlstate::kInsufficientPrivilege))
        throw AccessDenied(message, sqlState);
    throw DbError(message, sqlState);
}

} // namespace jov::db
