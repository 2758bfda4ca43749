#pragma once

#include "common/db/field.h"
#include "common/db/pgconnection.h"
#include "common/db/pgresult.h"
#include "common/db/sqltext.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

namespace jov::db {

// A query with named parameters, declared fields and (when editable) the table it writes.
// libpq's result is the store; a cell is converted only when read. Opening builds no per-row
// structure: a compact row index (one int per row) appears only once a row is inserted or
// deleted, or a master-detail link drops rows. An edit or insert overlays only its own row.
// All failures throw DbError: with the server's message and SQLSTATE, or with an empty
// SQLSTATE for the client's own checks.
//
// Signals, for a QAbstractTableModel over the dataset. The "about to" signals come before
// the change (rowCount() and the cells are still the old ones); the others come after it:
//   aboutToReset() / reset()                 -> beginResetModel() / endResetModel()
//   rowAboutToBeInserted(r) / rowInserted(r) -> beginInsertRows(r, r) / endInsertRows()
//   rowAboutToBeRemoved(r) / rowRemoved(r)   -> beginRemoveRows(r, r) / endRemoveRows()
//   rowChanged(r)                            -> dataChanged(row r): after the change
//   currentRowChanged(r), stateChanged(s)    -> after the change
// Reset covers open, refresh, close and a detail's re-run for its master. Each pair is
// emitted with nothing in between that reads or changes the dataset. Hooks run after the
// signals of the change they follow, so a hook may itself post, refresh or move.
//
// Leaving a row (setCurrentRow, first/next/..., insert/append, refresh, open, and a master
// moving its details) ends a pending edit or insert the way a grid expects: posted when the
// user changed something, cancelled otherwise (a row appended and left untouched goes
// away). Values set by onNewRecord or by a master-detail link do not count as changes, but
// they are written when the row is posted.
//
// Its parts, each in a file of its own: the rows shown over the result and the edit buffer
// (rowstore.h, plain C++), the cursor over them (datasetcursor.cpp), the update table's
// columns and keys from the catalogue (tablecatalog.h; the key's choice in tablekeys.h, plain
// C++), the statements that write and re-read a row (rowwriter.h, plain C++; run by
// datasetwrite.cpp), and the master-detail link (masterdetail.h).
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Dataset(PgConnection* connection, QObject* parent = nullptr);
    ~Dataset() override;

    PgConnection* connection() const { return conn_; }
    void setConnection(PgConnection* c) { conn_ = c; }

    // --- definition -----------------------------------------------------------------
    void setSql(const QString& sql); // parsed once into a SqlText
    const SqlText& sql() const { return sql_; }
    // Values convert as PgConnection::exec says; a parameter without a value is an error.
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;

    // Declared with named members: addField({.name = "x", .type = FieldType::Date, .required =
    // true}).
    FieldDef& addField(const FieldDef& def);
    const QVector<FieldDef>& fields() const { return fields_; }
    int fieldIndex(const QString& name) const;        // -1 when not declared
    const FieldDef& field(const QString& name) const; // throws DbError when not declared
    // Without declared fields every result column becomes a field (type from the OID); they
    // are made again at each open. Field names match columns exactly, then without regard to
    // case; with repeated column names the first one counts.

    // The table that post() and deleteRecord() write (may be temporary; empty = read-only).
    // A field is written only when it is not read-only and its column comes from that table:
    // by the result's column origin (libpq's PQftable/PQftablecol), or, for a column without
    // origin (an expression), by name. Columns of joined tables and other expressions are
    // read back, never written, even when typed into. The table is looked up in the
    // catalogue (by name, so temporary tables too) at the first write after each open().
    void setUpdateTable(const QString& table);
    QString updateTable() const { return updateTable_; }
    // Keys used for update/delete/refresh, found in the catalogue at the first need after
    // each open(): the update table's primary key, else a unique key over columns that never
    // hold null, whose columns the result holds (declared as fields or not: "table.*" brings
    // a surrogate key along without a field for it). The key fields set here serve when the
    // catalogue offers none (a view, a table without keys). Without any key the rows can be
    // read and inserted, not changed or deleted. Key values are always sent as the server's
    // own text of the cell, so a timestamp key keeps its microseconds.
    void setKeyFields(const QStringList& keys);
    // Off by default. On: a row of a table (not a view) that offers no key among the columns
    // read, but whose every column the result holds, is found by its content: an update or
    // delete touches the one row of the table (by its place, tableoid and ctid, read in the
    // same statement) whose columns read as the query read them; a row changed since is "not
    // found". This comes before the key fields set, which then serve views only.
    void setKeylessRowsByContent(bool on) { keylessRowsByContent_ = on; }
    bool keylessRowsByContent() const { return keylessRowsByContent_; }
    // The key's column names (for a row found by its content: every column of the table); may
    // query the catalogue; empty when there is no key. Before open(): the key fields set, else
    // the update table's primary key.
    QStringList keyFields() const;

