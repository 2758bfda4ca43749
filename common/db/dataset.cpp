/*
 * Keeps a query's PgResult as rows of text and reads them back as variants, raw bytes or whole
 * columns. run() executes the bound SQL, maps the declared fields (or ones made from the result)
 * onto result columns, then swaps in the new result and current row. It then emits aboutToReset,
 * reset, stateChanged when the state changed, and currentRowChanged, and tells its details;
 * showNoRows and close follow the same order. Field f reads result column col[f], and refresh
 * copies the current row's key cells first so run() can find that row again.
 */
#include "common/db/dataset_p.h"

#include "common/db/pgvalue.h"
#include "common/db/textarray.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace jov::db {

// Shared by field(), value(name), isNull(name) and layoutOf, so an unknown name fails the same way
// wherever it is looked up.
DbError fieldNotFound(const QString& name) {
    return DbError(QStringLiteral("Field '%1' not found").arg(name));
}

namespace {

// The column a declared field binds to. A name the result repeats ("select x.*, y.*" with a
// column in both) is taken by its first column; the later ones are named with a suffix, "_1"
// for the second, "_2" for the third, the way such results have always been read.
int columnOfField(const PgResult& r, const QString& field) {
    const QByteArray name = field.toUtf8();
    // An exact column name wins, so a real column called x_1 is never read as the second x.
    const int c = r.columnIndex(name);
    if (c >= 0)
        return c;
    // Worked case: "id_2" is not a column, so sep is 2, repeat 2 and base "id"; the loop returns
    // the column met when seen is 2, the third "id". A name like "cod_bare" has no number after
    // its last underscore, and "id_0" has repeat 0; both give -1.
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

} // namespace

// --- the state behind the dataset ------------------------------------------------------------

RowData Dataset::Impl::rowData(int row, bool edited) const {
    // The copy owns its bytes, so it outlives the result that run() replaces; refresh carries the
    // current row's key values across the new query in it.
    RowData out(static_cast<size_t>(width()));
    for (int f = 0; f < width(); ++f) {
        const CellRef c = edited ? cell(row, f) : stored(row, f);
        out[size_t(f)].null = c.null;
        if (!c.null)
            out[size_t(f)].text.assign(c.text, size_t(c.length));
    }
    return out;
}

void Dataset::Impl::rebuildIndex() {
    // Inserting from the last field back to the first leaves the earliest field under a repeated
    // name; exact names go in after the lowercased ones, so an exact spelling keeps its own field.
    byName.clear();
    for (int f = q->fields_.size() - 1; f >= 0; --f)
        byName.insert(q->fields_[f].name.toLower(), f);
    for (int f = q->fields_.size() - 1; f >= 0; --f)
        byName.insert(q->fields_[f].name, f);
}

PgConnection* Dataset::Impl::conn() const {
    if (!q->conn_)
        throw DbError(QStringLiteral("Dataset has no connection"));
    return q->conn_;
}

Dataset::Impl::Layout Dataset::Impl::layoutOf(const PgResult& r) const {
    Layout l;
    // With no declared fields, one field per result column is made, named and typed from the
    // result, and col maps each to its own column.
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
        // A declared field missing from the result throws here, before run() has changed anything.
        const int c = columnOfField(r, f.name);
        if (c < 0)
            throw fieldNotFound(f.name);
        l.col << c;
        l.type << r.columnType(c);
    }
    // Columns no field claims are appended after the declared ones, with their names in hidden, so
    // col can have more entries than fields_.
    for (int c = 0; c < r.columns(); ++c) {
        if (l.col.contains(c))
            continue;
        l.col << c;
        l.type << r.columnType(c);
        l.hidden << r.columnName(c);
    }
    return l;
}

void Dataset::Impl::run(int row, const QVector<int>& keys, const RowData& keyValues) {
    // A detail whose master has no row (or null link values) shows no rows: it keeps its
    // last result for the columns and runs no query, unless it has none yet.
    const bool any = takeMasterValues();
    // r stays the current result when no query runs, so the columns come from the last one; the
    // parameters are bound either way and kept in bound.
    PgResult r = res;
    QVariantList values = PgConnection::bind(q->sql_, q->params_);
    if (any || res.isNull())
        r = conn()->execPositional(q->sql_.converted(), values);
    // The query and the layout may both throw, and both run before aboutToReset: a failure leaves
    // the old rows, fields and state untouched.
    Layout l = layoutOf(r);

    emit q->aboutToReset();
    const State before = q->state_;
    edit.clear();
    res = r;
    bound = values;
    // Fields made from a result are replaced by each new result; declared fields stay as they are.
    if (autoFields || q->fields_.isEmpty()) {
        autoFields = true;
        q->fields_ = l.fields;
        rebuildIndex();
    }
    col = l.col;
    colType = l.type;
    hiddenNames = l.hidden;
    rows.reset(res.rows());
    attrValid = false;
    q->state_ = State::Browse;
    applyLinkFilter(!any);

    // Clamped to a row that exists: row 7 with 5 rows becomes 4, row -1 becomes 0, and with no
    // rows both bounds are -1, so the target is -1.
    int target = qBound(rowCount() ? 0 : -1, row, rowCount() - 1);
    // With keys, the first row whose key cells equal keyValues byte for byte, nulls included,
    // wins; a key index past the fields or the copied row counts as no match, and with no match
    // the clamped position stays.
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
                    (!c.null && (size_t(c.length) != want.text.size() ||
                                 std::memcmp(c.text, want.text.data(), size_t(c.length))))) {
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
    // Marks the link as current and records the master's link values these rows were fetched for.
    if (master) { // the rows are the master row's now
        master->stale_ = false;
        if (Dataset* m = masterOf())
            master->lastValues_ = m->d->masterLinkValues(master);
    }
    // Signals go out only after all state is in place, so a slot reading the dataset sees the new
    // rows and current row.
    emit q->reset();
    if (before != State::Browse)
        emit q->stateChanged(State::Browse);
    emit q->currentRowChanged(q->current_);
    notifyDetails(true);
}

