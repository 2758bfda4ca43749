#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

typedef struct pg_result PGresult;

namespace jov::db {

// Owns a PGresult (RAII, move-only through shared ownership so datasets can keep it as their
// store without copying rows).
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* res);

    bool isNull() const { return !res_; }
    int rows() const;
    int columns() const;
    int columnIndex(const QByteArray& name) const; // -1 when absent
    QByteArray columnName(int col) const;
    unsigned columnType(int col) const; // type OID
    bool isNullValue(int row, int col) const;
    const char* value(int row, int col) const; // server text form, never null ("" for NULL)
    int length(int row, int col) const;
    PGresult* get() const { return res_.get(); }

private:
    std::shared_ptr<PGresult> res_;
};

} // namespace jov::db
