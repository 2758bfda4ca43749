/*
 * Serves a Dataset to Qt views as a flat table whose rows are data rows, group headers and group
 * footers. Columns (ColumnDef) are matched to dataset fields by name. Each column's ColumnKeys
 * caches ranks, numbers and filter bits, and the generation counter gen_ is handed to those keys
 * whenever they are used. rebuild() runs a fixed chain: sort order, filter, grouping, sums and
 * then the visible view, all kept in a RowIndex. Dataset signals either reset the whole model or,
 * when there is no grouping, insert or remove a single view row in place.
 */
#include "common/grid/datasetmodel.h"

#include "common/db/pgvalue.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/ui/interaction.h"

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace jov::grid {

using jov::db::Dataset;
using jov::db::FieldType;

namespace {

// Microseconds in one day: 86400 seconds × 1e6.
constexpr double microsPerDay = 86400e6;
constexpr qint64 epochJulianDay = 2440588; // 1970-01-01

// The row indicator's marks: the current row, a row being edited, a row being inserted.
const QString markCurrent = QStringLiteral("\u25B6");
const QString markEdit = QStringLiteral("\u270E");
const QString markInsert = QStringLiteral("*");

// Treats the date and time as wall-clock time with no time zone and returns microseconds since
// 1970-01-01. For example, 1970-01-02 00:00:00.500 gives 1 × 86400e6 + 500 × 1000 = 86400500000.
// Anything finer than a millisecond is lost.
double wallMicros(const QDateTime& dt) {
    return double(dt.date().toJulianDay() - epochJulianDay) * microsPerDay +
           double(dt.time().msecsSinceStartOfDay()) * 1000.0;
}

} // namespace

// A column's cells as its keys read them: the dataset's field, read through the column's
// display format.
class DatasetModel::Cells final : public ColumnCells {
public:
    // Picks the Kind from the column's resolved type. The Kind stays Missing when there is no
    // dataset or the field is unresolved. s_ is a reference into the model's columns, so each
    // Cells is built for a single call and must not be kept.
    Cells(const Dataset* ds, const ColumnDef& column) : ds_(ds), s_(column), f_(column.fieldIndex) {
        if (!ds_ || f_ < 0) {
            kind_ = Kind::Missing;
            return;
        }
        switch (s_.type) {
        case FieldType::String:
        case FieldType::Memo:
            kind_ = Kind::Text;
            break;
        case FieldType::Integer:
        case FieldType::BigInt:
        case FieldType::Double:
            kind_ = Kind::Number;
            break;
        case FieldType::Boolean:
            kind_ = Kind::Flag;
            break;
        case FieldType::Date:
        case FieldType::DateTime:
            kind_ = Kind::Date;
            break;
        case FieldType::Blob:
            kind_ = Kind::Binary;
            break;
        }
    }

    Kind kind() const override { return kind_; }
    // A closed dataset reads as having no rows.
    int rowCount() const override { return ds_ && ds_->isOpen() ? ds_->rowCount() : 0; }
    // text() and isNull() read the dataset without checks, so callers rely on kind() not being
    // Missing.
    const char* text(int row) const override { return ds_->rawData(row, f_); }
    bool isNull(int row) const override { return ds_->isNull(row, f_); }

    // Parses in three tiers. The plain-decimal reader goes first. Next, from_chars must consume
    // the whole text. Finally, the dataset's own conversion handles the rest. For example, "12.5"
    // is taken by the first tier, while "1e400" fails from_chars with out-of-range and reaches the
    // third.
    double number(int row) const override {
        const char* p = ds_->rawData(row, f_);
        double v = 0;
        if (jov::db::pgvalue::plainDecimal(p, &v))
            return v;
        const char* end = p + std::strlen(p);
        const auto r = std::from_chars(p, end, v);
        if (r.ec == std::errc() && r.ptr == end)
            return v;
        return ds_->value(row, f_).toDouble(); // NaN, Infinity, out of range
    }
    // Fills a whole column's numbers in one call to the dataset, as opposed to one number() call
    // per row.
    void numbers(double* out) const override { ds_->numberColumn(f_, out); }

    // Date keys are microseconds since 1970-01-01. When the value cannot be converted to a valid
    // date, the leading '-' of the raw text chooses between -HUGE_VAL and HUGE_VAL. As a result
    // those values sort before or after every real date.
    double slowDate(int row) const override {
        const char* p = ds_->rawData(row, f_);
        const QVariant value = ds_->value(row, f_);
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().isValid()
                       ? double(value.toDate().toJulianDay() - epochJulianDay) * microsPerDay
                       : (p[0] == '-' ? -HUGE_VAL : HUGE_VAL);
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return p[0] == '-' ? -HUGE_VAL : HUGE_VAL; // -infinity, infinity
        return wallMicros(dt);
    }

    // Number formats render the already parsed key. Other formats render the field's value. The
    // filter matches against this text.
    std::string shown(int row, double key) const override {
        const QString text =
            s_.display.isNumber() ? s_.display.number(key) : s_.display.text(ds_->value(row, f_));
        return text.toStdString();
    }

    // Uses the same folding as the filter text, so needle and cell compare alike.
    void appendFolded(std::string& out, const char* utf8, size_t length) const override {
        jov::grid::appendFolded(out, utf8, length);
    }

private:
    const Dataset* ds_;
    const ColumnDef& s_;
    // Dataset field index, or -1 when the column has no field.
    int f_;
    Kind kind_ = Kind::Missing;
};

// An explicit editor always wins. Otherwise the editor follows the type, so for example Integer or
// String gets Text.
Editor ColumnDef::editorKind() const {
    if (editor != Editor::Default)
        return editor;
    switch (type) {
    case FieldType::Boolean:
        return Editor::Check;
    case FieldType::Date:
    case FieldType::DateTime:
        return Editor::Date;
    case FieldType::Blob:
        return Editor::Blob;
    default:
        return Editor::Text;
    }
}

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

DatasetModel::~DatasetModel() = default;

// --- binding -----------------------------------------------------------------------------------

void DatasetModel::setDataset(Dataset* dataset) {
    // Binding the same dataset again does nothing; in particular it does not rebuild.
    if (ds_ == dataset)
        return;
    // Cuts every connection from the old dataset so its signals no longer reach this model.
    if (ds_)
        disconnect(ds_, nullptr, this, nullptr);
    // Columns and rows change inside one model reset, so views never see them out of step.
    // resolveColumns must run before rebuild, which reads each column's field index.
    resetWith([&] {
        ds_ = dataset;
        touchData();
        makeAutoColumns();
        resolveColumns();
        rebuild(true);
    });
    if (!ds_)
        return;
    // Remembered so the first onCurrentRowChanged can clear the old row's marker.
    lastCurrent_ = ds_->currentRow();
    connect(ds_, &Dataset::aboutToReset, this, &DatasetModel::onAboutToReset);
    connect(ds_, &Dataset::reset, this, &DatasetModel::onReset);
    connect(ds_, &Dataset::rowChanged, this, &DatasetModel::onRowChanged);
    connect(ds_, &Dataset::rowInserted, this, &DatasetModel::onRowInserted);
    connect(ds_, &Dataset::rowRemoved, this, &DatasetModel::onRowRemoved);
    connect(ds_, &Dataset::currentRowChanged, this, &DatasetModel::onCurrentRowChanged);
    connect(ds_, &Dataset::stateChanged, this, &DatasetModel::onStateChanged);
    connect(ds_, &QObject::destroyed, this, [this] {
        resetWith([&] {
            touchData();
            rebuild(true);
        });
    });
}

// Dataset rows counted only while the dataset is open. This is the bound passed to every RowIndex
// lookup.
int DatasetModel::n() const {
    return ds_ && ds_->isOpen() ? ds_->rowCount() : 0;
}

// Starts a new generation, which keys() hands to each column's keys. It also marks the sort order
// stale and drops the index's remembered positions.
void DatasetModel::touchData() {
    ++gen_;
    orderValid_ = false;
    index_.forgetPositions();
}

void DatasetModel::makeAutoColumns() {
    if (!autoColumns_)
        return;
    // Without declared columns every field shows; settings made on them survive a re-open
    // that brings the same fields.
    QStringList names;
    if (ds_)
        for (const auto& f : ds_->fields())
            names << f.name;
    QStringList current;
    for (const ColumnDef& s : cols_)
        current << s.field;
    // The same field names in the same order keep the existing columns with their formats, sums
    // and widths.
    if (names == current)
        return;
    // A different set of fields rebuilds the columns. Keys, filters, grouping and sort are cleared
    // too, since they were indexed by the old columns.
    cols_.clear();
    keys_.clear();
    for (const QString& name : names) {
        ColumnDef s;
        s.field = name;
        cols_.push_back(s);
    }
    filters_.assign(cols_.size(), QString());
    groupCols_.clear();
    groupOrders_.clear();
    sortCol_ = -1;
}

void DatasetModel::resolveColumns() {
    for (ColumnDef& s : cols_) {
        // Field names are resolved on every call, so columns whose field disappears get -1 and
        // show nothing.
        s.fieldIndex = ds_ ? ds_->fieldIndex(s.field) : -1;
        QString pattern = s.format;
        if (s.fieldIndex >= 0) {
            const auto& f = ds_->fields()[s.fieldIndex];
            s.type = f.type;
            s.fieldReadOnly = f.readOnly;
            // A column's own format overrides the field's display format.
            if (pattern.isEmpty())
                pattern = f.displayFormat;
        }
        s.display = DisplayFormat(s.type, pattern);
        s.footerNumber = NumberFormat(s.footerFormat);
        s.groupNumber = NumberFormat(s.groupFooterFormat);
    }
    keys_.resize(cols_.size()); // keys stay valid: they do not depend on the settings
    filters_.resize(cols_.size());
    // A grouped column that is gone ends its grouping.
    for (int i = int(groupCols_.size()) - 1; i >= 0; --i)
        if (groupCols_[i] >= int(cols_.size())) {
            groupCols_.removeAt(i);
            groupOrders_.removeAt(i);
        }
    if (sortCol_ >= int(cols_.size()))
        sortCol_ = -1;
}

int DatasetModel::addColumn(const ColumnDef& columnDef) {
    int col = 0;
    // The first declared column ends automatic columns and discards every setting made on them.
    resetWith([&] {
        if (autoColumns_) {
            autoColumns_ = false;
            cols_.clear();
            filters_.clear();
            groupCols_.clear();
            groupOrders_.clear();
            sortCol_ = -1;
        }
        cols_.push_back(columnDef);
        col = int(cols_.size()) - 1;
        // Keys are dropped here and refilled empty by resolveColumns' resize.
        keys_.clear();
        touchData();
        resolveColumns();
        rebuild(true);
    });
    return col;
}

// Changes a single column without a model reset or a re-sort. The column index is not
// range-checked.
void DatasetModel::updateColumn(int column, const std::function<void(ColumnDef&)>& change) {
    change(cols_[size_t(column)]);
    resolveColumns();
    // A new format changes what a number or date cell shows, which its filter reads.
    keys_[size_t(column)].forgetShown();
    // Recomputes only this column's sums, unless the sums' sizes no longer match the columns and
    // groups.
    computeSums(column);
    emit headerDataChanged(Qt::Horizontal, column, column);
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
    emit sumsChanged();
}

// Case-insensitive; the first match wins.
int DatasetModel::columnOf(const QString& field) const {
    for (size_t i = 0; i < cols_.size(); ++i)
        if (cols_[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int DatasetModel::firstVisibleColumn() const {
    for (size_t i = 0; i < cols_.size(); ++i)
        if (cols_[i].visible)
            return int(i);
    // Falls back to column 0 when no column is visible or there are no columns.
    return 0;
}

void DatasetModel::setEditable(bool on) {
    if (editable_ == on)
        return;
    editable_ = on;
    // Flags of every cell may change, so the whole table is announced.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool DatasetModel::isCellEditable(int row, int column) const {
    // Only data rows of an editable model with a dataset qualify; group rows never do.
    if (!editable_ || !ds_ || rowKind(row) != RowKind::Data)
        return false;
    const ColumnDef& s = cols_[size_t(column)];
    return s.fieldIndex >= 0 && !s.readOnly && !s.fieldReadOnly;
}

// --- Qt model ----------------------------------------------------------------------------------

int DatasetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // The view size counts group headers and footers as well as data rows.
    return index_.viewSize();
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(cols_.size());
}

// Non-negative view entries are dataset rows. For negative entries, -v-1 has its low bit set for a
// footer: -1 gives 0 (header) and -2 gives 1 (footer).
DatasetModel::RowKind DatasetModel::rowKind(int row) const {
    if (!index_.isGrouped() || index_.view()[size_t(row)] >= 0)
        return RowKind::Data;
    return ((-index_.view()[size_t(row)] - 1) & 1) ? RowKind::GroupFooter : RowKind::GroupHeader;
}

int DatasetModel::datasetRow(int row) const {
    // Returns -1 for any row outside the view.
    if (row < 0 || row >= rowCount())
        return -1;
    return index_.dataRow(row);
}

int DatasetModel::groupLevel(int row) const {
    if (!index_.isGrouped())
        return 0;
    // Data rows sit one level below the deepest group, so with two group columns they report level
    // 2.
    if (index_.view()[size_t(row)] >= 0)
        return int(groupCols_.size());
    return index_.groups()[size_t(groupOf(row))].level;
}

QString DatasetModel::displayText(int row, int column) const {
    return data(index(row, column), Qt::DisplayRole).toString();
}

// The value shown is read from the group's first row. Booleans print as True or False, so an
// "Active" group reads "Active : True".
QString DatasetModel::groupTitle(int g) const {
    const RowIndex::Group& gr = index_.groups()[size_t(g)];
    const int col = groupCols_[gr.level];
    const ColumnDef& s = cols_[size_t(col)];
    const int r = index_.at(gr.begin);
    QString value;
    if (s.fieldIndex >= 0) {
        if (s.editorKind() == Editor::Check && !ds_->isNull(r, s.fieldIndex))
            value = ds_->value(r, s.fieldIndex).toBool() ? QStringLiteral("True")
                                                         : QStringLiteral("False");
        else
            value = s.display.text(ds_->value(r, s.fieldIndex));
    }
    return s.title() + QStringLiteral(" : ") + value;
}

QString DatasetModel::groupHeaderText(int row) const {
    if (rowKind(row) == RowKind::Data)
        return {};
    return groupTitle(groupOf(row));
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    // Rows past the view, or a model without a dataset, have no data.
    if (!index.isValid() || !ds_ || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const int col = index.column();
    const ColumnDef& s = cols_[size_t(col)];
    const RowKind kind = rowKind(row);
    if (role == RowKindRole)
        return int(kind);
    if (role == GroupLevelRole)
        return groupLevel(row);

    if (kind != RowKind::Data) {
        const int g = groupOf(row);
        switch (role) {
        case Qt::DisplayRole:
            // A header's title appears only in the first visible column; other columns stay empty.
            if (kind == RowKind::GroupHeader)
                return col == firstVisibleColumn() ? groupTitle(g) : QVariant();
            if (s.groupFooterSum)
                return s.groupNumber.format(groupSums_[size_t(g) * cols_.size() + size_t(col)]);
            return {};
        case ExpandedRole:
            return index_.groups()[size_t(g)].expanded;
        case Qt::TextAlignmentRole:
            return kind == RowKind::GroupFooter ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole: {
            QFont f;
            f.setBold(true);
            return f;
        }
        default:
            return {};
        }
    }

    // Data rows from here on; r is the dataset row behind the view row.
    const int r = datasetRow(row);
    if (role == DatasetRowRole)
        return r;
    if (s.fieldIndex < 0)
        return {};
    const int f = s.fieldIndex;
    const Editor editor = s.editorKind();
    switch (role) {
    case Qt::DisplayRole:
        // A check column shows only its checkbox, never text.
        if (editor == Editor::Check)
            return {};
        if (s.type == FieldType::Blob)
            return ds_->isNull(r, f) ? QString() : QStringLiteral("(binary)");
        // Formats straight from the raw bytes, without building a QVariant per cell.
        return s.display.text(ds_->rawData(r, f), ds_->rawLength(r, f), ds_->isNull(r, f));
    case Qt::EditRole: {
        if (s.type == FieldType::Blob)
            return {};
        const QVariant v = ds_->value(r, f);
        // Null gives an empty string to text editors but an invalid value to date editors.
        if (!v.isValid() || v.isNull())
            return editor == Editor::Date ? QVariant() : QVariant(QString());
        if (s.type == FieldType::Double) {
            QLocale plain;
            plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
            // Uses 15 significant digits and no group separator, so the editor's text can be read
            // back. For example, 1234567.5 becomes "1234567.5" rather than "1,234,567.5".
            return plain.toString(v.toDouble(), 'g', 15);
        }
        if (s.type == FieldType::Integer || s.type == FieldType::BigInt)
            return QString::number(v.toLongLong());
        if (editor == Editor::Date || editor == Editor::Check)
            return v;
        return v.toString();
    }
    case Qt::CheckStateRole:
        if (editor != Editor::Check)
            return {};
        if (ds_->isNull(r, f))
            return Qt::PartiallyChecked;
        return ds_->value(r, f).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        // An explicit alignment wins. Otherwise numbers are right-aligned, checks centred and
        // everything else left-aligned.
        if (s.alignment)
            return int(s.alignment);
        if (s.display.isNumber())
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (editor == Editor::Check)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal) {
        if (section < 0 || section >= int(cols_.size()))
            return {};
        if (role == Qt::DisplayRole)
            return cols_[size_t(section)].title();
        return {};
    }
    // Vertical headers show only the row indicator mark.
    if (role != Qt::DisplayRole || !ds_)
        return {};
    const int r = datasetRow(section);
    // Only the dataset's current row gets a mark; every other row gets an empty string.
    if (r < 0 || r != ds_->currentRow())
        return QString();
    switch (ds_->state()) {
    case Dataset::State::Edit:
        return markEdit;
    case Dataset::State::Insert:
        return markInsert;
    default:
        return markCurrent;
    }
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!isCellEditable(index.row(), index.column()))
        return f;
    // Check columns toggle through the checkbox rather than an editor.
    if (cols_[size_t(index.column())].editorKind() == Editor::Check)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !ds_ || !isCellEditable(index.row(), index.column()))
        return false;
    if (role != Qt::EditRole && role != Qt::CheckStateRole)
        return false;
    const ColumnDef& s = cols_[size_t(index.column())];
    const int r = datasetRow(index.row());
    QVariant v = value;
    if (role == Qt::CheckStateRole)
        v = value.toInt() == Qt::Checked;
    else if (v == data(index, Qt::EditRole))
        return true; // nothing typed: the row does not go into editing
    try {
        // The edited row is made current and put into Edit before the write. A dataset error is
        // shown to the user and reported as a failed edit.
        if (ds_->currentRow() != r)
            ds_->setCurrentRow(r);
        if (ds_->state() == Dataset::State::Browse)
            ds_->edit();
        ds_->setValue(r, s.fieldIndex, v);
    } catch (const jov::Error& e) {
        jov::ui::Interaction::instance().error(e.message());
        return false;
    }
    return true;
}

// --- dataset events ----------------------------------------------------------------------------

void DatasetModel::resetWith(const std::function<void()>& change) {
    // inReset_ silences onCurrentRowChanged while the change runs, because the reset repaints
    // everything anyway. rowsRebuilt and sumsChanged follow only once the reset has ended.
    beginResetModel();
    inReset_ = true;
    change();
    inReset_ = false;
    endResetModel();
    emit rowsRebuilt();
    emit sumsChanged();
}

void DatasetModel::onAboutToReset() {
    // Opens the model reset early. resetPending_ keeps a second aboutToReset from opening another.
    if (resetPending_)
        return;
    resetPending_ = true;
    beginResetModel();
    inReset_ = true;
}

void DatasetModel::onReset() {
    // A reset that arrives without aboutToReset opens the model reset here, so begin and end
    // always pair.
    if (!resetPending_) {
        beginResetModel();
        inReset_ = true;
    }
    resetPending_ = false;
    touchData();
    makeAutoColumns();
    resolveColumns();
    rebuild(true);
    inReset_ = false;
    endResetModel();
    lastCurrent_ = ds_ ? ds_->currentRow() : -1;
    emit rowsRebuilt();
    emit sumsChanged();
}

void DatasetModel::onRowChanged(int row) {
    // The row keeps its place until the next filter or sort; keys are made again on demand.
    ++gen_;
    computeSums();
    // -1 when the changed row is filtered out or inside a collapsed group.
    const int v = viewRowOfIndex(index_.indexOf(row, n()));
    // With group footers, one changed row can alter any group's sum, so the whole table is
    // repainted.
    if (index_.isGrouped() && hasGroupFooters() && rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    } else if (v >= 0 && columnCount() > 0) {
        emit dataChanged(index(v, 0), index(v, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, v, v);
    }
    emit sumsChanged();
}

void DatasetModel::onRowInserted(int row) {
    // Grouped views are fully rebuilt, because a new row may change group bounds and headers.
    if (index_.isGrouped()) {
        resetWith([&] {
            touchData();
            rebuild(true);
        });
        return;
    }
    index_.shiftRows(row, 1);
    // A new row stands where it was started: before the row that was current (which moved
    // to row + 1), or at the end when appended.
    int p = row < n() - 1 ? index_.find(row + 1) : -1;
    if (p < 0)
        p = index_.size();
    // Qt requires the begin call before the index changes and the end call after.
    beginInsertRows({}, p, p);
    index_.insertAt(size_t(p), row);
    ++gen_;
    orderValid_ = false;
    endInsertRows();
    computeSums();
    emit sumsChanged();
    emit rowsRebuilt();
}

void DatasetModel::onRowRemoved(int row) {
    if (index_.isGrouped()) {
        resetWith([&] {
            touchData();
            rebuild(true);
        });
        return;
    }
    // Position of the removed row, looked up before the rows are renumbered.
    const int p = index_.find(row);
    // The dataset's rows below have moved up already: the rows shown around the one going
    // must read their own rows while the removal is announced.
    index_.shiftRows(row + 1, -1);
    // A row that was filtered out leaves the view untouched, but the keys still get a new
    // generation.
    if (p >= 0) {
        beginRemoveRows({}, p, p);
        index_.eraseAt(size_t(p));
    }
    ++gen_;
    orderValid_ = false;
    if (p >= 0)
        endRemoveRows();
    computeSums();
    emit sumsChanged();
    emit rowsRebuilt();
}

void DatasetModel::onCurrentRowChanged(int row) {
    if (inReset_)
        return;
    // Repaints both the row losing the marker and the row gaining it.
    for (int r : {lastCurrent_, row}) {
        const int v = viewRowOfIndex(index_.indexOf(r, n()));
        if (v >= 0 && v < rowCount())
            emit headerDataChanged(Qt::Vertical, v, v);
    }
    lastCurrent_ = row;
}

void DatasetModel::onStateChanged() {
    // Edit and Insert change the current row's mark, so its header is redrawn.
    if (ds_)
        onCurrentRowChanged(ds_->currentRow());
}

int DatasetModel::pinnedRow() const {
    if (!ds_)
        return -1;
    const auto st = ds_->state();
    // The current row while it is being edited or inserted, or -1 otherwise. It is handed to the
    // filter in computeRows.
    return st == Dataset::State::Edit || st == Dataset::State::Insert ? ds_->currentRow() : -1;
}

// --- keys --------------------------------------------------------------------------------------

ColumnKeys& DatasetModel::keys(int column) {
    // Every access hands the current generation to the column's keys before they are used.
    ColumnKeys& k = keys_[size_t(column)];
    k.setGeneration(gen_);
    return k;
}

const BigVector<int32_t>& DatasetModel::ranks(int column) {
    return keys(column).ranks(Cells(ds_, cols_[size_t(column)]), caseSensitive_);
}

double DatasetModel::numberKey(int datasetRow, int column) {
    return keys(column).number(Cells(ds_, cols_[size_t(column)]), datasetRow);
}

bool DatasetModel::isNull(int datasetRow, int column) const {
    const int f = cols_[size_t(column)].fieldIndex;
    // A column without a field counts as null on every row.
    return f < 0 || ds_->isNull(datasetRow, f);
}

// --- filter ------------------------------------------------------------------------------------

void DatasetModel::setFilterText(int column, const QString& text) {
    // Out-of-range columns and unchanged text are ignored.
    if (column < 0 || column >= int(cols_.size()) || filters_[size_t(column)] == text)
        return;
    resetWith([&] {
        filters_[size_t(column)] = text;
        // Builds the filter bits for the new needle at once; computeRows then finds them.
        if (!text.isEmpty() && cols_[size_t(column)].fieldIndex >= 0)
            keys(column).pass(Cells(ds_, cols_[size_t(column)]), folded(text), true);
        // Filtering keeps the existing sort order, so no re-sort is needed.
        rebuild(false);
    });
}
QString DatasetModel::filterText(int column) const {
    return column >= 0 && column < int(filters_.size()) ? filters_[size_t(column)] : QString();
}

void DatasetModel::clearFilters() {
    bool any = false;
    for (const QString& f : filters_)
        any = any || !f.isEmpty();
    // No reset when every filter is already empty.
    if (!any)
        return;
    resetWith([&] {
        for (QString& f : filters_)
            f.clear();
        rebuild(false);
    });
}

// --- order, rows, groups, sums -----------------------------------------------------------------

void DatasetModel::computeOrder() {
    std::vector<std::pair<int, Qt::SortOrder>> order;
    // Group columns sort first, each in its own direction, and then the sort column. For example,
    // grouping on 2 with a descending sort on 5 gives (2, ascending), then (5, descending). A
    // grouped sort column is not added twice.
    for (int i = 0; i < groupCols_.size(); ++i)
        order.push_back({groupCols_[i], groupOrders_[i]});
    if (sortCol_ >= 0 && !groupCols_.contains(sortCol_))
        order.push_back({sortCol_, sortOrder_});
    orderValid_ = true;
    const int count = n();
    std::vector<RowIndex::SortKey> sortKeys;
    for (const auto& [column, direction] : order) {
        const BigVector<int32_t>& rank = ranks(column);
        sortKeys.push_back(
            {rank.data(), keys_[size_t(column)].rankCount(), direction == Qt::DescendingOrder});
    }
    // An empty dataset gets no sort keys.
    index_.setOrder(count, count ? sortKeys : std::vector<RowIndex::SortKey>());
}

void DatasetModel::computeRows() {
    if (!orderValid_)
        computeOrder();
    std::vector<const uint64_t*> active;
    for (size_t c = 0; c < filters_.size(); ++c) {
        if (filters_[c].isEmpty() || cols_[c].fieldIndex < 0)
            continue;
        ColumnKeys& k = keys(int(c));
        const std::string needle = folded(filters_[c]);
        // Bits already built for this needle are reused. Only a new needle walks the column.
        const std::vector<uint64_t>* bits = k.passFor(needle);
        if (!bits)
            bits = &k.pass(Cells(ds_, cols_[c]), needle, false);
        active.push_back(bits->data());
    }
    index_.filter(n(), active, pinnedRow());
}

QString DatasetModel::groupPath(int g) const {
    QStringList parts;
    // Follows parent links up to the top, putting the outermost title first.
    for (int i = g; i >= 0; i = index_.groups()[size_t(i)].parent)
        parts.prepend(groupTitle(i));
    // Joined with the ASCII unit separator, so a path identifies the same group across rebuilds.
    return parts.join(QChar(0x1f));
}

void DatasetModel::computeGroups() {
    if (groupCols_.isEmpty() || !ds_) {
        index_.ungroup();
        return;
    }
    std::vector<const int32_t*> levels;
    for (int c : groupCols_)
        levels.push_back(ranks(c).data());
    index_.group(levels, expandedDefault_);
    // expandToggled_ holds the paths of groups whose state differs from the default. Applying it
    // here restores those groups after a rebuild.
    if (!expandToggled_.isEmpty())
        for (int g = 0; g < int(index_.groups().size()); ++g)
            if (expandToggled_.contains(groupPath(g)))
                index_.groupAt(g).expanded = !expandedDefault_;
}

bool DatasetModel::hasFooter() const {
    return std::any_of(cols_.begin(), cols_.end(), [](const ColumnDef& s) { return s.footerSum; });
}

bool DatasetModel::hasGroupFooters() const {
    return std::any_of(cols_.begin(), cols_.end(),
                       [](const ColumnDef& s) { return s.groupFooterSum; });
}

void DatasetModel::computeSums(int onlyColumn) {
    const size_t nc = cols_.size();
    const bool grouped = index_.isGrouped();
    const size_t groupCells = grouped ? index_.groups().size() * nc : 0;
    // A single column is recomputed only when the sum arrays still fit the current columns and
    // groups. Otherwise every column is summed afresh.
    if (onlyColumn < 0 || footerSums_.size() != nc || groupSums_.size() != groupCells) {
        onlyColumn = -1;
        footerSums_.assign(nc, 0.0);
        groupSums_.assign(groupCells, 0.0);
    }
    if (!ds_)
        return;
    for (size_t c = 0; c < nc; ++c) {
        if (onlyColumn >= 0 && c != size_t(onlyColumn))
            continue;
        footerSums_[c] = 0;
        for (size_t g = 0; g < groupCells; g += nc)
            groupSums_[g + c] = 0;
        const ColumnDef& s = cols_[c];
        if (s.fieldIndex < 0 || (!s.footerSum && !(grouped && s.groupFooterSum)))
            continue;
        // Columns with no field, or with no sum that applies, are skipped after being zeroed.
        const BigVector<double>& num = keys(int(c)).numbers(Cells(ds_, s));
        if (s.footerSum)
            footerSums_[c] = index_.sum(num.data());
        if (grouped && s.groupFooterSum)
            index_.groupSums(num.data(), groupSums_.data() + c, nc);
    }
}

void DatasetModel::computeVisible() {
    index_.makeView(hasGroupFooters(), footersAlways_);
}

void DatasetModel::rebuild(bool resort) {
    // A re-sort is forced only when asked for. Filter changes keep the existing order.
    if (resort)
        orderValid_ = false;
    // Sort and filter come before grouping, grouping before sums, and the view is built last from
    // all three.
    computeRows();
    computeGroups();
    computeSums();
    computeVisible();
}

int DatasetModel::viewRowOfIndex(int index) const {
    return index_.viewRowOf(index, n());
}

int DatasetModel::recordNumber(int datasetRow) const {
    // One-based position among the filtered rows. The result is 0 when the row is not among them,
    // since indexOf gives -1.
    return index_.indexOf(datasetRow, n()) + 1;
}

int DatasetModel::viewRow(int datasetRow, bool expand) {
    const int idx = index_.indexOf(datasetRow, n());
    if (idx < 0 || !index_.isGrouped())
        return idx;
    // The row is in the filtered rows but hidden by a collapsed group.
    if (viewRowOfIndex(idx) < 0) {
        // Inside collapsed groups: the groups that hold it, from the outside in.
        const std::vector<int> path = index_.groupsHolding(idx);
        if (!expand) {
            // Without expanding, the header of the outermost collapsed group stands in for the
            // row.
            for (int p : path)
                if (!index_.groups()[size_t(p)].expanded)
                    return index_.headerRow(p);
            return -1;
        }
        // Expands from the outside in, so each header is already in the view when setExpanded
        // needs its row.
        for (int p : path) {
            if (index_.groups()[size_t(p)].expanded)
                continue;
            if (const int header = index_.headerRow(p); header >= 0)
                setExpanded(header, true);
        }
    }
    return viewRowOfIndex(idx);
}

// --- sorting and grouping ----------------------------------------------------------------------

void DatasetModel::sort(int column, Qt::SortOrder order) {
    if (column >= int(cols_.size()))
        return;
    resetWith([&] {
        // Sorting a grouped column changes only that group's direction. A column of -1 clears the
        // sort column.
        if (const qsizetype g = groupCols_.indexOf(column); g >= 0) {
            groupOrders_[g] = order;
        } else {
            sortCol_ = column;
            sortOrder_ = order;
        }
        rebuild(true);
    });
}

void DatasetModel::setCaseSensitive(bool on) {
    if (caseSensitive_ == on)
        return;
    resetWith([&] {
        caseSensitive_ = on;
        rebuild(true);
    });
}

void DatasetModel::setGroupColumns(const QList<int>& columns) {
    // Out-of-range and repeated columns are dropped, so [3, 3, -1, 1] becomes [3, 1].
    QList<int> cols;
    for (int c : columns)
        if (c >= 0 && c < int(cols_.size()) && !cols.contains(c))
            cols << c;
    if (cols == groupCols_)
        return;
    resetWith([&] {
        QList<Qt::SortOrder> orders;
        for (int c : cols) {
            const qsizetype old = groupCols_.indexOf(c);
            // A column already grouped keeps its direction. A newly grouped sort column takes the
            // sort's direction; any other starts ascending.
            orders << (old >= 0 ? groupOrders_[old]
                                : (c == sortCol_ ? sortOrder_ : Qt::AscendingOrder));
        }
        groupCols_ = cols;
        groupOrders_ = orders;
        // Group paths change with the grouping, so remembered expansion states are dropped.
        expandToggled_.clear();
        rebuild(true);
    });
    emit groupingChanged();
}

Qt::SortOrder DatasetModel::groupOrder(int level) const {
    // Levels out of range give the default order, ascending.
    return groupOrders_.value(level);
}

bool DatasetModel::isExpanded(int row) const {
    if (rowKind(row) == RowKind::Data)
        return true;
    return index_.groups()[size_t(groupOf(row))].expanded;
}

void DatasetModel::setExpanded(int row, bool on) {
    // Only group headers expand or collapse.
    if (row < 0 || row >= rowCount() || rowKind(row) != RowKind::GroupHeader)
        return;
    const int g = groupOf(row);
    if (index_.groups()[size_t(g)].expanded == on)
        return;
    const bool footers = hasGroupFooters();
    BigVector<int> before;
    // before and after are the view rows the group takes in each state, header first. For example,
    // a collapsed group without footers occupies 1 row, so nothing is removed.
    index_.appendGroup(g, footers, footersAlways_, before);
    index_.groupAt(g).expanded = on;
    BigVector<int> after;
    index_.appendGroup(g, footers, footersAlways_, after);
    const QString path = groupPath(g);
    if (on != expandedDefault_)
        expandToggled_.insert(path);
    else
        expandToggled_.remove(path);
    // The header stays; what stood under it goes and the new content comes.
    if (before.size() > 1) {
        // Replacing only the rows under the header keeps the rest of the view, and the views'
        // state, as it is.
        beginRemoveRows({}, row + 1, row + int(before.size()) - 1);
        BigVector<int>& view = index_.view();
        view.erase(view.begin() + row + 1, view.begin() + row + std::ptrdiff_t(before.size()));
        index_.forgetPositions();
        endRemoveRows();
    }
    if (after.size() > 1) {
        beginInsertRows({}, row + 1, row + int(after.size()) - 1);
        BigVector<int>& view = index_.view();
        view.insert(view.begin() + row + 1, after.begin() + 1, after.end());
        index_.forgetPositions();
        endInsertRows();
    }
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DatasetModel::setAllExpanded(bool on) {
    // Resets every group to the new default and forgets individual toggles.
    resetWith([&] {
        expandedDefault_ = on;
        expandToggled_.clear();
        for (int g = 0; g < int(index_.groups().size()); ++g)
            index_.groupAt(g).expanded = on;
        computeVisible();
    });
}

void DatasetModel::setGroupFootersAlways(bool on) {
    if (footersAlways_ == on)
        return;
    resetWith([&] {
        footersAlways_ = on;
        computeVisible();
    });
}

// --- sums and export ---------------------------------------------------------------------------

double DatasetModel::footerSum(int column) const {
    return column >= 0 && column < int(footerSums_.size()) ? footerSums_[size_t(column)] : 0.0;
}

QString DatasetModel::footerText(int column) const {
    if (column < 0 || column >= int(cols_.size()) || !cols_[size_t(column)].footerSum)
        return {};
    return cols_[size_t(column)].footerNumber.format(footerSum(column));
}

double DatasetModel::groupSum(int group, int column) const {
    // Neither index is range-checked.
    return groupSums_[size_t(group) * cols_.size() + size_t(column)];
}

// Walks every child group or data row, whatever the groups' expanded flags. The footer carries the
// group's first row, and it is visited whenever any column has a group sum.
void DatasetModel::visitGroup(int g, const std::function<void(const Visit&)>& visit) const {
    const auto& groups = index_.groups();
    const RowIndex::Group& gr = groups[size_t(g)];
    visit({RowKind::GroupHeader, gr.level, index_.at(gr.begin), g});
    if (gr.level < int(groupCols_.size()) - 1) {
        for (int c = g + 1; c < gr.subtreeEnd; c = groups[size_t(c)].subtreeEnd)
            visitGroup(c, visit);
    } else {
        for (int i = gr.begin; i < gr.end; ++i)
            visit({RowKind::Data, int(groupCols_.size()), index_.at(i), g});
    }
    if (hasGroupFooters())
        visit({RowKind::GroupFooter, gr.level, index_.at(gr.begin), g});
}

void DatasetModel::visitExpanded(const std::function<void(const Visit&)>& visit) const {
    // Ungrouped rows are visited in view order at level 0 with group -1.
    if (!index_.isGrouped()) {
        for (int r : index_.rows())
            visit({RowKind::Data, 0, r, -1});
        return;
    }
    const auto& groups = index_.groups();
    // Top-level groups are reached by skipping each subtree with subtreeEnd. Expanded flags are
    // not read here.
    for (int g = 0; g < int(groups.size()); g = groups[size_t(g)].subtreeEnd)
        visitGroup(g, visit);
}

} // namespace jov::grid
