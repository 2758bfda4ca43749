#include "common/db/dataset.h"

#include "common/db/pgvalue.h"
#include "common/db/textarray.h"

#include <QHash>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <libpq-fe.h>
#include <limits>
#include <unordered_map>
#include <vector>

namespace jov::db {

namespace {

struct Cell {
    QByteArray text; // the server's text form
    bool null = true;
};
using RowData = std::vector<Cell>; // by field index

struct CellRef {
    const char* text;
    int length;
    bool null;
};

QByteArray quoteIdent(const QByteArray& name) {
    QByteArray q = name;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

DbError fieldNotFound(const QString& name) {
    return DbError(QStringLiteral("Field '%1' not found").arg(name));
}

// The column a declared field binds to. A name the result repeats ("select x.*, y.*" with a
// column in both) is taken by its first column; the later ones are named with a suffix, "_1"
// for the second, "_2" for the third, the way such results have always been read.
int columnOfField(const PgResult& r, const QString& field) {
    const QByteArray name = field.toUtf8();
    const int c = r.columnIndex(name);
    if (c >= 0)
        return c;
    const qsizetype sep = name.lastIndexOf('_');
    bool ok = false;
    const int repeat = sep > 0 ? name.mid(sep + 1).toInt(&ok) : 0;
    if (!ok || repeat < 1)
        return -1;
    const QByteArray base = name.left(sep);
    int seen = 0;
    for (int i = 0; i < r.columns(); ++i)
        if (r.columnName(i) == base && seen++ == repeat)
            return i;
    return -1;
}

QVariant raw(const Cell& c) {
    return c.null ? QVariant() : QVariant::fromValue(RawText{c.text});
}

// The update table as the catalogue knows it.
struct TableInfo {
    bool loaded = false;
    QByteArray name; // quoted as the server writes it
    unsigned oid = 0;
    QHash<int, QByteArray> byNumber;
    QHash<QByteArray, QByteArray> byLowerName; // lower-case name -> name
    QStringList primaryKey;
    bool plain = false;  // a table of rows (not a view): each row has a place (tableoid, ctid)
    QStringList columns; // every column, in the table's order
    // Keys a row can be found by: the primary key, then each unique index without a
    // predicate or expression over columns that never hold null, fewest columns first.
    QVector<QStringList> keys;
};

} // namespace

struct Dataset::Impl {
    Dataset* q = nullptr;
    PgResult res;
    QVariantList bound; // parameter values the result was read with
    // Slots: the declared fields, then the result's other columns (hidden: never shown or
    // written, kept so that a key the query reads without a field, such as a surrogate key
    // under "table.*", still finds its row). RowData, col and attr are indexed by slot.
    QVector<int> col; // slot -> result column
    QVector<unsigned> colType;
    QVector<QByteArray> hiddenNames; // result column names of the hidden slots
    bool autoFields = false;
    QHash<QString, int> byName; // exact names, then lower-case names

    bool identity = true;        // visible row n is result row n
    std::vector<int> rows;       // otherwise: visible row -> source (>= 0 result, < 0 extra)
    std::vector<RowData> extras; // inserted rows: source -1 - k
    std::unordered_map<int, RowData> overlay; // result rows replaced by a write or re-read

    RowData buffer; // the row in edit or insert
    std::vector<char> assigned;
    bool modified = false;
    int prevCurrent = -1; // where the cursor was before insert()/append()

    TableInfo table;
    // The key last found is the row's whole content (see setKeylessRowsByContent).
    bool contentKey = false;
    QVector<QByteArray> attr; // field -> update-table column, empty when none
    bool attrValid = false;

    QList<QPointer<MasterDetailLink>> details;
    QPointer<MasterDetailLink> master;

    bool editing() const { return q->state_ == State::Edit || q->state_ == State::Insert; }

    int rowCount() const {
        if (res.isNull())
            return 0;
        return identity ? res.rows() : int(rows.size());
    }

    int source(int row) const { return identity ? row : rows[size_t(row)]; }

    int width() const { return int(col.size()); }
    int declared() const { return int(col.size() - hiddenNames.size()); }

    // Fields declared after the last open have no column yet.
    bool valid(int row, int f) const {
        return row >= 0 && row < rowCount() && f >= 0 && f < declared() && f < q->fields_.size();
    }

