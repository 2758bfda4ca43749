#pragma once

#include "common/db/dataset.h"
#include "common/grid/bigvector.h"
#include "common/grid/columnkeys.h"
#include "common/grid/displayformat.h"
#include "common/grid/rowindex.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jov::grid {

// The editing kind of a column. Default: by field type (Boolean = Check, Date and DateTime =
// Date, Blob = Blob, others Text).
enum class Editor { Default, Text, Date, Check, Combo, Ellipsis, Blob };

// One grid column, bound to a dataset field by name.
struct ColumnDef {
    QString field;
    QString caption; // empty: the field name
    QString format;  // empty: the field's display format, else the type's default
    bool footerSum = false;
    QString footerFormat;
    bool groupFooterSum = false;
    QString groupFooterFormat;
    bool visible = true;
    bool readOnly = false;
    Qt::Alignment alignment; // empty: numbers right, check boxes centred, the rest left
    int width = 0;
    Editor editor = Editor::Default;
    std::function<void()> buttonHandler;
    QStringList comboItems;

    // Resolved against the dataset's fields at each open.
    int fieldIndex = -1;
    jov::db::FieldType type = jov::db::FieldType::String;
    bool fieldReadOnly = false;
    DisplayFormat display;
    NumberFormat footerNumber;
    NumberFormat groupNumber;

    QString title() const { return caption.isEmpty() ? field : caption; }
    Editor editorKind() const;
};