// A detail whose rows no longer belong to its master's row: no rows, the result kept for its
// columns.
void Dataset::Impl::showNoRows() {
    if (!q->isOpen())
        return;
    emit q->aboutToReset();
    const State before = q->state_;
    edit.clear();
    // res is kept, so the field layout and column types stay for views of the empty dataset.
    rows.showNone();
    q->state_ = State::Browse;
    q->current_ = -1;
    emit q->reset();
    if (before != State::Browse)
        emit q->stateChanged(State::Browse);
    emit q->currentRowChanged(-1);
    notifyDetails(true);
}

// ---------------------------------------------------------------------------------------------

Dataset::Dataset(PgConnection* connection, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()), conn_(connection) {
    // Impl reaches the dataset's fields, state and signals through this back-pointer, so it is set
    // before any call into d.
    d->q = this;
}

Dataset::~Dataset() {
    // Clears the links' pointers back to this dataset, in its details and its master, so neither
    // is left pointing at a destroyed object.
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

int Dataset::fieldIndex(const QString& name) const {
    // Exact spelling first, then the lowercased name: "CODE" finds a field named "code" through
    // its lowercase entry, while a field named "Code" is found under that exact spelling.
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
    // The cached description of the old table is dropped and marked invalid, to be worked out
    // again for the new name.
    updateTable_ = table;
    d->table = {};
    d->attrValid = false;
}

void Dataset::setKeyFields(const QStringList& keys) {
    keyFields_ = keys;
}

// --- open / close ----------------------------------------------------------------------------

void Dataset::open() {
    if (!conn_)
        throw DbError(QStringLiteral("Dataset has no connection"));
    if (isOpen())
        d->leaveRow();
    d->table = {}; // the table may have been made again (a temporary one)
    // Starts at the first row; run clamps that to -1 when the result is empty.
    d->run(0);
    emit opened();
    if (afterOpen)
        afterOpen(*this);
}

void Dataset::close() {
    if (!isOpen())
        return;
    emit aboutToReset();
    d->edit.clear();
    d->res = {};
    d->rows.reset(0);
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
    // A closed dataset is opened instead, at its first row.
    if (!isOpen()) {
        open();
        return;
    }
    d->leaveRow();
    QVector<int> keys;
    RowData keyValues;
    // The row is followed by its key only when there is a current row and key fields or an update
    // table to take the key from; otherwise run() keeps the same index.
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

int Dataset::locate(const QString& name, const QVariant& value) const {
    field(name); // throws for an unknown name
    const int f = fieldIndex(name);
    const int n = rowCount();
    // Strings, byte arrays and RawText are compared as bytes with the cell's text, unconverted;
    // other values are compared with each non-null cell's converted value. Null cells never match,
    // and the first matching row is returned.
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
    // An out-of-range row or field and a null cell both give an invalid QVariant.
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
    // An invalid cell gives an empty C string rather than a null pointer.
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
    // out must hold rowCount() doubles; an unknown field fills them all with NaN, and each null
    // cell gives NaN.
    if (f < 0 || f >= d->col.size()) {
        std::fill(out, out + n, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    // length < 0: measured only when the fast parser refuses the text.
    auto parse = [&](int row, const char* text, int length, bool null) {
        double v = std::numeric_limits<double>::quiet_NaN();
        // from_chars must consume the whole text, so trailing characters also send the cell to the
        // slower value() reading.
        if (!null && !pgvalue::plainDecimal(text, &v)) {
            const char* end = text + (length < 0 ? int(std::strlen(text)) : length);
            const auto r = std::from_chars(text, end, v);
            if (r.ec != std::errc() || r.ptr != end)
                v = value(row, f).toDouble(); // out of range and the like, as a cell reads
        }
        out[row] = v;
    };
    if (d->rows.plain() && !d->editing()) {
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
    // Collects every row's cell in order into one TextArray, nulls kept as nulls; an unknown field
    // gives empty bytes.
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
    // Reads from the current row; with no current row the result is an invalid QVariant.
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

} // namespace jov::db
