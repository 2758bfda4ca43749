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
#include <limits>
#include <numeric>
#include <utility>

namespace jov::grid {

using jov::db::Dataset;
using jov::db::FieldType;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double microsPerDay = 86400e6;
constexpr qint64 epochJulianDay = 2440588; // 1970-01-01

// The row indicator's marks: the current row, a row being edited, a row being inserted.
const QString markCurrent = QStringLiteral("\u25B6");
const QString markEdit = QStringLiteral("\u270E");
const QString markInsert = QStringLiteral("*");

// Compensated summation, so that a million amounts add up to what a person would get.
struct Sum {
    double s = 0, c = 0;
    void add(double v) {
        const double t = s + v;
        c += std::fabs(s) >= std::fabs(v) ? (s - t) + v : (v - t) + s;
        s = t;
    }
    double value() const { return s + c; }
};

int digitsAt(const char*& p, int count) {
    int v = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        v = v * 10 + (*p - '0');
    }
    return v;
}

// "YYYY-MM-DD[ HH:MM:SS[.ffffff]]" in wall-clock microseconds since the epoch. False for
// anything else (offsets, BC, infinity), which the slow path handles.
bool fastDateKey(const char* p, double* out) {
    const char* s = p;
    const int y = digitsAt(s, 4);
    if (y < 0 || *s++ != '-')
        return false;
    const int m = digitsAt(s, 2);
    if (m < 0 || *s++ != '-')
        return false;
    const int d = digitsAt(s, 2);
    if (d < 0)
        return false;
    const QDate date(y, m, d);
    if (!date.isValid())
        return false;
    double micros = double(date.toJulianDay() - epochJulianDay) * microsPerDay;
    if (*s == 0) {
        *out = micros;
        return true;
    }
    if (*s != ' ' && *s != 'T')
        return false;
    ++s;
    const int h = digitsAt(s, 2);
    if (h < 0 || *s++ != ':')
        return false;
    const int mi = digitsAt(s, 2);
    if (mi < 0 || *s++ != ':')
        return false;
    const int se = digitsAt(s, 2);
    if (se < 0)
        return false;
    qint64 frac = 0;
    if (*s == '.') {
        ++s;
        int scale = 100000;
        while (*s >= '0' && *s <= '9') {
            frac += (*s++ - '0') * scale;
            scale /= 10;
        }
    }
    if (*s != 0)
        return false;
    *out = micros + double((h * 3600 + mi * 60 + se) * qint64(1000000) + frac);
    return true;
}

double wallMicros(const QDateTime& dt) {
    return double(dt.date().toJulianDay() - epochJulianDay) * microsPerDay +
           double(dt.time().msecsSinceStartOfDay()) * 1000.0;
}

} // namespace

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
    if (ds_ == dataset)
        return;
    if (ds_)
        disconnect(ds_, nullptr, this, nullptr);
    resetWith([&] {
        ds_ = dataset;
        touchData();
        makeAutoColumns();
        resolveColumns();
        rebuild(true);
    });
    if (!ds_)
        return;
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

int DatasetModel::n() const {
    return ds_ && ds_->isOpen() ? ds_->rowCount() : 0;
}

void DatasetModel::touchData() {
    ++gen_;
    orderValid_ = false;
    positionsValid_ = false;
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
    if (names == current)
        return;
    cols_.clear();
    cache_.clear();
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
        s.fieldIndex = ds_ ? ds_->fieldIndex(s.field) : -1;
        QString pattern = s.format;
        if (s.fieldIndex >= 0) {
            const auto& f = ds_->fields()[s.fieldIndex];
            s.type = f.type;
            s.fieldReadOnly = f.readOnly;
            if (pattern.isEmpty())
                pattern = f.displayFormat;
        }
        s.display = DisplayFormat(s.type, pattern);
        s.footerNumber = NumberFormat(s.footerFormat);
        s.groupNumber = NumberFormat(s.groupFooterFormat);
    }
    cache_.resize(cols_.size()); // keys stay valid: they do not depend on the settings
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
        cache_.clear();
        touchData();
        resolveColumns();
        rebuild(true);
    });
    return col;
}

void DatasetModel::updateColumn(int column, const std::function<void(ColumnDef&)>& change) {
    change(cols_[size_t(column)]);
    resolveColumns();
    // A new format changes what a number or date cell shows, which its filter reads.
    Cache& k = cache_[size_t(column)];
    k.textGen = 0;
    k.passGen = 0;
    computeSums(column);
    emit headerDataChanged(Qt::Horizontal, column, column);
    if (rowCount() > 0)
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
    emit sumsChanged();
}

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
    return 0;
}

