/*
 * Maps visible rows to their data: each is either a base row, by index, or an inserted row in
 * extras_. While identity_ is set no map is kept and visible row i is base row i; insert and
 * remove build the explicit map first. Edits to base rows sit in overlay_, keyed by base index,
 * and keep reaches them after filtering.
 */
#include "common/db/rowstore.h"

namespace jov::db {

void RowStore::reset(int baseRows) {
    baseRows_ = baseRows;
    identity_ = true;
    rows_.clear();
    extras_.clear();
    overlay_.clear();
}

void RowStore::showNone() {
    identity_ = false;
    rows_.clear();
    extras_.clear();
    overlay_.clear();
}

void RowStore::keep(std::vector<int> baseRows) {
    rows_ = std::move(baseRows);
    identity_ = false;
}

// Null means the row holds no edit and its base row is to be read.
const RowData* RowStore::held(int row) const {
    const int src = source(row);
    if (src < 0)
        return &extras_[size_t(-src - 1)];
    if (overlay_.empty())
        return nullptr;
    const auto it = overlay_.find(src);
    return it == overlay_.end() ? nullptr : &it->second;
}

void RowStore::store(int row, RowData data) {
    const int src = source(row);
    if (src < 0)
        extras_[size_t(-src - 1)] = std::move(data);
    else
        overlay_[src] = std::move(data);
}

void RowStore::materialize() {
    if (!identity_)
        return;
    rows_.resize(size_t(baseRows_));
    for (int i = 0; i < baseRows_; ++i)
        rows_[size_t(i)] = i;
    identity_ = false;
}

void RowStore::insert(int position, RowData data) {
    materialize();
    extras_.push_back(std::move(data));
    // Inserted rows enter as negative values (-1 for extras_[0]) so they never clash with base
    // indices; three base rows give {0, 1, 2}, and inserting at 1 gives {0, -1, 1, 2}.
    rows_.insert(rows_.begin() + position, -int(extras_.size()));
}

void RowStore::remove(int row) {
    materialize();
    const int src = rows_[size_t(row)];
    rows_.erase(rows_.begin() + row);
    if (src >= 0)
        overlay_.erase(src);
    else
        extras_[size_t(-src - 1)] = RowData();
}

} // namespace jov::db
