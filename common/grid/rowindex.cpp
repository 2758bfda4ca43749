/*
 * Keeps the grid's displayed rows as indexes into data that never moves: setOrder builds a full
 * permutation from rank arrays, filter keeps the passing rows of that permutation in rows_, and
 * group splits rows_ into nested groups stored parent-before-children. makeView then flattens the
 * expanded groups into view rows, with negative codes for headers and footers. Every change clears
 * positionsValid_, and the reverse maps (row to index, index to view row) are rebuilt lazily by
 * ensurePositions on the next lookup. Sums use compensated addition.
 */
#include "common/grid/rowindex.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace jov::grid {

namespace {

// Compensated summation, so that a million amounts add up to what a person would get.
struct Sum {
    double s = 0, c = 0;
    void add(double v) {
        const double t = s + v;
        // Neumaier step: the low bits lost from the smaller addend are kept in c. With s = 1e16
        // and v = 1, t rounds to 1e16 and c gains (1e16 - 1e16) + 1 = 1.
        c += std::fabs(s) >= std::fabs(v) ? (s - t) + v : (v - t) + s;
        s = t;
    }
    double value() const { return s + c; }
};

} // namespace

// --- order and filter --------------------------------------------------------------------------

void RowIndex::setOrder(int count, const std::vector<SortKey>& keys) {
    perm_.clear();
    if (keys.empty() || count == 0)
        return;
    perm_.resize(size_t(count));
    std::iota(perm_.begin(), perm_.end(), 0);
    BigVector<int> tmp(static_cast<size_t>(count));
    BigVector<int> counts;
    // Least significant key first; each pass is a stable counting sort on the key's ranks, so
    // equal rows keep their order.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const int32_t* rank = it->rank;
        const int32_t top = it->count - 1;
        const bool desc = it->descending;
        // One extra slot so that, after the prefix sum, counts[k] is the first output slot for key
        // k. Descending maps rank to top - rank, so with count 3 rank 2 sorts first as 0.
        counts.assign(size_t(top) + 2, 0);
        for (int r : perm_)
            ++counts[size_t(desc ? top - rank[r] : rank[r]) + 1];
        for (size_t i = 1; i < counts.size(); ++i)
            counts[i] += counts[i - 1];
        for (int r : perm_)
            tmp[size_t(counts[size_t(desc ? top - rank[r] : rank[r])]++)] = r;
        // tmp now holds the previous order, but the next pass writes every one of its slots.
        perm_.swap(tmp);
    }
}

void RowIndex::filter(int count, const std::vector<const uint64_t*>& passes, int pinned) {
    rows_.clear();
    rows_.reserve(size_t(count));
    // A row failing any pass still counts when it is the pinned row; pass -1 to pin none.
    auto passing = [&](int r) {
        // Row r's bit is bit r & 63 of word r >> 6; row 70 is bit 6 of word 1.
        for (const uint64_t* bits : passes)
            if (!((bits[size_t(r) >> 6] >> (r & 63)) & 1))
                return r == pinned;
        return true;
    };
    if (perm_.empty()) {
        for (int r = 0; r < count; ++r)
            if (passing(r))
                rows_.push_back(r);
    } else {
        for (int r : perm_)
            if (passing(r))
                rows_.push_back(r);
    }
    positionsValid_ = false;
}

void RowIndex::shiftRows(int from, int by) {
    for (int& x : rows_)
        if (x >= from)
            x += by;
    positionsValid_ = false;
}

int RowIndex::find(int row) const {
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    return it == rows_.end() ? -1 : int(it - rows_.begin());
}

void RowIndex::insertAt(size_t index, int row) {
    rows_.insert(rows_.begin() + std::ptrdiff_t(index), row);
    positionsValid_ = false;
}

void RowIndex::eraseAt(size_t index) {
    rows_.erase(rows_.begin() + std::ptrdiff_t(index));
    positionsValid_ = false;
}

// --- groups ------------------------------------------------------------------------------------

void RowIndex::ungroup() {
    groups_.clear();
    grouped_ = false;
    levels_ = 0;
    view_.clear();
    positionsValid_ = false;
}

void RowIndex::group(const std::vector<const int32_t*>& rk, bool expanded) {
    ungroup();
    const int k = int(rk.size());
    if (k == 0)
        return;
    grouped_ = true;
    levels_ = k;
    std::vector<int> open(size_t(k), -1);
    // Closes every open group from level `from` inward at rows_ index `at`. Their descendants are
    // already pushed, so groups_.size() is the subtree end.
    auto close = [&](int from, int at) {
        for (int lev = k - 1; lev >= from; --lev) {
            if (open[size_t(lev)] < 0)
                continue;
            Group& g = groups_[size_t(open[size_t(lev)])];
            g.end = at;
            g.subtreeEnd = int(groups_.size());
            open[size_t(lev)] = -1;
        }
    };
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int r = rows_[i];
        int l = 0;
        if (i > 0) {
            const int prev = rows_[i - 1];
            // l becomes the outermost level whose rank differs from the previous row. Equal at all
            // k levels means the row stays in the current leaf group.
            while (l < k && rk[size_t(l)][r] == rk[size_t(l)][prev])
                ++l;
            if (l == k)
                continue;
        }
        close(l, int(i));
        for (int lev = l; lev < k; ++lev) {
            // Opens a group at each level from l inward, each under the group still open one level
            // out. With k = 2 and only level 1 changing, the level-0 group stays open and gains a
            // new child.
            groups_.push_back({lev, lev ? open[size_t(lev) - 1] : -1, int(i), int(i), 0, expanded});
            open[size_t(lev)] = int(groups_.size()) - 1;
        }
    }
    close(0, int(rows_.size()));
}