void DatasetModel::setEditable(bool on) {
    if (editable_ == on)
        return;
    editable_ = on;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool DatasetModel::isCellEditable(int row, int column) const {
    if (!editable_ || !ds_ || rowKind(row) != RowKind::Data)
        return false;
    const ColumnDef& s = cols_[size_t(column)];
    return s.fieldIndex >= 0 && !s.readOnly && !s.fieldReadOnly;
}

// --- Qt model ----------------------------------------------------------------------------------

int DatasetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return int(grouped_ ? vis_.size() : rows_.size());
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(cols_.size());
}

DatasetModel::RowKind DatasetModel::rowKind(int row) const {
    if (!grouped_ || vis_[size_t(row)] >= 0)
        return RowKind::Data;
    return ((-vis_[size_t(row)] - 1) & 1) ? RowKind::GroupFooter : RowKind::GroupHeader;
}

int DatasetModel::datasetRow(int row) const {
    if (row < 0 || row >= rowCount())
        return -1;
    if (!grouped_)
        return rows_[size_t(row)];
    const int v = vis_[size_t(row)];
    return v >= 0 ? rows_[size_t(v)] : -1;
}

int DatasetModel::groupLevel(int row) const {
    if (!grouped_)
        return 0;
    const int v = vis_[size_t(row)];
    if (v >= 0)
        return int(groupCols_.size());
    return groups_[size_t((-v - 1) >> 1)].level;
}

QString DatasetModel::displayText(int row, int column) const {
    return data(index(row, column), Qt::DisplayRole).toString();
}

