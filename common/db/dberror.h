#pragma once

#include "common/error.h"

namespace jov::db {

// A database failure. message() is the server's primary message exactly as the user must
// read it (no "ERROR:" prefix, no SQL); sqlState() is the five-character SQLSTATE, empty
// for failures raised on the client side (connection loss, missing field, ...).
class DbError : public jov::Error {
public:
    DbError(const QString& message, const QString& sqlState = {})
        : jov::Error(message), sqlState_(sqlState) {}
    const QString& sqlState() const noexcept { return sqlState_; }

private:
    QString sqlState_;
};

} // namespace jov::db
