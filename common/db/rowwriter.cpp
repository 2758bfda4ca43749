/*
 * Builds the parameterized SQL that inserts, updates, deletes or re-reads one row, growing the
 * statement text and its bound values together in a RowStatement so that each $n matches its
 * value's position. Each builder writes its leading clause, then appendWhereTableRow adds the row
 * condition. That condition is either plain key equalities or, for a row found by content, a
 * subquery that locates the row's (tableoid, ctid). selectFromQuery instead filters a wrapped
 * query's result and numbers its placeholders after the query's own.
 */
#include "common/db/rowwriter.h"

namespace jov::db {

void RowStatement::appendValue(const Cell& value) {
    values.push_back(value.null ? std::nullopt : std::optional<std::string>(value.text));
    // The number is taken after push_back, so with placeOffset 2 the first value becomes $3, then
    // $4, keeping the numbers contiguous.
    sql += '$' + std::to_string(placeOffset + int(values.size()));
}

std::string quoteIdent(const std::string& name) {
    std::string q = "\"";
    for (const char ch : name) {
        // Doubling the inner quote turns a"b into "a""b".
        if (ch == '"')
            q += '"';
        q += ch;
    }
    return q + '"';
}

void appendWhereKey(RowStatement& s, const std::vector<ColumnValue>& key, bool byContent) {
    for (size_t i = 0; i < key.size(); ++i) {
        s.sql += i ? " and " : " where ";
        const ColumnValue& k = key[i];
        // A null key value binds no parameter, because "= $n" with NULL never matches; the
        // numbering of the remaining values stays contiguous.
        if (k.value->null) {
            s.sql += k.column + " is null";
            continue;
        }
        // format('%s', ...) yields the column's text form, so it is compared with the text the row
        // was read in rather than with a typed value.
        s.sql += byContent ? "format('%s', " + k.column + ") = " : k.column + " = ";
        s.appendValue(*k.value);
    }
}

namespace {

std::vector<ColumnValue> quoted(const std::vector<ColumnValue>& columns) {
    std::vector<ColumnValue> out = columns;
    for (ColumnValue& c : out)
        c.column = quoteIdent(c.column);
    return out;
}

} // namespace

void appendWhereTableRow(RowStatement& s, const std::string& table,
                         const std::vector<ColumnValue>& key, bool byContent) {
    if (!byContent) {
        appendWhereKey(s, quoted(key), false);
        return;
    }
    RowStatement place;
    place.sql = "select tableoid, ctid from " + table;
    // The subquery numbers its placeholders after those already in s: an update with two set
    // values gives the subquery's first key value $3, and its values are appended to s in that
    // same order.
    place.placeOffset = s.placeOffset + int(s.values.size());
    appendWhereKey(place, quoted(key), true);
    // "limit 1" makes equal rows yield a single place, so only one of them is touched.
    s.sql += " where (tableoid, ctid) = (" + place.sql + " limit 1)";
    s.values.insert(s.values.end(), place.values.begin(), place.values.end());
}

RowStatement insertRow(const std::string& table, const std::vector<ColumnValue>& columns) {
    RowStatement s;
    s.sql = "insert into " + table;
    // With no columns, "default values" lets every column take its default.
    if (columns.empty()) {
        s.sql += " default values returning *";
        return s;
    }
    std::string names;
    for (const ColumnValue& c : columns)
        names += (names.empty() ? "" : ", ") + quoteIdent(c.column);
    s.sql += " (" + names + ") values (";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i)
            s.sql += ", ";
        s.appendValue(*columns[i].value);
    }
    s.sql += ") returning *";
    return s;
}

RowStatement updateRow(const std::string& table, const std::vector<ColumnValue>& sets,
                       const std::vector<ColumnValue>& key, bool byContent) {
    RowStatement s;
    s.sql = "update " + table + " set ";
    for (size_t i = 0; i < sets.size(); ++i) {
        if (i)
            s.sql += ", ";
        s.sql += quoteIdent(sets[i].column) + " = ";
        s.appendValue(*sets[i].value);
    }
    // The row condition comes after the sets, so its placeholders follow the set values.
    appendWhereTableRow(s, table, key, byContent);
    s.sql += " returning *";
    return s;
}

RowStatement deleteRow(const std::string& table, const std::vector<ColumnValue>& key,
                       bool byContent) {
    RowStatement s;
    s.sql = "delete from " + table;
    appendWhereTableRow(s, table, key, byContent);
    return s;
}

RowStatement selectRow(const std::string& table, const std::vector<ColumnValue>& key,
                       bool byContent) {
    RowStatement s;
    s.sql = "select * from " + table;
    appendWhereTableRow(s, table, key, byContent);
    return s;
}

RowStatement selectFromQuery(const std::string& body, int boundValues,
                             const std::vector<ColumnValue>& key, bool byContent) {
    RowStatement s;
    s.sql = "select * from (" + body + ") as q";
    s.placeOffset = boundValues;
    std::vector<ColumnValue> columns = key;
    // The q. prefix names the wrapped result's columns; placeOffset above keeps the query's own
    // $1..$boundValues ahead of the key values.
    for (ColumnValue& c : columns)
        c.column = "q." + quoteIdent(c.column);
    appendWhereKey(s, columns, byContent);
    // Only a content match adds "limit 1", since equal rows may appear more than once in the
    // result.
    if (byContent)
        s.sql += " limit 1";
    return s;
}

} // namespace jov::db
