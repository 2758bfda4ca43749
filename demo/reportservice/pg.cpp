#include "pg.h"

#include <libpq-fe.h>
#include <vector>

namespace reportservice {

Rows::Rows(PGresult* r) : res_(r, PQclear) {}

int Rows::count() const {
    return PQntuples(res_.get());
}

bool Rows::isNull(int row, int col) const {
    return PQgetisnull(res_.get(), row, col);
}

QString Rows::text(int row, int col) const {
    return QString::fromUtf8(PQgetvalue(res_.get(), row, col));
}

double Rows::number(int row, int col) const {
    return QByteArray(PQgetvalue(res_.get(), row, col)).toDouble();
}

int Rows::column(const char* name) const {
    return PQfnumber(res_.get(), name);
}

Db::Db(const DbSettings& s, const QString& database) {
    const QByteArray host = s.host.toUtf8(), port = QByteArray::number(s.port),
                     user = s.user.toUtf8(), password = s.password.toUtf8(),
                     dbname = database.toUtf8();
    const char* keys[] = {"host",
                          "port",
                          "dbname",
                          "user",
                          "password",
                          "connect_timeout",
                          "client_encoding",
                          "application_name",
                          nullptr};
    const char* values[] = {host.constData(), port.constData(),     dbname.constData(),
                            user.constData(), password.constData(), "15",
                            "UTF8",           "jov_report_service", nullptr};
    conn_ = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        PQfinish(conn_);
        conn_ = nullptr;
        throw DbError(message);
    }
}

Db::~Db() {
    if (conn_)
        PQfinish(conn_);
}

Rows Db::query(const char* sql, const QStringList& params) {
    std::vector<QByteArray> bytes;
    std::vector<const char*> values;
    bytes.reserve(params.size());
    for (const QString& p : params) {
        bytes.push_back(p.toUtf8());
        values.push_back(p.isNull() ? nullptr : bytes.back().constData());
    }
    PGresult* r =
        PQexecParams(conn_, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        const QString message = QString::fromUtf8(primary ? primary : PQerrorMessage(conn_));
        PQclear(r);
        throw DbError(message);
    }
    return Rows(r);
}

} // namespace reportservice