    // A cell as shown: the edit buffer for the row being edited.
    CellRef cell(int row, int f) const {
        if (row == q->current_ && editing()) {
            const Cell& c = buffer[size_t(f)];
            return {c.text.constData(), int(c.text.size()), c.null};
        }
        return stored(row, f);
    }

    // A cell as stored: the row's overlay, else libpq's result.
    CellRef stored(int row, int f) const {
        const int src = source(row);
        const Cell* c = nullptr;
        if (src < 0) {
            c = &extras[size_t(-src - 1)][size_t(f)];
        } else if (!overlay.empty()) {
            auto it = overlay.find(src);
            if (it != overlay.end())
                c = &it->second[size_t(f)];
        }
        if (c)
            return {c->text.constData(), int(c->text.size()), c->null};
        PGresult* r = res.get();
        const int column = col[f];
        return {PQgetvalue(r, src, column), PQgetlength(r, src, column),
                PQgetisnull(r, src, column) != 0};
    }

    RowData rowData(int row, bool edited = true) const {
        RowData out(static_cast<size_t>(width()));
        for (int f = 0; f < width(); ++f) {
            const CellRef c = edited ? cell(row, f) : stored(row, f);
            out[size_t(f)].null = c.null;
            if (!c.null)
                out[size_t(f)].text = QByteArray(c.text, c.length);
        }
        return out;
    }

    void store(int row, RowData data) {
        const int src = source(row);
        if (src < 0)
            extras[size_t(-src - 1)] = std::move(data);
        else
            overlay[src] = std::move(data);
    }

    void materialize() {
        if (!identity)
            return;
        rows.resize(size_t(res.rows()));
        for (int i = 0; i < int(rows.size()); ++i)
            rows[size_t(i)] = i;
        identity = false;
    }

    void rebuildIndex() {
        byName.clear();
        for (int f = q->fields_.size() - 1; f >= 0; --f) {
            byName.insert(q->fields_[f].name.toLower(), f);
        }
        for (int f = q->fields_.size() - 1; f >= 0; --f)
            byName.insert(q->fields_[f].name, f);
    }

    void resetEdit() {
        buffer.clear();
        assigned.clear();
        modified = false;
    }

    PgConnection* conn() const {
        if (!q->conn_)
            throw DbError(QStringLiteral("Dataset has no connection"));
        return q->conn_;
    }

    // --- the update table -------------------------------------------------------------------
    void loadTable() {
        if (table.loaded)
            return;
        if (q->updateTable_.isEmpty())
            throw DbError(QStringLiteral("Cannot modify a read-only dataset"));
        const PgResult r = conn()->execPositional(
            "select c.oid::regclass::text, c.oid, a.attnum, a.attname, "
            "coalesce(array_position(i.indkey::int2[], a.attnum), -1), c.relkind in ('r', 'p') "
            "from pg_class c "
            "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
            "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
            "where c.oid = $1::regclass order by a.attnum",
            {q->updateTable_});
        TableInfo t;
        QMap<int, QString> pk;
        for (int i = 0; i < r.rows(); ++i) {
            t.name = r.value(i, 0);
            t.oid = QByteArray(r.value(i, 1)).toUInt();
            const QByteArray name = r.value(i, 3);
            t.byNumber.insert(QByteArray(r.value(i, 2)).toInt(), name);
            t.byLowerName.insert(name.toLower(), name);
            t.columns << QString::fromUtf8(name);
            t.plain = r.value(i, 5)[0] == 't';
            const int pos = QByteArray(r.value(i, 4)).toInt();
            if (pos >= 0)
                pk.insert(pos, QString::fromUtf8(name));
        }
        t.primaryKey = pk.values();
        const PgResult k = conn()->execPositional(
            "select i.indkey::text, i.indnkeyatts from pg_index i "
            "where i.indrelid = $1 and i.indisunique and i.indisvalid and i.indpred is null "
            "and i.indexprs is null and (i.indisprimary or not exists ("
            "select 1 from pg_attribute a where a.attrelid = i.indrelid "
            "and a.attnum = any(i.indkey::int2[]) and not a.attnotnull)) "
            "order by i.indisprimary desc, i.indnkeyatts, i.indexrelid",
            {QString::number(t.oid)});
        for (int i = 0; i < k.rows(); ++i) {
            const QList<QByteArray> numbers = QByteArray(k.value(i, 0)).split(' '); // "1 3"
            const int n = QByteArray(k.value(i, 1)).toInt();
            QStringList key;
            for (int j = 0; j < n && j < numbers.size(); ++j)
                key << QString::fromUtf8(t.byNumber.value(numbers[j].toInt()));
            if (!key.isEmpty() && !key.contains(QString()))
                t.keys << key;
        }
        t.loaded = true;
        table = t;
        attrValid = false;
    }