    // --- open / close ----------------------------------------------------------------
    // Runs the query (again, when open: leaving the row first) and goes to the first row; a
    // declared field missing in the result is an error ("Field '%1' not found"); extra
    // columns are ignored. A detail first takes its master's values. When the query fails the
    // dataset keeps what it had. Calls afterOpen.
    void open();
    void close(); // drops a pending edit or insert
    bool isOpen() const { return state_ != State::Inactive; }
    // Re-runs the query with the current parameters, keeping the cursor on the row with the
    // same key (or the same position when the key is gone or there is no key). No afterOpen.
    void refresh();
    // Reads the current row again from the server by key: the query's own text restricted to
    // the key ("select * from (<query>) as q where key = ..."), or, when that cannot run, the
    // update table's row merged into the current one. "Record not found" when it is gone.
    void refreshRecord();

    // --- navigation ------------------------------------------------------------------
    int rowCount() const;
    int currentRow() const { return current_; } // -1 when empty
    // Leaves the current row first (see above), then moves; clamped to the rows. When leaving
    // drops an untouched new row above the target, the target moves up with the rows below
    // it (rowAboutToBeRemoved/rowRemoved come first, then currentRowChanged with the row).
    void setCurrentRow(int row);
    void first();
    void last();
    void next();
    void prior();
    bool isEmpty() const { return rowCount() == 0; }
    // Finds the first row whose field equals value: text (QString, QByteArray, RawText)
    // against the cell's server text, other values by typed comparison. -1 when none.
    int locate(const QString& field, const QVariant& value) const;

    // --- reading cells ----------------------------------------------------------------
    // Cells by row and field index, O(1), converted on each call. Typed by the field's type:
    // QString, qlonglong, double, bool, QDate, QDateTime (local time; milliseconds),
    // QByteArray; null = QVariant(). The row in edit or insert shows its edited values.
    QVariant value(int row, int field) const;
    bool isNull(int row, int field) const;
    // The server's text form of a cell (for keys and master-detail parameters: lossless).
    QByteArray rawText(int row, int field) const;
    // Fast access for sorting and filtering without converting: a pointer into libpq's
    // result (or the row's overlay), null-terminated, "" for null. Valid until the next
    // change of that row or of the dataset's rows.
    const char* rawData(int row, int field) const;
    int rawLength(int row, int field) const;
    // A whole column as one PostgreSQL array literal of the cells' server text ("{...}",
    // elements quoted, NULL for null), to send the column as a single parameter
    // (RawText, cast to the column's array type in the statement).
    QByteArray columnArrayText(int field) const;
    // A whole column read as numbers in one pass, for bulk readers (sums, number sort keys):
    // out[row] for every row, NaN for null. A text that is no number reads as the field's
    // value does (NaN when it has none).
    void numberColumn(int field, double* out) const;

    // The current row; with no current row a field reads as null (an empty text). An unknown
    // name throws.
    QVariant value(const QString& name) const;
    bool isNull(const QString& name) const;
    QString asString(const QString& name) const; // "" for null

    // --- editing ---------------------------------------------------------------------
    State state() const { return state_; }
    void edit();   // current row into editing; on an empty dataset this appends a row
    void insert(); // a new row before the current one (linked fields set, then onNewRecord)
    void append(); // a new row at the end
    // Current row (moving to row first); edits when browsing. The value is converted to the
    // field's type at once ("'x' is not a valid floating point value"); an empty text or a
    // null QVariant makes the field null. RawText stores the server text as it is.
    void setValue(const QString& name, const QVariant& value);
    void setValue(int row, int field, const QVariant& value);
    bool isModified(int field) const; // assigned in the current edit or insert
    bool isModified() const;          // changed since edit()/insert() (hooks and links aside)
    // Calls beforePost, checks required fields ("Field '%s' must have a value"), writes
    // (insert: only the columns assigned since insert(), with RETURNING *; update: only the
    // changed columns, by key; no statement when nothing changed), reads the written row back
    // (RETURNING, then the query restricted to the key when it has joined or computed
    // columns), returns to browsing and calls afterPost. On failure the row stays in its
    // edit/insert state with what was typed.
    void post();
    void cancel();
    void deleteRecord(); // deletes the current row by key (no question: the grid asks); in
                         // insert state it cancels the new row

    // --- hooks -------------------------------------------------------------------------
    std::function<void(Dataset&)> onNewRecord; // after insert()/append() and link values
    std::function<void(Dataset&)> beforePost;  // before the required check
    std::function<void(Dataset&)> afterPost;   // after the read-back, in browse state
    std::function<void(Dataset&)> afterOpen;   // after open() only

signals:
    void opened();
    void closed();
    void aboutToReset();      // rows about to be replaced
    void reset();             // rows replaced (open, refresh, close, detail re-run)
    void rowChanged(int row); // values of one row changed (edit, post, refresh record)
    void rowAboutToBeInserted(int row);
    void rowInserted(int row); // insert/append started: the row is there
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row); // delete, or cancel of an insert: the row is gone
    void currentRowChanged(int row);
    void stateChanged(jov::db::Dataset::State state);

private:
    friend class MasterDetailLink;
    struct Impl;
    std::unique_ptr<Impl> d;

    PgConnection* conn_ = nullptr;
    SqlText sql_;
    QVariantMap params_;
    QVector<FieldDef> fields_;
    QString updateTable_;
    QStringList keyFields_;
    bool keylessRowsByContent_ = false;
    State state_ = State::Inactive;
    int current_ = -1;
};

} // namespace jov::db

// The master-detail link belongs with the dataset for every user of it.
#include "common/db/masterdetail.h"
