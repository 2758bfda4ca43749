// The dataset's cursor and its edit buffer: moving between rows (leaving an edit the way a
// grid expects), edit, insert, values typed, cancel. The rows and the buffer are rowstore.h's.

#include "common/db/dataset_p.h"

#include "common/db/pgvalue.h"

namespace jov::db {

// Details leave their rows first, so a detail's pending edit is posted or cancelled while the
// master still stands on its row. A post that throws stops here with the row still in its edit or
// insert state, and the caller's move goes no further.
void Dataset::Impl::leaveRow() {
    for (const auto& link : details)
        if (link && link->detail_)
            link->detail_->d->leaveRow();
    if (editing()) {
        if (edit.modified)
            q->post();
        else
            q->cancel();
    }
}

// This neither clamps nor leaves the row; callers have already done both. Passing true makes the
// details follow the new row even when the master's link values read the same.
void Dataset::Impl::setCurrent(int row) {
    q->current_ = row;
    emit q->currentRowChanged(row);
    notifyDetails(true);
}

void Dataset::Impl::startInsert(int position) {
    if (!q->isOpen())
        throw DbError(QStringLiteral("Dataset is not open"));
    leaveRow();
    // A position past the end becomes an append: with 5 rows, position 7 inserts at 5.
    position = qBound(0, position, rowCount());
    const int before = q->current_;
    // The row starts all null; linked fields get the master's server text, and marking them
    // assigned makes post() write them.
    RowData fresh(static_cast<size_t>(width()));
    std::vector<char> linked(size_t(width()), 0);
    // Linked fields take the master's values at once, before any check.
    if (Dataset* m = masterOf(); m && m->isOpen() && m->currentRow() >= 0) {
        for (const auto& pr : master->pairs_) {
            const int df = q->fieldIndex(pr.second);
            const int mf = m->fieldIndex(pr.first);
            if (df >= 0 && mf >= 0) {
                fresh[size_t(df)] = m->d->cellCopy(m->currentRow(), mf);
                linked[size_t(df)] = 1;
            }
        }
    }
    emit q->rowAboutToBeInserted(position);
    // The stored row stays empty while inserting, because cell() shows the edit buffer for the
    // current row.
    rows.insert(position, RowData(static_cast<size_t>(width())));
    edit.start(std::move(fresh));
    edit.assigned = std::move(linked);
    edit.prevCurrent = before;
    q->state_ = State::Insert;
    q->current_ = position;
    emit q->rowInserted(position);
    emit q->stateChanged(State::Insert);
    emit q->currentRowChanged(position);
    notifyDetails(true);
    // The hook may post or cancel. When it does not, its values are not counted as the user's
    // changes, so leaving the row untouched still drops it.
    if (q->onNewRecord && q->state_ == State::Insert) {
        q->onNewRecord(*q);
        if (q->state_ == State::Insert)
            edit.modified = false;
    }
}

void Dataset::Impl::removeVisible(int row) {
    emit q->rowAboutToBeRemoved(row);
    rows.remove(row);
    emit q->rowRemoved(row);
}

// --- navigation ------------------------------------------------------------------------------

int Dataset::rowCount() const {
    return d->rowCount();
}

void Dataset::setCurrentRow(int row) {
    if (!isOpen())
        return;
    // On an empty dataset every target clamps to -1.
    row = qBound(rowCount() ? 0 : -1, row, rowCount() - 1);
    if (row == current_)
        return;
    // Leaving an untouched new row removes it: the target moves up with the rows below it.
    const bool newRowGoes = state_ == State::Insert && !d->edit.modified;
    const int from = current_;
    d->leaveRow();
    // Example: an untouched new row at 2, target 5. The removal shifts the old row 5 to 4, so the
    // cursor goes to 4.
    if (newRowGoes && state_ == State::Browse && row > from)
        --row;
    row = qBound(rowCount() ? 0 : -1, row, rowCount() - 1);
    if (row != current_)
        d->setCurrent(row);
}

void Dataset::first() {
    setCurrentRow(0);
}
void Dataset::last() {
    setCurrentRow(rowCount() - 1);
}
void Dataset::next() {
    setCurrentRow(current_ + 1);
}
void Dataset::prior() {
    setCurrentRow(qMax(0, current_ - 1));
}

// --- editing ---------------------------------------------------------------------------------

void Dataset::edit() {
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    if (!isOpen())
        throw DbError(QStringLiteral("Dataset is not open"));
    // With no current row there is nothing to edit, so editing starts a new row at the end.
    if (current_ < 0) {
        append();
        return;
    }
    d->edit.start(d->rowData(current_));
    state_ = State::Edit;
    emit stateChanged(State::Edit);
}

void Dataset::insert() {
    d->startInsert(current_ < 0 ? 0 : current_);
}

void Dataset::append() {
    d->startInsert(rowCount());
}

void Dataset::setValue(const QString& name, const QVariant& value) {
    const int f = fieldIndex(name);
    if (f < 0)
        throw fieldNotFound(name);
    setValue(current_, f, value);
}

void Dataset::setValue(int row, int f, const QVariant& value) {
    if (f < 0 || f >= fields_.size())
        throw DbError(QStringLiteral("Field %1 not found").arg(f));
    // Moving may post or cancel another row's pending edit before this value is set.
    if (row != current_ && row >= 0)
        setCurrentRow(row);
    bool null = true;
    // The value is converted before edit(), so an invalid value throws without starting an edit.
    QByteArray text = pgvalue::toCellText(fields_[f].type, d->colType.value(f), value, &null);
    edit();
    // The row counts as modified even when the value equals the old one; post() still skips
    // unchanged columns on update.
    d->edit.assign(f, Cell{null ? std::string() : text.toStdString(), null});
    d->edit.modified = true;
    emit rowChanged(current_);
    d->notifyDetails(false);
}

bool Dataset::isModified(int f) const {
    return d->editing() && d->edit.isAssigned(f);
}

bool Dataset::isModified() const {
    return d->editing() && d->edit.modified;
}

void Dataset::cancel() {
    if (state_ == State::Edit) {
        d->edit.clear();
        state_ = State::Browse;
        emit rowChanged(current_);
        emit stateChanged(State::Browse);
        d->notifyDetails(false);
    } else if (state_ == State::Insert) {
        const int row = current_;
        const int back0 = d->edit.prevCurrent;
        d->edit.clear();
        state_ = State::Browse;
        d->removeVisible(row);
        // For insert() the previous row equals the inserted position and returns to its old index.
        // For append() it sits above and is unchanged. If it is out of range, the nearest row is
        // used instead.
        int back = back0;
        if (back > row)
            --back;
        if (back < 0 || back >= rowCount())
            back = qMin(row, rowCount() - 1);
        current_ = back;
        emit stateChanged(State::Browse);
        emit currentRowChanged(current_);
        d->notifyDetails(true);
    }
}

} // namespace jov::db