void RowIndex::appendGroup(int g, bool footers, bool footersAlways, BigVector<int>& out) const {
    const Group& gr = groups_[size_t(g)];
    out.push_back(-(2 * g + 1));
    if (gr.expanded) {
        if (gr.level < levels_ - 1) {
            // Children follow their parent, so jumping by subtreeEnd visits only the direct
            // children.
            for (int c = g + 1; c < gr.subtreeEnd; c = groups_[size_t(c)].subtreeEnd)
                appendGroup(c, footers, footersAlways, out);
        } else {
            // Leaf groups put rows_ indexes into the view, not data row numbers.
            for (int i = gr.begin; i < gr.end; ++i)
                out.push_back(i);
        }
    }
    // Collapsed groups get a footer only when footersAlways is set.
    if (footers && (gr.expanded || footersAlways))
        out.push_back(-(2 * g + 2));
}

void RowIndex::makeView(bool footers, bool footersAlways) {
    view_.clear();
    positionsValid_ = false;
    if (!grouped_)
        return;
    // At most one header and one footer per group, plus every row.
    view_.reserve(rows_.size() + groups_.size() * 2);
    for (int g = 0; g < int(groups_.size()); g = groups_[size_t(g)].subtreeEnd)
        appendGroup(g, footers, footersAlways, view_);
}

std::vector<int> RowIndex::groupsHolding(int index) const {
    std::vector<int> path;
    int g = 0;
    while (g < int(groups_.size())) {
        const Group& gr = groups_[size_t(g)];
        // Inside this group: step into its first child; otherwise skip its whole subtree. The path
        // ends when the index matches nothing further in.
        if (index >= gr.begin && index < gr.end) {
            path.push_back(g);
            ++g; // its first child
        } else {
            g = gr.subtreeEnd;
        }
    }
    return path;
}

int RowIndex::headerRow(int g) const {
    const auto it = std::find(view_.begin(), view_.end(), -(2 * g + 1));
    return it == view_.end() ? -1 : int(it - view_.begin());
}

// --- positions ---------------------------------------------------------------------------------

void RowIndex::ensurePositions(int count) const {
    // A different count rebuilds too, since rowsPos_ is sized by it.
    if (positionsValid_ && rowsPos_.size() == size_t(count))
        return;
    rowsPos_.assign(size_t(count), -1);
    for (size_t i = 0; i < rows_.size(); ++i)
        if (size_t(rows_[i]) < rowsPos_.size())
            rowsPos_[size_t(rows_[i])] = int(i);
    viewPos_.clear();
    if (grouped_) {
        // Indexes inside collapsed groups never appear in view_ and stay -1.
        viewPos_.assign(rows_.size(), -1);
        for (size_t v = 0; v < view_.size(); ++v)
            if (view_[v] >= 0)
                viewPos_[size_t(view_[v])] = int(v);
    }
    positionsValid_ = true;
}

int RowIndex::indexOf(int row, int count) const {
    ensurePositions(count);
    return row >= 0 && row < int(rowsPos_.size()) ? rowsPos_[size_t(row)] : -1;
}

int RowIndex::viewRowOf(int index, int count) const {
    ensurePositions(count);
    // Ungrouped, view rows and rows_ indexes coincide.
    if (index < 0 || !grouped_)
        return index;
    return viewPos_[size_t(index)];
}

// --- sums --------------------------------------------------------------------------------------

double RowIndex::sum(const double* values) const {
    // Four compensated sums side by side, so that the additions do not wait on each other;
    // an empty cell (NaN) adds nothing.
    Sum lane[4];
    const size_t n = rows_.size();
    const int* rows = rows_.data();
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; ++l) {
            const double v = values[rows[i + size_t(l)]];
            // v == v is false only for NaN.
            lane[l].add(v == v ? v : 0.0);
        }
    for (; i < n; ++i)
        if (const double v = values[rows[i]]; v == v)
            lane[0].add(v);
    Sum total;
    // Both parts of each lane are added, so no lane's correction is lost.
    for (const Sum& l : lane) {
        total.add(l.s);
        total.add(l.c);
    }
    return total.value();
}

void RowIndex::groupSums(const double* values, double* out, size_t stride) const {
    const int leaf = levels_ - 1;
    for (size_t g = 0; g < groups_.size(); ++g) {
        // Non-leaf groups start at zero and are filled from their children below.
        out[g * stride] = 0;
        if (groups_[g].level != leaf)
            continue;
        Sum s;
        for (int i = groups_[g].begin; i < groups_[g].end; ++i)
            if (const double v = values[rows_[size_t(i)]]; !std::isnan(v))
                s.add(v);
        out[g * stride] = s.value();
    }
    // Children stand after their parent: going backwards, each group is complete before it
    // is added to its parent.
    for (size_t g = groups_.size(); g-- > 0;)
        if (groups_[g].parent >= 0)
            out[size_t(groups_[g].parent) * stride] += out[g * stride];
}

} // namespace jov::grid