QString DatasetModel::groupTitle(int g) const {
    const Group& gr = groups_[size_t(g)];
    const int col = groupCols_[gr.level];
    const ColumnDef& s = cols_[size_t(col)];
    const int r = rows_[size_t(gr.begin)];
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
    return groupTitle((-vis_[size_t(row)] - 1) >> 1);
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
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
        const int g = (-vis_[size_t(row)] - 1) >> 1;
        switch (role) {
        case Qt::DisplayRole:
            if (kind == RowKind::GroupHeader)
                return col == firstVisibleColumn() ? groupTitle(g) : QVariant();
            if (s.groupFooterSum)
                return s.groupNumber.format(groupSums_[size_t(g) * cols_.size() + size_t(col)]);
            return {};
        case ExpandedRole:
            return groups_[size_t(g)].expanded;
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

    const int r = datasetRow(row);
    if (role == DatasetRowRole)
        return r;
    if (s.fieldIndex < 0)
        return {};
    const int f = s.fieldIndex;
    const Editor editor = s.editorKind();
    switch (role) {
    case Qt::DisplayRole:
        if (editor == Editor::Check)
            return {};
        if (s.type == FieldType::Blob)
            return ds_->isNull(r, f) ? QString() : QStringLiteral("(binary)");
        return s.display.text(ds_->rawData(r, f), ds_->rawLength(r, f), ds_->isNull(r, f));
    case Qt::EditRole: {
        if (s.type == FieldType::Blob)
            return {};
        const QVariant v = ds_->value(r, f);
        if (!v.isValid() || v.isNull())
            return editor == Editor::Date ? QVariant() : QVariant(QString());
        if (s.type == FieldType::Double) {
            QLocale plain;
            plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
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
    if (role != Qt::DisplayRole || !ds_)
        return {};
    const int r = datasetRow(section);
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
    beginResetModel();
    inReset_ = true;
    change();
    inReset_ = false;
    endResetModel();
    emit rowsRebuilt();
    emit sumsChanged();
}

void DatasetModel::onAboutToReset() {
    if (resetPending_)
        return;
    resetPending_ = true;
    beginResetModel();
    inReset_ = true;
}

void DatasetModel::onReset() {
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
    ensurePositions();
    int v = row >= 0 && row < int(rowsPos_.size()) ? rowsPos_[size_t(row)] : -1;
    if (v >= 0 && grouped_)
        v = visPos_[size_t(v)];
    if (grouped_ && hasGroupFooters() && rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    } else if (v >= 0 && columnCount() > 0) {
        emit dataChanged(index(v, 0), index(v, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, v, v);
    }
    emit sumsChanged();
}

void DatasetModel::onRowInserted(int row) {
    if (grouped_) {
        resetWith([&] {
            touchData();
            rebuild(true);
        });
        return;
    }
    for (int& x : rows_)
        if (x >= row)
            ++x;
    // A new row stands where it was started: before the row that was current (which moved
    // to row + 1), or at the end when appended.
    size_t p = rows_.size();
    if (row < n() - 1) {
        const auto it = std::find(rows_.begin(), rows_.end(), row + 1);
        if (it != rows_.end())
            p = size_t(it - rows_.begin());
    }
    beginInsertRows({}, int(p), int(p));
    rows_.insert(rows_.begin() + std::ptrdiff_t(p), row);
    ++gen_;
    orderValid_ = false;
    positionsValid_ = false;
    endInsertRows();
    computeSums();
    emit sumsChanged();
    emit rowsRebuilt();
}

void DatasetModel::onRowRemoved(int row) {
    if (grouped_) {
        resetWith([&] {
            touchData();
            rebuild(true);
        });
        return;
    }
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    const int p = it == rows_.end() ? -1 : int(it - rows_.begin());
    // The dataset's rows below have moved up already: the rows shown around the one going
    // must read their own rows while the removal is announced.
    for (int& x : rows_)
        if (x > row)
            --x;
    if (p >= 0) {
        beginRemoveRows({}, p, p);
        rows_.erase(rows_.begin() + p);
    }
    ++gen_;
    orderValid_ = false;
    positionsValid_ = false;
    if (p >= 0)
        endRemoveRows();
    computeSums();
    emit sumsChanged();
    emit rowsRebuilt();
}

void DatasetModel::onCurrentRowChanged(int row) {
    if (inReset_)
        return;
    ensurePositions();
    for (int r : {lastCurrent_, row}) {
        if (r < 0 || r >= int(rowsPos_.size()))
            continue;
        int v = rowsPos_[size_t(r)];
        if (v >= 0 && grouped_)
            v = visPos_[size_t(v)];
        if (v >= 0 && v < rowCount())
            emit headerDataChanged(Qt::Vertical, v, v);
    }
    lastCurrent_ = row;
}

void DatasetModel::onStateChanged() {
    if (ds_)
        onCurrentRowChanged(ds_->currentRow());
}

int DatasetModel::pinnedRow() const {
    if (!ds_)
        return -1;
    const auto st = ds_->state();
    return st == Dataset::State::Edit || st == Dataset::State::Insert ? ds_->currentRow() : -1;
}

// --- keys --------------------------------------------------------------------------------------

bool DatasetModel::isText(int column) const {
    const FieldType t = cols_[size_t(column)].type;
    return t == FieldType::String || t == FieldType::Memo;
}

double DatasetModel::parseKey(int column, int row) const {
    const ColumnDef& s = cols_[size_t(column)];
    const int f = s.fieldIndex;
    if (f < 0)
        return nan;
    // libpq gives "" for null, and no number, date or flag has an empty text.
    const char* p = ds_->rawData(row, f);
    if (!*p && (s.type != FieldType::String && s.type != FieldType::Memo))
        return nan;
    switch (s.type) {
    case FieldType::Integer:
    case FieldType::BigInt:
    case FieldType::Double: {
        double v = 0;
        if (jov::db::pgvalue::plainDecimal(p, &v))
            return v;
        const char* end = p + std::strlen(p);
        const auto r = std::from_chars(p, end, v);
        if (r.ec == std::errc() && r.ptr == end)
            return v;
        return ds_->value(row, f).toDouble(); // NaN, Infinity, out of range
    }
    case FieldType::Boolean:
        return (p[0] == 't' || p[0] == 'T' || p[0] == '1') ? 1.0 : 0.0;
    case FieldType::Date:
    case FieldType::DateTime: {
        double v = 0;
        if (fastDateKey(p, &v))
            return v;
        const QVariant value = ds_->value(row, f);
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().isValid()
                       ? double(value.toDate().toJulianDay() - epochJulianDay) * microsPerDay
                       : (p[0] == '-' ? -HUGE_VAL : HUGE_VAL);
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return p[0] == '-' ? -HUGE_VAL : HUGE_VAL; // -infinity, infinity
        return wallMicros(dt);
    }
    default:
        return nan;
    }
}

const BigVector<double>& DatasetModel::numbers(int column) {
    Cache& k = cache_[size_t(column)];
    if (k.gen == gen_)
        return k.num;
    const int count = n();
    k.num.resize(size_t(count));
    const ColumnDef& s = cols_[size_t(column)];
    if (ds_ && s.fieldIndex >= 0 &&
        (s.type == FieldType::Integer || s.type == FieldType::BigInt ||
         s.type == FieldType::Double)) {
        ds_->numberColumn(s.fieldIndex, k.num.data()); // the whole column in one pass
    } else {
        for (int r = 0; r < count; ++r)
            k.num[size_t(r)] = parseKey(column, r);
    }
    k.gen = gen_;
    return k.num;
}

double DatasetModel::numberKey(int datasetRow, int column) {
    const Cache& k = cache_[size_t(column)];
    if (k.gen == gen_)
        return k.num[size_t(datasetRow)];
    return parseKey(column, datasetRow);
}

bool DatasetModel::isNull(int datasetRow, int column) const {
    const int f = cols_[size_t(column)].fieldIndex;
    return f < 0 || ds_->isNull(datasetRow, f);
}

// --- text keys -----------------------------------------------------------------------------------
//
// Text columns are never copied: the filter and the sort read libpq's bytes in place, lowering
// ASCII as they go. Only a cell with other characters is folded (QString::toCaseFolded) and
// kept, once per data change.

namespace {

struct Lower {
    unsigned char t[256];
    constexpr Lower() : t() {
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
constexpr Lower lower;

inline unsigned char low(char c) {
    return lower.t[static_cast<unsigned char>(c)];
}

} // namespace

const BigVector<const char*>& DatasetModel::rawCells(int column) {
    // Pointers stay valid until the data changes, which makes every key again.
    Cache& k = cache_[size_t(column)];
    if (k.rawGen == gen_)
        return k.raw;
    const int f = cols_[size_t(column)].fieldIndex;
    const int count = n();
    k.raw.resize(size_t(count));
    for (int r = 0; r < count; ++r)
        k.raw[size_t(r)] = ds_->rawData(r, f); // "" for null: no filter text matches it
    k.rawGen = gen_;
    return k.raw;
}

DatasetModel::FoldedCell DatasetModel::foldedCell(int column, int row) {
    const Cache& kc = cache_[size_t(column)];
    const char* p = kc.rawGen == gen_ ? kc.raw[size_t(row)]
                                      : ds_->rawData(row, cols_[size_t(column)].fieldIndex);
    size_t n = 0;
    bool ascii = true;
    for (; p[n]; ++n)
        ascii = ascii && !(static_cast<unsigned char>(p[n]) & 0x80);
    if (ascii)
        return {p, n, true};
    Cache& k = cache_[size_t(column)];
    if (k.wideGen != gen_) {
        k.wide.clear();
        k.wideGen = gen_;
    }
    auto it = k.wide.find(row);
    if (it == k.wide.end()) {
        std::string folded;
        appendFolded(folded, p, n);
        it = k.wide.emplace(row, std::move(folded)).first;
    }
    return {it->second.data(), it->second.size(), false};
}

int DatasetModel::compareFolded(const FoldedCell& a, const FoldedCell& b, size_t from) {
    // Both in folded form; an ASCII one is lowered on the fly.
    const size_t n = std::min(a.n, b.n);
    for (size_t i = from; i < n; ++i) {
        const unsigned char x = a.ascii ? low(a.p[i]) : static_cast<unsigned char>(a.p[i]);
        const unsigned char y = b.ascii ? low(b.p[i]) : static_cast<unsigned char>(b.p[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.n == b.n ? 0 : (a.n < b.n ? -1 : 1);
}

const DatasetModel::TextKeys& DatasetModel::shownTexts(int column) {
    // Numbers, dates and flags: what the cell shows and the server's form, folded, one buffer.
    Cache& k = cache_[size_t(column)];
    if (k.textGen == gen_)
        return k.text;
    const ColumnDef& s = cols_[size_t(column)];
    const int count = n();
    const int f = s.fieldIndex;
    TextKeys& t = k.text;
    t.buf.clear();
    t.off.assign(size_t(count) + 1, 0);
    const BigVector<double>* nums =
        (f >= 0 && s.type != FieldType::Blob) ? &numbers(column) : nullptr;
    for (int r = 0; r < count && f >= 0; ++r) {
        t.off[size_t(r)] = t.buf.size();
        if (ds_->isNull(r, f))
            continue;
        if (s.type == FieldType::Boolean) {
            t.buf += (*nums)[size_t(r)] != 0 ? "true" : "false";
        } else if (s.type == FieldType::Blob) {
            t.buf += "(binary)";
        } else {
            // What the cell shows, and the server's form (1234.5 for 1,234.50).
            const QString shown = s.display.isNumber() ? s.display.number((*nums)[size_t(r)])
                                                       : s.display.text(ds_->value(r, f));
            const QByteArray u = shown.toUtf8();
            appendFolded(t.buf, u.constData(), size_t(u.size()));
            t.buf += '\x01';
            const char* p = ds_->rawData(r, f);
            appendFolded(t.buf, p, std::strlen(p));
        }
    }
    t.off[size_t(count)] = t.buf.size();
    k.textGen = gen_;
    return t;
}

bool DatasetModel::cellContains(int column, int row, const std::string& needle) {
    if (isText(column)) {
        // One pass over libpq's bytes, lowered as read. Folding changes no ASCII byte, so a
        // match found so is a match; a cell with other characters is folded when none is.
        const Cache& kc = cache_[size_t(column)];
        const char* p = kc.rawGen == gen_ ? kc.raw[size_t(row)]
                                          : ds_->rawData(row, cols_[size_t(column)].fieldIndex);
        const unsigned char first = static_cast<unsigned char>(needle[0]);
        const size_t m = needle.size();
        unsigned char high = 0;
        for (size_t i = 0; p[i]; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            high |= c;
            if (low(char(c)) != first)
                continue;
            size_t j = 1;
            while (j < m && p[i + j] && low(p[i + j]) == static_cast<unsigned char>(needle[j]))
                ++j;
            if (j == m)
                return true;
        }
        if (!(high & 0x80))
            return false;
        const FoldedCell c = foldedCell(column, row);
        return std::string_view(c.p, c.n).find(needle) != std::string_view::npos;
    }
    return shownTexts(column).at(row).find(needle) != std::string_view::npos;
}

const BigVector<int32_t>& DatasetModel::ranks(int column) {
    Cache& k = cache_[size_t(column)];
    if (k.rankGen == gen_ && k.rankCase == caseSensitive_)
        return k.rank;
    const ColumnDef& s = cols_[size_t(column)];
    const int count = n();
    const int f = s.fieldIndex;
    k.rank.assign(size_t(count), 0);
    int32_t next = 0;
    bool anyNull = false;
    if (f >= 0 && isText(column)) {
        rawCells(column);
        // What every text shares ("art-0...") is skipped; the next sixteen folded bytes,
        // big-endian in two words, decide most comparisons without reading the texts again.
        size_t common = std::string::npos;
        FoldedCell first{nullptr, 0, true};
        for (int r = 0; r < count && common != 0; ++r) {
            if (ds_->isNull(r, f))
                continue;
            const FoldedCell c = foldedCell(column, r);
            if (common == std::string::npos) {
                first = c;
                common = c.n;
                continue;
            }
            size_t i = 0;
            const size_t m = std::min(common, c.n);
            auto at = [](const FoldedCell& x, size_t j) {
                return x.ascii ? low(x.p[j]) : static_cast<unsigned char>(x.p[j]);
            };
            while (i < m && at(c, i) == at(first, i))
                ++i;
            common = i;
        }
        if (common == std::string::npos)
            common = 0;
        struct E {
            uint64_t hi, lo;
            int row;
        };
        BigVector<E> e;
        e.reserve(size_t(count));
        for (int r = 0; r < count; ++r) {
            if (ds_->isNull(r, f)) {
                anyNull = true;
                continue;
            }
            const FoldedCell c = foldedCell(column, r);
            uint64_t hi = 0, lo = 0;
            for (size_t i = 0; i < 16; ++i) {
                const size_t j = common + i;
                const uint64_t b =
                    j < c.n ? (c.ascii ? low(c.p[j]) : static_cast<unsigned char>(c.p[j])) : 0u;
                (i < 8 ? hi : lo) = ((i < 8 ? hi : lo) << 8) | b;
            }
            e.push_back({hi, lo, r});
        }
        const bool cs = caseSensitive_;
        const size_t skip = common + 16;
        auto cmpFull = [&](int a, int b) {
            const FoldedCell x = foldedCell(column, a);
            const FoldedCell y = foldedCell(column, b);
            const int c = compareFolded(x, y, std::min({skip, x.n, y.n}));
            if (c != 0 || !cs)
                return c;
            return std::strcmp(ds_->rawData(a, f), ds_->rawData(b, f));
        };
        std::sort(e.begin(), e.end(), [&](const E& a, const E& b) {
            if (a.hi != b.hi)
                return a.hi < b.hi;
            if (a.lo != b.lo)
                return a.lo < b.lo;
            const int c = cmpFull(a.row, b.row);
            return c != 0 ? c < 0 : a.row < b.row;
        });
        next = anyNull ? 1 : 0;
        for (size_t i = 0; i < e.size(); ++i) {
            if (i > 0 && (e[i].hi != e[i - 1].hi || e[i].lo != e[i - 1].lo ||
                          cmpFull(e[i - 1].row, e[i].row) != 0))
                ++next;
            k.rank[size_t(e[i].row)] = next;
        }
        next += e.empty() ? 0 : 1;
    } else if (f >= 0) {
        const BigVector<double>& num = numbers(column);
        // A radix sort on the numbers' bits made order-preserving: four passes of 16 bits.
        BigVector<uint64_t> key;
        BigVector<int> order;
        key.reserve(size_t(count));
        order.reserve(size_t(count));
        for (int r = 0; r < count; ++r) {
            const double v = num[size_t(r)];
            if (std::isnan(v)) {
                anyNull = true;
                continue;
            }
            uint64_t b;
            std::memcpy(&b, &v, sizeof b);
            if (v == 0)
                b = 0; // -0 and +0 are one value
            b = (b >> 63) ? ~b : (b | (uint64_t(1) << 63));
            key.push_back(b);
            order.push_back(r);
        }
        const size_t m = key.size();
        BigVector<uint64_t> key2(m);
        BigVector<int> order2(m);
        std::vector<uint32_t> counts(65536);
        for (int shift = 0; shift < 64; shift += 16) {
            std::fill(counts.begin(), counts.end(), 0u);
            for (size_t i = 0; i < m; ++i)
                ++counts[(key[i] >> shift) & 0xffff];
            uint32_t sum = 0;
            for (uint32_t& c : counts)
                sum += std::exchange(c, sum);
            for (size_t i = 0; i < m; ++i) {
                const uint32_t at = counts[(key[i] >> shift) & 0xffff]++;
                key2[at] = key[i];
                order2[at] = order[i];
            }
            key.swap(key2);
            order.swap(order2);
        }
        next = anyNull ? 1 : 0;
        for (size_t i = 0; i < m; ++i) {
            if (i > 0 && key[i] != key[i - 1])
                ++next;
            k.rank[size_t(order[i])] = next;
        }
        next += m ? 1 : 0;
    }
    k.rankCount = qMax(next, 1);
    k.rankGen = gen_;
    k.rankCase = caseSensitive_;
    return k.rank;
}

// --- filter
// ---------------------------------------------------------------------------------------

void DatasetModel::computePass(int column, bool narrow) {
    Cache& k = cache_[size_t(column)];
    const std::string needle = folded(filters_[size_t(column)]);
    const int count = n();
    const size_t words = (size_t(count) + 63) / 64;
    if (isText(column) && cols_[size_t(column)].fieldIndex >= 0)
        rawCells(column);
    if (narrow && k.passGen == gen_ && !k.needle.empty() && k.pass.size() == words &&
        needle.find(k.needle) != std::string::npos) {
        // The new text holds the old one: only rows that passed can pass.
        for (size_t w = 0; w < words; ++w) {
            uint64_t bits = k.pass[w];
            while (bits) {
                const int b = __builtin_ctzll(bits);
                bits &= bits - 1;
                if (!cellContains(column, int(w * 64 + size_t(b)), needle))
                    k.pass[w] &= ~(uint64_t(1) << b);
            }
        }
    } else {
        k.pass.assign(words, 0);
        for (int r = 0; r < count; ++r)
            if (cellContains(column, r, needle))
                k.pass[size_t(r) >> 6] |= uint64_t(1) << (r & 63);
    }
    k.needle = needle;
    k.passGen = gen_;
}

void DatasetModel::setFilterText(int column, const QString& text) {
    if (column < 0 || column >= int(cols_.size()) || filters_[size_t(column)] == text)
        return;
    resetWith([&] {
        filters_[size_t(column)] = text;
        if (!text.isEmpty())
            computePass(column, true);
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
    std::vector<std::pair<int, Qt::SortOrder>> keys;
    for (int i = 0; i < groupCols_.size(); ++i)
        keys.push_back({groupCols_[i], groupOrders_[i]});
    if (sortCol_ >= 0 && !groupCols_.contains(sortCol_))
        keys.push_back({sortCol_, sortOrder_});
    perm_.clear();
    orderValid_ = true;
    const int count = n();
    if (keys.empty() || count == 0)
        return;
    perm_.resize(size_t(count));
    std::iota(perm_.begin(), perm_.end(), 0);
    BigVector<int> tmp(static_cast<size_t>(count));
    BigVector<int> counts;
    // Least significant key first; each pass is a stable counting sort on the key's ranks, so
    // equal rows keep the query's order.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const BigVector<int32_t>& rank = ranks(it->first);
        const int32_t top = cache_[size_t(it->first)].rankCount - 1;
        const bool desc = it->second == Qt::DescendingOrder;
        counts.assign(size_t(top) + 2, 0);
        for (int r : perm_)
            ++counts[size_t(desc ? top - rank[size_t(r)] : rank[size_t(r)]) + 1];
        for (size_t i = 1; i < counts.size(); ++i)
            counts[i] += counts[i - 1];
        for (int r : perm_)
            tmp[size_t(counts[size_t(desc ? top - rank[size_t(r)] : rank[size_t(r)])]++)] = r;
        perm_.swap(tmp);
    }
}

void DatasetModel::computeRows() {
    if (!orderValid_)
        computeOrder();
    const int count = n();
    std::vector<const std::vector<uint64_t>*> active;
    for (size_t c = 0; c < filters_.size(); ++c) {
        if (filters_[c].isEmpty() || cols_[c].fieldIndex < 0)
            continue;
        const Cache& k = cache_[c];
        if (k.passGen != gen_ || k.needle != folded(filters_[c]))
            computePass(int(c), false);
        active.push_back(&cache_[c].pass);
    }
    const int pinned = pinnedRow();
    rows_.clear();
    rows_.reserve(size_t(count));
    auto passes = [&](int r) {
        for (const auto* bits : active)
            if (!(((*bits)[size_t(r) >> 6] >> (r & 63)) & 1))
                return r == pinned;
        return true;
    };
    if (perm_.empty()) {
        for (int r = 0; r < count; ++r)
            if (passes(r))
                rows_.push_back(r);
    } else {
        for (int r : perm_)
            if (passes(r))
                rows_.push_back(r);
    }
    positionsValid_ = false;
}

QString DatasetModel::groupPath(int g) const {
    QStringList parts;
    for (int i = g; i >= 0; i = groups_[size_t(i)].parent)
        parts.prepend(groupTitle(i));
    return parts.join(QChar(0x1f));
}

void DatasetModel::computeGroups() {
    groups_.clear();
    grouped_ = !groupCols_.isEmpty() && ds_;
    if (!grouped_)
        return;
    const int k = int(groupCols_.size());
    std::vector<const BigVector<int32_t>*> rk;
    for (int c : groupCols_)
        rk.push_back(&ranks(c));
    std::vector<int> open(size_t(k), -1);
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
            while (l < k && (*rk[size_t(l)])[size_t(r)] == (*rk[size_t(l)])[size_t(prev)])
                ++l;
            if (l == k)
                continue;
        }
        close(l, int(i));
        for (int lev = l; lev < k; ++lev) {
            groups_.push_back(
                {lev, lev ? open[size_t(lev) - 1] : -1, int(i), int(i), 0, expandedDefault_});
            open[size_t(lev)] = int(groups_.size()) - 1;
        }
    }
    close(0, int(rows_.size()));
    if (!expandToggled_.isEmpty())
        for (size_t g = 0; g < groups_.size(); ++g)
            if (expandToggled_.contains(groupPath(int(g))))
                groups_[g].expanded = !expandedDefault_;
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
    const size_t groupCells = grouped_ ? groups_.size() * nc : 0;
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
        for (size_t g = 0; g < groups_.size() && grouped_; ++g)
            groupSums_[g * nc + c] = 0;
        const ColumnDef& s = cols_[c];
        if (s.fieldIndex < 0 || (!s.footerSum && !(grouped_ && s.groupFooterSum)))
            continue;
        const BigVector<double>& num = numbers(int(c));
        if (s.footerSum) {
            // Four compensated sums side by side, so that the additions do not wait on each
            // other; an empty cell (NaN) adds nothing.
            Sum lane[4];
            const size_t n = rows_.size();
            const int* rows = rows_.data();
            const double* values = num.data();
            size_t i = 0;
            for (; i + 4 <= n; i += 4)
                for (int l = 0; l < 4; ++l) {
                    const double v = values[rows[i + size_t(l)]];
                    lane[l].add(v == v ? v : 0.0);
                }
            for (; i < n; ++i)
                if (const double v = values[rows[i]]; v == v)
                    lane[0].add(v);
            Sum total;
            for (const Sum& l : lane) {
                total.add(l.s);
                total.add(l.c);
            }
            footerSums_[c] = total.value();
        }
        if (grouped_ && s.groupFooterSum) {
            const int leaf = int(groupCols_.size()) - 1;
            for (size_t g = 0; g < groups_.size(); ++g) {
                if (groups_[g].level != leaf)
                    continue;
                Sum sum;
                for (int i = groups_[g].begin; i < groups_[g].end; ++i)
                    if (const double v = num[size_t(rows_[size_t(i)])]; !std::isnan(v))
                        sum.add(v);
                groupSums_[g * nc + c] = sum.value();
            }
            // Children stand after their parent: going backwards, each group is complete
            // before it is added to its parent.
            for (size_t g = groups_.size(); g-- > 0;)
                if (groups_[g].parent >= 0)
                    groupSums_[size_t(groups_[g].parent) * nc + c] += groupSums_[g * nc + c];
        }
    }
}

void DatasetModel::emitGroup(int g, BigVector<int>& out) const {
    const Group& gr = groups_[size_t(g)];
    out.push_back(-(2 * g + 1));
    if (gr.expanded) {
        if (gr.level < int(groupCols_.size()) - 1) {
            for (int c = g + 1; c < gr.subtreeEnd; c = groups_[size_t(c)].subtreeEnd)
                emitGroup(c, out);
        } else {
            for (int i = gr.begin; i < gr.end; ++i)
                out.push_back(i);
        }
    }
    if (hasGroupFooters() && (gr.expanded || footersAlways_))
        out.push_back(-(2 * g + 2));
}

void DatasetModel::computeVisible() {
    vis_.clear();
    if (!grouped_)
        return;
    vis_.reserve(rows_.size() + groups_.size() * 2);
    for (int g = 0; g < int(groups_.size()); g = groups_[size_t(g)].subtreeEnd)
        emitGroup(g, vis_);
    positionsValid_ = false;
}

void DatasetModel::rebuild(bool resort) {
    if (resort)
        orderValid_ = false;
    computeRows();
    computeGroups();
    computeSums();
    computeVisible();
    positionsValid_ = false;
}

void DatasetModel::ensurePositions() const {
    if (positionsValid_)
        return;
    rowsPos_.assign(size_t(n()), -1);
    for (size_t i = 0; i < rows_.size(); ++i)
        if (size_t(rows_[i]) < rowsPos_.size())
            rowsPos_[size_t(rows_[i])] = int(i);
    visPos_.clear();
    if (grouped_) {
        visPos_.assign(rows_.size(), -1);
        for (size_t v = 0; v < vis_.size(); ++v)
            if (vis_[v] >= 0)
                visPos_[size_t(vis_[v])] = int(v);
    }
    positionsValid_ = true;
}

int DatasetModel::recordNumber(int datasetRow) const {
    ensurePositions();
    if (datasetRow < 0 || datasetRow >= int(rowsPos_.size()))
        return 0;
    return rowsPos_[size_t(datasetRow)] + 1;
}

int DatasetModel::viewRow(int datasetRow, bool expand) {
    ensurePositions();
    if (datasetRow < 0 || datasetRow >= int(rowsPos_.size()))
        return -1;
    const int idx = rowsPos_[size_t(datasetRow)];
    if (idx < 0 || !grouped_)
        return idx;
    if (visPos_[size_t(idx)] < 0) {
        // Inside collapsed groups: the groups that hold it, from the outside in.
        std::vector<int> path;
        int g = 0;
        while (g < int(groups_.size())) {
            const Group& gr = groups_[size_t(g)];
            if (idx >= gr.begin && idx < gr.end) {
                path.push_back(g);
                ++g; // its first child
            } else {
                g = gr.subtreeEnd;
            }
        }
        if (!expand) {
            for (int p : path)
                if (!groups_[size_t(p)].expanded) {
                    const auto it = std::find(vis_.begin(), vis_.end(), -(2 * p + 1));
                    return it == vis_.end() ? -1 : int(it - vis_.begin());
                }
            return -1;
        }
        for (int p : path) {
            if (groups_[size_t(p)].expanded)
                continue;
            ensurePositions();
            const auto it = std::find(vis_.begin(), vis_.end(), -(2 * p + 1));
            if (it != vis_.end())
                setExpanded(int(it - vis_.begin()), true);
        }
        ensurePositions();
    }
    return visPos_[size_t(idx)];
}

// --- sorting and grouping ----------------------------------------------------------------------

void DatasetModel::sort(int column, Qt::SortOrder order) {
    if (column >= int(cols_.size()))
        return;
    resetWith([&] {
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
            orders << (old >= 0 ? groupOrders_[old]
                                : (c == sortCol_ ? sortOrder_ : Qt::AscendingOrder));
        }
        groupCols_ = cols;
        groupOrders_ = orders;
        expandToggled_.clear();
        rebuild(true);
    });
    emit groupingChanged();
}

Qt::SortOrder DatasetModel::groupOrder(int level) const {
    return groupOrders_.value(level);
}

bool DatasetModel::isExpanded(int row) const {
    if (rowKind(row) == RowKind::Data)
        return true;
    return groups_[size_t((-vis_[size_t(row)] - 1) >> 1)].expanded;
}

void DatasetModel::setExpanded(int row, bool on) {
    if (row < 0 || row >= rowCount() || rowKind(row) != RowKind::GroupHeader)
        return;
    const int g = (-vis_[size_t(row)] - 1) >> 1;
    if (groups_[size_t(g)].expanded == on)
        return;
    BigVector<int> before;
    emitGroup(g, before);
    groups_[size_t(g)].expanded = on;
    BigVector<int> after;
    emitGroup(g, after);
    const QString path = groupPath(g);
    if (on != expandedDefault_)
        expandToggled_.insert(path);
    else
        expandToggled_.remove(path);
    // The header stays; what stood under it goes and the new content comes.
    if (before.size() > 1) {
        beginRemoveRows({}, row + 1, row + int(before.size()) - 1);
        vis_.erase(vis_.begin() + row + 1, vis_.begin() + row + std::ptrdiff_t(before.size()));
        positionsValid_ = false;
        endRemoveRows();
    }
    if (after.size() > 1) {
        beginInsertRows({}, row + 1, row + int(after.size()) - 1);
        vis_.insert(vis_.begin() + row + 1, after.begin() + 1, after.end());
        positionsValid_ = false;
        endInsertRows();
    }
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void DatasetModel::setAllExpanded(bool on) {
    resetWith([&] {
        expandedDefault_ = on;
        expandToggled_.clear();
        for (Group& g : groups_)
            g.expanded = on;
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
    return groupSums_[size_t(group) * cols_.size() + size_t(column)];
}

void DatasetModel::visitGroup(int g, const std::function<void(const Visit&)>& visit) const {
    const Group& gr = groups_[size_t(g)];
    visit({RowKind::GroupHeader, gr.level, rows_[size_t(gr.begin)], g});
    if (gr.level < int(groupCols_.size()) - 1) {
        for (int c = g + 1; c < gr.subtreeEnd; c = groups_[size_t(c)].subtreeEnd)
            visitGroup(c, visit);
    } else {
        for (int i = gr.begin; i < gr.end; ++i)
            visit({RowKind::Data, int(groupCols_.size()), rows_[size_t(i)], g});
    }
    if (hasGroupFooters())
        visit({RowKind::GroupFooter, gr.level, rows_[size_t(gr.begin)], g});
}

void DatasetModel::visitExpanded(const std::function<void(const Visit&)>& visit) const {
    if (!grouped_) {
        for (int r : rows_)
            visit({RowKind::Data, 0, r, -1});
        return;
    }
    for (int g = 0; g < int(groups_.size()); g = groups_[size_t(g)].subtreeEnd)
        visitGroup(g, visit);
}

} // namespace jov::grid
