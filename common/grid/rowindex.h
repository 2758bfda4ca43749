#pragma once

// The grid's rows as an index of row numbers over the data, which stays where it is: the
// order (counting-sort passes over column ranks), the rows that pass the filter, the groups
// over them, the rows a grouped view shows, and sums over them. No Qt here.

#include "common/grid/bigvector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jov::grid {

class RowIndex {
public:
    // A sort key: each row's rank in a column (0 .. count - 1).
    struct SortKey {
        const int32_t* rank;
        int32_t count;
        bool descending;
    };
    struct Group {
        int level, parent;
        int begin, end; // range in rows()
        int subtreeEnd; // the index after its last descendant in groups()
        bool expanded;
    };

    // --- order and filter ----------------------------------------------------------------------
    // Every row of count in the order of keys, the first key deciding first; equal rows keep
    // their natural order. No keys: the natural order.
    void setOrder(int count, const std::vector<SortKey>& keys);
    // The rows (in order) whose bit is set in every pass; pinned passes whatever they say.
    void filter(int count, const std::vector<const uint64_t*>& passes, int pinned);
    const BigVector<int>& rows() const { return rows_; }
    int size() const { return int(rows_.size()); }
    int at(int index) const { return rows_[size_t(index)]; }
    // For rows coming and going in the data: row numbers from `from` on move by `by`; the
    // index of a row (-1 when not shown); a row put in or taken out at an index.
    void shiftRows(int from, int by);
    int find(int row) const;
    void insertAt(size_t index, int row);
    void eraseAt(size_t index);

    // --- groups --------------------------------------------------------------------------------
    // Groups over rows() by the ranks of the group columns, outermost first. The rows are in
    // group order already (the group columns lead the sort keys).
    void group(const std::vector<const int32_t*>& levels, bool expanded);
    void ungroup();
    bool isGrouped() const { return grouped_; }
    int levels() const { return levels_; }
    const std::vector<Group>& groups() const { return groups_; }
    Group& groupAt(int g) { return groups_[size_t(g)]; }

    // --- the grouped view ----------------------------------------------------------------------
    // View rows: >= 0 an index in rows(); -(2g + 1) group g's header, -(2g + 2) its footer.
    void makeView(bool footers, bool footersAlways);
    void appendGroup(int g, bool footers, bool footersAlways, BigVector<int>& out) const;
    const BigVector<int>& view() const { return view_; }
    BigVector<int>& view() { return view_; }
    int viewSize() const { return grouped_ ? int(view_.size()) : int(rows_.size()); }
    // The data row of a view row, -1 for a group row.
    int dataRow(int viewRow) const {
        if (!grouped_)
            return rows_[size_t(viewRow)];
        const int v = view_[size_t(viewRow)];
        return v >= 0 ? rows_[size_t(v)] : -1;
    }
    // The groups holding index in rows(), from the outside in.
    std::vector<int> groupsHolding(int index) const;
    // The view row of a group's header, -1 when it is not shown.
    int headerRow(int g) const;

    // --- positions -----------------------------------------------------------------------------
    // Made again on demand after any change above.
    void forgetPositions() { positionsValid_ = false; }
    int indexOf(int row, int count) const;     // index in rows(), -1 when filtered out
    int viewRowOf(int index, int count) const; // -1 when inside collapsed groups

    // --- sums ----------------------------------------------------------------------------------
    // values[row] over rows(), compensated; NaN (an empty cell) adds nothing.
    double sum(const double* values) const;
    // Into out[g * stride] for every group: leaf groups from their rows, the others from
    // their children.
    void groupSums(const double* values, double* out, size_t stride) const;

private:
    void ensurePositions(int count) const;

    BigVector<int> perm_; // every row in display order (empty: natural order)
    BigVector<int> rows_; // rows passing the filter, in display order
    std::vector<Group> groups_;
    int levels_ = 0;
    bool grouped_ = false;
    BigVector<int> view_;

    mutable bool positionsValid_ = false;
    mutable BigVector<int> rowsPos_; // row -> index in rows_, -1 when filtered out
    mutable BigVector<int> viewPos_; // index in rows_ -> view row, -1 when collapsed
};

} // namespace jov::grid
