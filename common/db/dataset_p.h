#pragma once

// Internal to the data layer: the state behind a Dataset, shared by the files that implement
// it: dataset.cpp (definition, running the query, cells), datasetcursor.cpp (moving, edit
// buffer), datasetwrite.cpp (keys, post, delete, re-reading a row), masterdetail.cpp (the link
// to a master). The rows shown and the
// edit buffer are rowstore.h's, the table's keys tablecatalog.h's, the SQL rowwriter.h's.

#include "common/db/dataset.h"
#include "common/db/rowstore.h"
#include "common/db/rowwriter.h"
#include "common/db/tablecatalog.h"

#include <QHash>
#include <libpq-fe.h>

namespace jov::db {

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

    RowStore rows;   // the rows shown over the result
    EditBuffer edit; // the row in edit or insert

    TableCatalog table;
    // The key last found is the row's whole content (see setKeylessRowsByContent).
    bool contentKey = false;
    QVector<QByteArray> attr; // slot -> update-table column, empty when none
    bool attrValid = false;

    QList<QPointer<MasterDetailLink>> details;
    QPointer<MasterDetailLink> master;

    // --- rows and cells (dataset.cpp; the cursor's part in datasetcursor.cpp) ---------------
    bool editing() const { return q->state_ == State::Edit || q->state_ == State::Insert; }
    int rowCount() const { return res.isNull() ? 0 : rows.rowCount(); }
    int width() const { return int(col.size()); }
    int declared() const { return int(col.size() - hiddenNames.size()); }
    // Fields declared after the last open have no column yet.
    bool valid(int row, int f) const {
        return row >= 0 && row < rowCount() && f >= 0 && f < declared() && f < q->fields_.size();
    }
    // A cell as shown: the edit buffer for the row being edited.
    CellRef cell(int row, int f) const {
        if (row == q->current_ && editing())
            return refOf(edit.cells[size_t(f)]);
        return stored(row, f);
    }
    // A cell as stored: the row's own data, else libpq's result.
    CellRef stored(int row, int f) const {
        if (const RowData* own = rows.held(row))
            return refOf((*own)[size_t(f)]);
        const int src = rows.source(row);
        const int column = col[f];
        PGresult* r = res.get();
        return {PQgetvalue(r, src, column), PQgetlength(r, src, column),
                PQgetisnull(r, src, column) != 0};
    }
    Cell cellCopy(int row, int f) const {
        const CellRef c = cell(row, f);
        return Cell{c.null ? std::string() : std::string(c.text, size_t(c.length)), c.null};
    }
    RowData rowData(int row, bool edited = true) const;
    void rebuildIndex();
    PgConnection* conn() const;

    // Field positions of a result, checked before anything changes.
    struct Layout {
        QVector<FieldDef> fields;
        QVector<int> col; // by slot
        QVector<unsigned> type;
        QVector<QByteArray> hidden;
    };
    Layout layoutOf(const PgResult& r) const;
    // Runs the query (or, for a detail without master values, keeps the result and shows no
    // rows) and replaces the rows; the cursor goes to the row with keyValues, else to row.
    void run(int row, const QVector<int>& keys = {}, const RowData& keyValues = {});
    void showNoRows();
    void leaveRow();
    void setCurrent(int row);
    void startInsert(int position);
    void removeVisible(int row);

    // --- the table written and its keys (datasetwrite.cpp) -----------------------------------
    void loadTable();
    void mapColumns();
    bool writable(int f) const {
        return f < q->fields_.size() && !q->fields_[f].readOnly && !attr[f].isEmpty();
    }
    int slotOfColumn(const QString& column) const;
    int slotOfName(const QString& name) const;
    QVector<int> keyIndexes();
    QByteArray keyColumn(int f) const;
    // The key's columns (table columns, or result columns for a wrapped query) with the row's
    // values.
    std::vector<ColumnValue> keyOf(const QVector<int>& keys, const RowData& row,
                                   bool resultColumns) const;
    PgResult execute(const RowStatement& s, QVariantList values = {}) const;
    bool reread(RowData& row, const QVector<int>& keys);
    void mergeTableRow(RowData& row, const PgResult& r) const;

    // --- the master (masterdetail.cpp) -------------------------------------------------------
    Dataset* masterOf() const;
    bool takeMasterValues();
    QVector<QByteArray> masterLinkValues(const MasterDetailLink* link) const;
    void applyLinkFilter(bool noRows);
    void notifyDetails(bool force);
};

// A cell's server text as a parameter sent exactly so.
inline QVariant rawParam(const Cell& c) {
    return c.null ? QVariant() : QVariant::fromValue(RawText{QByteArray::fromStdString(c.text)});
}

DbError fieldNotFound(const QString& name);

} // namespace jov::db
