// The master-detail link: a detail's parameters and rows follow its master's current row.

#include "common/db/masterdetail.h"

#include "common/db/dataset_p.h"

#include <cstring>

namespace jov::db {

// --- the detail's side -----------------------------------------------------------------------

Dataset* Dataset::Impl::masterOf() const {
    return master && master->master_ ? master->master_.data() : nullptr;
}

// Detail parameters named after master fields take the master row's values. Returns false
// when the detail can hold no rows (no master row, or only null link values).
bool Dataset::Impl::takeMasterValues() {
    Dataset* m = masterOf();
    if (!m)
        return true;
    const bool hasRow = m->isOpen() && m->currentRow() >= 0;
    for (const QString& p : q->sql_.parameterNames()) {
        const int mf = m->fieldIndex(p);
        if (mf < 0)
            continue;
        q->params_[p] = hasRow ? rawParam(m->d->cellCopy(m->currentRow(), mf)) : QVariant();
    }
    if (!hasRow)
        return false;
    // A null link value matches no detail row.
    for (const auto& pr : master->pairs_) {
        const int mf = m->fieldIndex(pr.first);
        if (mf >= 0 && m->isNull(m->currentRow(), mf))
            return false;
    }
    return true;
}

QVector<QByteArray> Dataset::Impl::masterLinkValues(const MasterDetailLink* link) const {
    QVector<QByteArray> out;
    const int row = q->currentRow();
    for (const auto& pr : link->pairs_) {
        const int f = q->fieldIndex(pr.first);
        if (row >= 0 && f >= 0) {
            const CellRef c = cell(row, f);
            out << (c.null ? QByteArray() : QByteArray(c.text, c.length));
        } else {
            out << QByteArray();
        }
    }
    return out;
}

// Rows of the detail that match the master's link values.
void Dataset::Impl::applyLinkFilter(bool noRows) {
    Dataset* m = masterOf();
    if (!m)
        return;
    if (noRows) {
        rows.showNone();
        return;
    }
    QVector<QPair<int, int>> pairs; // detail field, master field
    for (const auto& pr : master->pairs_) {
        const int df = q->fieldIndex(pr.second);
        const int mf = m->fieldIndex(pr.first);
        if (df >= 0 && mf >= 0)
            pairs << qMakePair(df, mf);
    }
    if (pairs.isEmpty())
        return;
    const int mrow = m->currentRow();
    std::vector<int> keep;
    const int n = res.rows();
    for (int r = 0; r < n; ++r) {
        bool match = true;
        for (const auto& p : pairs) {
            const CellRef dc = stored(r, p.first);
            const CellRef mc = m->d->cell(mrow, p.second);
            if (dc.null || mc.null) {
                match = false;
            } else if (dc.length != mc.length ||
                       std::memcmp(dc.text, mc.text, size_t(dc.length)) != 0) {
                // Same value in another text form (a date against a timestamp, ...).
                match = q->value(r, p.first) == m->value(mrow, p.second);
            }
            if (!match)
                break;
        }
        if (match)
            keep.push_back(r);
    }
    if (int(keep.size()) != n) // a row index only when rows were dropped
        rows.keep(std::move(keep));
}

// --- the master's side -----------------------------------------------------------------------

void Dataset::Impl::notifyDetails(bool force) {
    const auto links = details; // a re-run may add or drop links
    for (const auto& link : links)
        if (link)
            link->masterMoved(force);
}

// --- the link --------------------------------------------------------------------------------

MasterDetailLink::MasterDetailLink(Dataset* master, Dataset* detail, const Pairs& pairs,
                                   QObject* parent)
    : QObject(parent), master_(master), detail_(detail), pairs_(pairs) {
    master->d->details.append(this);
    detail->d->master = this;
    lastValues_ = master->d->masterLinkValues(this);
    if (detail->isOpen())
        masterMoved(true);
}

MasterDetailLink::~MasterDetailLink() {
    if (master_)
        master_->d->details.removeAll(this);
    if (detail_ && detail_->d->master == this)
        detail_->d->master = nullptr;
}

void MasterDetailLink::masterMoved(bool force) {
    if (!master_ || !detail_)
        return;
    const QVector<QByteArray> now = master_->d->masterLinkValues(this);
    if (!force && !stale_ && now == lastValues_)
        return;
    lastValues_ = now;
    if (!detail_->isOpen())
        return;
    detail_->d->leaveRow();
    try {
        detail_->d->run(0);
    } catch (...) {
        // The rows of the master row just left must not stay under the new one: the detail
        // shows none until a re-run for the master's row succeeds.
        stale_ = true;
        detail_->d->showNoRows();
        throw;
    }
}

} // namespace jov::db
