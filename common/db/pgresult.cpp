/*
 * Reads results through libpq's accessors on one shared PGresult. The count and column accessors
 * give a neutral value when no result is held (0, an empty name, or -1 for the modifier), so a
 * default PgResult acts as an empty result. The cell accessors call libpq directly and expect a
 * held result with indices inside rows() and columns().
 */
#include "common/db/pgresult.h"

#include <libpq-fe.h>

namespace jov::db {

// A null pointer leaves res_ empty, so isNull() is true; otherwise PQclear runs once, when the
// last copy sharing the result is gone.
PgResult::PgResult(PGresult* res) {
    if (res)
        res_.reset(res, &PQclear);
}

int PgResult::rows() const {
    return res_ ? PQntuples(res_.get()) : 0;
}

int PgResult::columns() const {
    return res_ ? PQnfields(res_.get()) : 0;
}

int PgResult::columnIndex(const QByteArray& name) const {
    // Exact name first (PQfnumber would fold case and strip quotes), then case-insensitive.
    const int n = columns();
    for (int c = 0; c < n; ++c)
        if (name == PQfname(res_.get(), c))
            return c;
    for (int c = 0; c < n; ++c)
        if (qstricmp(name.constData(), PQfname(res_.get(), c)) == 0)
            return c;
    return -1;
}

QByteArray PgResult::columnName(int col) const {
    return res_ ? QByteArray(PQfname(res_.get(), col)) : QByteArray();
}

unsigned PgResult::columnType(int col) const {
    return res_ ? PQftype(res_.get(), col) : 0;
}

unsigned PgResult::columnTable(int col) const {
    return res_ ? PQftable(res_.get(), col) : 0;
}

int PgResult::columnTableColumn(int col) const {
    return res_ ? PQftablecol(res_.get(), col) : 0;
}

int PgResult::columnModifier(int col) const {
    return res_ ? PQfmod(res_.get(), col) : -1;
}

bool PgResult::isNullValue(int row, int col) const {
    return PQgetisnull(res_.get(), row, col) != 0;
}

const char* PgResult::value(int row, int col) const {
    return PQgetvalue(res_.get(), row, col);
}

int PgResult::length(int row, int col) const {
    return PQgetlength(res_.get(), row, col);
}

QByteArray PgResult::commandTuples() const {
    return res_ ? QByteArray(PQcmdTuples(res_.get())) : QByteArray();
}

} // namespace jov::db
