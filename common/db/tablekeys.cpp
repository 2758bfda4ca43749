/*
 * Matches the catalogue's keys against the columns the dataset's result holds, preferring keys in
 * the catalogue's order, and turns pg_index's attribute-number text into column names.
 */
#include "common/db/tablekeys.h"

#include <sstream>

namespace jov::db {

namespace {

// The slots of columns, empty unless every one is held.
std::vector<int> slotsOf(const std::vector<std::string>& columns,
                         const std::function<int(const std::string&)>& slotOf) {
    std::vector<int> out;
    out.reserve(columns.size());
    for (const std::string& c : columns) {
        // A single column missing from the result rejects the whole key.
        const int f = slotOf(c);
        if (f < 0)
            return {};
        out.push_back(f);
    }
    return out;
}

} // namespace

std::optional<RowKey> chooseRowKey(const TableKeys& table,
                                   const std::function<int(const std::string&)>& slotOf,
                                   bool keylessByContent) {
    // The first key found wins; with the catalogue's order this is the primary key when the result
    // holds it.
    for (const auto& key : table.keys)
        if (std::vector<int> out = slotsOf(key, slotOf); !out.empty())
            return RowKey{std::move(out), false};
    // The whole-row fallback needs a plain table, because appendWhereTableRow finds such a row by
    // tableoid and ctid.
    if (keylessByContent && table.plain)
        if (std::vector<int> out = slotsOf(table.columns, slotOf); !out.empty())
            return RowKey{std::move(out), true};
    return std::nullopt;
}

std::vector<std::string> indexKeyColumns(const std::string& indkey, int keyColumns,
                                         const std::function<std::string(int)>& columnOf) {
    std::istringstream numbers(indkey);
    std::vector<std::string> key;
    int number = 0;
    // Reading stops after keyColumns numbers or at the end of the text: "2 5 7" with keyColumns 2
    // names attributes 2 and 5.
    while (int(key.size()) < keyColumns && numbers >> number) {
        std::string name = number > 0 ? columnOf(number) : std::string();
        if (name.empty())
            return {};
        key.push_back(std::move(name));
    }
    return key;
}

} // namespace jov::db
