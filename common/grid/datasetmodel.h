#pragma once

#include "common/db/dataset.h"
#include "common/grid/bigvector.h"
#include "common/grid/displayformat.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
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

// Shows a Dataset to Qt views. The rows stay in the dataset; filtering, sorting and grouping
// work on an index of row numbers (std::vector<int>) over it, with keys per column made once
// per change of the data: folded texts in one buffer for the filter and text sorting, parsed
// numbers and dates for sorting and sums, and ranks so that a new sort order or grouping costs
// counting-sort passes. Every cell is answered in constant time.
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
    int recordCount() const { return int(rows_.size()); } // data rows passing the filter
    int recordNumber(int datasetRow) const;               // 1-based among them, 0 when not shown
    int recordAt(int index) const { return rows_[size_t(index)]; } // dataset row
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
    struct TextKeys {
        std::string buf;
        BigVector<size_t> off; // n + 1
        std::string_view at(int row) const {
            return {buf.data() + off[size_t(row)], off[size_t(row) + 1] - off[size_t(row)]};
        }
    };
    struct Cache {
        uint64_t gen = 0; // the data generation it was made for; 0 = none
        BigVector<double> num;
        uint64_t textGen = 0;
        TextKeys text; // numbers, dates, flags: the shown and the server's text, folded
        uint64_t rawGen = 0;
        BigVector<const char*> raw; // texts: each row's bytes in libpq's result
        uint64_t wideGen = 0;
        std::unordered_map<int, std::string> wide; // texts: folded cells beyond ASCII
        uint64_t rankGen = 0;
        bool rankCase = false;
        BigVector<int32_t> rank;
        int32_t rankCount = 0;
        uint64_t passGen = 0;
        std::string needle;
        std::vector<uint64_t> pass;
    };
    struct Group {
        int level, parent;
        int begin, end; // range in rows_
        int subtreeEnd; // the index after its last descendant in groups_
        bool expanded;
    };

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
    bool isText(int column) const;
    const BigVector<double>& numbers(int column);
    struct FoldedCell {
        const char* p;
        size_t n;
        bool ascii; // libpq's bytes, to be lowered as read; else folded already
    };
    FoldedCell foldedCell(int column, int row);
    const BigVector<const char*>& rawCells(int column);
    static int compareFolded(const FoldedCell& a, const FoldedCell& b, size_t from);
    const TextKeys& shownTexts(int column);
    bool cellContains(int column, int row, const std::string& needle);
    const BigVector<int32_t>& ranks(int column);
    double parseKey(int column, int row) const;
    void computePass(int column, bool narrow);
    void rebuild(bool resort); // rows_ from the order and the filter, then groups and sums
    void computeOrder();
    void computeRows();
    void computeGroups();
    void computeSums(int onlyColumn = -1); // all columns, or the one that changed
    void computeVisible();
    void emitGroup(int g, BigVector<int>& out) const;
    void visitGroup(int g, const std::function<void(const Visit&)>& visit) const;
    void resetWith(const std::function<void()>& change);
    void ensurePositions() const;
    QString groupPath(int g) const;
    int pinnedRow() const;

    QPointer<jov::db::Dataset> ds_;
    std::vector<ColumnDef> cols_;
    bool autoColumns_ = true;
    bool editable_ = false;
    bool caseSensitive_ = false;

    uint64_t gen_ = 1;
    std::vector<Cache> cache_;
    std::vector<QString> filters_;

    int sortCol_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QList<int> groupCols_;
    QList<Qt::SortOrder> groupOrders_;
    bool orderValid_ = false;
    BigVector<int> perm_; // every dataset row in display order (empty: natural order)

    BigVector<int> rows_; // dataset rows passing the filter, in display order
    std::vector<Group> groups_;
    std::vector<double> groupSums_; // groups_.size() x cols_.size()
    BigVector<int> vis_;            // grouped view: >= 0 index in rows_; < 0 a group row
    bool grouped_ = false;
    bool footersAlways_ = false;
    bool expandedDefault_ = false;
    QSet<QString> expandToggled_; // group paths whose state differs from the default
    std::vector<double> footerSums_;

    mutable bool positionsValid_ = false;
    mutable BigVector<int> rowsPos_; // dataset row -> index in rows_, -1 when filtered out
    mutable BigVector<int> visPos_;  // index in rows_ -> view row, -1 when collapsed
    int lastCurrent_ = -1;
    bool inReset_ = false;
    bool resetPending_ = false;
};

} // namespace jov::grid
