#pragma once

#include "common/db/pgresult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>

namespace jov::db {
class PgConnection;
}

// A minimal database client for the report service over the client's own data layer: one
// connection per request, statements with parameters only (values travel apart from the SQL
// text).
namespace reportservice {

struct DbSettings {
    QString host;
    int port = 5432;
    QString user;
    QString password; // from the environment, never logged
};

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

class Rows {
public:
    explicit Rows(jov::db::PgResult r);
    int count() const;
    bool isNull(int row, int col) const;
    QString text(int row, int col) const;
    double number(int row, int col) const;
    int column(const char* name) const; // -1 when absent

private:
    jov::db::PgResult res_;
};

class Db {
public:
    // Connects to `database` as the service's role; the database name is passed as a value,
    // never parsed as connection options.
    Db(const DbSettings& settings, const QString& database);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // $1..$n take params in order; a null QString is SQL NULL.
    Rows query(const char* sql, const QStringList& params = {});

private:
    std::unique_ptr<jov::db::PgConnection> conn_;
};

} // namespace reportservice