    void mapColumns() {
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

    bool writable(int f) const {
        return f < q->fields_.size() && !q->fields_[f].readOnly && !attr[f].isEmpty();
    }

    // The slot of a table column (by the result's column origin), -1 when the result lacks it.
    int slotOfColumn(const QString& column) const {
        const QByteArray name = column.toUtf8();
        for (int f = 0; f < attr.size(); ++f)
            if (attr[f] == name)
                return f;
        return -1;
    }

    // The slot of a name: a declared field, else a hidden column of the result.
    int slotOfName(const QString& name) const {
        const int f = q->fieldIndex(name);
        if (f >= 0 && f < declared())
            return f;
        const QByteArray n = name.toUtf8();
        for (int h = 0; h < hiddenNames.size(); ++h)
            if (hiddenNames[h] == n)
                return declared() + h;
        return -1;
    }

    // The slots of a table's columns, empty unless the result holds every one of them.
    QVector<int> slotsOfColumns(const QStringList& columns) const {
        QVector<int> out;
        for (const QString& k : columns) {
            const int f = slotOfColumn(k);
            if (f < 0)
                return {};
            out << f;
        }
        return out;
    }

    // The key rows are written and found by, as slots: the update table's primary key, else
    // one of its unique keys, whose columns the result holds; else, when asked for, the whole
    // content of a row of a table without keys; else the key fields set on the dataset.
    // Throws when there is none, so the rows can be read but not changed.
    QVector<int> keyIndexes() {
        contentKey = false;
        if (!q->updateTable_.isEmpty()) {
            mapColumns();
            for (const QStringList& key : table.keys)
                if (const QVector<int> out = slotsOfColumns(key); !out.isEmpty())
                    return out;
            if (q->keylessRowsByContent_ && table.plain) {
                if (const QVector<int> out = slotsOfColumns(table.columns); !out.isEmpty()) {
                    contentKey = true;
                    return out;
                }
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
    QByteArray keyColumn(int f) const {
        if (f < attr.size() && !attr[f].isEmpty())
            return attr[f];
        return f < declared() ? q->fields_[f].name.toUtf8() : hiddenNames[f - declared()];
    }

    // " where" the key columns hold the row's values. A row's content is compared as the
    // server's text of each column, the form the row was read in: a value equal to it in
    // another form ('ABC' and 'abc' of a case-blind type, 1.0 and 1.00) is another row.
    void whereKey(QByteArray& sql, QVariantList& values, const QVector<int>& keys,
                  const RowData& row, const std::function<QByteArray(int)>& column) const {
        for (int i = 0; i < keys.size(); ++i) {
            sql += i ? " and " : " where ";
            const Cell& c = row[size_t(keys[i])];
            if (c.null) {
                sql += column(keys[i]) + " is null";
            } else {
                values << raw(c);
                const QByteArray place = "$" + QByteArray::number(values.size());
                sql += contentKey ? "format('%s', " + column(keys[i]) + ") = " + place
                                  : column(keys[i]) + " = " + place;
            }
        }
    }

    // " where" for a row of the update table: by its key, or, keyed by its content, the one
    // row (its place, read in the same statement as the write) that holds what was read. A
    // row changed since it was read is not found, and of equal rows only one is touched.
    void whereTableRow(QByteArray& sql, QVariantList& values, const QVector<int>& keys,
                       const RowData& row) const {
        const auto column = [this](int f) { return quoteIdent(keyColumn(f)); };
        if (!contentKey) {
            whereKey(sql, values, keys, row, column);
            return;
        }
        QByteArray place = "select tableoid, ctid from " + table.name;
        whereKey(place, values, keys, row, column);
        sql += " where (tableoid, ctid) = (" + place + " limit 1)";
    }

    // The row as the query shows it, read by key: the query's own text restricted to the key.
    // Returns false when the row is not there; throws when the query cannot be wrapped so.
    bool reread(RowData& row, const QVector<int>& keys) {
        QByteArray sql = "select * from (" + q->sql_.body() + ") as q";
        QVariantList values = bound;
        whereKey(sql, values, keys, row,
                 [this](int f) { return "q." + quoteIdent(res.columnName(col[f])); });
        if (contentKey)
            sql += " limit 1";
        const PgResult r = conn()->execPositional(sql, values);
        if (r.rows() == 0)
            return false;
        for (int f = 0; f < width(); ++f) {
            const int c = r.columnIndex(res.columnName(col[f]));
            if (c < 0)
                continue;
            row[size_t(f)].null = r.isNullValue(0, c);
            row[size_t(f)].text = row[size_t(f)].null ? QByteArray() : QByteArray(r.value(0, c));
        }
        return true;
    }

    // Merges the first row of a result of the update table into row.
    void mergeTableRow(RowData& row, const PgResult& r) {
        for (int f = 0; f < width(); ++f) {
            if (attr[f].isEmpty())
                continue;
            const int c = r.columnIndex(attr[f]);
            if (c < 0)
                continue;
            row[size_t(f)].null = r.isNullValue(0, c);
            row[size_t(f)].text = row[size_t(f)].null ? QByteArray() : QByteArray(r.value(0, c));
        }
    }

    // --- running the query ----------------------------------------------------------------
    Dataset* masterOf() const {
        return master && master->master_ ? master->master_.data() : nullptr;
    }

    // Detail parameters named after master fields take the master row's values. Returns
    // false when the detail can hold no rows (no master row, or only null link values).
    bool takeMasterValues() {
        Dataset* m = masterOf();
        if (!m)
            return true;
        const bool hasRow = m->isOpen() && m->currentRow() >= 0;
        for (const QString& p : q->sql_.parameterNames()) {
            const int mf = m->fieldIndex(p);
            if (mf < 0)
                continue;
            q->params_[p] = hasRow ? raw(m->d->cellCopy(m->currentRow(), mf)) : QVariant();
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

    Cell cellCopy(int row, int f) const {
        const CellRef c = cell(row, f);
        return Cell{c.null ? QByteArray() : QByteArray(c.text, c.length), c.null};
    }

    QVector<QByteArray> masterLinkValues(const MasterDetailLink* link) const {
        QVector<QByteArray> out;
        const int row = q->currentRow();
        for (const auto& pr : link->pairs_) {
            const int f = q->fieldIndex(pr.first);
            out << ((row >= 0 && f >= 0 && !cell(row, f).null) ? cellCopy(row, f).text
                                                               : QByteArray());
        }
        return out;
    }

    // Field positions of a result, checked before anything changes.
    struct Layout {
        QVector<FieldDef> fields;
        QVector<int> col; // by slot
        QVector<unsigned> type;
        QVector<QByteArray> hidden;
    };

    Layout layoutOf(const PgResult& r) const {
        Layout l;
        if (autoFields || q->fields_.isEmpty()) {
            for (int c = 0; c < r.columns(); ++c) {
                FieldDef def;
                def.name = QString::fromUtf8(r.columnName(c));
                def.type = pgvalue::fieldTypeOf(r.columnType(c), r.columnModifier(c), &def.size);
                l.fields << def;
                l.col << c;
                l.type << r.columnType(c);
            }
            return l;
        }
        l.fields = q->fields_;
        for (const FieldDef& f : q->fields_) {
            const int c = columnOfField(r, f.name);
            if (c < 0)
                throw fieldNotFound(f.name);
            l.col << c;
            l.type << r.columnType(c);
        }
        for (int c = 0; c < r.columns(); ++c) {
            if (l.col.contains(c))
                continue;
            l.col << c;
            l.type << r.columnType(c);
            l.hidden << r.columnName(c);
        }
        return l;
    }

    // Rows of the detail that match the master's link values.
    void applyLinkFilter(bool noRows) {
        Dataset* m = masterOf();
        if (!m)
            return;
        if (noRows) {
            rows.clear();
            identity = false;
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
        if (int(keep.size()) != n) { // a row index only when rows were dropped
            rows = std::move(keep);
            identity = false;
        }
    }

    // Runs the query (or, for a detail without master values, keeps the result and shows no
    // rows) and replaces the rows; the cursor goes to the row with keyValues, else to row.
    void run(int row, const QVector<int>& keys = {}, const RowData& keyValues = {}) {
        // A detail whose master has no row (or null link values) shows no rows: it keeps its
        // last result for the columns and runs no query, unless it has none yet.
        const bool any = takeMasterValues();
        PgResult r = res;
        QVariantList values = PgConnection::bind(q->sql_, q->params_);
        if (any || res.isNull())
            r = conn()->execPositional(q->sql_.converted(), values);
        Layout l = layoutOf(r);

        emit q->aboutToReset();
        const State before = q->state_;
        resetEdit();
        res = r;
        bound = values;
        if (autoFields || q->fields_.isEmpty()) {
            autoFields = true;
            q->fields_ = l.fields;
            rebuildIndex();
        }
        col = l.col;
        colType = l.type;
        hiddenNames = l.hidden;
        identity = true;
        rows.clear();
        extras.clear();
        overlay.clear();
        attrValid = false;
        q->state_ = State::Browse;
        applyLinkFilter(!any);

        int target = qBound(rowCount() ? 0 : -1, row, rowCount() - 1);
        if (!keys.isEmpty()) {
            const int n = rowCount();
            for (int i = 0; i < n; ++i) {
                bool same = true;
                for (int k : keys) {
                    if (k >= width() || size_t(k) >= keyValues.size()) {
                        same = false;
                        break;
                    }
                    const CellRef c = cell(i, k);
                    const Cell& want = keyValues[size_t(k)];
                    if (c.null != want.null ||
                        (!c.null &&
                         (c.length != want.text.size() ||
                          std::memcmp(c.text, want.text.constData(), size_t(c.length))))) {
                        same = false;
                        break;
                    }
                }
                if (same) {
                    target = i;
                    break;
                }
            }
        }
        q->current_ = target;
        if (master) { // the rows are the master row's now
            master->stale_ = false;
            if (Dataset* m = masterOf())
                master->lastValues_ = m->d->masterLinkValues(master);
        }
        emit q->reset();
        if (before != State::Browse)
            emit q->stateChanged(State::Browse);
        emit q->currentRowChanged(q->current_);
        notifyDetails(true);
    }

    // A detail whose rows no longer belong to its master's row: no rows, the result kept for
    // its columns.
    void showNoRows() {
        if (!q->isOpen())
            return;
        emit q->aboutToReset();
        const State before = q->state_;
        resetEdit();
        identity = false;
        rows.clear();
        extras.clear();
        overlay.clear();
        q->state_ = State::Browse;
        q->current_ = -1;
        emit q->reset();
        if (before != State::Browse)
            emit q->stateChanged(State::Browse);
        emit q->currentRowChanged(-1);
        notifyDetails(true);
    }

    // --- leaving a row and telling the details -------------------------------------------------
    void leaveRow() {
        for (const auto& link : details)
            if (link && link->detail_)
                link->detail_->d->leaveRow();
        if (editing()) {
            if (modified)
                q->post();
            else
                q->cancel();
        }
    }

    void notifyDetails(bool force) {
        const auto links = details; // a re-run may add or drop links
        for (const auto& link : links)
            if (link)
                link->masterMoved(force);
    }

    void setCurrent(int row) {
        q->current_ = row;
        emit q->currentRowChanged(row);
        notifyDetails(true);
    }

    void startInsert(int position) {
        if (!q->isOpen())
            throw DbError(QStringLiteral("Dataset is not open"));
        leaveRow();
        position = qBound(0, position, rowCount());
        prevCurrent = q->current_;
        materialize();
        RowData fresh(static_cast<size_t>(width()));
        assigned.assign(size_t(width()), 0);
        // Linked fields take the master's values at once, before any check.
        if (Dataset* m = masterOf(); m && m->isOpen() && m->currentRow() >= 0) {
            for (const auto& pr : master->pairs_) {
                const int df = q->fieldIndex(pr.second);
                const int mf = m->fieldIndex(pr.first);
                if (df >= 0 && mf >= 0) {
                    fresh[size_t(df)] = m->d->cellCopy(m->currentRow(), mf);
                    assigned[size_t(df)] = 1;
                }
            }
        }
        emit q->rowAboutToBeInserted(position);
        extras.push_back(RowData(static_cast<size_t>(width())));
        rows.insert(rows.begin() + position, -int(extras.size()));
        buffer = std::move(fresh);
        modified = false;
        q->state_ = State::Insert;
        q->current_ = position;
        emit q->rowInserted(position);
        emit q->stateChanged(State::Insert);
        emit q->currentRowChanged(position);
        notifyDetails(true);
        if (q->onNewRecord && q->state_ == State::Insert) {
            q->onNewRecord(*q);
            if (q->state_ == State::Insert)
                modified = false;
        }
    }

    void removeVisible(int row) {
        materialize();
        emit q->rowAboutToBeRemoved(row);
        const int src = rows[size_t(row)];
        rows.erase(rows.begin() + row);
        if (src >= 0)
            overlay.erase(src);
        else
            extras[size_t(-src - 1)] = RowData();
        emit q->rowRemoved(row);
    }
};

// ---------------------------------------------------------------------------------------------

Dataset::Dataset(PgConnection* connection, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()), conn_(connection) {
    d->q = this;
}

Dataset::~Dataset() {
    for (const auto& link : d->details)
        if (link)
            link->master_ = nullptr;
    if (d->master)
        d->master->detail_ = nullptr;
}

void Dataset::setSql(const QString& sql) {
    sql_ = SqlText(sql);
}

void Dataset::setParam(const QString& name, const QVariant& value) {
    params_[name] = value;
}

QVariant Dataset::param(const QString& name) const {
    return params_.value(name);
}

FieldDef& Dataset::addField(const FieldDef& def) {
    if (d->autoFields) { // declared fields replace the ones made from the last result
        fields_.clear();
        d->autoFields = false;
    }
    fields_.append(def);
    d->rebuildIndex();
    return fields_.last();
}

FieldDef& Dataset::addField(const QString& name, FieldType type, int size, bool required,
                            bool readOnly, const QString& displayFormat) {
    FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    def.required = required;
    def.readOnly = readOnly;
    def.displayFormat = displayFormat;
    return addField(def);
}

int Dataset::fieldIndex(const QString& name) const {
    auto it = d->byName.constFind(name);
    if (it == d->byName.cend())
        it = d->byName.constFind(name.toLower());
    return it == d->byName.cend() ? -1 : *it;
}

const FieldDef& Dataset::field(const QString& name) const {
    const int f = fieldIndex(name);
    if (f < 0)
        throw fieldNotFound(name);
    return fields_[f];
}

void Dataset::setUpdateTable(const QString& table) {
    updateTable_ = table;
    d->table = {};
    d->attrValid = false;
}

void Dataset::setKeyFields(const QStringList& keys) {
    keyFields_ = keys;
}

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

// --- open / close ----------------------------------------------------------------------------

void Dataset::open() {
    if (!conn_)
        throw DbError(QStringLiteral("Dataset has no connection"));
    if (isOpen())
        d->leaveRow();
    d->table = {}; // the table may have been made again (a temporary one)
    d->run(0);
    emit opened();
    if (afterOpen)
        afterOpen(*this);
}

void Dataset::close() {
    if (!isOpen())
        return;
    emit aboutToReset();
    d->resetEdit();
    d->res = {};
    d->identity = true;
    d->rows.clear();
    d->extras.clear();
    d->overlay.clear();
    d->attrValid = false;
    state_ = State::Inactive;
    current_ = -1;
    emit reset();
    emit stateChanged(State::Inactive);
    emit currentRowChanged(-1);
    emit closed();
    d->notifyDetails(true);
}

void Dataset::refresh() {
    if (!isOpen()) {
        open();
        return;
    }
    d->leaveRow();
    QVector<int> keys;
    RowData keyValues;
    if (current_ >= 0 && (!keyFields_.isEmpty() || !updateTable_.isEmpty())) {
        try {
            keys = d->keyIndexes();
            keyValues = d->rowData(current_);
        } catch (const DbError&) {
            keys.clear(); // no key: keep the position
        }
    }
    d->run(current_, keys, keyValues);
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
        QByteArray sql = "select * from " + d->table.name;
        QVariantList values;
        d->whereTableRow(sql, values, keys, row);
        const PgResult r = d->conn()->execPositional(sql, values);
        found = r.rows() > 0;
        if (found)
            d->mergeTableRow(row, r);
    }
    if (!found)
        throw DbError(QStringLiteral("Record not found"));
    d->store(current_, std::move(row));
    emit rowChanged(current_);
    d->notifyDetails(false);
}

// --- navigation ------------------------------------------------------------------------------

int Dataset::rowCount() const {
    return d->rowCount();
}

void Dataset::setCurrentRow(int row) {
    if (!isOpen())
        return;
    row = qBound(rowCount() ? 0 : -1, row, rowCount() - 1);
    if (row == current_)
        return;
    // Leaving an untouched new row removes it: the target moves up with the rows below it.
    const bool newRowGoes = state_ == State::Insert && !d->modified;
    const int from = current_;
    d->leaveRow();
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

int Dataset::locate(const QString& name, const QVariant& value) const {
    field(name); // throws for an unknown name
    const int f = fieldIndex(name);
    const int n = rowCount();
    const bool text = value.typeId() == QMetaType::QString ||
                      value.typeId() == QMetaType::QByteArray ||
                      value.metaType() == QMetaType::fromType<RawText>();
    QByteArray want;
    if (value.metaType() == QMetaType::fromType<RawText>())
        want = value.value<RawText>().text;
    else if (value.typeId() == QMetaType::QString)
        want = value.toString().toUtf8();
    else
        want = value.toByteArray();
    for (int r = 0; r < n; ++r) {
        const CellRef c = d->cell(r, f);
        if (text) {
            if (!c.null && c.length == want.size() &&
                std::memcmp(c.text, want.constData(), size_t(c.length)) == 0)
                return r;
        } else if (!c.null && this->value(r, f) == value) {
            return r;
        }
    }
    return -1;
}

// --- reading cells ---------------------------------------------------------------------------

QVariant Dataset::value(int row, int f) const {
    if (!d->valid(row, f))
        return {};
    const CellRef c = d->cell(row, f);
    if (c.null)
        return {};
    return pgvalue::fromText(fields_[f].type, c.text, c.length);
}

bool Dataset::isNull(int row, int f) const {
    if (!d->valid(row, f))
        return true;
    return d->cell(row, f).null;
}

QByteArray Dataset::rawText(int row, int f) const {
    if (!d->valid(row, f))
        return {};
    const CellRef c = d->cell(row, f);
    return c.null ? QByteArray() : QByteArray(c.text, c.length);
}

const char* Dataset::rawData(int row, int f) const {
    if (!d->valid(row, f))
        return "";
    return d->cell(row, f).text;
}

int Dataset::rawLength(int row, int f) const {
    if (!d->valid(row, f))
        return 0;
    return d->cell(row, f).length;
}

void Dataset::numberColumn(int f, double* out) const {
    const int n = rowCount();
    if (f < 0 || f >= d->col.size()) {
        std::fill(out, out + n, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    // length < 0: measured only when the fast parser refuses the text.
    auto parse = [&](int row, const char* text, int length, bool null) {
        double v = std::numeric_limits<double>::quiet_NaN();
        if (!null && !pgvalue::plainDecimal(text, &v)) {
            const char* end = text + (length < 0 ? int(std::strlen(text)) : length);
            const auto r = std::from_chars(text, end, v);
            if (r.ec != std::errc() || r.ptr != end)
                v = value(row, f).toDouble(); // out of range and the like, as a cell reads
        }
        out[row] = v;
    };
    if (d->identity && d->overlay.empty() && !d->editing()) {
        // Straight from libpq's result: no overlay, no row index, no edit buffer. One libpq
        // call per cell: a number's text is never empty, so only an empty one asks whether it
        // is null.
        PGresult* r = d->res.get();
        const int column = d->col[f];
        for (int row = 0; row < n; ++row) {
            const char* text = PQgetvalue(r, row, column);
            parse(row, text, -1, !*text && PQgetisnull(r, row, column));
        }
        return;
    }
    for (int row = 0; row < n; ++row) {
        const CellRef c = d->cell(row, f);
        parse(row, c.text, c.length, c.null);
    }
}

QByteArray Dataset::columnArrayText(int f) const {
    if (f < 0 || f >= d->col.size())
        return {};
    TextArray out(rowCount());
    for (int row = 0; row < rowCount(); ++row) {
        const CellRef c = d->cell(row, f);
        if (c.null)
            out.addNull();
        else
            out.add(c.text, c.length);
    }
    return out.take();
}

QVariant Dataset::value(const QString& name) const {
    const int f = fieldIndex(name);
    if (f < 0)
        throw fieldNotFound(name);
    return value(current_, f);
}

bool Dataset::isNull(const QString& name) const {
    const int f = fieldIndex(name);
    if (f < 0)
        throw fieldNotFound(name);
    return isNull(current_, f);
}

QString Dataset::asString(const QString& name) const {
    const QVariant v = value(name);
    return v.isValid() ? v.toString() : QString();
}

// --- editing ---------------------------------------------------------------------------------

void Dataset::edit() {
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    if (!isOpen())
        throw DbError(QStringLiteral("Dataset is not open"));
    if (current_ < 0) {
        append();
        return;
    }
    d->buffer = d->rowData(current_);
    d->assigned.assign(size_t(d->width()), 0);
    d->modified = false;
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
    if (row != current_ && row >= 0)
        setCurrentRow(row);
    bool null = true;
    QByteArray text = pgvalue::toCellText(fields_[f].type, d->colType.value(f), value, &null);
    edit();
    Cell& c = d->buffer[size_t(f)];
    c.text = null ? QByteArray() : text;
    c.null = null;
    d->assigned[size_t(f)] = 1;
    d->modified = true;
    emit rowChanged(current_);
    d->notifyDetails(false);
}

bool Dataset::isModified(int f) const {
    return d->editing() && f >= 0 && size_t(f) < d->assigned.size() && d->assigned[size_t(f)];
}

bool Dataset::isModified() const {
    return d->editing() && d->modified;
}

void Dataset::post() {
    if (!d->editing())
        return;
    if (beforePost)
        beforePost(*this);
    if (!d->editing())
        return;
    for (int f = 0; f < fields_.size(); ++f)
        if (fields_[f].required && d->buffer[size_t(f)].null)
            throw DbError(QStringLiteral("Field '%1' must have a value").arg(fields_[f].name));

    d->mapColumns();
    RowData row = d->buffer;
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
    bool written = false;
    QByteArray sql;
    QVariantList values;
    if (inserting) {
        QByteArray names, places;
        for (int f = 0; f < fields_.size(); ++f) {
            if (!d->assigned[size_t(f)] || !d->writable(f))
                continue;
            values << raw(row[size_t(f)]);
            names += (names.isEmpty() ? "" : ", ") + quoteIdent(d->attr[f]);
            places += (places.isEmpty() ? "$" : ", $") + QByteArray::number(values.size());
        }
        sql = "insert into " + d->table.name +
              (names.isEmpty() ? QByteArray(" default values")
                               : " (" + names + ") values (" + places + ")") +
              " returning *";
        written = true;
    } else {
        const RowData stored = d->rowData(current_, false);
        QByteArray sets;
        for (int f = 0; f < fields_.size(); ++f) {
            const Cell& now = row[size_t(f)];
            const Cell& was = stored[size_t(f)];
            if (!d->assigned[size_t(f)] || !d->writable(f) ||
                (now.null == was.null && now.text == was.text))
                continue;
            values << raw(now);
            sets += (sets.isEmpty() ? "" : ", ") + quoteIdent(d->attr[f]) + " = $" +
                    QByteArray::number(values.size());
        }
        if (!sets.isEmpty()) {
            sql = "update " + d->table.name + " set " + sets;
            d->whereTableRow(sql, values, keys, stored);
            sql += " returning *";
            written = true;
        }
    }
    if (written) {
        const PgResult r = d->conn()->execPositional(sql, values);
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
    }
    if (written) // an edit that wrote nothing keeps the stored row
        d->store(current_, std::move(row));
    d->resetEdit();
    state_ = State::Browse;
    emit rowChanged(current_);
    emit stateChanged(State::Browse);
    d->notifyDetails(false);
    if (afterPost)
        afterPost(*this);
}

void Dataset::cancel() {
    if (state_ == State::Edit) {
        d->resetEdit();
        state_ = State::Browse;
        emit rowChanged(current_);
        emit stateChanged(State::Browse);
        d->notifyDetails(false);
    } else if (state_ == State::Insert) {
        const int row = current_;
        d->resetEdit();
        state_ = State::Browse;
        d->removeVisible(row);
        int back = d->prevCurrent;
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
    QByteArray sql = "delete from " + d->table.name;
    QVariantList values;
    d->whereTableRow(sql, values, keys, row);
    d->conn()->execPositional(sql, values);
    const int at = current_;
    d->removeVisible(at);
    d->setCurrent(qMin(at, rowCount() - 1));
}

// --- master-detail -----------------------------------------------------------------------------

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
