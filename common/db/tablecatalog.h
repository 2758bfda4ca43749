#pragma once

#include "common/db/tablekeys.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace jov::db {

class PgConnection;

// The table a dataset writes, as the catalogue knows it (found by name, so temporary tables
// too): its name as the server quotes it, its columns by number and by name, its keys.
struct TableCatalog {
    bool loaded = false;
    QByteArray name;
    unsigned oid = 0;
    QHash<int, QByteArray> byNumber;
    QHash<QByteArray, QByteArray> byLowerName; // lower-case name -> name
    QStringList primaryKey;
    TableKeys keys;

    // Two catalogue queries; throws what the connection throws (an unknown table included).
    static TableCatalog load(PgConnection& connection, const QString& table);
};

} // namespace jov::db
