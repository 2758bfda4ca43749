#pragma once

#include "common/db/field.h"
#include "common/db/pgconnection.h"
#include "common/db/pgresult.h"
#include "common/db/sqltext.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

namespace jov::db {

// A query with named parameters, declared fields and (when editable) the table it writes.
// libpq's result is the store; a cell is converted only when read. An edit or insert
// overlays only its own row. All failures throw DbError (database) or jov::Error.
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
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;

    FieldDef& addField(const FieldDef& def);
    FieldDef& addField(const QString& name, FieldType type, int size = 0, bool required = false,
                       bool readOnly = false, const QString& displayFormat = {});
    const QVector<FieldDef>& fields() const { return fields_; }
    int fieldIndex(const QString& name) const; // -1 when not declared
    const FieldDef& field(const QString& name) const; // throws jov::Error when not declared
    // Without declared fields every result column becomes a field (type from the OID).

    void setUpdateTable(const QString& table); // empty = read-only
    QString updateTable() const { return updateTable_; }
    // Keys used for update/delete/refresh; when empty, the update table's primary key found
    // in the catalogue.
    void setKeyFields(const QStringList& keys);
    QStringList keyFields() const;

    // --- open / close ----------------------------------------------------------------
    void open();    // runs the query; a declared field missing in the result is an error that
                    // names it; extra columns are ignored
    void close();
    bool isOpen() const { return state_ != State::Inactive; }
    // Re-runs the query with the current parameters, keeping the cursor on the row with the
    // same key (or the same position when the key is gone).
    void refresh();
    // Reads the current row again from the server by key (the query's own text restricted to
    // the key, or the update table's row merged with the current row's read-only columns).
    void refreshRecord();

    // --- navigation ------------------------------------------------------------------
    int rowCount() const;
    int currentRow() const { return current_; } // -1 when empty
    void setCurrentRow(int row); // posts a pending edit first (like leaving a row)
    void first();
    void last();
    void next();
    void prior();
    bool isEmpty() const { return rowCount() == 0; }
    // Finds the first row whose field equals value (text comparison on server forms).
    int locate(const QString& field, const QVariant& value) const;

    // --- reading cells ----------------------------------------------------------------
    QVariant value(int row, int field) const; // typed: QString, qlonglong, double, bool,
                                              // QDate, QDateTime, QByteArray; null = QVariant()
    bool isNull(int row, int field) const;
    // The server's text form of a cell (for keys and master-detail parameters: lossless).
    QByteArray rawText(int row, int field) const;
    // Fast access for sorting and filtering without converting (null-terminated, "" for null).
    const char* rawData(int row, int field) const;

    QVariant value(const QString& name) const; // current row
    bool isNull(const QString& name) const;    // current row
    QString asString(const QString& name) const;

    // --- editing ---------------------------------------------------------------------
    State state() const { return state_; }
    void edit();   // current row into editing
    void insert(); // a new row before the current one
    void append(); // a new row at the end
    void setValue(const QString& name, const QVariant& value); // current row; edits if browsing
    void setValue(int row, int field, const QVariant& value);
    bool isModified(int field) const; // assigned in the current edit or insert
    // Checks required fields ("Field '%s' must have a value"), calls beforePost, writes (insert:
    // only assigned columns; update: only changed ones; both by key), reads the written row
    // back (RETURNING, then read-only joined columns by key), calls afterPost.
    // On failure the row stays in its edit/insert state with what was typed.
    void post();
    void cancel();
    void deleteRecord(); // deletes the current row by key (no question: the grid asks)

    // --- hooks -------------------------------------------------------------------------
    std::function<void(Dataset&)> onNewRecord; // after insert()/append() and link values
    std::function<void(Dataset&)> beforePost;
    std::function<void(Dataset&)> afterPost;
    std::function<void(Dataset&)> afterOpen;

signals:
    void opened();
    void closed();
    void reset();                 // rows replaced (open, refresh, close)
    void rowChanged(int row);     // values of one row changed (edit, post, refresh record)
    void rowInserted(int row);    // insert/append started
    void rowRemoved(int row);     // delete, or cancel of an insert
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
    State state_ = State::Inactive;
    int current_ = -1;
};

// Binds a detail to a master by pairs (master field, detail field). Detail parameters named
// after master fields take the master row's values (raw server text), the detail re-runs when
// the master's current row changes (or the master re-opens), a new detail row takes the
// master's values in the linked fields, and only detail rows whose linked fields equal the
// master's are kept. With no master row the detail holds no rows.
class MasterDetailLink : public QObject {
    Q_OBJECT
public:
    using Pairs = QVector<QPair<QString, QString>>; // master field, detail field
    MasterDetailLink(Dataset* master, Dataset* detail, const Pairs& pairs,
                     QObject* parent = nullptr);

    Dataset* master() const { return master_; }
    Dataset* detail() const { return detail_; }

private:
    void masterMoved();
    Dataset* master_;
    Dataset* detail_;
    Pairs pairs_;
};

} // namespace jov::db
