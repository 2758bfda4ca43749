#pragma once

// The rows a dataset shows over the rows its query read, and the row being edited. Plain C++:
// the query's rows stay in libpq's result (the "base", read by its row number); only what
// changed is held here.
//
//     RowStore rows;
//     rows.reset(result.rows());           // row n is base row n: nothing is held
//     rows.insert(2, RowData(width));      // an index of row numbers appears
//     if (const RowData* own = rows.held(r)) ... else read base row rows.source(r)

#include <string>
#include <unordered_map>
#include <vector>

namespace jov::db {

// A cell in the server's text form.
struct Cell {
    std::string text;
    bool null = true;
};
using RowData = std::vector<Cell>; // by field slot

// A cell to read in place: text is null-terminated ("" for null), valid until the row changes.
struct CellRef {
    const char* text;
    int length;
    bool null;
};

inline CellRef refOf(const Cell& c) {
    return {c.text.c_str(), int(c.text.size()), c.null};
}

class RowStore {
public:
    // Shows every base row in order and holds nothing: O(1), no per-row structure.
    void reset(int baseRows);
    // Shows no rows (the base stays for its columns).
    void showNone();
    // Shows only these base rows, in this order.
    void keep(std::vector<int> baseRows);

    int rowCount() const { return identity_ ? baseRows_ : int(rows_.size()); }
    // Every base row in order with nothing replaced: cells may be read straight from the base.
    bool plain() const { return identity_ && overlay_.empty(); }
    // The base row a shown row is, or -1 - k for the k-th inserted row.
    int source(int row) const { return identity_ ? row : rows_[size_t(row)]; }
    // The row's own data when it replaces a base row or was inserted; null otherwise.
    const RowData* held(int row) const;

    void store(int row, RowData data); // replaces what the row shows
    void insert(int position, RowData data);
    void remove(int row);

private:
    void materialize(); // from identity to an index of row numbers

    int baseRows_ = 0;
    bool identity_ = true;                     // shown row n is base row n
    std::vector<int> rows_;                    // otherwise: shown row -> source
    std::vector<RowData> extras_;              // inserted rows: source -1 - k
    std::unordered_map<int, RowData> overlay_; // base rows replaced by a write or re-read
};

// The row in edit or insert: its cells, the ones assigned since the edit began (links and the
// new-record hook included), and whether the user changed anything.
struct EditBuffer {
    RowData cells;
    std::vector<char> assigned;
    bool modified = false;
    int prevCurrent = -1; // where the cursor was before an insert

    void start(RowData row) {
        assigned.assign(row.size(), 0);
        cells = std::move(row);
        modified = false;
    }
    void clear() {
        cells.clear();
        assigned.clear();
        modified = false;
    }
    bool isAssigned(int f) const {
        return f >= 0 && size_t(f) < assigned.size() && assigned[size_t(f)];
    }
    void assign(int f, Cell value) {
        cells[size_t(f)] = std::move(value);
        assigned[size_t(f)] = 1;
    }
};

} // namespace jov::db
