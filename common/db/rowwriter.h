#pragma once

// The statements that write one row of a dataset's table and read it back: plain C++ text
// building, values always as parameters. Table names come as the server quotes them; column
// names are quoted here.
//
//     RowStatement s = insertRow("\"b2b_cmd\"", {{"partener", &cell}}); // "... returning *"
//     connection.execPositional(s.sql, values of s.values);

#include "common/db/rowstore.h"

#include <optional>
#include <string>
#include <vector>

namespace jov::db {

// SQL with $n placeholders and the values they stand for, in order (nullopt: NULL). The first
// placeholder is $(placeOffset + 1): a wrapped query keeps its own $1..$placeOffset.
struct RowStatement {
    std::string sql;
    std::vector<std::optional<std::string>> values;
    int placeOffset = 0;

    void appendValue(const Cell& value); // "$n", and the value
};

// "name" with inner quotes doubled.
std::string quoteIdent(const std::string& name);

// One column of a row: its name (or, for the key of a wrapped query, the expression naming
// it) and the value the row holds there.
struct ColumnValue {
    std::string column;
    const Cell* value;
};

// " where" the key columns hold the row's values (a null as "is null"). A row found by its
// content compares each column as the server's text of it, the form the row was read in: a
// value equal to it in another form ('ABC' and 'abc' of a case-blind type, 1.0 and 1.00) is
// another row.
void appendWhereKey(RowStatement& s, const std::vector<ColumnValue>& key, bool byContent);

// " where" for a row of the table: by its key, or, found by its content, the one row (its
// place, read in the same statement as the write) that holds what was read. A row changed
// since it was read is not found, and of equal rows only one is touched. Key columns are
// plain names here.
void appendWhereTableRow(RowStatement& s, const std::string& table,
                         const std::vector<ColumnValue>& key, bool byContent);

// "insert into table (columns) values (...) returning *" ("default values" without columns).
RowStatement insertRow(const std::string& table, const std::vector<ColumnValue>& columns);
// "update table set ... where <row> returning *"; sets must not be empty.
RowStatement updateRow(const std::string& table, const std::vector<ColumnValue>& sets,
                       const std::vector<ColumnValue>& key, bool byContent);
// "delete from table where <row>".
RowStatement deleteRow(const std::string& table, const std::vector<ColumnValue>& key,
                       bool byContent);
// "select * from table where <row>".
RowStatement selectRow(const std::string& table, const std::vector<ColumnValue>& key,
                       bool byContent);
// The query's own text restricted to one row: "select * from (<body>) as q where q.key = ..."
// (key columns as result column names), after the query's boundValues parameters.
RowStatement selectFromQuery(const std::string& body, int boundValues,
                             const std::vector<ColumnValue>& key, bool byContent);

} // namespace jov::db