// Shows a Dataset to Qt views. The rows stay in the dataset; filtering, sorting, grouping and
// sums work on an index of row numbers over it (RowIndex), with keys per column made once per
// change of the data (ColumnKeys): folded texts for the filter and text sorting, parsed numbers
// and dates for sorting and sums, and ranks so that a new sort order or grouping costs
// counting-sort passes. This class is the Qt side: columns, roles, editing, signals. Every
// cell is answered in constant time.
//
// View rows are data rows, or, when grouped, group header and group footer rows injected in
// the index. The filter row narrows the current index when the new text extends the old one.
// A row being edited or inserted stays shown whatever the filter says until it is left.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class RowKind { Data, GroupHeader, GroupFooter };
    enum Roles { RowKindRole = Qt::UserRole + 1, GroupLevelRole, ExpandedRole, DatasetRowRole };

    explicit DatasetModel(QObject* parent = nullptr);
    ~DatasetModel() override;

    void setDataset(jov::db::Dataset* dataset);
    jov::db::Dataset* dataset() const { return ds_; }

    // --- columns -------------------------------------------------------------------------------
    int addColumn(const ColumnDef& columnDef);
    const ColumnDef& columnDef(int column) const { return cols_[size_t(column)]; }
    // Changes a column's settings and re-resolves it.
    void updateColumn(int column, const std::function<void(ColumnDef&)>& change);
    int columnOf(const QString& field) const;
    int firstVisibleColumn() const;

    // --- editing rules -------------------------------------------------------------------------
    void setEditable(bool on);
    bool isEditable() const { return editable_; }
    bool isCellEditable(int row, int column) const;

    // --- Qt model ------------------------------------------------------------------------------
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes through the dataset (the row goes into editing); a refused value shows its
    // error and returns false.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // --- rows ----------------------------------------------------------------------------------
    RowKind rowKind(int row) const;
    int datasetRow(int row) const; // -1 for group rows
    int groupLevel(int row) const; // 0 for the outermost groups; data rows: the group count
    // The view row of a dataset row, -1 when filtered out. A row inside collapsed groups: with
    // expand, the groups open; without, the row of its outermost collapsed group.
    int viewRow(int datasetRow, bool expand = true);
    int recordCount() const { return index_.size(); } // data rows passing the filter
    int recordNumber(int datasetRow) const;           // 1-based among them, 0 when not shown
    int recordAt(int index) const { return index_.at(index); } // dataset row
    QString displayText(int row, int column) const;
    QString groupHeaderText(int row) const;

    // --- filter row ----------------------------------------------------------------------------
    // Case-insensitive "contains" on what the cell shows (and, for numbers and dates, on the
    // server's form of the value); columns combine with AND.
    void setFilterText(int column, const QString& text);
    QString filterText(int column) const;
    void clearFilters();

    // --- sorting and grouping ------------------------------------------------------------------
    void setCaseSensitive(bool on); // texts sort and group by case; the filter never does
    bool isCaseSensitive() const { return caseSensitive_; }
    int sortColumn() const { return sortCol_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    void setGroupColumns(const QList<int>& columns);
    QList<int> groupColumns() const { return groupCols_; }
    Qt::SortOrder groupOrder(int level) const;
    bool isExpanded(int row) const;
    void setExpanded(int row, bool on);
    void setAllExpanded(bool on);
    void setGroupFootersAlways(bool on);
    bool groupFootersAlways() const { return footersAlways_; }
    bool hasGroupFooters() const;

    // --- sums ----------------------------------------------------------------------------------
    bool hasFooter() const;
    double footerSum(int column) const;
    QString footerText(int column) const;

    // --- export: the whole grid with every group expanded --------------------------------------
    struct Visit {
        RowKind kind;
        int level;      // group level (data rows: number of group columns)
        int datasetRow; // data rows; group rows: the group's first row
        int group;      // group rows: the group's number
    };
    void visitExpanded(const std::function<void(const Visit&)>& visit) const;
    double groupSum(int group, int column) const;
    QString groupTitle(int group) const;
    // Parsed cell values for writers: numbers; dates and date-times as microseconds since
    // the epoch in wall-clock time (NaN for null).
    double numberKey(int datasetRow, int column);
    bool isNull(int datasetRow, int column) const;

signals:
    // The set of shown rows changed (filter, sort, grouping, new data): sums, record count and
    // the current row's place may have moved.
    void rowsRebuilt();
    void sumsChanged();
    void groupingChanged();

private:
    class Cells;

    void makeAutoColumns();
    void resolveColumns();
    void onAboutToReset();
    void onReset();
    void onRowChanged(int row);
    void onRowInserted(int row);
    void onRowRemoved(int row);
    void onCurrentRowChanged(int row);
    void onStateChanged();
    void touchData(); // the data changed: every key is stale

    int n() const;
    ColumnKeys& keys(int column); // the column's keys, for the current data
    const BigVector<int32_t>& ranks(int column);
    void rebuild(bool resort); // the index from the order and the filter, then groups and sums
    void computeOrder();
    void computeRows();
    void computeGroups();
    void computeSums(int onlyColumn = -1); // all columns, or the one that changed
    void computeVisible();
    void visitGroup(int g, const std::function<void(const Visit&)>& visit) const;
    void resetWith(const std::function<void()>& change);
    int groupOf(int row) const { return (-index_.view()[size_t(row)] - 1) >> 1; }
    int viewRowOfIndex(int index) const;
    QString groupPath(int g) const;
    int pinnedRow() const;

    QPointer<jov::db::Dataset> ds_;
    std::vector<ColumnDef> cols_;
    bool autoColumns_ = true;
    bool editable_ = false;
    bool caseSensitive_ = false;

    uint64_t gen_ = 1;
    std::vector<ColumnKeys> keys_;
    std::vector<QString> filters_;

    int sortCol_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QList<int> groupCols_;
    QList<Qt::SortOrder> groupOrders_;
    bool orderValid_ = false;

    RowIndex index_;
    std::vector<double> groupSums_; // groups x cols_.size()
    bool footersAlways_ = false;
    bool expandedDefault_ = false;
    QSet<QString> expandToggled_; // group paths whose state differs from the default
    std::vector<double> footerSums_;

    int lastCurrent_ = -1;
    bool inReset_ = false;
    bool resetPending_ = false;
};

} // namespace jov::grid
