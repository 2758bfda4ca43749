/*
 * Adapts the client's PostgreSQL layer for the report service: Rows reads cells of a PgResult by
 * row and column, and Db opens one PgConnection when constructed and runs positional statements on
 * it. Errors of the data layer are rethrown as reportservice::DbError with the same message, so
 * callers catch a single type.
 */
#include "pg.h"

#include "common/db/pgconnection.h"

namespace reportservice {

Rows::Rows(jov::db::PgResult r) : res_(std::move(r)) {}

int Rows::count() const {
    return res_.rows();
}

bool Rows::isNull(int row, int col) const {
    return res_.isNullValue(row, col);
}

QString Rows::text(int row, int col) const {
    return QString::fromUtf8(res_.value(row, col), res_.length(row, col));
}

double Rows::number(int row, int col) const {
    // Text that does not parse as a number gives 0.
    return QByteArray(res_.value(row, col)).toDouble();
}

int Rows::column(const char* name) const {
    return res_.columnIndex(name);
}

Db::Db(const DbSettings& s, const QString& database)
    : conn_(std::make_unique<jov::db::PgConnection>()) {
    jov::db::ConnectionParams p;
    p.host = s.host;
    p.port = s.port;
    p.database = database;
    p.user = s.user;
    p.password = s.password;
    conn_->setParams(p);
    try {
        conn_->open();
    } catch (const jov::db::DbError& e) {
        throw DbError(e.message());
    }
}

Db::~Db() = default;

Rows Db::query(const char* sql, const QStringList& params) {
    QVariantList values;
    values.reserve(params.size());
    for (const QString& p : params)
        values << (p.isNull() ? QVariant() : QVariant(p));
    try {
        return Rows(conn_->execPositional(QByteArray(sql), values));
    } catch (const jov::db::DbError& e) {
        throw DbError(e.message());
    }
}

} // namespace reportservice
