#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <stdexcept>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

// A minimal libpq client for the report service: one connection per request, statements with
// parameters only (values travel apart from the SQL text).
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
    explicit Rows(PGresult* r);
    int count() const;
    bool isNull(int row, int col) const;
    QString text(int row, int col) const;
    double number(int row, int col) const;
    int column(const char* name) const; // -1 when absent

private:
    std::shared_ptr<PGresult> res_;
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
    PGconn* conn_ = nullptr;
};

} // namespace reportservice
