/*
 * Reads the table's description with two catalogue queries. The first lists each live column with
 * its number, its name and its position in the primary key. The second lists the unique indexes
 * usable as row keys; their attribute numbers are turned into names through byNumber, which the
 * first query filled.
 */
#include "common/db/tablecatalog.h"

#include "common/db/pgconnection.h"

#include <QMap>

namespace jov::db {

TableCatalog TableCatalog::load(PgConnection& connection, const QString& table) {
    const PgResult r = connection.execPositional(
        "select c.oid::regclass::text, c.oid, a.attnum, a.attname, "
        "coalesce(array_position(i.indkey::int2[], a.attnum), -1), c.relkind in ('r', 'p') "
        "from pg_class c "
        "join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped "
        "left join pg_index i on i.indrelid = c.oid and i.indisprimary "
        "where c.oid = $1::regclass order by a.attnum",
        {table});
    TableCatalog t;
    QMap<int, QString> pk;
    for (int i = 0; i < r.rows(); ++i) {
        // The name and oid repeat on every row of the one table, so the last assignment is as good
        // as any.
        t.name = r.value(i, 0);
        t.oid = QByteArray(r.value(i, 1)).toUInt();
        const QByteArray name = r.value(i, 3);
        t.byNumber.insert(QByteArray(r.value(i, 2)).toInt(), name);
        t.byLowerName.insert(name.toLower(), name);
        t.keys.columns.push_back(name.toStdString());
        // Only ordinary and partitioned tables ('r', 'p') count as plain, since only their rows
        // have a place (tableoid, ctid).
        t.keys.plain = r.value(i, 5)[0] == 't';
        // The position is 1-based and -1 outside the key; the QMap orders by position, so indkey
        // "3 1" makes primaryKey start with column 3, then column 1.
        const int pos = QByteArray(r.value(i, 4)).toInt();
        if (pos >= 0)
            pk.insert(pos, QString::fromUtf8(name));
    }
    t.primaryKey = pk.values();
    // Rows come primary first, then by fewer key columns, matching the order chooseRowKey tries
    // them in.
    const PgResult k = connection.execPositional(
        "select i.indkey::text, i.indnkeyatts from pg_index i "
        "where i.indrelid = $1 and i.indisunique and i.indisvalid and i.indpred is null "
        "and i.indexprs is null and (i.indisprimary or not exists ("
        "select 1 from pg_attribute a where a.attrelid = i.indrelid "
        "and a.attnum = any(i.indkey::int2[]) and not a.attnotnull)) "
        "order by i.indisprimary desc, i.indnkeyatts, i.indexrelid",
        {QString::number(t.oid)});
    const auto columnOf = [&t](int number) { return t.byNumber.value(number).toStdString(); };
    for (int i = 0; i < k.rows(); ++i) {
        std::vector<std::string> key =
            indexKeyColumns(k.value(i, 0), QByteArray(k.value(i, 1)).toInt(), columnOf);
        if (!key.empty())
            t.keys.keys.push_back(std::move(key));
    }
    t.loaded = true;
    return t;
}

} // namespace jov::db
