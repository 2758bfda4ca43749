#pragma once

// Included by dataset.h (after Dataset), so a dataset's users have its links too.
#include "common/db/dataset.h"

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVector>

namespace jov::db {

// Binds a detail to a master by pairs (master field, detail field). Detail parameters named
// after master fields take the master row's values (raw server text), the detail re-runs when
// the master's current row changes (or the master re-opens or refreshes, or a linked master
// field changes, e.g. a key read back after the master's insert), a new detail row takes the
// master's values in the linked fields, and only detail rows whose linked fields equal the
// master's are kept. With no master row (or null link values) the detail holds no rows, and
// when the re-run for a new master row fails it holds none either (the failure is raised).
// Before the master leaves its row, the detail's pending edit is ended (posted or
// cancelled), so a failing detail post keeps the master where it is. The detail re-runs
// only while it is open; opening it takes the master's values.
class MasterDetailLink : public QObject {
    Q_OBJECT
public:
    using Pairs = QVector<QPair<QString, QString>>; // master field, detail field
    MasterDetailLink(Dataset* master, Dataset* detail, const Pairs& pairs,
                     QObject* parent = nullptr);

    Dataset* master() const { return master_; }
    Dataset* detail() const { return detail_; }
    // False after the detail failed to re-run for its master's row: it then shows no rows
    // (never another master row's) until a re-run succeeds (the master moving, refreshing,
    // or the detail's own refresh).
    bool inStep() const { return !stale_; }

    ~MasterDetailLink() override;

private:
    friend class Dataset;
    void masterMoved(bool force);
    QPointer<Dataset> master_;
    QPointer<Dataset> detail_;
    Pairs pairs_;
    QVector<QByteArray> lastValues_; // master values the detail was last run with
    bool stale_ = false;
};

} // namespace jov::db
