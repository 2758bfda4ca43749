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

// A database failure. message() is the server's primary message exactly as the user must
// read it (no "ERROR:" prefix, no SQL), libpq's made readable; sqlState() is the
// five-character SQLSTATE, empty for failures raised on the client side (connection loss,
// missing field, ...).
class DbError : public jov::Error {
public:
    DbError(const QString& message, const QString& sqlState = {})
        : jov::Error(readableMessage(message)), sqlState_(sqlState) {}
    const QString& sqlState() const noexcept { return sqlState_; }

private:
    QString sqlState_;
};

} // namespace jov::db
