#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

typedef struct pg_result PGresult;

namespace jov::db {

// Owns a PGresult (RAII). Copies share the one result, so a dataset keeps it as its store
// without copying rows.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* res);

    bool isNull() const { return !res_; }
    int rows() const;
    int columns() const;
    int columnIndex(const QByteArray& name) const; // -1 when absent
    QByteArray columnName(int col) const;
    unsigned columnType(int col) const;   // type OID
    unsigned columnTable(int col) const;  // OID of the table the column comes from, 0 if none
    int columnTableColumn(int col) const; // its attribute number there, 0 if none
    int columnModifier(int col) const;    // type modifier (varchar(n): n + 4), -1 if none
    bool isNullValue(int row, int col) const;
    const char* value(int row, int col) const; // server text form, never null ("" for NULL)
    int length(int row, int col) const;
    QByteArray commandTuples() const; // rows affected by INSERT/UPDATE/DELETE, as text
    PGresult* get() const { return res_.get(); }

private:
    std::shared_ptr<PGresult> res_;
};

} // namespace jov::db
