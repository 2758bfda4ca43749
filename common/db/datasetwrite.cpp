// The dataset's writes: the table it writes and the key its rows are found by (catalogue look-up
// through TableCatalog, key choice through tablekeys.h), post, delete and re-reading a row, the
// statements built by rowwriter.h.

#include "common/db/dataset_p.h"

namespace jov::db {

// --- the update table and its keys ---------------------------------------------------------

void Dataset::Impl::loadTable() {
    if (table.loaded)
        return;
    if (q->updateTable_.isEmpty())
        throw DbError(QStringLiteral("Cannot modify a read-only dataset"));
    table = TableCatalog::load(*conn(), q->updateTable_);
    attrValid = false;
}

void Dataset::Impl::mapColumns() {
    if (attrValid)
        return;
    loadTable();
    attr = QVector<QByteArray>(width());
    for (int f = 0; f < width(); ++f) {
        const int c = col[f];
        const unsigned origin = res.columnTable(c);
        if (origin == table.oid && res.columnTableColumn(c) > 0)
            attr[f] = table.byNumber.value(res.columnTableColumn(c));
        else if (origin == 0)
            attr[f] = table.byLowerName.value(res.columnName(c).toLower());
    }
    attrValid = true;
}

// The slot of a table column (by the result's column origin), -1 when the result lacks it.
int Dataset::Impl::slotOfColumn(const QString& column) const {
    const QByteArray name = column.toUtf8();
    for (int f = 0; f < attr.size(); ++f)
        if (attr[f] == name)
            return f;
    return -1;
}

// The slot of a name: a declared field, else a hidden column of the result.
int Dataset::Impl::slotOfName(const QString& name) const {
    const int f = q->fieldIndex(name);
    if (f >= 0 && f < declared())
        return f;
    const QByteArray n = name.toUtf8();
    for (int h = 0; h < hiddenNames.size(); ++h)
        if (hiddenNames[h] == n)
            return declared() + h;
    return -1;
}

// The key rows are written and found by, as slots: the update table's primary key, else one
// of its unique keys, whose columns the result holds; else, when asked for, the whole content
// of a row of a table without keys; else the key fields set on the dataset. Throws when there
// is none, so the rows can be read but not changed.
QVector<int> Dataset::Impl::keyIndexes() {
    contentKey = false;
    if (!q->updateTable_.isEmpty()) {
        mapColumns();
        const auto slotOf = [this](const std::string& column) {
            return slotOfColumn(QString::fromStdString(column));
        };
        if (const auto key = chooseRowKey(table.keys, slotOf, q->keylessRowsByContent_)) {
            contentKey = key->byContent;
            return QVector<int>(key->fieldSlots.begin(), key->fieldSlots.end());
        }
    }
    if (q->keyFields_.isEmpty())
        throw DbError(QStringLiteral("Table '%1' has no primary key or unique key among the "
                                     "columns read, so its rows can only be read")
                          .arg(q->updateTable_));
    QVector<int> out;
    for (const QString& k : q->keyFields_) {
        int f = q->updateTable_.isEmpty() ? -1 : slotOfColumn(k);
        if (f < 0)
            f = slotOfName(k);
        if (f < 0)
            throw DbError(QStringLiteral("Key field '%1' not found").arg(k));
        out << f;
    }
    return out;
}

// The table column a key slot is written as.
QByteArray Dataset::Impl::keyColumn(int f) const {
    if (f < attr.size() && !attr[f].isEmpty())
        return attr[f];
    return f < declared() ? q->fields_[f].name.toUtf8() : hiddenNames[f - declared()];
}

std::vector<ColumnValue> Dataset::Impl::keyOf(const QVector<int>& keys, const RowData& row,
                                              bool resultColumns) const {
    std::vector<ColumnValue> out;
    out.reserve(size_t(keys.size()));
    for (int f : keys)
        out.push_back({(resultColumns ? res.columnName(col[f]) : keyColumn(f)).toStdString(),
                       &row[size_t(f)]});
    return out;
}

PgResult Dataset::Impl::execute(const RowStatement& s, QVariantList values) const {
    for (const auto& v : s.values)
        values << (v ? QVariant::fromValue(RawText{QByteArray::fromStdString(*v)}) : QVariant());
    return conn()->execPositional(QByteArray::fromStdString(s.sql), values);
}

// The row as the query shows it, read by key: the query's own text restricted to the key.
// Returns false when the row is not there; throws when the query cannot be wrapped so.
bool Dataset::Impl::reread(RowData& row, const QVector<int>& keys) {
    const RowStatement s = selectFromQuery(q->sql_.body().toStdString(), int(bound.size()),
                                           keyOf(keys, row, true), contentKey);
    const PgResult r = execute(s, bound);
    if (r.rows() == 0)
        return false;
    for (int f = 0; f < width(); ++f) {
        const int c = r.columnIndex(res.columnName(col[f]));
        if (c < 0)
            continue;
        Cell& cell = row[size_t(f)];
        cell.null = r.isNullValue(0, c);
        cell.text = cell.null ? std::string() : std::string(r.value(0, c), size_t(r.length(0, c)));
    }
    return true;
}

// Merges the first row of a result of the update table into row.
void Dataset::Impl::mergeTableRow(RowData& row, const PgResult& r) const {
    for (int f = 0; f < width(); ++f) {
        if (attr[f].isEmpty())
            continue;
        const int c = r.columnIndex(attr[f]);
        if (c < 0)
            continue;
        Cell& cell = row[size_t(f)];
        cell.null = r.isNullValue(0, c);
        cell.text = cell.null ? std::string() : std::string(r.value(0, c), size_t(r.length(0, c)));
    }
}

// --- the dataset's writes --------------------------------------------------------------------

QStringList Dataset::keyFields() const {
    if (!isOpen()) {
        if (!keyFields_.isEmpty() || updateTable_.isEmpty() || !conn_)
            return keyFields_;
        d->loadTable();
        return d->table.primaryKey;
    }
    if (!updateTable_.isEmpty())
        d->mapColumns(); // a failing catalogue query is a failure, not "no key"
    QStringList out;
    try {
        for (int f : d->keyIndexes())
            out << QString::fromUtf8(d->keyColumn(f));
    } catch (const DbError&) {
        out.clear();
    }
    return out;
}

void Dataset::refreshRecord() {
    if (!isOpen() || current_ < 0)
        return;
    d->leaveRow();
    if (current_ < 0)
        return;
    const QVector<int> keys = d->keyIndexes();
    RowData row = d->rowData(current_);
    bool found = false;
    try {
        found = d->reread(row, keys);
    } catch (const DbError&) {
        if (updateTable_.isEmpty())
            throw;
        // The query cannot be restricted so: read the table's row.
        d->mapColumns();
        const PgResult r = d->execute(
            selectRow(d->table.name.toStdString(), d->keyOf(keys, row, false), d->contentKey));
        found = r.rows() > 0;
        if (found)
            d->mergeTableRow(row, r);
    }
    if (!found)
        throw DbError(QStringLiteral("Record not found"));
    d->rows.store(current_, std::move(row));
    emit rowChanged(current_);
    d->notifyDetails(false);
}

void Dataset::post() {
    if (!d->editing())
        return;
    if (beforePost)
        beforePost(*this);
    if (!d->editing())
        return;
    for (int f = 0; f < fields_.size(); ++f)
        if (fields_[f].required && d->edit.cells[size_t(f)].null)
            throw DbError(QStringLiteral("Field '%1' must have a value").arg(fields_[f].name));

    d->mapColumns();
    RowData row = d->edit.cells;
    const bool inserting = state_ == State::Insert;
    QVector<int> keys;
    if (!inserting) {
        keys = d->keyIndexes();
    } else {
        try { // a new row needs its key only to be read back
            keys = d->keyIndexes();
        } catch (const DbError&) {
        }
    }
    const std::string table = d->table.name.toStdString();
    std::optional<RowStatement> write;
    if (inserting) {
        std::vector<ColumnValue> columns; // only the columns assigned since insert()
        for (int f = 0; f < fields_.size(); ++f)
            if (d->edit.isAssigned(f) && d->writable(f))
                columns.push_back({d->attr[f].toStdString(), &row[size_t(f)]});
        write = insertRow(table, columns);
    } else {
        const RowData stored = d->rowData(current_, false);
        std::vector<ColumnValue> sets; // only the columns changed
        for (int f = 0; f < fields_.size(); ++f) {
            const Cell& now = row[size_t(f)];
            const Cell& was = stored[size_t(f)];
            if (!d->edit.isAssigned(f) || !d->writable(f) ||
                (now.null == was.null && now.text == was.text))
                continue;
            sets.push_back({d->attr[f].toStdString(), &now});
        }
        if (!sets.empty())
            write = updateRow(table, sets, d->keyOf(keys, stored, false), d->contentKey);
    }
    if (write) {
        const PgResult r = d->execute(*write);
        if (r.rows() == 0)
            throw DbError(QStringLiteral("Record not found or changed by another user"));
        d->mergeTableRow(row, r);
        // Joined and computed columns: the query's own text restricted to the written key.
        bool derived = false;
        for (int f = 0; f < fields_.size() && !derived; ++f)
            derived = d->attr[f].isEmpty();
        if (derived && !keys.isEmpty()) {
            try {
                d->reread(row, keys);
            } catch (const DbError&) {
                // The row is written; it shows what RETURNING gave.
            }
        }
        d->rows.store(current_, std::move(row)); // an edit that wrote nothing keeps the row
    }
    d->edit.clear();
    state_ = State::Browse;
    emit rowChanged(current_);
    emit stateChanged(State::Browse);
    d->notifyDetails(false);
    if (afterPost)
        afterPost(*this);
}

void Dataset::deleteRecord() {
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (!isOpen() || current_ < 0)
        return;
    if (state_ == State::Edit)
        cancel();
    for (const auto& link : d->details)
        if (link && link->detail_)
            link->detail_->d->leaveRow();
    d->mapColumns();
    const QVector<int> keys = d->keyIndexes();
    const RowData row = d->rowData(current_);
    d->execute(deleteRow(d->table.name.toStdString(), d->keyOf(keys, row, false), d->contentKey));
    const int at = current_;
    d->removeVisible(at);
    d->setCurrent(qMin(at, rowCount() - 1));
}

} // namespace jov::db
