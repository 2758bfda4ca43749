#pragma once

// Which key finds a dataset's rows in the table it writes: plain C++ over what the catalogue
// says of the table (tablecatalog.h reads it) and which of its columns the query read.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jov::db {

struct TableKeys {
    std::vector<std::string> columns; // every column, in the table's order
    // Keys a row can be found by: the primary key, then each unique index without a
    // predicate or expression over columns that never hold null, fewest columns first.
    std::vector<std::vector<std::string>> keys;
    bool plain = false; // a table of rows (not a view): each row has a place (tableoid, ctid)
};

// A key as the slots of the dataset that hold its columns.
struct RowKey {
    std::vector<int> fieldSlots;
    bool byContent = false; // the row's whole content (see Dataset::setKeylessRowsByContent)
};

// The first key of the table whose columns the result holds all of (slotOf: -1 when it does
// not); else, when allowed and the table is plain, every column of the table when the result
// holds them all; else none.
std::optional<RowKey> chooseRowKey(const TableKeys& table,
                                   const std::function<int(const std::string&)>& slotOf,
                                   bool keylessByContent);

// The columns of an index key as pg_index.indkey writes it ("1 3"): its first keyColumns
// attribute numbers, named by columnOf ("" for an unknown number). Empty when any is unknown
// or an expression (attribute 0).
std::vector<std::string> indexKeyColumns(const std::string& indkey, int keyColumns,
                                         const std::function<std::string(int)>& columnOf);

} // namespace jov::db
